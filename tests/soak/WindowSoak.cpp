// A long randomized run of the real window against a loopback server that answers each call
// differently (fast or slow, small or past the light page's limit, a fault, an HTTP failure, a
// stall, a dropped connection, an answer that is not XML). At random instants it fires what a
// user might while calls run: Esc, "Pošlji", F5, Ctrl+Enter, dropped .xsd and .xml files,
// restore and resend from the history, schema reloads, "Format XML", and now and then a close
// of the window in the middle of a call (the window is then made anew).
//
// The oracle: every cycle the window finished is in the history exactly once (by the request
// id each call carries), a call cut short by a close at most once; every answered call is in
// the server's log; and a page never shows a "tmp.html" or "tmp.xml.html" that is not whole at
// the moment it is shown. Prints the counts of each action and outcome; exits 1 on a breach.
//
//   soak_window [--calls N] [--seed S] [--web]
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "core/AppPaths.h"
#include "core/TextFile.h"
#include "gui/history/HistoryRecorder.h"
#include "gui/toolkit/BrowserPane.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/CredentialsDialog.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/window/MainForm.h"
#include "history/HistoryStore.h"
#include "response/SendStatus.h"
#include "response/XmlTextView.h"
#include "service/QuarnPortalIntf.h"
#include "support/LoopbackHttpServer.h"
#include "support/XmlText.h"
#include "xml/Xml.h"
#ifdef QPT_WITH_WEBENGINE
#include "gui/toolkit/WebBrowserPane.h"
#endif

namespace qpt::test {
namespace {

using namespace std::chrono_literals;

// The result travels as escaped text inside <return>, not as nested elements. The envelope
// therefore stays well formed even when the result is not XML, and that failure appears only once
// the client reads the text.
std::string envelopeFor(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<SOAP-ENV:Body><NS1:PrepareResponseResponse "
           "xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\"><return>" +
           escapeXml(result) +
           "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>\n";
}

// A complete body, sent as it is with status 500 and not passed through envelopeFor.
const char* const Fault =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>"
    "<faultstring>The portal is resting</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body>"
    "</SOAP-ENV:Envelope>\n";

// The id a request carries, "soak-<n>-", found in its text or in an envelope that escapes it.
std::string requestId(const std::string& text) {
    // The search for the closing hyphen starts five characters on, past the hyphen of "soak-"
    // itself. Keeping the closing hyphen makes "soak-1-" differ from the start of "soak-12-". The
    // id has no characters that XML escapes, so it reads the same in a plain request and in an
    // envelope.
    const std::size_t at = text.find("soak-");
    if (at == std::string::npos) return {};
    const std::size_t end = text.find('-', at + 5);
    // A text without a complete id gives an empty string, so such calls are counted together under
    // the empty key.
    return end == std::string::npos ? std::string() : text.substr(at, end + 1 - at);
}

// Owns the server, the window and the counters. The window may be replaced during the run, while
// the counters, the last id and the server stay, so the final check spans all the windows.
class Soak {
public:
    Soak(int calls, unsigned seed, bool web)
        : target_(calls), random_(seed), web_(web) {
        workDir_ = dir_.path().toStdString() + "/";
        // Set before the window is made, so that paths derived from the executable's place lead
        // into the temporary directory.
        AppPaths::setExecutablePathForTesting(workDir_ + "QuarnPortalTester");
        QFile::copy(QStringLiteral(QPT_SOURCE_DIR "/resources/quarnportal.xslt"),
                    QString::fromStdString(workDir_ + "quarnportal.xslt"));
        for (const char* name : {"OrderRequest.xsd", "OrderResponse.xsd", "OrderTypes.xsd"}) {
            std::filesystem::copy_file(std::string(QPT_SOURCE_DIR "/examples/") + name,
                                       workDir_ + name);
        }
        // A second pair with the same content under another name lets the dropped .xsd files
        // switch between two schemas.
        std::filesystem::copy_file(workDir_ + "OrderRequest.xsd", workDir_ + "OtherRequest.xsd");
        std::filesystem::copy_file(workDir_ + "OrderResponse.xsd", workDir_ + "OtherResponse.xsd");
        // Errors are counted here, since nobody is present to close a dialog in an unattended run.
        setErrorDialogHookForTesting([this](const std::string&) { ++outcomes_["error dialog"]; });
        // The credentials dialog is never asked for: no answer of this server challenges.
        service::registerQuarnPortalInterface();

        LoopbackHttpServer::Options options;
        // Far longer than the three hours run() allows, so the server outlasts the run.
        options.lifetime = std::chrono::seconds(24 * 3600);
        options.fallback = ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                                    envelopeFor("<Response/>"));
        // The server comes before the window, because makeForm() puts the server's address into
        // it.
        server_ = std::make_unique<LoopbackHttpServer>(options);
        makeForm();
    }

    ~Soak() {
        // The window goes first, while the server and the hooks it may still use exist. The error
        // hook holds a pointer to this object and must be cleared before the object is gone.
        form_.reset();
        setErrorDialogHookForTesting({});
        AppPaths::setExecutablePathForTesting({});
    }

    // Drives the window from a timer in one event loop until enough calls have finished, then ends
    // the last call and compares the records. Returns 0 if no breach was found, and 1 for a breach
    // or a run that took too long.
    int run() {
        const auto started = std::chrono::steady_clock::now();
        QEventLoop loop;
        QTimer tick;
        // The timer fires once and is started again after act() returns. An action that runs an
        // event loop of its own therefore cannot have a second action started inside it.
        tick.setSingleShot(true);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            // Calls cut short by a close do not count here, since finished_ grows only on
            // sendCycleFinished.
            if (finished_ >= target_) {
                loop.quit();
                return;
            }
            act();
            // A pause of 0 to 150 ms is often shorter than a slow or stalled answer, so many
            // actions fall in the middle of a call.
            tick.start(std::uniform_int_distribution<int>(0, 150)(random_));
        });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [&] { loop.exit(1); });
        giveUp.start(std::chrono::hours(3));
        tick.start(0);
        if (loop.exec() != 0) {
            // The run ends here without check() or report(), as the records of an unfinished run
            // are not compared.
            std::fprintf(stderr, "soak: gave up after 3 hours at %d calls\n", finished_);
            return 1;
        }
        // The last call ends, and its history is written.
        form_->cancelSendCycle();
        // The wait keeps handling events, which the cancelled call may need in order to end. After
        // 60 seconds it counts as a breach, and the checks still run.
        if (!QTest::qWaitFor([this] { return !form_->sendCycleRunning(); }, 60000))
            breach("the last call did not end after its cancel");
        // check() reads the history back through the store, so the recorder has to be done before
        // it starts.
        form_->historyRecorder->waitForDone();
        // Must come before report(), which prints the history entries that check() loads and the
        // breaches it counts.
        const bool ok = check();
        report(std::chrono::steady_clock::now() - started);
        return ok ? 0 : 1;
    }

private:
    // Builds and wires up a window, at the start and again after closeMidCall(). Limits, server
    // address and signal connections belong to the window, so they have to be set anew each time.
    void makeForm() {
        BrowserPaneFactory panes = plainBrowserPaneFactory();
#ifdef QPT_WITH_WEBENGINE
        if (web_) panes = webBrowserPaneFactory();
#endif
        // Wraps the pane factory so that a pane reports the pages it shows to checkShown(). The
        // factory is captured by value because the window may call it after this function has
        // returned.
        form_ = std::make_unique<TfrmMain>([this, panes](QWidget* parent) {
            BrowserPane* pane = panes(parent);
            QObject::connect(pane, &BrowserPane::navigated,
                             [this](const QString& url) { checkShown(url); });
            return pane;
        });
        form_->FXSLFile = workDir_ + "quarnportal.xslt";
        // The whole run stays in the history.
        form_->FComforts.historyLimits = {1'000'000, std::uint64_t{1} << 40};
        form_->eServer->setText(QString::fromStdString(server_->url()));
        form_->show();
        // Counts a cycle when the window reports its end, under the id found in the request text.
        // check() later expects the history to agree with these counts.
        QObject::connect(form_.get(), &TfrmMain::sendCycleFinished,
                         [this](const response::SendOutcome& outcome) {
                             ++finished_;
                             ++outcomes_[history::outcomeName(outcome.outcome)];
                             ++finishedById_[requestId(outcome.requestText)];
                         });
    }

    // A page is shown: the file it shows must be whole at this moment.
    void checkShown(const QString& url) {
        const std::string path = url.mid(7).section(QLatin1Char('#'), 0, 0).toStdString();
        const std::string name = std::filesystem::path(path).filename().string();
        std::string text;
        try {
            // Read at the moment of the signal: a file replaced in place or still being written
            // would show up here as unreadable or cut off.
            text = readFileBytes(path);
        } catch (const std::exception& e) {
            breach("shown but unreadable: " + path + ": " + e.what());
            return;
        }
        ++outcomes_["page shown: " + name];
        // The closing tags are looked for in the last 64 bytes, or in the whole text if it is
        // shorter. The text view has to end in exactly the expected tags, while tmp.html needs
        // just "</html>" somewhere in that tail.
        const std::string tail = text.substr(text.size() > 64 ? text.size() - 64 : 0);
        if (name == response::XmlTextViewName && !tail.ends_with("</pre></body></html>\n"))
            breach("a partial " + name + " was shown");
        if (name == "tmp.html" && tail.find("</html>") == std::string::npos)
            breach("a partial tmp.html was shown");
    }

    // Records a breach and lets the run go on, so one run can report several. check() turns the
    // count into the exit code.
    void breach(const std::string& what) {
        ++outcomes_["BREACH"];
        std::fprintf(stderr, "soak: %s\n", what.c_str());
    }

    // Returns an index with a chance in proportion to its weight: {1, 1} gives 0 or 1 equally
    // often. The order of the weights therefore has to match the case labels that use the result.
    int pick(const std::vector<int>& weights) {
        return std::discrete_distribution<int>(weights.begin(), weights.end())(random_);
    }

    // How the server answers the next call.
    void scriptNextAnswer() {
        auto answer = [](std::string body) {
            return ScriptedResponse::answer("HTTP/1.1 200 OK", {"Content-Type: text/xml"},
                                            std::move(body));
        };
        std::string rows;
        auto customers = [&](std::size_t bytes) {
            while (rows.size() < bytes) rows += "<Customer>Ana Novak, Ljubljana</Customer>";
            // Adds whole rows until the size is reached. A row is 41 bytes, so 2000 asks for 49
            // rows, 2009 bytes, and escaping in the envelope makes the answer longer still.
            return envelopeFor("<Response>" + rows + "</Response>");
        };
        ScriptedResponse next;
        // The weights add up to 100, so they read as percentages: a small answer in 35 of 100
        // cases, a stall in 12.
        switch (pick({35, 10, 15, 8, 5, 12, 5, 5, 5})) {
            case 0:
                next = answer(customers(std::uniform_int_distribution<std::size_t>(10, 20000)(random_)));
                ++outcomes_["server: small answer"];
                break;
            case 1:
                // The rows alone reach the limit, and the surrounding <Response> element puts the
                // result past it even when the random extra is 0.
                next = answer(customers(response::XmlTreeViewLimit +
                                        std::uniform_int_distribution<std::size_t>(0, 1 << 20)(random_)));
                ++outcomes_["server: large answer"];
                break;
            case 2:
                next = answer(customers(2000));
                // The delay gives other actions time to arrive while the call is still running.
                next.delay = std::chrono::milliseconds(
                    std::uniform_int_distribution<int>(50, 800)(random_));
                ++outcomes_["server: slow answer"];
                break;
            case 3:
                next = ScriptedResponse::answer("HTTP/1.1 500 Internal Server Error",
                                                {"Content-Type: text/xml"}, Fault);
                ++outcomes_["server: fault"];
                break;
            case 4:
                next = ScriptedResponse::answer("HTTP/1.1 404 Not Found",
                                                {"Content-Type: text/plain"}, "nothing here");
                ++outcomes_["server: 404"];
                break;
            case 5:
                next = ScriptedResponse::hang(
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(500, 3000)(random_)));
                ++outcomes_["server: stall"];
                break;
            case 6:
                next = ScriptedResponse::closeWithoutAnswer();
                ++outcomes_["server: dropped"];
                break;
            case 7:
                // The envelope itself is valid; what cannot be parsed is the text it carries.
                next = answer(envelopeFor("this is not XML <"));
                ++outcomes_["server: not XML"];
                break;
            default:
                next = answer(envelopeFor(""));
                ++outcomes_["server: empty answer"];
                break;
        }
        // The counts above are made when an answer is queued, not when it is sent.
        server_->enqueue(std::move(next));
    }

    QString notice() const {
        auto* label = form_->findChild<QLabel*>(QStringLiteral("lblNotice"));
        // The label is found by its object name; if there is none, the notice counts as empty and
        // no action is recorded as refused.
        return label ? label->text() : QString();
    }

    void dropFile(QWidget* target, const std::string& file) {
        // sendEvent delivers at once, so the data on the stack outlives both events. The enter
        // event goes first, as in a real drag, because a widget decides there whether it takes the
        // files.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    }

    // The number grows over the whole run, also across windows, so a new request never shares an
    // id with an earlier one. Restore and resend can bring an old id back, which is why check()
    // compares counts and does not expect exactly one.
    std::string newRequest() {
        return "<OrderRequest><GetCustomer><CustomerId>soak-" + std::to_string(++lastId_) +
               "-</CustomerId></GetCustomer></OrderRequest>";
    }

    void refreshHistory() {
        // Opens the store afresh with the window's own limits and replaces the list kept for
        // restore and resend.
        entries_ = history::HistoryStore(AppPaths::historyDir(), form_->FComforts.historyLimits)
                       .list();
    }

    // One action at a random instant.
    void act() {
        // The names, the weights below and the case labels share one order; a new action has to be
        // added at the same place in all three.
        static const char* const Names[] = {"send",          "F5",           "Ctrl+Enter",
                                            "Esc",           ".xsd dropped", ".xml dropped",
                                            "restore",       "resend",       "schema reload",
                                            "Format XML",    "close mid-call"};
        // These weights add up to 89, not 100: a send comes in about 34 of 100 actions and a close
        // in about one.
        const int action = pick({30, 8, 6, 16, 5, 6, 5, 5, 4, 3, 1});
        // Taken before the action, because the scripting, the recorded name and the detection of a
        // new call all need the state from before it.
        const bool running = form_->sendCycleRunning();
        // Actions 0 to 2 are the ones that send what the window holds. During a call no answer is
        // queued for them.
        if (!running && action <= 2) scriptNextAnswer();
        // Clears the notice, so a refusal found after the action was caused by this action and not
        // by an earlier one.
        form_->showNotice(QString());
        switch (action) {
            case 0:
                // If the memo is disabled its text stays as it is, and the click may send a
                // request with an id already used.
                if (form_->mCustom->isEnabled()) setMemoText(form_->mCustom, newRequest());
                form_->pcRequest->setCurrentWidget(form_->tsCustom);
                form_->btnRequest->click();
                break;
            case 1:
                QTest::keyClick(form_.get(), Qt::Key_F5);
                break;
            case 2:
                QTest::keyClick(form_.get(), Qt::Key_Return, Qt::ControlModifier);
                break;
            case 3:
                QTest::keyClick(form_.get(), Qt::Key_Escape);
                break;
            case 4:
                dropFile(form_->pcResponse,
                         workDir_ + (pick({1, 1}) ? "OrderRequest.xsd" : "OtherRequest.xsd"));
                break;
            case 5:
                // The file is rewritten with a new id before each drop, so the request it brings
                // can be told from earlier ones.
                writeFileBytes(workDir_ + "dropped.xml", newRequest());
                form_->pcRequest->setCurrentWidget(form_->tsCustom);
                dropFile(form_->tsCustom, workDir_ + "dropped.xml");
                break;
            case 6:
            case 7: {
                // Listing the history takes longer as it grows, so the list is renewed only when
                // it is empty or the number of finished calls is a multiple of 20. In between,
                // recent calls may be missing from the choice.
                if (entries_.empty() || finished_ % 20 == 0) refreshHistory();
                if (entries_.empty()) break;
                const history::Entry& e = entries_[std::uniform_int_distribution<std::size_t>(
                    0, entries_.size() - 1)(random_)];
                if (action == 6) {
                    guarded([&] { form_->restoreCall(e); });
                } else {
                    // A resend starts a call of its own, so it needs a scripted answer as the
                    // first three actions do.
                    if (!running) scriptNextAnswer();
                    guarded([&] { form_->resendCall(e); });
                }
                break;
            }
            case 8: {
                // The menu is created but not shown, and its first entry is triggered directly; an
                // open menu would wait for a choice. An empty list or a disabled first entry is
                // passed over.
                std::unique_ptr<QMenu> recent(form_->createRecentSchemaMenu());
                if (!recent->actions().isEmpty() && recent->actions().front()->isEnabled())
                    recent->actions().front()->trigger();
                break;
            }
            case 9: {
                std::unique_ptr<QMenu> menu(form_->createCustomContextMenu());
                menu->findChild<QAction*>(QStringLiteral("acFormatXml"))->trigger();
                break;
            }
            default:
                closeMidCall();
                break;
        }
        std::string name = Names[action];
        // A refusal is told by the exact notice text and takes precedence over "during a call", so
        // an action is counted under one name.
        if (notice().toStdString() == response::CallRunningRefusal)
            name += ": refused";
        else if (running)
            name += ": during a call";
        ++actions_[name];
        // Idle before and running now means this action started a call. Its id is noted at once,
        // because a later action may change the memo before the call ends or is closed.
        if (!running && form_->sendCycleRunning())
            runningId_ = requestId(memoText(form_->mCustom));
    }

    // The window goes in the middle of a call, as its close button would end it, and comes back.
    void closeMidCall() {
        // Without a running call nothing is closed, though act() still counts the action.
        if (!form_->sendCycleRunning()) return;
        // Counted before the window goes, so check() allows one more history entry for this id
        // without requiring it.
        ++abandonedById_[runningId_];
        form_->close();
        form_.reset();
        makeForm();
        // The empty list makes the next restore or resend read the history again.
        entries_.clear();
    }

    // Compares four records by request id: cycles the window finished, calls closed midway,
    // history entries and requests the server received.
    bool check() {
        refreshHistory();
        std::map<std::string, int> recorded;
        std::map<std::string, int> answered;
        for (const history::Entry& e : entries_) {
            const std::string id = requestId(history::HistoryStore::load(e).requestText);
            ++recorded[id];
            if (e.outcome == "ok") ++answered[id];
        }
        std::map<std::string, int> served;
        for (const RecordedRequest& r : server_->requests()) ++served[requestId(r.body)];

        // Gathers the ids to check. Adding 0 creates a missing id with a count of zero and leaves
        // existing counts alone, so a call found in the history that no window reported is checked
        // too.
        std::map<std::string, int> ids = finishedById_;
        for (const auto& [id, n] : abandonedById_) ids[id] += 0;
        for (const auto& [id, n] : recorded) ids[id] += 0;
        for (const auto& [id, expected] : ids) {
            const int got = recorded.count(id) ? recorded.at(id) : 0;
            const int cut = abandonedById_.count(id) ? abandonedById_.at(id) : 0;
            // The history must hold at least the finished calls and at most the closed ones on
            // top. With 2 finished and 1 closed, 2 or 3 entries are right, 1 or 4 a breach.
            if (got < expected || got > expected + cut)
                breach("call " + id + ": " + std::to_string(got) + " times in the history, " +
                       std::to_string(expected) + " finished and " + std::to_string(cut) +
                       " closed mid-call");
            const int answers = answered.count(id) ? answered.at(id) : 0;
            const int requests = served.count(id) ? served.at(id) : 0;
            // An answer needs a request behind it, but the server may have received more: failed
            // and cancelled calls also leave requests there.
            if (answers > requests)
                breach("call " + id + ": " + std::to_string(answers) + " answered, " +
                       std::to_string(requests) + " in the server's log");
        }
        // Takes in the breaches counted during the run, such as a partial page, and not just those
        // found here.
        return outcomes_["BREACH"] == 0;
    }

    void report(std::chrono::steady_clock::duration took) {
        std::printf("soak: %d calls in %.0f s (seed %u, %s panes)\n", finished_,
                    std::chrono::duration<double>(took).count(), seed_, web_ ? "web" : "plain");
        std::printf("  history folders: %zu, requests served: %zu\n", entries_.size(),
                    server_->requests().size());
        std::printf("  actions:\n");
        for (const auto& [name, n] : actions_) std::printf("    %-32s %6d\n", name.c_str(), n);
        std::printf("  outcomes:\n");
        for (const auto& [name, n] : outcomes_) std::printf("    %-32s %6d\n", name.c_str(), n);
        std::fflush(stdout);
    }

public:
    // Kept for the report alone; the generator gets its seed through the constructor.
    unsigned seed_ = 0;

private:
    // Declared before the server and the window, so it is destroyed after them and the directory
    // stays while they exist.
    QTemporaryDir dir_;
    std::string workDir_;
    int target_;
    // The one source of random choices. The same seed gives the same sequence of numbers, but
    // which choice a number serves depends on whether a call is running, so two runs may still
    // differ.
    std::mt19937 random_;
    bool web_;
    std::unique_ptr<LoopbackHttpServer> server_;
    std::unique_ptr<TfrmMain> form_;
    int finished_ = 0;
    int lastId_ = 0;
    std::string runningId_;
    std::vector<history::Entry> entries_;
    std::map<std::string, int> actions_;
    std::map<std::string, int> outcomes_;
    std::map<std::string, int> finishedById_;
    std::map<std::string, int> abandonedById_;
};

}  // namespace
}  // namespace qpt::test

int main(int argc, char** argv) {
    // Qt chooses its platform plugin when the application object is made, so this has to be set
    // before that. A value already in the environment is kept, which allows a run on a visible
    // screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef Q_OS_UNIX
    // Chromium does not start as root with its sandbox on, and test containers often run as root.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
#endif
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    // Qt WebEngine needs shared OpenGL contexts, and the attribute has an effect only if set
    // before the application is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);

    int calls = 1000;
    unsigned seed = 20261216u;
    bool web = false;
    // An option that needs a value is passed over when it stands last, and unknown arguments are
    // passed over too. A count that is no number reads as 0, which ends the run at the first tick.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--calls" && i + 1 < argc)
            calls = std::atoi(argv[++i]);
        else if (arg == "--seed" && i + 1 < argc)
            seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--web")
            web = true;
    }
    // Made after the application, since it creates widgets, and destroyed before it for the same
    // reason.
    qpt::test::Soak soak(calls, seed, web);
    soak.seed_ = seed;
    return soak.run();
}
