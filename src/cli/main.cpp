// quarnportal-run: the tester without its window, for scripts and CI. It sends requests through
// the same composer, envelope, transport and display code as the window.
#include <signal.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "cli/Call.h"
#include "cli/Compose.h"
#include "cli/Describe.h"
#include "cli/LocustExport.h"
#include "cli/Output.h"
#include "cli/RequestFile.h"
#include "cli/Suite.h"
#include "cli/Verdicts.h"
#include "core/Allocator.h"
#include "core/AppPaths.h"
#include "core/Terminal.h"
#include "core/TextFile.h"
#include "handoff/Har.h"
#include "history/HistoryStore.h"
#include "mock/MockService.h"
#include "response/ErrorDocument.h"
#include "response/ExchangeText.h"
#include "response/SendValidation.h"
#include "response/TransformToFile.h"
#include "schema/Schema.h"
#include "service/NetworkChoices.h"
#include "service/QuarnPortalIntf.h"
#include "settings/IniFile.h"
#include "settings/WindowSettings.h"
#include "xml/Xml.h"

namespace fs = std::filesystem;
using namespace qpt;
using namespace qpt::cli;

namespace {

constexpr const char* Program = "quarnportal-run";

// What the options of a send say, before the settings file fills the gaps.
struct SendOptions {
    // An empty text, or a timeout of 0, means that the option was not given; resolve and
    // callSettings depend on this to know what to fill in or refuse.
    std::string url;
    std::string settings;
    std::string xsl;
    std::string outXml;
    std::string outHtml;
    double timeoutSeconds = 0;
    bool insecure = false;
    bool validate = false;
    // Serves --validate and also the "valid" checks that name no schema.
    std::string schema;
    std::string checksFile;
    std::vector<std::string> checkLines;
    // The network of the server; what is not given comes from the settings' choice for it.
    std::string cert;
    std::string key;
    std::string certType;
    // The name of an environment variable, not the passphrase itself; the two password options
    // work the same way.
    std::string passEnv;
    std::string cacert;
    std::string proxy;
    // Optional, so that an empty --noproxy, which clears the bypass list, differs from one not
    // given.
    std::optional<std::string> noproxy;
    std::string user;
    std::string passwordEnv;
    std::string proxyUser;
    std::string proxyPasswordEnv;
    // Not an option: resolveNetwork puts the settled choice here, and callSettings reads it.
    service::ServerNetworkChoice network;
    bool pretty = false;
    bool verbose = false;
};

// The options are bound to o by reference, so o must outlive the parsing. send, compose and suite
// share one object, which works because a single subcommand runs.
void addCallOptions(CLI::App* command, SendOptions& o) {
    command->add_option("--url", o.url,
                        "Service URL (default: ServerCall of --settings, else " +
                            std::string(DefaultServiceURL) + ")");
    command
        ->add_option("--settings", o.settings,
                     "A settings file (.boot) to take ServerCall, XSLFile and SchemaFile from")
        ->check(CLI::ExistingFile);
    command->add_option("--timeout", o.timeoutSeconds, "Give up on a call after S seconds")
        ->check(CLI::PositiveNumber);
    command->add_flag("--insecure", o.insecure,
                      "Accept a certificate from an untrusted authority, for another name or "
                      "outside its dates");
    command->add_flag(
        "--validate", o.validate,
        "Validate the request against the request schema and the answer against "
        "its response schema (\"Request\" replaced by \"Response\"); exit 4 on errors");
    command->add_option("--schema", o.schema,
                        "The request schema for --validate (default: SchemaFile of --settings)");
    command->add_option("--cert", o.cert,
                        "Client certificate: a PEM file (with its key, or see --key) or a "
                        "PKCS#12 file (default: the choice of --settings for the server)");
    command->add_option("--key", o.key, "The client certificate's PEM key file");
    command->add_option("--cert-type", o.certType, "PEM or P12 (default: P12 for .p12/.pfx)")
        ->check(CLI::IsMember({"PEM", "P12"}, CLI::ignore_case));
    command->add_option("--pass-env", o.passEnv,
                        "The environment variable holding the client key's passphrase");
    command->add_option("--cacert", o.cacert,
                        "A PEM bundle of authorities to trust besides the system's");
    command->add_option("--proxy", o.proxy,
                        "Proxy URL: http://, https:// or socks5h:// (wins over http_proxy and "
                        "the others)");
    command->add_option("--noproxy", o.noproxy, "Hosts reached without the proxy, comma-separated");
    command->add_option("--user", o.user,
                        "User name for a server that asks (Basic, Digest, NTLM, "
                        "Negotiate)");
    command->add_option("--password-env", o.passwordEnv,
                        "The environment variable holding the --user password");
    command->add_option("--proxy-user", o.proxyUser, "User name for a proxy that asks");
    command->add_option("--proxy-password-env", o.proxyPasswordEnv,
                        "The environment variable holding the proxy password");
}

// A secret from the environment: never from the command line, where every user can see it.
std::string secretFromEnvironment(const std::string& variable) {
    // A variable set to an empty value is accepted as an empty secret; only a missing one is an
    // error.
    const char* value = std::getenv(variable.c_str());
    if (!value) throw UsageError("The environment variable " + variable + " is not set");
    return value;
}

// The network choice for the server: the settings' choice, with what the command line gives
// in its place.
void resolveNetwork(SendOptions& o, const IniFile* ini) {
    // The choice is looked up by server, so the URL must be settled before this function runs.
    if (ini) o.network = readNetworkChoices(*ini).forServer(o.url);
    service::ServerNetworkChoice& n = o.network;
    // The certificate is built from nothing and replaces the settings' one whole, so a file from
    // the command line is never paired with a key from the settings.
    if (!o.cert.empty()) {
        service::ClientCertificateChoice certificate;
        certificate.certificateFile = o.cert;
        certificate.keyFile = o.key;
        const bool p12Name = o.cert.ends_with(".p12") || o.cert.ends_with(".pfx") ||
                             o.cert.ends_with(".P12") || o.cert.ends_with(".PFX");
        // Without --cert-type the name decides: "client.p12" is PKCS#12 and "client.crt" is PEM.
        // value() relies on the option's own check having let through only PEM or P12.
        certificate.kind =
            o.certType.empty()
                ? (p12Name ? service::CertificateKind::Pkcs12 : service::CertificateKind::Pem)
                : service::certificateKindFromText(o.certType).value();
        if (certificate.kind == service::CertificateKind::Pkcs12 && !o.key.empty())
            throw UsageError("--key goes with a PEM certificate; a PKCS#12 file holds its key");
        // Assigned only after the test above, so a rejected combination leaves the choice as it
        // was.
        n.clientCertificate = certificate;
    } else if (!o.key.empty() || !o.certType.empty()) {
        // Refused rather than passed over, as the key or type would otherwise have no effect and
        // nobody would notice.
        throw UsageError("--key and --cert-type go with --cert");
    }
    if (!o.cacert.empty()) n.trustedAuthorities = o.cacert;
    // --proxy replaces the settings' proxy together with its bypass list. --noproxy alone changes
    // only the bypass list of a proxy from the settings, and with no proxy at all it is an error.
    if (!o.proxy.empty())
        n.proxy = service::ProxyChoice{o.proxy, o.noproxy.value_or("")};
    else if (o.noproxy && n.proxy)
        n.proxy->bypass = *o.noproxy;
    else if (o.noproxy)
        throw UsageError("--noproxy goes with --proxy; without one, no_proxy holds");
}

void addCheckOption(CLI::App* command, SendOptions& o) {
    command->add_option("--check", o.checkLines,
                        "A check on the answer, as a line of a checks file: 'xpath EXPR', "
                        "'count EXPR = N', 'contains TEXT', 'fault', 'status 200', "
                        "'time < 250ms', ... (repeatable); exit 4 when one fails");
}

void addOutputOptions(CLI::App* command, SendOptions& o) {
    command->add_option("--xsl", o.xsl,
                        "Stylesheet for --out-html (default: XSLFile of --settings, else "
                        "quarnportal.xslt beside the program)");
    command->add_option("--out-xml", o.outXml, "Write the answer document here instead of stdout");
    command->add_option("--out-html", o.outHtml,
                        "Write the answer rendered by the stylesheet here instead of stdout");
    command->add_flag("--pretty", o.pretty, "Indent the answer document written to stdout");
    command->add_flag("--verbose", o.verbose,
                      "Print the request and answer heads and envelopes on stderr, credentials "
                      "masked");
}

// Both directions of the call as they went and came.
void printExchange(const CallResult& result) {
    const auto direction = [](const char* title, const std::string& head,
                              const std::string& envelope) {
        std::cerr << "--- " << title << " ---\n";
        // Nothing was recorded for this direction, for example no answer came.
        if (head.empty() && envelope.empty()) {
            std::cerr << "(none)\n";
            return;
        }
        // Both come from the server as much as from us: a terminal sees no control character.
        std::cerr << forStderr(head);
        // Ends an unfinished line, so that the next part or title starts on its own.
        if (!head.empty() && !head.ends_with("\n")) std::cerr << '\n';
        std::cerr << forStderr(envelope);
        if (!envelope.empty() && !envelope.ends_with("\n")) std::cerr << '\n';
    };
    direction("request", result.requestHead, result.requestEnvelope);
    direction("response", result.responseHead, result.responseEnvelope);
    std::cerr << std::flush;
}

// Fills what the command line left open from the settings file and the window's defaults.
void resolve(SendOptions& o) {
    // The order of the steps matters: the URL is settled first, because the network choice depends
    // on it, and the schema before the test at the end.
    const std::string defaultXsl = AppPaths::executableDir() + "quarnportal.xslt";
    std::optional<IniFile> ini;
    if (!o.settings.empty()) {
        ini.emplace(o.settings);
        // The command line wins: the file is asked only for what is still empty, and the built-in
        // default applies when the file has no such entry either.
        if (o.url.empty()) o.url = ini->readString("SETUP", "ServerCall", DefaultServiceURL);
        if (o.xsl.empty()) o.xsl = ini->readString("SETUP", "XSLFile", defaultXsl);
        if (o.schema.empty()) o.schema = ini->readString("SETUP", "SchemaFile", "");
    }
    // Reached with an empty URL when there is no settings file, or when its entry is empty.
    if (o.url.empty()) o.url = DefaultServiceURL;
    resolveNetwork(o, ini ? &*ini : nullptr);
    if (o.xsl.empty()) o.xsl = defaultXsl;
    if (o.validate && o.schema.empty())
        throw UsageError("--validate needs a request schema: give --schema or --settings");
}

// Turns the resolved options into what a Caller takes, so resolve must have run. It reads the
// secrets from the environment and raises UsageError when one is missing or has no user name to go
// with.
CallSettings callSettings(const SendOptions& o) {
    CallSettings settings;
    settings.url = o.url;
    // Fractions count: 1.5 seconds become 1500 ms, and anything below a millisecond is cut off.
    // Without the option the default of CallSettings stands.
    if (o.timeoutSeconds > 0)
        settings.timeout =
            std::chrono::milliseconds(static_cast<long long>(o.timeoutSeconds * 1000));
    settings.insecure = o.insecure;
    settings.network = o.network;
    if (!o.passEnv.empty()) settings.passphrase = secretFromEnvironment(o.passEnv);
    // A user name without --password-env is sent with an empty password; the reverse, a password
    // without a name, is refused below.
    if (!o.user.empty()) {
        settings.serverLogin = service::Credentials{
            o.user, o.passwordEnv.empty() ? std::string() : secretFromEnvironment(o.passwordEnv)};
    } else if (!o.passwordEnv.empty()) {
        throw UsageError("--password-env goes with --user");
    }
    std::string proxyUser = o.proxyUser;
    // The name may also be written in the proxy URL, so that --proxy-password-env can supply just
    // the password for it.
    if (proxyUser.empty() && o.network.proxy)
        proxyUser = service::proxyUserName(o.network.proxy->url);
    // A name found only in the URL, with no password variable, makes no separate login here; the
    // URL stays as it was given.
    if (!proxyUser.empty() && (!o.proxyUser.empty() || !o.proxyPasswordEnv.empty())) {
        settings.proxyLogin = service::Credentials{
            proxyUser,
            o.proxyPasswordEnv.empty() ? std::string() : secretFromEnvironment(o.proxyPasswordEnv)};
    } else if (!o.proxyPasswordEnv.empty()) {
        throw UsageError("--proxy-password-env goes with --proxy-user or a user name in --proxy");
    }
    return settings;
}

// The request as "Open" reads it into "Poljubno"; raises UsageError when it cannot be read.
std::string readRequest(const std::string& path) {
    // "-" stands for standard input; a file of that name can still be given as "./-".
    if (path != "-") return readRequestFile(path);
    std::cin >> std::noskipws;
    // The bytes are collected whole and unchanged, because the encoding is worked out from them
    // afterwards.
    return requestText(
        std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()),
        "standard input");
}

// Messages carry a server's texts (a reason phrase, a fault string, a line of its answer).
void report(const std::string& message) {
    std::cerr << Program << ": " << forStderr(message) << '\n';
}

// Prints the verdict and the issues; true when either side broke its schema.
bool reportValidation(const response::SendValidation& validation) {
    // With no schema files there is no verdict, and false leaves the exit code alone: --validate
    // then does not fail the run.
    if (!validation.checked()) {
        report("nothing validated: the schema files do not exist");
        return false;
    }
    std::cerr << forStderr(validation.verdict()) << '\n';
    const std::string details = validation.details();
    // A side that could not be validated is no failure but is still shown. It is recognised by
    // this phrase, so the wording must stay the same as in the details.
    if (validation.failed() || details.find("validation unavailable") != std::string::npos)
        std::cerr << forStderr(details) << '\n';
    return validation.failed();
}

// Sends one request and shows the answer as the window would: to stdout, or into the files
// asked for (the error document of a failed call included).
// The checks of --checks and --check, read before anything is sent.
std::vector<response::Check> sendChecks(const SendOptions& o) {
    std::vector<response::Check> checks;
    if (!o.checksFile.empty()) checks = response::readChecksFile(o.checksFile);
    // Checks of the file come first, then those of the command line, the same order as in a suite.
    const auto lines = response::parseCheckLines(o.checkLines);
    checks.insert(checks.end(), lines.begin(), lines.end());
    // Tested here so that a missing schema stops the command before the request goes out.
    requireSchemas(checks, o.schema);
    return checks;
}

// Sends, reports, checks, validates and then writes the answer, in that order. Diagnostics go to
// standard error, so standard output holds nothing but the answer. Once an exit code is set by the
// call or the checks, later steps replace it only if it is still ExitOk.
int sendRequest(const std::string& request, const SendOptions& o) {
    // First, because an unusable checks file must raise before anything is sent.
    const std::vector<response::Check> checks = sendChecks(o);
    Caller caller(callSettings(o));
    CallResult result = caller.call(request);
    if (o.verbose) printExchange(result);

    // The call's failure is reported even when the checks go on to accept it.
    if (result.exitCode == ExitFault)
        report("SOAP fault: " + result.message);
    else if (result.exitCode != ExitOk)
        report(result.message);

    int exitCode = result.exitCode;
    if (!checks.empty()) {
        // With checks, they judge the call: a fault that "fault" expected passes.
        const ChecksRun run = runChecks(checks, result, answerDocument(result), o.schema);
        std::cerr << forStderr(run.report);
        // Replaces the call's code instead of adding to it: a fault that passes its "fault" check
        // ends with 0, and a good answer that fails a check ends with 4.
        exitCode = run.exitCode;
    }
    if (o.validate) {
        // A failed call has no answer to validate, so only the request is judged.
        const std::optional<std::string_view> answer =
            result.exitCode == ExitOk ? std::optional<std::string_view>(result.answer)
                                      : std::nullopt;
        const std::optional<std::chrono::milliseconds> timeout = callSettings(o).timeout;
        const std::optional<response::SendValidation> validation =
            validateWithin(o.schema, request, answer, timeout);
        // Running out of time ends the command here, before the answer is printed or saved.
        if (!validation) {
            report(validationTimeoutMessage(*timeout));
            return exitCode == ExitOk ? ExitTransport : exitCode;
        }
        // The report comes first in the condition because it also prints: with the operands
        // swapped, an earlier failure would silence it.
        if (reportValidation(*validation) && exitCode == ExitOk) exitCode = ExitInvalid;
    }

    // The answer cannot be parsed, so there is no document to print or transform.
    if (result.exitCode == ExitNotXml) return exitCode;
    const bool toFiles = !o.outXml.empty() || !o.outHtml.empty();
    if (!toFiles) {
        // After a failed call nothing goes to standard output; its message is already on standard
        // error.
        if (result.exitCode == ExitOk)
            std::cout << forStdout(o.pretty ? response::indentedXml(result.answer) : result.answer)
                      << std::flush;
        return exitCode;
    }
    try {
        // With output files, a failed call still leaves a document: the error document built from
        // its message.
        xml::DocPtr document = xml::parseText(
            result.exitCode == ExitOk ? result.answer : response::errorDocument(result.message));
        // Saved before the stylesheet is read, so a broken stylesheet does not cost the XML file.
        if (!o.outXml.empty()) xml::saveToFile(document.get(), o.outXml);
        if (!o.outHtml.empty()) {
            const xml::DocPtr stylesheet = xml::parseStylesheetFile(o.xsl);
            response::transformToFile(document.get(), stylesheet.get(), o.outHtml);
        }
    } catch (const std::exception& e) {
        report(e.what());
        // A file that cannot be written turns a success into exit code 2 but does not hide an
        // earlier failure.
        return exitCode == ExitOk ? ExitTransport : exitCode;
    }
    return exitCode;
}

// Uses localtime_r with its own buffer, because the mock service may log from several threads at
// once.
std::string clockTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char stamp[32];
    // No local time, or no room for it: the line goes without a stamp rather than with garbage.
    if (!localtime_r(&now, &local) ||
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return {};
    return stamp;
}

// Serves recorded answers until SIGINT or SIGTERM.
int runMock(const std::vector<std::string>& sources, mock::MockSettings settings) {
    // Blocked before the server's threads start, so that they inherit the mask and only the
    // wait below takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up mid-answer must not end the server.
    (void)signal(SIGPIPE, SIG_IGN);

    mock::Catalog catalog;
    try {
        // The sources come from the command line, so a failure to load them is a usage error.
        catalog = mock::loadCatalog(sources);
    } catch (const Error& e) {
        throw UsageError(e.message());
    }
    for (const std::string& warning : catalog.warnings) report("warning: " + warning);
    // Only a warning: the service still starts and listens.
    if (catalog.recordings.empty()) report("warning: no recorded answer to serve");
    settings.log = [](const std::string& line) {
        // One write per line, so that lines of calls served at once do not mix.
        const std::string text = clockTime() + " " + line + "\n";
        static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
    };
    // Taken now, because the catalog is moved into the service on the next line.
    const std::size_t count = catalog.recordings.size();
    mock::MockService service(std::move(catalog), std::move(settings));
    std::cerr << "Mock Quarn Portal service on " << service.url() << " (" << count
              << " recorded answers); Ctrl+C stops it" << std::endl;
    int received = 0;
    // The signals are blocked, so they stay pending until this call takes one; no handler runs,
    // and the code after it can print and clean up as usual.
    sigwait(&stopSignals, &received);
    std::cerr << "Mock Quarn Portal service stopped" << std::endl;
    return ExitOk;
}

CalendarDate today() {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // The C library counts years from 1900 and months from 0: 126 and 11 mean December 2026.
    return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday};
}

std::string suiteName(const std::string& directory) {
    // Made absolute so that "." has a name too: in /work/smoke it becomes "/work/smoke/".
    fs::path path = fs::absolute(directory).lexically_normal();
    // A path ending in a slash has an empty last part, so "/work/smoke/" needs this step to give
    // "smoke".
    if (path.filename().empty()) path = path.parent_path();
    return path.filename().string();
}

int runSuiteCommand(const SuiteSettings& settings, const std::string& junit, bool json) {
    SuiteProgress progress;
    // The line is redrawn in place with terminal codes, which would only litter a log file. Left
    // empty, the callback is never called.
    if (stderrIsTerminal()) {
        progress = [](std::size_t done, std::size_t total, const std::string& name) {
            std::cerr << "\r\033[K[" << done << '/' << total << "] " << name << std::flush;
        };
    }
    const SuiteReport result = runSuite(settings, progress);
    // Wipes the last progress line before the results are printed.
    if (progress) std::cerr << "\r\033[K";
    for (const CaseReport& c : result.cases)
        if (!c.baseline.empty()) std::cerr << c.baseline << ' ' << c.baselinePath << '\n';

    // With --json, stdout carries the JSON object alone.
    // A case's message may quote the server; whatever the lines go to, they stay plain text.
    (json ? std::cerr : std::cout) << escapedControls(caseLines(result));
    // Comes before the JUnit report, so the summary is out even if that file cannot be written.
    std::cout << (json ? summaryJson(result) : summaryTable(result)) << std::flush;
    if (!junit.empty()) writeJUnit(result, suiteName(settings.directory), junit);
    // Returned only after every output is written, as a failing suite needs its report most.
    return result.exitCode();
}

// Declares the command line, parses it and runs the one subcommand chosen. The variables bound to
// options are filled during parsing, so they hold only their defaults before it. The branches for
// describe, compose, history export and mock come before the shared resolve step; locust, send and
// suite come after it.
int run(int argc, char** argv) {
    CLI::App app{
        "Sends Quarn Portal requests without the window: one request, one composed from "
        "a request schema, or a directory of them as a suite.",
        Program};
    app.set_version_flag("--version", std::string(Program) + " " + QPT_VERSION);
    // One subcommand must be given. The last branch below relies on this: whatever is left there
    // is the suite.
    app.require_subcommand(1);
    app.footer(
        "Exit codes: 0 answer received, 1 SOAP fault, 2 transport or HTTP failure (or an output "
        "file that cannot be written), 3 answer not XML, 4 validation failed (or, in a suite, an "
        "answer differs from NAME.expected.xml), 64 usage. With checks (NAME.checks, --checks, "
        "--check): 0 when every check holds, 4 when one fails, 2 when no HTTP answer came; a "
        "checks file that cannot be used exits 64 before anything is sent.");

    // Shared by several subcommands, each binding only the options it offers.
    SendOptions options;

    std::string requestPath;
    CLI::App* send = app.add_subcommand("send", "Send one request document, as \"Poljubno\" does");
    send->add_option("request", requestPath, "The request file, or - for standard input")
        ->required();
    addCallOptions(send, options);
    addOutputOptions(send, options);
    addCheckOption(send, options);
    // Offered for a single request only; a suite finds its checks in NAME.checks beside each
    // request.
    send->add_option("--checks", options.checksFile, "A checks file: one check per line")
        ->check(CLI::ExistingFile);

    std::string schemaPath, operation;
    std::vector<std::string> fieldValues;
    bool composeAndSend = false;
    CLI::App* compose = app.add_subcommand(
        "compose",
        "Build the request a generated page makes, from field=value pairs; print it, "
        "or send it with --send");
    compose->add_option("schema", schemaPath, "The request schema (*Request.xsd)")
        ->required()
        ->check(CLI::ExistingFile);
    compose->add_option("operation", operation, "The operation (its page without \"ts\")")
        ->required();
    compose->add_option("values", fieldValues,
                        "field=value; give a repeated field once per value, dates as yyyy-mm-dd");
    compose->add_flag("--send", composeAndSend, "Send the request instead of printing it");
    addCallOptions(compose, options);
    addOutputOptions(compose, options);
    addCheckOption(compose, options);

    std::string describedSchema, describedOperation;
    CLI::App* describe = app.add_subcommand(
        "describe",
        "List the operations of a request schema, or the fields of one operation with their "
        "type, values, use and repetition");
    describe->add_option("schema", describedSchema, "The request schema (*Request.xsd)")
        ->required()
        ->check(CLI::ExistingFile);
    describe->add_option("operation", describedOperation, "The operation to list the fields of");

    SuiteSettings suite;
    std::string junit;
    bool json = false;
    CLI::App* suiteCommand = app.add_subcommand(
        "suite",
        "Send every *.xml request of a directory (sorted by name, *.expected.xml "
        "excepted) and compare each answer with NAME.expected.xml after "
        "canonicalisation, when that file exists");
    suiteCommand->add_option("directory", suite.directory, "The directory of requests")
        ->required()
        ->check(CLI::ExistingDirectory);
    addCallOptions(suiteCommand, options);
    suiteCommand->add_option("--junit", junit, "Write a JUnit XML report here");
    suiteCommand->add_option("--repeat", suite.repeat, "Run the suite N times")
        ->check(CLI::Range(1, 1000000));
    suiteCommand->add_option("--concurrency", suite.concurrency, "Run C calls at a time")
        ->check(CLI::Range(1, 256));
    suiteCommand->add_flag("--json", json, "Print the summary as JSON");
    addCheckOption(suiteCommand, options);
    // Kept as text while parsing and compiled later inside the try block, so that a bad XPath is
    // reported like a bad checks file.
    std::vector<std::string> ignore;
    suiteCommand->add_option("--ignore", ignore,
                             "Leave the nodes of this XPath out of the comparison with "
                             "NAME.expected.xml, as DIR/.ignore does (repeatable)");
    suiteCommand->add_flag("--text-diff", suite.textDiff,
                           "Show a differing answer as a unified diff instead of its "
                           "differences by path");
    suiteCommand->add_flag("--update-expected", suite.updateExpected,
                           "Write NAME.expected.xml from each answer (nothing for a request "
                           "that failed) and list the files created and changed");

    CLI::App* exportCommand = app.add_subcommand("export", "Write a suite out for another tool");
    exportCommand->require_subcommand(1);
    LocustExportSettings locust;
    CLI::App* locustCommand = exportCommand->add_subcommand(
        "locust",
        "Print a Locust file that posts every request of a suite directory as this runner does, "
        "one task per request, weighted by NAME.weight, with NAME.checks as Locust failures");
    locustCommand->add_option("directory", locust.directory, "The suite directory")
        ->required()
        ->check(CLI::ExistingDirectory);
    // Takes only the URL and the settings file from the shared options; the others keep their
    // defaults when resolve runs for it.
    locustCommand->add_option("--url", options.url,
                              "Service URL (default: ServerCall of --settings, else " +
                                  std::string(DefaultServiceURL) + ")");
    locustCommand
        ->add_option("--settings", options.settings,
                     "A settings file (.boot) to take ServerCall from")
        ->check(CLI::ExistingFile);

    std::vector<std::string> mockSources;
    mock::MockSettings mockSettings;
    // Parsed as a plain number and turned into a duration once the command is known.
    long long mockDelayMs = 0;
    CLI::App* mockCommand = app.add_subcommand(
        "mock",
        "Serve recorded answers as this service (SOAP 1.1, the same path): a request gets the "
        "most recent answer to the same request, else to the same operation");
    mockCommand
        ->add_option("source", mockSources,
                     "A history folder, calls of it, or a suite directory (NAME.xml beside "
                     "NAME.expected.xml)")
        ->required()
        ->check(CLI::ExistingDirectory);
    mockCommand->add_option("--port", mockSettings.port, "The port to listen on")
        ->required()
        ->check(CLI::Range(1, 65535));
    mockCommand->add_option("--bind", mockSettings.bindAddress,
                            "The IP address to listen on (default 127.0.0.1, this machine only)");
    // Kept so that --replay-timing can exclude it: a fixed delay and the recorded one cannot both
    // apply.
    CLI::Option* delayOption =
        mockCommand->add_option("--delay-ms", mockDelayMs, "Wait N ms before each answer")
            ->check(CLI::Range(0LL, 3600000LL));
    mockCommand
        ->add_flag("--replay-timing", mockSettings.replayTiming,
                   "Wait as long as the recorded call took before each answer")
        ->excludes(delayOption);

    CLI::App* historyCommand = app.add_subcommand("history", "The window's history of calls");
    historyCommand->require_subcommand(1);
    CLI::App* historyExport =
        historyCommand->add_subcommand("export", "Write recorded calls for other tools");
    std::string harPath, harSince, historyFolder;
    historyExport->add_option("--har", harPath, "Write the calls as HAR 1.2 to FILE")->required();
    historyExport->add_option(
        "--since", harSince,
        "Only calls made at or after TIME (UTC, ISO 8601 such as 2026-12-16T08:00, or a day)");
    // The directory test applies only to a folder that is given; the default is filled in later.
    historyExport
        ->add_option("directory", historyFolder,
                     "The history folder (default: the window's, " + AppPaths::historyDir() + ")")
        ->check(CLI::ExistingDirectory);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end well; every other parse failure is a usage error.
        return app.exit(e) == 0 ? ExitOk : ExitUsage;
    }

    keepFreedMemoryAtHand();
    service::registerQuarnPortalInterface();
    try {
        // Needs no service, so it runs without a URL or network settings.
        if (describe->parsed()) {
            schema::SchemaDocumentPtr model;
            try {
                model = schema::LoadSchema(describedSchema);
            } catch (const Error& e) {
                // The schema is named on the command line, so a failure to load it ends with the
                // usage exit code 64.
                throw UsageError(e.message());
            }
            std::cout << (describedOperation.empty()
                              ? describeOperations(*model)
                              : describeOperation(*model, describedOperation))
                      << std::flush;
            return ExitOk;
        }
        if (compose->parsed()) {
            std::vector<FieldValue> values;
            values.reserve(fieldValues.size());
            // Parsed before the schema is loaded, so a malformed pair is reported first.
            for (const std::string& argument : fieldValues)
                values.push_back(parseFieldValue(argument));
            schema::SchemaDocumentPtr model;
            try {
                model = schema::LoadSchema(schemaPath);
            } catch (const Error& e) {
                throw UsageError(e.message());
            }
            std::vector<std::string> warnings;
            const std::string request =
                composeRequest(*model, operation, values, today(), &warnings);
            // Warnings go to standard error, so the request printed below can be piped into a file
            // unchanged.
            for (const std::string& warning : warnings) report("warning: " + warning);
            // Printing needs neither settings nor secrets, so it comes before resolve and works
            // without them.
            if (!composeAndSend) {
                std::cout << request << std::flush;
                return ExitOk;
            }
            // The schema the request was built from also validates it. Set before resolve, so that
            // the settings' SchemaFile does not take its place; an explicit --schema still wins.
            if (options.schema.empty()) options.schema = schemaPath;
            resolve(options);
            return sendRequest(request, options);
        }
        if (historyExport->parsed()) {
            // Filled in here and not as an option default, so the default folder need not exist
            // when another command is run.
            if (historyFolder.empty()) historyFolder = AppPaths::historyDir();
            std::vector<history::Entry> entries = history::HistoryStore(historyFolder, {}).list();
            try {
                // A time that cannot be read is a mistake in --since and is raised as a usage
                // error, before the file is written.
                entries = handoff::entriesSince(std::move(entries), harSince);
            } catch (const Error& e) {
                throw UsageError(e.message());
            }
            writeFileBytes(harPath, handoff::harDocument(entries, QPT_VERSION));
            std::cerr << entries.size() << " calls written to " << harPath << '\n';
            return ExitOk;
        }
        // Handled before resolve because the mock is itself the server: it takes no URL, proxy or
        // certificate.
        if (mockCommand->parsed()) {
            mockSettings.delay = std::chrono::milliseconds(mockDelayMs);
            return runMock(mockSources, std::move(mockSettings));
        }
        // From here on each command needs the URL, and a wrong combination of network options
        // raises before anything is read or sent.
        resolve(options);
        if (locustCommand->parsed()) {
            locust.url = options.url;
            // Only the Locust file goes to standard output, so it can be redirected straight into
            // one.
            std::cout << locustFile(locust) << std::flush;
            return ExitOk;
        }
        if (send->parsed()) return sendRequest(readRequest(requestPath), options);
        // Only the suite is left. Its secrets are read once here and used by every call.
        suite.call = callSettings(options);
        // Left empty without --validate, which is what switches validation off in a suite.
        if (options.validate) suite.schema = options.schema;
        // Set with or without --validate, because "valid" checks use the schema on their own
        // account.
        suite.checksSchema = options.schema;
        suite.checks = response::parseCheckLines(options.checkLines);
        for (const std::string& x : ignore) suite.ignore.push_back(ignoreExpression(x, "--ignore"));
        return runSuiteCommand(suite, junit, json);
    } catch (const response::ChecksError& e) {
        // Raised for checks and ignore expressions. The message names the place of the mistake, so
        // the hint about --help is left out.
        report(e.message());
        return ExitUsage;
    } catch (const UsageError& e) {
        report(e.message());
        std::cerr << "Run with --help for more information.\n";
        // The specific handlers stand before the general one below, which would otherwise give
        // exit code 2 for a mistake in the input.
        return ExitUsage;
    } catch (const std::exception& e) {
        report(e.what());
        return ExitTransport;
    }
}

// The message of a run that fails outside every call, written without allocating. When even
// standard error cannot take it, the exit code still tells.
void lastWord(const char* message) noexcept {
    for (const char* part : {Program, ": ", message, "\n"})
        static_cast<void>(std::fputs(part, stderr));
}

}  // namespace

int main(int argc, char** argv) {
    // run() answers every failure of a call itself; what is left (memory running out while the
    // command line is set up or a report is written) still ends with a message and an exit code
    // rather than an abort.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        lastWord(e.what());
    } catch (...) {
        // Something thrown that is no std::exception carries no text to show, so a fixed one is
        // used.
        lastWord("the run failed");
    }
    // Both handlers fall through to here, so such a run ends with exit code 2.
    return ExitTransport;
}
