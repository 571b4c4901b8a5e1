// The send cycle through the window, with the exchange and the display work off the window's
// thread, against a loopback server answering customer answers of about 1, 10 and 100 MB:
//
// - BM_WindowSend: press to "tmp.html" written, as the window does it. Reports the longest gap
//   between the ticks of a 10 ms timer on the window's thread while the cycle runs (gap_ms:
//   how long the window could not repaint) and the high-water mark of the resident set above
//   where the run began, per answer byte (peak_per_byte).
// - BM_SendInline: the same cycle run in place on one thread, without a window: the baseline
//   for the time a cycle takes. The window's cycle also puts the call into the history; that is
//   written after the cycle's end, and waited for outside the timed part.
// - BM_BareSend: the same work with the bare libraries, the floor the window's send is held to:
//   a libcurl POST of the same envelope, the answer's text copied out of the parsed envelope as
//   a plain string (no other checks of the envelope), then the answer parsed, saved as "tmp.xml"
//   and transformed into "tmp.html" with libxml2/libxslt calls. Each send reports its peak both
//   per envelope byte and per answer-document byte (peak_per_answer_byte); the window's send also
//   reports how far its peak rose past this one's, per answer-document byte (over_bare_per_byte).
// - BM_CancelLatency: from a cancel to the error document shown, while the answer is being
//   received (a server that stalls in the middle of its body) and while it is transformed.
//
// The panes are plain recorders here: the browser engine loads its pages in its own processes
// and is not what is measured.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "core/AppPaths.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/toolkit/Controls.h"
#include "gui/window/MainForm.h"
#include "response/ResponseTables.h"
#include "response/SendCycle.h"
#include "schema/Schema.h"
#include "service/QuarnPortalClient.h"
#include "service/QuarnPortalIntf.h"
#include "service/SoapMessages.h"
#include "support/LoopbackHttpServer.h"
#include "support/XmlText.h"
#include "xml/Xml.h"

#ifndef QPT_SOURCE_DIR
#error "QPT_SOURCE_DIR must name the source tree"
#endif

namespace {

using namespace std::chrono_literals;
constexpr std::size_t kMegabyte = 1 << 20;

// The answer documents' sizes, by the envelope size asked for: the peaks are also reported per
// byte of the document the envelope carries.
std::map<std::size_t, std::size_t>& answerSizes() {
    static std::map<std::size_t, std::size_t> sizes;
    return sizes;
}

// A customer answer of the sample order service, of at least `size` bytes, in its envelope.
std::string customerEnvelope(std::size_t size) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrderResponse><Customer>"
        "<CustomerId>C-1042</CustomerId><Name>Ana Novak</Name><City>Ljubljana</City>";
    std::string tail = "<Orders>";
    for (int i = 1; i <= 5; ++i)
        tail += "<Order><OrderNumber>N-" + std::to_string(i) + "</OrderNumber><OrderDate>2026-0" +
                std::to_string(i) +
                "-11</OrderDate><Status>Open</Status><Total>12.50</Total>"
                "</Order>";
    tail += "</Orders></Customer></OrderResponse>\n";
    for (int n = 0; s.size() + tail.size() < size; ++n)
        s += "<Phone>0" + std::to_string(n % 9 + 1) + " " + std::to_string(n % 900 + 100) + " " +
             std::to_string(n % 1000 + 1000) + "</Phone>";
    s += tail;
    answerSizes()[size] = s.size();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<NS1:PrepareResponseResponse xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\">"
           "<return>" +
           qpt::test::escapeXml(s) +
           "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body>"
           "</SOAP-ENV:Envelope>\n";
}

// One server per answer size, answering every request with that envelope.
qpt::test::LoopbackHttpServer& serverFor(std::size_t megabytes) {
    static std::map<std::size_t, std::unique_ptr<qpt::test::LoopbackHttpServer>> servers;
    auto& server = servers[megabytes];
    if (!server) {
        qpt::test::LoopbackHttpServer::Options options;
        options.recordRequests = false;
        options.lifetime = std::chrono::hours(2);
        options.fallback = qpt::test::ScriptedResponse::answer(
            "HTTP/1.1 200 OK", {"Content-Type: text/xml"}, customerEnvelope(megabytes * kMegabyte));
        server = std::make_unique<qpt::test::LoopbackHttpServer>(options);
    }
    return *server;
}

// The scratch directory the window writes into, with the stylesheet and the table description
// of the sample response schema beside it.
struct Scratch {
    QTemporaryDir dir;
    std::string root;
    Scratch() {
        root = dir.path().toStdString() + "/";
        std::filesystem::copy_file(QPT_SOURCE_DIR "/resources/quarnportal.xslt",
                                   root + "quarnportal.xslt");
        qpt::xml::DocPtr tables = qpt::xml::newDocument();
        qpt::xml::setStandalone(tables.get(), "yes");
        qpt::xml::setEncoding(tables.get(), "UTF-8");
        qpt::schema::SchemaDocumentPtr schema =
            qpt::schema::LoadSchema(QPT_SOURCE_DIR "/examples/OrderResponse.xsd");
        qpt::response::describeResponseTables(tables.get(), schema->GlobalElements().item(0));
        qpt::xml::saveToFile(tables.get(), root + "responsetables.xml");
        qpt::AppPaths::setExecutablePathForTesting(root + "QuarnPortalTester");
        qpt::service::registerQuarnPortalInterface();
    }
};

Scratch& scratch() {
    static Scratch made;
    return made;
}

double statusMegabytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

double restartPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusMegabytes("VmRSS");
}

std::unique_ptr<TfrmMain> makeWindow(const std::string& url) {
    auto form = std::make_unique<TfrmMain>(
        [](QWidget* parent) -> qpt::BrowserPane* { return new qpt::BrowserPane(parent); });
    form->FXSLFile = scratch().root + "quarnportal.xslt";
    form->eServer->setText(QString::fromStdString(url));
    form->pcRequest->setCurrentWidget(form->tsCustom);
    qpt::setMemoText(form->mCustom,
                     "<OrderRequest><GetCustomer><CustomerId>C-1042</CustomerId></GetCustomer>"
                     "</OrderRequest>");
    return form;
}

bool waitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The peak of each size's bare send above its start, in MB, for the window's send to compare.
std::map<std::size_t, double>& barePeakRise() {
    static std::map<std::size_t, double> rise;
    return rise;
}

double perByte(double megabytes, std::size_t bytes) {
    return bytes ? megabytes * kMegabyte / static_cast<double>(bytes) : 0;
}

constexpr int kBareParse =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* to) {
    static_cast<std::string*>(to)->append(data, size * count);
    return size * count;
}

// The first child element of a node.
xmlNode* firstElement(xmlNode* node) {
    for (xmlNode* child = node ? node->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) return child;
    return nullptr;
}

// The answer's text inside a parsed envelope: Envelope/Body/the operation's answer/its result.
// Whatever else the envelope holds is not looked at.
std::string resultText(xmlDoc* envelope) {
    xmlNode* result = firstElement(firstElement(firstElement(xmlDocGetRootElement(envelope))));
    xmlChar* text = result ? xmlNodeGetContent(result) : nullptr;
    std::string copy = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return copy;
}

void BM_BareSend(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    auto& server = serverFor(megabytes);
    const std::size_t answerBytes = answerSizes()[megabytes * kMegabyte];
    const std::string xmlPath = scratch().root + "bare-tmp.xml";
    const std::string htmlPath = scratch().root + "bare-tmp.html";
    const std::string stylesheetPath = scratch().root + "quarnportal.xslt";

    // The envelope the tool posts, taken once from the tool itself.
    std::string body;
    {
        qpt::service::ServiceClient client;
        client.transport().setUrl(server.url());
        client.PrepareResponse(
            "<OrderRequest><GetCustomer><CustomerId>C-1042</CustomerId></GetCustomer>"
            "</OrderRequest>");
        body = *client.lastRequestEnvelope();
    }
    const std::string soapAction =
        "SOAPAction: \"" +
        qpt::service::quarnPortalInterface().operation("PrepareResponse").soapAction + "\"";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const char* line : {soapAction.c_str(), "Content-Type: text/xml", "Expect:"})
        headers = curl_slist_append(headers, line);
    curl_easy_setopt(curl, CURLOPT_URL, server.url().c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);

    double peakRise = 0;
    std::size_t envelopeBytes = 0;
    for (auto _ : state) {
        const double start = restartPeak();
        std::string envelope;
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &envelope);
        long status = 0;
        if (curl_easy_perform(curl) != CURLE_OK ||
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200) {
            state.SkipWithError("the bare post failed");
            break;
        }
        envelopeBytes = envelope.size();
        xmlDoc* parsedEnvelope = xmlReadMemory(envelope.data(), static_cast<int>(envelope.size()),
                                               nullptr, nullptr, kBareParse);
        std::string answer = resultText(parsedEnvelope);
        xmlFreeDoc(parsedEnvelope);
        // Like the tools, which hand each other files, nothing keeps a text once it is parsed.
        std::string().swap(envelope);
        if (answer.size() != answerBytes) {
            state.SkipWithError("the bare post did not get the answer");
            break;
        }

        xmlDoc* response = xmlReadMemory(answer.data(), static_cast<int>(answer.size()), nullptr,
                                         "UTF-8", kBareParse);
        std::string().swap(answer);
        xmlSaveFileEnc(xmlPath.c_str(), response, "UTF-8");
        xsltStylesheet* style =
            xsltParseStylesheetDoc(xmlReadFile(stylesheetPath.c_str(), nullptr, kBareParse));
        xsltSecurityPrefs* prefs = xsltNewSecurityPrefs();
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
        xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
        xsltTransformContext* context = xsltNewTransformContext(style, response);
        xsltSetCtxtSecurityPrefs(prefs, context);
        xmlDoc* result =
            xsltApplyStylesheetUser(style, response, nullptr, nullptr, nullptr, context);
        xsltSaveResultToFilename(htmlPath.c_str(), result, style, 0);
        xmlFreeDoc(result);
        xsltFreeTransformContext(context);
        xsltFreeSecurityPrefs(prefs);
        xsltFreeStylesheet(style);
        xmlFreeDoc(response);
        peakRise = std::max(peakRise, statusMegabytes("VmHWM") - start);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    barePeakRise()[megabytes] = peakRise;
    state.counters["rise_MB"] = peakRise;
    state.counters["peak_per_byte"] = perByte(peakRise, envelopeBytes);
    state.counters["peak_per_answer_byte"] = perByte(peakRise, answerBytes);
}

// Reports a send's peak per envelope byte and per answer-document byte, and how far it rose
// past the bare send's of the same size, per answer-document byte.
void reportPeak(benchmark::State& state, std::size_t megabytes, double peakRise,
                std::size_t envelopeBytes) {
    const std::size_t answerBytes = answerSizes()[megabytes * kMegabyte];
    state.counters["rise_MB"] = peakRise;
    state.counters["peak_per_byte"] = perByte(peakRise, envelopeBytes);
    state.counters["peak_per_answer_byte"] = perByte(peakRise, answerBytes);
    const auto bare = barePeakRise().find(megabytes);
    if (bare != barePeakRise().end())
        state.counters["over_bare_per_byte"] = perByte(peakRise - bare->second, answerBytes);
}

void BM_WindowSend(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    auto& server = serverFor(megabytes);
    std::unique_ptr<TfrmMain> form = makeWindow(server.url());
    double longestGap = 0;
    double peakRise = 0;
    std::size_t envelopeBytes = 0;
    for (auto _ : state) {
        const double start = restartPeak();
        QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout,
                         [&] { gap = std::max(gap, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();
        form->btnRequest->click();
        if (!finished.wait(600000)) state.SkipWithError("the cycle never ended");
        ticker.stop();
        gap = std::max(gap, sinceTick.elapsed());
        longestGap = std::max(longestGap, static_cast<double>(gap));
        const auto outcome = qvariant_cast<qpt::response::SendOutcome>(finished.at(0).at(0));
        if (outcome.outcome != qpt::response::Outcome::Ok)
            state.SkipWithError(outcome.message.c_str());
        envelopeBytes = outcome.responseBytes;
        peakRise = std::max(peakRise, statusMegabytes("VmHWM") - start);
        // The call goes into the history after its end, on the recorder's thread; the next
        // press waits for that, so that each cycle is timed without the last one's writes.
        state.PauseTiming();
        form->historyRecorder->waitForDone();
        state.ResumeTiming();
    }
    state.counters["gap_ms"] = longestGap;
    reportPeak(state, megabytes, peakRise, envelopeBytes);
}

// Shows nothing: the same cycle without the window.
class NoDisplay : public qpt::response::SendCycleDisplay {
public:
    void showXml(const std::string&) override {}
    void showHtml(const std::string&) override {}
};

void BM_SendInline(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    auto& server = serverFor(megabytes);
    qpt::service::ServiceClient client;
    NoDisplay display;
    double peakRise = 0;
    std::size_t envelopeBytes = 0;
    for (auto _ : state) {
        const double start = restartPeak();
        qpt::response::SendJob job;
        client.transport().setUrl(server.url());
        job.requestText =
            "<OrderRequest><GetCustomer><CustomerId>C-1042</CustomerId></GetCustomer>"
            "</OrderRequest>";
        job.stylesheetPath = scratch().root + "quarnportal.xslt";
        job.outputDir = scratch().root;
        qpt::response::runSendCycle(client, job, display);
        if (job.outcome.outcome != qpt::response::Outcome::Ok)
            state.SkipWithError(job.outcome.message.c_str());
        envelopeBytes = job.outcome.responseBytes;
        peakRise = std::max(peakRise, statusMegabytes("VmHWM") - start);
    }
    reportPeak(state, megabytes, peakRise, envelopeBytes);
}

// Arg 0: cancel while receiving (the server stalls after a part of its body); arg 1: cancel
// while transforming a 10 MB answer.
void BM_CancelLatency(benchmark::State& state) {
    const bool receiving = state.range(0) == 0;
    qpt::test::LoopbackHttpServer::Options options;
    options.recordRequests = false;
    options.lifetime = std::chrono::hours(1);
    if (receiving) {
        options.fallback = qpt::test::ScriptedResponse::answer(
            "HTTP/1.1 200 OK", {"Content-Type: text/xml", "Content-Length: 10000000"},
            std::string(100000, ' '));
        options.fallback.addContentLength = false;
    } else {
        options.fallback = qpt::test::ScriptedResponse::answer(
            "HTTP/1.1 200 OK", {"Content-Type: text/xml"}, customerEnvelope(10 * kMegabyte));
    }
    qpt::test::LoopbackHttpServer server(options);
    std::unique_ptr<TfrmMain> form = makeWindow(server.url());
    const QString phase = receiving ? QStringLiteral("Receiving") : QStringLiteral("Transforming");
    double longest = 0;
    for (auto _ : state) {
        QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
        form->btnRequest->click();
        if (!waitFor([&] { return form->lblStatus->text().startsWith(phase); }, 120s)) {
            state.SkipWithError("the phase never came");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        form->cancelSendCycle();
        if (!waitFor([&] { return finished.count() > 0; }, 60s)) {
            state.SkipWithError("the cancel never ended the cycle");
            break;
        }
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        longest = std::max(longest, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["longest_ms"] = longest;
}

}  // namespace

// The bare send runs first, so that the sends after it can report their peak against its.
BENCHMARK(BM_BareSend)->Arg(1)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSend)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSend)->Arg(1)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSend)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendInline)->Arg(1)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendInline)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelLatency)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
