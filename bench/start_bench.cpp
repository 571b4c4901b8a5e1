// Start-up until the window is usable, with a large request schema against none: the window made
// (its settings read, the schema's pages made), shown, its selected page painted and an event
// posted then served.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <memory>
#include <string>

#include "core/AppPaths.h"
#include "gui/window/MainForm.h"

namespace {

constexpr int kFieldsPerPage = 50;

// A request schema of `operations` operations with `fields` fields each, of every kind in turn,
// with the response schema beside it; and settings that name it, with a stored value for every
// field and the second page selected.
class StartFiles {
public:
    explicit StartFiles(int operations) {
        const std::string dir = dir_.path().toStdString() + "/";
        std::string settings = "[SETUP]\nRequestPageIndex=2\n";
        if (operations > 0) {
            std::ofstream(dir + "BenchRequest.xsd", std::ios::binary) << schema(operations);
            std::ofstream(dir + "BenchResponse.xsd", std::ios::binary)
                << "<?xml version=\"1.0\"?><xs:schema "
                   "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element "
                   "name=\"BenchResponse\"><xs:complexType><xs:sequence><xs:element "
                   "name=\"Result\" type=\"xs:string\"/></xs:sequence></xs:complexType>"
                   "</xs:element></xs:schema>";
            settings += "SchemaFile=" + dir + "BenchRequest.xsd\n";
            for (int op = 0; op < operations; ++op) {
                settings += "[tsOp" + std::to_string(op) + "]\n";
                for (int f = 0; f < kFieldsPerPage; ++f) {
                    settings += "edtOp" + std::to_string(op) + "_F" + std::to_string(f) + "=";
                    settings += storedValue(f);
                    settings += "\n";
                }
            }
        }
        settings_ = std::move(settings);
        exe_ = dir + "QuarnPortalTester";
        settingsPath_ = dir + "QuarnPortalTester.boot";
    }
    // Puts the settings back as they were, since every closed window writes its own.
    void prepare() const {
        qpt::AppPaths::setExecutablePathForTesting(exe_);
        std::ofstream(settingsPath_, std::ios::binary | std::ios::trunc) << settings_;
    }

private:
    static const char* kind(int field) {
        switch (field % 5) {
            case 1:
                return "type=\"ABC\"";
            case 2:
                return "type=\"xs:date\" minOccurs=\"0\"";
            case 3:
                return "type=\"xs:string\" maxOccurs=\"unbounded\"";
            default:
                return "type=\"xs:string\"";
        }
    }
    static const char* storedValue(int field) {
        switch (field % 5) {
            case 1:
                return "1";
            case 2:
                return "40077";
            case 3:
                return "one%0D%0Atwo";
            default:
                return "stored text";
        }
    }
    static std::string schema(int operations) {
        std::string s =
            "<?xml version=\"1.0\"?>\n<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
            "<xs:simpleType name=\"ABC\"><xs:restriction base=\"xs:string\">"
            "<xs:enumeration value=\"A\"/><xs:enumeration value=\"B\"/>"
            "<xs:enumeration value=\"C\"/></xs:restriction></xs:simpleType>\n"
            "<xs:element name=\"BenchRequest\"><xs:complexType><xs:choice>\n";
        for (int op = 0; op < operations; ++op) {
            s +=
                "<xs:element name=\"Op" + std::to_string(op) + "\"><xs:complexType><xs:sequence>\n";
            for (int f = 0; f < kFieldsPerPage; ++f)
                s += "<xs:element name=\"F" + std::to_string(f) + "\" " + kind(f) + "/>\n";
            s += "</xs:sequence></xs:complexType></xs:element>\n";
        }
        return s + "</xs:choice></xs:complexType></xs:element>\n</xs:schema>\n";
    }

    QTemporaryDir dir_;
    std::string settings_;
    std::string exe_;
    std::string settingsPath_;
};

// Notes when a widget has been painted.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

// Notes when the event posted to it has been served.
class Echo : public QObject {
public:
    static constexpr QEvent::Type Ping = QEvent::User;
    bool served = false;

protected:
    bool event(QEvent* event) override {
        if (event->type() != Ping) return QObject::event(event);
        served = true;
        return true;
    }
};

void startToUsable(benchmark::State& state, bool pagesWait) {
    const int operations = static_cast<int>(state.range(0));
    StartFiles files(operations);
    TfrmMain::setPagesWaitAtStartForTesting(pagesWait);
    double latestReplyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        files.prepare();
        state.ResumeTiming();

        auto form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
        PaintWatch watch;
        QWidget* selected = form->pcRequest->currentWidget();
        selected->installEventFilter(&watch);
        form->show();
        while (!watch.painted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        Echo echo;
        QElapsedTimer reply;
        reply.start();
        QCoreApplication::postEvent(&echo, new QEvent(Echo::Ping));
        while (!echo.served) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        latestReplyMs = std::max(latestReplyMs, static_cast<double>(reply.nsecsElapsed()) / 1e6);
        selected->removeEventFilter(&watch);

        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
    TfrmMain::setPagesWaitAtStartForTesting(true);
    qpt::AppPaths::setExecutablePathForTesting("");
    state.counters["fields"] = static_cast<double>(operations) * kFieldsPerPage;
    // The longest wait of a posted event once the page was painted: the window is usable when
    // it stays under 50 ms.
    state.counters["reply_ms"] = latestReplyMs;
}

// Pages other than the shown one wait for their controls.
void BM_WindowStart(benchmark::State& state) {
    startToUsable(state, true);
}

// Every page built at start, for comparison.
void BM_WindowStartAllPages(benchmark::State& state) {
    startToUsable(state, false);
}

}  // namespace

BENCHMARK(BM_WindowStart)->Arg(0)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowStartAllPages)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
