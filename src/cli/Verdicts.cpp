/*
 * Turns the outcome of a call into something that can be judged. answerDocument parses the answer
 * once, and runChecks reads that document together with the call's status, fault and time. The
 * other functions prepare the rules beforehand: they demand a schema where a check needs one and
 * compile ignore expressions, naming the place of a bad one.
 */
#include "cli/Verdicts.h"

#include <filesystem>

#include "core/Text.h"
#include "core/TextFile.h"
#include "response/ErrorDocument.h"
#include "xml/Xml.h"

namespace qpt::cli {

AnswerDocument answerDocument(const CallResult& call) {
    AnswerDocument answer;
    try {
        if (call.exitCode == ExitOk) {
            answer.doc = xml::parseTextForDisplay(call.answer);
        } else if (call.exitCode == ExitFault) {
            answer.doc = xml::parseText(response::errorDocument(call.message));
        } else {
            answer.reason = call.message;
        }
    } catch (const std::exception& e) {
        // A parse failure is not raised: the document stays null and the reason travels on to the
        // checks or the comparison.
        answer.reason = e.what();
    }
    return answer;
}

ChecksRun runChecks(const std::vector<response::Check>& checks, const CallResult& call,
                    const AnswerDocument& answer, const std::string& defaultSchema) {
    ChecksRun run;
    // Both tests are needed: a transport failure that still has an HTTP status goes on, so that a
    // check can judge the status.
    if (call.httpStatus == 0 && call.exitCode == ExitTransport) {
        // The new elements are unset, one per check, which keeps the verdicts matched to the
        // checks by index.
        run.verdicts.resize(checks.size());
        run.exitCode = ExitTransport;
        return run;
    }
    response::CallFacts facts;
    facts.httpStatus = call.httpStatus;
    facts.fault = call.exitCode == ExitFault;
    facts.faultCode = call.faultCode;
    facts.faultString = call.faultString;
    facts.document = answer.doc.get();
    facts.noDocumentReason =
        facts.fault ? std::string("the call ended in a SOAP fault") : answer.reason;
    if (call.exitCode == ExitOk) facts.answerText = call.answer;
    facts.elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(call.elapsed);
    // The error document of a fault is there for xpath and contains; "valid" judges only what
    // the service sent.
    std::vector<response::CheckVerdict> verdicts =
        response::evaluateChecks(checks, facts, defaultSchema);
    // Relies on evaluateChecks returning one verdict per check, in order.
    for (std::size_t i = 0; i < checks.size(); ++i) {
        if (!verdicts[i].passed) {
            run.exitCode = ExitInvalid;
            run.report += response::failureReport(checks[i], verdicts[i]);
        }
        run.verdicts.emplace_back(std::move(verdicts[i]));
    }
    return run;
}

void requireSchemas(const std::vector<response::Check>& checks, const std::string& defaultSchema) {
    if (!defaultSchema.empty()) return;
    for (const response::Check& check : checks) {
        if (check.kind == response::CheckKind::Valid && check.schema.empty())
            throw UsageError(
                fmt("%s: \"valid\" needs a request schema: a \"schema\" line, "
                    "--schema or --settings",
                    check.where()));
    }
}

xml::XPathExpression ignoreExpression(const std::string& text, const std::string& where) {
    try {
        return xml::XPathExpression::compile(text);
    } catch (const xml::XPathError& e) {
        throw response::ChecksError(fmt("%s: the XPath does not compile: %s", where, e.message()));
    }
}

std::vector<xml::XPathExpression> readIgnoreFile(const std::string& path) {
    std::string text;
    try {
        text = readFileBytes(path);
    } catch (const Error& e) {
        throw response::ChecksError(e.message());
    }
    std::vector<xml::XPathExpression> expressions;
    int line = 0;
    std::size_t start = 0;
    // A start equal to the size is one last empty line. For "a\nb" the starts are 0 and 2, then 4
    // ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Counted before blank lines and comments are passed over, so the number in an error
        // matches the file.
        ++line;
        const std::string_view entry =
            trimmed(std::string_view(text).substr(start, end - start), isSpaceOrControl);
        if (!entry.empty() && entry.front() != '#')
            expressions.push_back(ignoreExpression(std::string(entry), fmt("%s:%d", path, line)));
        start = end + 1;
    }
    return expressions;
}

}  // namespace qpt::cli
