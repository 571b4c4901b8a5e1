// What the window does with recorded calls: "Save as test case …" writes one as a test case of a
// suite that the runner repeats; "Compare" shows two side by side.
#include <QStringList>
#include <filesystem>
#include <optional>

#include "core/AppPaths.h"
#include "core/Error.h"
#include "gui/history/ComparisonWindow.h"
#include "gui/history/HistoryActions.h"
#include "gui/history/TestCaseDialog.h"
#include "gui/window/MainForm.h"
#include "history/HistoryStore.h"
#include "history/TestCase.h"
#include "schema/Schema.h"

namespace qpt {

namespace {

// Kept on the window as properties, so that the window's declaration needs nothing for them.
constexpr char ShownCallProperty[] = "qptShownCallFolder";
constexpr char TestCaseDirProperty[] = "qptTestCaseDir";

}  // namespace

void noteShownCall(TfrmMain& form, const history::Entry* entry) {
    form.setProperty(ShownCallProperty, entry ? QString::fromStdString(entry->folder) : QString());
}

void saveTestCase(TfrmMain& form, const history::Entry& entry) {
    const history::RecordedCall call = history::HistoryStore::load(entry);
    const std::string schema = form.FRequestSchema ? form.FRequestSchema->path() : std::string();
    // Refused before anything is asked: a call without an HTTP answer has nothing to compare.
    history::testCaseFiles(entry, call, schema, ".");

    const std::optional<TestCaseDialog::Answer> answer =
        TestCaseDialog::ask(&form, form.property(TestCaseDirProperty).toString(),
                            QString::fromStdString(entry.operation));
    if (!answer) return;
    const std::string dir = answer->directory.toStdString();
    const std::string name = answer->name.toStdString();
    history::checkTestCaseName(name);
    std::error_code error;
    if (dir.empty() || !std::filesystem::is_directory(dir, error))
        raise("The suite directory \"%s\" does not exist", dir);
    const history::TestCaseFiles files = history::testCaseFiles(entry, call, schema, dir);
    const std::vector<std::string> existing = history::existingTestCaseFiles(dir, name);
    if (!existing.empty()) {
        QStringList list;
        for (const std::string& path : existing) list << QString::fromStdString(path);
        if (!TestCaseDialog::confirmOverwrite(&form, list)) return;
    }
    history::writeTestCase(dir, name, files);
    form.setProperty(TestCaseDirProperty, answer->directory);
    form.showNotice(
        QStringLiteral("Saved the test case %1 in %2").arg(answer->name, answer->directory));
}

namespace {

// The call the panes show: the restored one, else the newest recorded. A running call is
// replacing the panes and is not in the history yet, so which call they show is not settled
// until it ends.
std::optional<history::Entry> shownCall(TfrmMain& form) {
    if (form.refuseWhileCalling()) return std::nullopt;
    history::HistoryStore store(AppPaths::historyDir(), form.FComforts.historyLimits);
    const std::vector<history::Entry> entries = store.list();
    if (entries.empty()) {
        form.showNotice(QStringLiteral("No call has been recorded yet"));
        return std::nullopt;
    }
    const std::string shown = form.property(ShownCallProperty).toString().toStdString();
    for (const history::Entry& entry : entries) {
        if (!shown.empty() && entry.folder == shown) return entry;
    }
    return entries.back();
}

ComparisonWindow::Side sideOf(const history::Entry& entry) {
    const history::RecordedCall call = history::HistoryStore::load(entry);
    return {QStringLiteral("%1 %2").arg(QString::fromStdString(entry.time),
                                        QString::fromStdString(entry.operation)),
            call.answerDocument, call.requestText};
}

}  // namespace

void saveShownCallAsTestCase(TfrmMain& form) {
    if (auto entry = shownCall(form)) saveTestCase(form, *entry);
}

void compareCalls(TfrmMain& form, const history::Entry& left, const history::Entry& right) {
    const bool inOrder = left.time <= right.time;
    auto* window =
        new ComparisonWindow(sideOf(inOrder ? left : right), sideOf(inOrder ? right : left), &form);
    window->show();
}

void compareWithShownCall(TfrmMain& form, const history::Entry& entry) {
    if (auto shown = shownCall(form)) {
        auto* window = new ComparisonWindow(sideOf(entry), sideOf(*shown), &form);
        window->show();
    }
}

}  // namespace qpt
