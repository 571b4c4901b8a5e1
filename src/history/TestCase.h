#pragma once

// A recorded call turned into a test case of a suite: the request as sent, the answer as the
// expected one and a checks file, so that "quarnportal-run suite DIR" repeats it.

#include <string>
#include <vector>

#include "history/HistoryStore.h"

namespace qpt::history {

struct TestCaseFiles {
    std::string request;   // NAME.xml: the request text exactly as sent
    std::string expected;  // NAME.expected.xml: the answer document
    std::string checks;    // NAME.checks
};

// Raises Error with the reason when the call cannot become a test case: it got no HTTP answer.
// requestSchema is the request schema loaded when the call was made ("" for none); its path is
// written relative to suiteDir where it can be.
TestCaseFiles testCaseFiles(const Entry& entry, const RecordedCall& call,
                            const std::string& requestSchema, const std::string& suiteDir);

// Raises Error for a name that cannot name a test case: empty, or holding "/" or "..".
void checkTestCaseName(const std::string& name);

// The files of the test case NAME in dir that exist already (full paths).
std::vector<std::string> existingTestCaseFiles(const std::string& dir, const std::string& name);

// Writes the three files; those that exist are overwritten, so ask first.
void writeTestCase(const std::string& dir, const std::string& name, const TestCaseFiles& files);

}  // namespace qpt::history
