/*
 * Turns a recorded call into the three files of a test case and writes them into a suite folder.
 * testCaseFiles builds the contents in memory and writes nothing; writeTestCase puts them on disk.
 * existingTestCaseFiles lets a caller ask before anything is overwritten. One helper supplies the
 * file names, so looking and writing agree on them.
 */
#include "history/TestCase.h"

#include <filesystem>

#include "core/Error.h"
#include "core/TextFile.h"

namespace qpt::history {

namespace fs = std::filesystem;

namespace {

// The order matters: writeTestCase picks names by index, 0 for the request, 1 for the expected
// answer and 2 for the checks.
std::vector<std::string> fileNames(const std::string& name) {
    return {name + ".xml", name + ".expected.xml", name + ".checks"};
}

}  // namespace

void checkTestCaseName(const std::string& name) {
    if (name.empty()) throw Error("Give the test case a name");
    // A plain search for "..", so "a..b" is refused too.
    if (name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        raise("A test case name may not hold \"/\" or \"..\": %s", name);
}

TestCaseFiles testCaseFiles(const Entry& entry, const RecordedCall& call,
                            const std::string& requestSchema, const std::string& suiteDir) {
    if (entry.httpStatus == 0 || call.answerDocument.empty())
        throw Error("This call got no HTTP answer: there is nothing to test against");
    TestCaseFiles files;
    files.request = call.requestText;
    files.expected = call.answerDocument;
    const bool fault = entry.outcome == "soap-fault";
    files.checks = fault ? "fault\n" : "no-fault\n";
    // The schema and valid lines are written only for a normal answer whose call had a schema
    // loaded; a fault gets just its "fault" line.
    if (!requestSchema.empty() && !fault) {
        std::error_code error;
        fs::path schema = fs::relative(requestSchema, suiteDir, error);
        // Without a usable relative path the absolute one is written instead.
        if (error || schema.empty()) schema = fs::absolute(requestSchema, error);
        files.checks += "schema " + schema.string() + "\nvalid\n";
    }
    files.checks +=
        "# More checks, one a line (ns PREFIX URI binds a prefix for the XPath checks after it):\n"
        "#   xpath EXPR            xpath EXPR = VALUE (!=, <, <=, >, >=)   xpath EXPR ~ REGEX\n"
        "#   count EXPR = N        contains TEXT        !contains TEXT\n"
        "#   fault-code VALUE      fault-string ~ REGEX\n"
        "#   status 200            time < 250ms\n"
        "# Values that change between calls go into .ignore beside this file, one XPath a line.\n";
    return files;
}

std::vector<std::string> existingTestCaseFiles(const std::string& dir, const std::string& name) {
    std::vector<std::string> existing;
    for (const std::string& file : fileNames(name)) {
        const fs::path path = fs::path(dir) / file;
        std::error_code error;
        if (fs::exists(path, error)) existing.push_back(path.string());
    }
    return existing;
}

void writeTestCase(const std::string& dir, const std::string& name, const TestCaseFiles& files) {
    // Checked before the first write, so a refused name leaves no file behind.
    checkTestCaseName(name);
    const auto names = fileNames(name);
    writeFileBytes((fs::path(dir) / names[0]).string(), files.request);
    writeFileBytes((fs::path(dir) / names[1]).string(), files.expected);
    writeFileBytes((fs::path(dir) / names[2]).string(), files.checks);
}

}  // namespace qpt::history
