/*
 * Runs a directory of request files against a service and reports the result in several forms.
 * runSuite loads and checks every request before the first call, lets threads take jobs from one
 * shared counter, and then folds the outcomes into one report per request. runOne judges a single
 * call by its exit code or its checks, then by the expected answer and the schema. The table,
 * JSON, case lines and JUnit writers only read the finished report, so they come after runSuite.
 */
#include "cli/Suite.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/Diff.h"
#include "cli/RequestFile.h"
#include "cli/Verdicts.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "request/RequestDocument.h"
#include "response/SendValidation.h"
#include "xml/Canonical.h"
#include "xml/Xml.h"
#include "xml/XmlChars.h"

namespace qpt::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ExpectedSuffix = ".expected.xml";

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Cuts the last four characters, so the name must end in ".xml", as every name from suiteRequests
// does: "01-get.xml" gives "01-get".
std::string stem(const std::string& fileName) {
    return fileName.substr(0, fileName.size() - 4);
}

// A request file with what its answer is checked against.
struct Request {
    std::string name;
    std::string text;
    // The expected answer's canonical form and its indented form for the diff; unset when the
    // request has no expected answer.
    std::optional<std::string> expectedCanonical;
    // Laid out once while loading, so that repetitions share it; only the text diff reads it.
    std::vector<std::string> expectedLines;
    // The text as read: the tree comparison parses this, not the canonical form.
    std::string expectedText;
    // Set even when the request has no expected answer, because updating may create the file
    // there.
    std::string expectedPath;
    // NAME.checks, then the checks of the command line.
    std::vector<response::Check> checks;
};

// The canonical form laid out one element per line, for a diff a person can read.
std::vector<std::string> indentedLines(const std::string& canonical) {
    // An empty text gives no lines and never reaches the indenter.
    if (canonical.empty()) return {};
    return linesOf(request::indentedCopy(canonical));
}

// What one call left behind: filled on a worker thread, read only after all of them have ended.
struct Outcome {
    int exitCode = ExitOk;
    std::string message;
    // Taken from the call's own elapsed time, so checks, comparison and validation are not
    // counted; 0 when the run threw.
    double ms = 0;
    // One per check of the request, in the same order; empty when it has none or the run threw.
    std::vector<std::optional<response::CheckVerdict>> verdicts;
    // What updateExpected returned, empty when nothing was written.
    std::string baseline;
};

// The first failure decides the exit code and later ones only add their text: a failed check
// (ExitInvalid) followed by a validation timeout (ExitTransport) stays ExitInvalid.
void addMessage(Outcome& outcome, int exitCode, const std::string& message) {
    if (outcome.exitCode == ExitOk) outcome.exitCode = exitCode;
    if (!outcome.message.empty() && outcome.message.back() != '\n') outcome.message += '\n';
    outcome.message += message;
}

// The answer against NAME.expected.xml: the differences by path, or the text diff when asked.
std::optional<std::string> differenceFromExpected(const Request& request, const CallResult& call,
                                                  const AnswerDocument& answer,
                                                  const SuiteSettings& settings) {
    // Without a document there is nothing to compare, so the reason for its absence becomes the
    // failure text.
    if (!answer.doc) return answer.reason;
    // Parsed anew for each call, so no tree is shared between the threads.
    xml::DocPtr expected = xml::parseText(request.expectedText);
    xml::TreeDiffOptions options;
    options.ignore = settings.ignore;
    const xml::TreeComparison comparison =
        xml::compareTrees(expected.get(), answer.doc.get(), options);
    if (comparison.equal()) return std::nullopt;
    std::string message = fmt("The answer differs from %s.expected.xml (%d differences)\n",
                              request.name, static_cast<long>(comparison.count));
    // Only the tree comparison above knows the ignored nodes and decides whether the answers
    // differ; the text diff is built from the full canonical forms, so ignored nodes can appear in
    // it.
    if (settings.textDiff) {
        message +=
            unifiedDiff(request.expectedLines, indentedLines(xml::canonicalForm(call.answer)),
                        request.name + ".expected.xml", request.name + " (answer)");
    } else {
        message += comparison.describe();
    }
    return message;
}

// Writes NAME.expected.xml from the answer document; "created", "changed" or "" when the file
// already held it.
std::string updateExpected(const Request& request, const AnswerDocument& answer) {
    // The file gets the parsed document written out again, so the comparison below is with those
    // bytes and not with the answer as it came.
    const std::string bytes = xml::toBytes(answer.doc.get());
    std::error_code error;
    // The error_code overload does not throw: a lookup that fails counts as a missing file and the
    // write is tried.
    const bool exists = fs::exists(request.expectedPath, error);
    // An unchanged file is left alone, so it keeps its modification time and is not listed.
    if (exists && readFileBytes(request.expectedPath) == bytes) return {};
    writeFileBytes(request.expectedPath, bytes);
    return exists ? "changed" : "created";
}

// Makes one call and judges it in stages: checks, expected answer, schema, and last the rewriting
// of the expected answer. A later stage runs only if the call itself succeeded, but a failed check
// does not stop it, so one message can hold several failures. firstRun is true for one job per
// request, which keeps two threads from writing the same expected file.
Outcome runOne(Caller& caller, const Request& request, const SuiteSettings& settings,
               bool firstRun) {
    CallResult call = caller.call(request.text);
    Outcome outcome;
    outcome.ms = std::chrono::duration<double, std::milli>(call.elapsed).count();
    const bool checked = !request.checks.empty();
    // With checks, they judge the call: a fault that "fault" expected passes.
    if (!checked || call.exitCode == ExitOk) {
        outcome.exitCode = call.exitCode;
        outcome.message = call.message;
    }
    // Without checks, a failed call leaves nothing to judge, and its exit code and message are
    // already in the outcome.
    if (!checked && call.exitCode != ExitOk) return outcome;

    const AnswerDocument answer = answerDocument(call);
    if (checked) {
        ChecksRun run = runChecks(request.checks, call, answer, settings.checksSchema);
        outcome.verdicts = std::move(run.verdicts);
        // No HTTP answer came, so no check could run; the call's own message explains the failure,
        // as the report is empty.
        if (run.exitCode == ExitTransport) {
            addMessage(outcome, ExitTransport, call.message);
            return outcome;
        }
        if (run.exitCode != ExitOk) addMessage(outcome, run.exitCode, run.report);
    }
    // The checks may have accepted a fault, but only a real answer can be compared, validated or
    // stored.
    if (call.exitCode != ExitOk) return outcome;

    if (request.expectedCanonical && !settings.updateExpected) {
        if (auto difference = differenceFromExpected(request, call, answer, settings))
            addMessage(outcome, ExitInvalid, *difference);
    }
    if (!settings.schema.empty()) {
        // The request is validated together with its answer, under the same time limit as the
        // call.
        const std::optional<response::SendValidation> validation = validateWithin(
            settings.schema, request.text, std::string_view(call.answer), settings.call.timeout);
        // An unset result is reported as a timeout. Dereferencing the limit relies on
        // validateWithin giving up only when there is one.
        if (!validation)
            addMessage(outcome, ExitTransport, validationTimeoutMessage(*settings.call.timeout));
        else if (validation->failed())
            addMessage(outcome, ExitInvalid, validation->verdict() + "\n" + validation->details());
    }
    // A request that failed leaves its expected answer as it was.
    if (settings.updateExpected && firstRun && outcome.exitCode == ExitOk && answer.doc)
        outcome.baseline = updateExpected(request, answer);
    return outcome;
}

std::string milliseconds(double ms) {
    return printed("%.2f", ms);
}

}  // namespace

// Counts failed calls, not failed requests: a request that fails 3 of its 10 runs adds 3.
std::size_t SuiteReport::failures() const {
    std::size_t count = 0;
    for (const CaseReport& c : cases) count += c.failures;
    return count;
}

// Name order decides, not severity or time: a fault in "01-get" hides a transport failure in
// "02-put".
int SuiteReport::exitCode() const {
    for (const CaseReport& c : cases)
        if (c.failures > 0) return c.exitCode;
    return ExitOk;
}

std::vector<std::string> suiteRequests(const std::string& directory) {
    std::error_code error;
    std::vector<std::string> names;
    // With the error_code overload, an unreadable directory arrives as a value that can be turned
    // into a usage error.
    fs::directory_iterator it(directory, error);
    if (error)
        throw UsageError(fmt("Cannot read the directory \"%s\". %s", directory, error.message()));
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        // "01-get.expected.xml" ends in ".xml" too, so the second test is what keeps expected
        // answers from being sent as requests.
        if (!endsWith(name, ".xml") || endsWith(name, ExpectedSuffix)) continue;
        // Passes over a directory whose name happens to end in ".xml".
        if (!entry.is_regular_file(error)) continue;
        names.push_back(name);
    }
    if (names.empty())
        throw UsageError(fmt("The directory \"%s\" holds no *.xml request", directory));
    // Directory iteration has no defined order. The sort compares characters, so "10-a.xml" comes
    // before "2-b.xml".
    std::sort(names.begin(), names.end());
    return names;
}

SuiteReport runSuite(const SuiteSettings& settings, const SuiteProgress& progress) {
    std::vector<Request> requests;
    for (const std::string& file : suiteRequests(settings.directory)) {
        Request request;
        request.name = stem(file);
        request.text = readRequestFile((fs::path(settings.directory) / file).string());
        const fs::path expected =
            fs::path(settings.directory) / (request.name + std::string(ExpectedSuffix));
        std::error_code error;
        // Updating writes the expected answers anew, whatever the old ones hold.
        if (!settings.updateExpected && fs::exists(expected, error)) {
            request.expectedText = readExpectedFile(expected.string());
            try {
                // Canonicalising here makes an expected answer that cannot be parsed stop the run
                // before anything is sent. Later, runOne only asks whether this value is set.
                request.expectedCanonical = xml::canonicalForm(request.expectedText);
            } catch (const Error& e) {
                throw UsageError(fmt("%s: %s", expected.string(), e.message()));
            }
            request.expectedLines = indentedLines(*request.expectedCanonical);
        }
        const fs::path checksFile =
            fs::path(settings.directory) / (request.name + std::string(".checks"));
        if (fs::exists(checksFile, error))
            request.checks = response::readChecksFile(checksFile.string());
        // This order fixes each check's index: runChecks returns its verdicts in it, and the
        // report below pairs the two by index.
        request.checks.insert(request.checks.end(), settings.checks.begin(), settings.checks.end());
        // Tested on the merged list, so a "valid" check from either source is covered before the
        // first call.
        requireSchemas(request.checks, settings.checksSchema);
        request.expectedPath = expected.string();
        requests.push_back(std::move(request));
    }
    // The settings are const, so a copy takes the expressions of .ignore; the workers must be
    // given the copy.
    SuiteSettings effective = settings;
    const fs::path ignoreFile = fs::path(settings.directory) / ".ignore";
    std::error_code ignoreError;
    if (fs::exists(ignoreFile, ignoreError)) {
        auto fromFile = readIgnoreFile(ignoreFile.string());
        effective.ignore.insert(effective.ignore.end(), fromFile.begin(), fromFile.end());
    }

    // A repeat below 1 counts as 1, and so does a concurrency below 1.
    const std::size_t repeat = static_cast<std::size_t>(std::max(1, settings.repeat));
    const std::size_t total = requests.size() * repeat;
    // Never more threads than jobs: 3 requests repeated twice make 6 jobs, so a concurrency of 16
    // gives 6 threads. There is at least one job, because suiteRequests raises on an empty list;
    // the modulo below depends on that too.
    const std::size_t threads =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(1, settings.concurrency)), total);
    // Each thread has its own client and connection; every outcome has its own slot.
    std::vector<std::unique_ptr<Caller>> callers;
    // Built before the clock starts, so constructing the clients is not part of the wall time.
    for (std::size_t t = 0; t < threads; ++t)
        callers.push_back(std::make_unique<Caller>(settings.call));

    // Sized once and never grown, so a slot stays in place while other threads fill theirs.
    std::vector<Outcome> outcomes(total);
    std::vector<double> finishedOrder;
    finishedOrder.reserve(total);
    std::mutex mutex;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;
    // The captures are references, so every thread works on the same counter, outcomes and mutex
    // even though each gets a copy of the lambda.
    auto work = [&](Caller& caller) {
        // The atomic increment hands each job number to exactly one thread; a thread ends when its
        // number reaches the total.
        for (std::size_t job = next++; job < total; job = next++) {
            // Repetition after repetition, each in name order.
            const Request& request = requests[job % requests.size()];
            Outcome outcome;
            try {
                outcome = runOne(caller, request, effective, job < requests.size());
            } catch (const std::exception& e) {
                // An exception that left a thread would end the program, so it becomes a failed
                // outcome of this job and the others go on.
                outcome.exitCode = ExitTransport;
                outcome.message = e.what();
            }
            // Guards the finishing order and the count. The progress callback also runs under the
            // lock, so its calls never overlap, but a slow one holds up the other threads.
            std::lock_guard lock(mutex);
            outcomes[job] = std::move(outcome);
            // Read from the slot, because outcome has been moved from.
            finishedOrder.push_back(outcomes[job].ms);
            ++done;
            if (progress) progress(done, total, request.name);
        }
    };

    // The XML engine sets itself up at its first parse, which must not happen on several
    // threads at once.
    xml::parseText("<ready/>");

    // Started after the files are read and the XML engine is ready, so that the calls per second
    // cover only the calls and their judging.
    const auto started = std::chrono::steady_clock::now();
    // A single worker runs on the calling thread, so no thread is started.
    if (threads == 1) {
        work(*callers.front());
    } else {
        std::vector<std::thread> pool;
        // std::thread copies its arguments, so the Caller has to be wrapped in a reference to
        // reach the lambda itself.
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work, std::ref(*callers[t]));
        // After the joins no worker is left, so the outcomes can be read below without the lock.
        for (std::thread& thread : pool) thread.join();
    }

    SuiteReport report;
    report.wallTime = std::chrono::steady_clock::now() - started;
    report.concurrency = static_cast<int>(threads);
    report.latenciesMs = std::move(finishedOrder);
    // One case per request in the same order, so that a request's index is also its case's index
    // below.
    for (const Request& request : requests) {
        CaseReport c;
        c.name = request.name;
        c.baselinePath = request.expectedPath;
        for (const response::Check& check : request.checks) {
            CheckReport r;
            r.name = request.name + ": " + check.text +
                     (check.source == "--check" ? fmt(" (--check %d)", check.line)
                                                : fmt(" (line %d)", check.line));
            c.checks.push_back(std::move(r));
        }
        report.cases.push_back(std::move(c));
    }
    // Walks the jobs by number and not by finishing time, so the first failure kept is that of the
    // earliest repetition, however the threads were timed.
    for (std::size_t job = 0; job < total; ++job) {
        CaseReport& c = report.cases[job % requests.size()];
        const Outcome& outcome = outcomes[job];
        ++c.runs;
        // Only the first repetition can write the file, so the empty values of later ones must not
        // replace its result.
        if (!outcome.baseline.empty()) c.baseline = outcome.baseline;
        // An outcome that threw has no verdicts, so its checks count no run for it.
        for (std::size_t i = 0; i < outcome.verdicts.size() && i < c.checks.size(); ++i) {
            CheckReport& r = c.checks[i];
            ++r.runs;
            const auto& verdict = outcome.verdicts[i];
            if (!verdict) {
                // Counted in runs as well, so notRun equal to runs means the check never ran.
                ++r.notRun;
            } else if (!verdict->passed && r.failures++ == 0) {
                // Only the first failure's texts are kept, while the increment in the condition
                // counts every failure.
                r.summary = "expected: " + verdict->expected + "; found: " + verdict->found;
                r.message = "expected: " + verdict->expected + "\nfound: " + verdict->found + "\n";
            }
        }
        c.totalTime += std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration<double, std::milli>(outcome.ms));
        if (outcome.exitCode == ExitOk) continue;
        // The increment happens on every failure; the code and message come from the first one
        // alone.
        if (c.failures++ == 0) {
            c.exitCode = outcome.exitCode;
            c.message = outcome.message;
        }
    }
    return report;
}

// Takes the list by value because it sorts it; the caller's list keeps its finishing order.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // For 10 values and p = 90 the rank is 9, so the ninth smallest is taken; for 5 values and p =
    // 50, 2.5 rounds up to 3, the middle one.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    // Ranks count from 1 and indexes from 0. A rank below 1 is caught first, since subtracting
    // from an unsigned 0 would wrap around.
    const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    // Holds the index inside the list if p is above 100.
    return values[std::min(index, values.size() - 1)];
}

namespace {
struct Figures {
    double p50, p90, p99, max, perSecond;
};
Figures figuresOf(const SuiteReport& report) {
    const double seconds = std::chrono::duration<double>(report.wallTime).count();
    // The 100th percentile is the largest value. A wall time of zero gives a rate of 0 instead of
    // a division by zero.
    return {percentile(report.latenciesMs, 50), percentile(report.latenciesMs, 90),
            percentile(report.latenciesMs, 99), percentile(report.latenciesMs, 100),
            seconds > 0 ? static_cast<double>(report.calls()) / seconds : 0};
}
}  // namespace

std::string summaryTable(const SuiteReport& report) {
    const Figures f = figuresOf(report);
    // The widths of the two lines match column by column (%8s above %8zu), and the arguments
    // follow as nine titles and then nine values, so a new column needs a change in all four
    // places.
    return printed(
        "%8s %8s %8s %11s %10s %10s %10s %10s %10s\n"
        "%8zu %8zu %8zu %11d %10.2f %10.2f %10.2f %10.2f %10.1f\n",
        "requests", "calls", "failures", "concurrency", "p50 ms", "p90 ms", "p99 ms", "max ms",
        "calls/s", report.cases.size(), report.calls(), report.failures(), report.concurrency,
        f.p50, f.p90, f.p99, f.max, f.perSecond);
}

std::string summaryJson(const SuiteReport& report) {
    const Figures f = figuresOf(report);
    // Every value is a number, so nothing is escaped; a text value would need JSON escaping first.
    return printed(
        "{\"requests\": %zu, \"calls\": %zu, \"failures\": %zu, \"concurrency\": %d, "
        "\"wall_s\": %.3f, \"calls_per_s\": %.1f, \"latency_ms\": {\"p50\": %.3f, "
        "\"p90\": %.3f, \"p99\": %.3f, \"max\": %.3f}}\n",
        report.cases.size(), report.calls(), report.failures(), report.concurrency,
        std::chrono::duration<double>(report.wallTime).count(), f.perSecond, f.p50, f.p90, f.p99,
        f.max);
}

std::string caseLines(const SuiteReport& report) {
    std::string out;
    for (const CaseReport& c : report.cases) {
        const double mean = c.runs
                                ? std::chrono::duration<double, std::milli>(c.totalTime).count() /
                                      static_cast<double>(c.runs)
                                : 0;
        // "ok" is padded to the width of "FAIL", so the names line up.
        out += (c.failures ? "FAIL " : "ok   ") + c.name + "  " + milliseconds(mean) + " ms";
        if (c.failures) {
            out += fmt("  (exit %d", c.exitCode);
            if (c.runs > 1)
                out += fmt(", %d of %d runs failed", static_cast<long>(c.failures),
                           static_cast<long>(c.runs));
            out += ")\n" + c.message;
            // The message may or may not end its last line; either way the next request starts on
            // a new one.
            if (!c.message.empty() && c.message.back() != '\n') out += '\n';
        } else {
            out += '\n';
        }
    }
    return out;
}

namespace {

// The checks of a request, each a test case of its own.
void writeCheckCases(xmlNode* suite, const std::string& suiteName, const CaseReport& c) {
    for (const CheckReport& r : c.checks) {
        xmlNode* testcase = xml::appendElement(suite, "testcase");
        // Names and messages can hold characters that XML does not allow, and those would make the
        // report unreadable to a parser.
        xml::setAttribute(testcase, "classname", xml::withXmlCharsOnly(suiteName));
        xml::setAttribute(testcase, "name", xml::withXmlCharsOnly(r.name));
        if (r.failures) {
            xmlNode* failure =
                xml::appendElement(testcase, "failure", xml::withXmlCharsOnly(r.message));
            std::string summary = r.summary;
            // The count of runs includes those in which the check could not run.
            if (r.runs > 1)
                summary += fmt(" (%d of %d runs failed)", static_cast<long>(r.failures),
                               static_cast<long>(r.runs));
            xml::setAttribute(failure, "message", xml::withXmlCharsOnly(summary));
            xml::setAttribute(failure, "type", "check");
        } else if (r.notRun == r.runs && r.runs > 0) {
            // A check that never ran is skipped rather than passed; the missing answer is the
            // failure of the request's own test case.
            xml::setAttribute(xml::appendElement(testcase, "skipped"), "message",
                              "no HTTP answer came");
        }
    }
}

}  // namespace

void writeJUnit(const SuiteReport& report, const std::string& suiteName, const std::string& path) {
    xml::DocPtr document = xml::newDocument();
    xml::setEncoding(document.get(), "UTF-8");
    xmlNode* suites = xml::setRootElement(document.get(), "testsuites");
    xmlNode* suite = xml::appendElement(suites, "testsuite");
    // The helper only formats two decimals; here it is given seconds.
    const std::string seconds =
        milliseconds(std::chrono::duration<double>(report.wallTime).count());
    std::size_t failed = 0;
    // Requests and checks both count as tests: 2 requests with 3 checks each make 8.
    std::size_t tests = report.cases.size();
    for (const CaseReport& c : report.cases) {
        // Counts test cases and not runs, matching the failure elements written below. A request
        // with one failed check counts twice, once for itself and once for the check.
        failed += c.failures ? 1 : 0;
        tests += c.checks.size();
        for (const CheckReport& r : c.checks) failed += r.failures ? 1 : 0;
    }
    // There is a single suite, so both levels carry the same totals; only the inner one has a
    // name.
    for (xmlNode* node : {suites, suite}) {
        if (node == suite) xml::setAttribute(node, "name", xml::withXmlCharsOnly(suiteName));
        xml::setAttribute(node, "tests", std::to_string(tests));
        xml::setAttribute(node, "failures", std::to_string(failed));
        xml::setAttribute(node, "errors", "0");
        xml::setAttribute(node, "time", seconds);
    }
    for (const CaseReport& c : report.cases) {
        xmlNode* testcase = xml::appendElement(suite, "testcase");
        xml::setAttribute(testcase, "classname", xml::withXmlCharsOnly(suiteName));
        xml::setAttribute(testcase, "name", xml::withXmlCharsOnly(c.name));
        const double mean = c.runs ? std::chrono::duration<double>(c.totalTime).count() /
                                         static_cast<double>(c.runs)
                                   : 0;
        xml::setAttribute(testcase, "time", printed("%.6f", mean));
        writeCheckCases(suite, suiteName, c);
        if (!c.failures) continue;
        xmlNode* failure =
            xml::appendElement(testcase, "failure", xml::withXmlCharsOnly(c.message));
        // The attribute holds the first line alone, or the whole message when it has no line
        // break; the element's text keeps everything.
        std::string summary = c.message.substr(0, c.message.find('\n'));
        if (c.runs > 1)
            summary += fmt(" (%d of %d runs failed)", static_cast<long>(c.failures),
                           static_cast<long>(c.runs));
        xml::setAttribute(failure, "message", xml::withXmlCharsOnly(summary));
        xml::setAttribute(failure, "type", fmt("exit %d", c.exitCode));
    }
    xml::saveToFile(document.get(), path);
}

}  // namespace qpt::cli
