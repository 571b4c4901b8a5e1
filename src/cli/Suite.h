#pragma once

// The runner's suite: every request file of a directory sent to one URL, each answer compared
// with the one expected and optionally validated, repeated and spread over threads for a
// simple load run.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "cli/Call.h"
#include "response/Checks.h"
#include "xml/XPath.h"

namespace qpt::cli {

struct SuiteSettings {
    CallSettings call;
    std::string directory;
    int repeat = 1;
    int concurrency = 1;
    // The request schema to validate against; empty for no validation.
    std::string schema;
    // The request schema of "valid" checks that name none (--schema, --settings).
    std::string checksSchema;
    // Checks for every request (--check), after those of NAME.checks.
    std::vector<response::Check> checks;
    // Nodes the comparison with NAME.expected.xml leaves out (--ignore), besides DIR/.ignore.
    std::vector<xml::XPathExpression> ignore;
    // The unified diff of the indented canonical forms in place of the differences by path.
    bool textDiff = false;
    // Write NAME.expected.xml from each answer instead of comparing with it.
    bool updateExpected = false;
};

// One check of a request over all its repetitions.
struct CheckReport {
    std::string name;  // "01-get: count //Customer = 1 (line 6)"
    std::size_t runs = 0;
    std::size_t failures = 0;
    std::size_t notRun = 0;  // no HTTP answer came
    // The first failure: expected and found, and the whole report.
    std::string summary;
    std::string message;
};

// One request file over all its repetitions.
struct CaseReport {
    std::string name;  // the file name without ".xml"
    std::size_t runs = 0;
    std::size_t failures = 0;
    // The first failing run's exit code and why it failed (with a diff for a different answer).
    int exitCode = ExitOk;
    std::string message;
    std::chrono::nanoseconds totalTime{0};
    std::vector<CheckReport> checks;
    // With updateExpected: "created" or "changed" when NAME.expected.xml was written so.
    std::string baseline;
    std::string baselinePath;
};

struct SuiteReport {
    std::vector<CaseReport> cases;    // sorted by name
    std::vector<double> latenciesMs;  // every call, in the order they ended
    std::chrono::nanoseconds wallTime{0};
    int concurrency = 1;

    std::size_t calls() const { return latenciesMs.size(); }
    std::size_t failures() const;
    // The exit code of the first failing request in name order, ExitOk when none failed.
    int exitCode() const;
};

// The request files of a directory: every "*.xml" but "*.expected.xml", sorted by name.
// Raises UsageError when the directory cannot be read or holds none.
// Before anything is sent, runSuite reads NAME.checks beside each request and DIR/.ignore; one
// that cannot be used raises response::ChecksError.
std::vector<std::string> suiteRequests(const std::string& directory);

// Called after each call with the number of calls done and the total.
using SuiteProgress =
    std::function<void(std::size_t done, std::size_t total, const std::string& name)>;

SuiteReport runSuite(const SuiteSettings& settings, const SuiteProgress& progress = {});

// The nearest-rank percentile (0 < p <= 100) of a list of values; 0 for an empty list.
double percentile(std::vector<double> values, double p);

// The summary as an aligned table, and as one JSON object.
std::string summaryTable(const SuiteReport& report);
std::string summaryJson(const SuiteReport& report);
// One line per request ("ok" or "FAIL", its name, its mean time), each failure followed by its
// message.
std::string caseLines(const SuiteReport& report);

// Writes a JUnit XML report: one testsuite named after the directory, one testcase per request
// with its mean time and, when it failed, a failure element with the message; after each request
// one testcase per check, so that a reader that keeps one failure per test case loses none.
void writeJUnit(const SuiteReport& report, const std::string& suiteName, const std::string& path);

}  // namespace qpt::cli
