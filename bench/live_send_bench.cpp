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
// - BM_CancelLatency: from a cancel to the error document shown, while the answer is being
//   received (a server that stalls in the middle of its body) and while it is transformed.
//
// The panes are plain recorders here: the browser engine loads its pages in its own processes
// and is not what is measured.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "gui/window/MainForm.h"
#include "gui/history/HistoryRecorder.h"
#include "core/AppPaths.h"
#include "response/ResponseTables.h"
#include "response/SendCycle.h"
#include "schema/Schema.h"
#include "service/QuarnPortalClient.h"
#include "service/QuarnPortalIntf.h"
#include "support/LoopbackHttpServer.h"
#include "support/XmlText.h"
#include "gui/toolkit/Controls.h"
#include "xml/Xml.h"

#ifndef QPT_SOURCE_DIR
#error "QPT_SOURCE_DIR must name the source tree"
#endif

namespace {

using namespace std::chrono_literals;
constexpr std::size_t kMegabyte = 1 << 20;

// A customer answer of the sample order service, of at least `size` bytes, in its envelope.
std::string customerEnvelope(std::size_t size) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OrderResponse><Customer>"
        "<CustomerId>C-1042</CustomerId><Name>Ana Novak</Name><City>Ljubljana</City>";
    std::string tail = "<Orders>";
    for (int i = 1; i <= 5; ++i)
        tail += "<Order><OrderNumber>N-" + std::to_string(i) + "</OrderNumber><OrderDate>2026-0" +
                std::to_string(i) + "-11</OrderDate><Status>Open</Status><Total>12.50</Total>"
                "</Order>";
    tail += "</Orders></Customer></OrderResponse>\n";
    for (int n = 0; s.size() + tail.size() < size; ++n)
        s += "<Phone>0" + std::to_string(n % 9 + 1) + " " + std::to_string(n % 900 + 100) + " " +
             std::to_string(n % 1000 + 1000) + "</Phone>";
    s += tail;
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope "
           "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
           "<NS1:PrepareResponseResponse xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\">"
           "<return>" +
           qpt::test::escapeXml(s) + "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body>"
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

void BM_WindowSend(benchmark::State& state) {
    const auto megabytes = static_cast<std::size_t>(state.range(0));
    auto& server = serverFor(megabytes);
    std::unique_ptr<TfrmMain> form = makeWindow(server.url());
    double longestGap = 0;
    double peakRise = 0;
    std::size_t answerBytes = 0;
    for (auto _ : state) {
        const double start = restartPeak();
        QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
        QElapsedTimer sinceTick;
        qint64 gap = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            gap = std::max(gap, sinceTick.restart());
        });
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
        answerBytes = outcome.responseBytes;
        peakRise = std::max(peakRise, statusMegabytes("VmHWM") - start);
        // The call goes into the history after its end, on the recorder's thread; the next
        // press waits for that, so that each cycle is timed without the last one's writes.
        state.PauseTiming();
        form->historyRecorder->waitForDone();
        state.ResumeTiming();
    }
    state.counters["gap_ms"] = longestGap;
    state.counters["rise_MB"] = peakRise;
    state.counters["peak_per_byte"] =
        answerBytes ? peakRise * kMegabyte / static_cast<double>(answerBytes) : 0;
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
    std::size_t answerBytes = 0;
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
        answerBytes = job.outcome.responseBytes;
        peakRise = std::max(peakRise, statusMegabytes("VmHWM") - start);
    }
    state.counters["rise_MB"] = peakRise;
    state.counters["peak_per_byte"] =
        answerBytes ? peakRise * kMegabyte / static_cast<double>(answerBytes) : 0;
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

BENCHMARK(BM_WindowSend)->Arg(1)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowSend)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendInline)->Arg(1)->Arg(10)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendInline)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelLatency)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(
    benchmark::kMillisecond);
