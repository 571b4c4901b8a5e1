/*
 * Shows a file chooser built on QFileDialog, or takes a prepared answer in its place. execute()
 * looks first at a process-wide queue of answers and builds a dialog when that queue is empty; on
 * both paths a chosen file ends up in fileName_ as an absolute path, which preselects it at the
 * next showing. The queue has no lock, so queueing and execute() belong on one thread.
 */
#include "gui/toolkit/FileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <deque>

namespace {
std::deque<std::optional<QString>>& answers() {
    static std::deque<std::optional<QString>> queue;
    return queue;
}
}  // namespace

TFileDialog::TFileDialog(Mode mode, QObject* parent) : QObject(parent), mode_(mode) {}

QStringList TFileDialog::nameFilters() const {
    QStringList result;
    const QStringList parts = filter_.split(QLatin1Char('|'));
    // Steps by whole pairs, so a description without a pattern is dropped: "A|*.a|B" gives one
    // entry. An empty filter splits into one empty part and gives none.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString masks = parts[i + 1];
        masks.replace(QLatin1Char(';'), QLatin1Char(' '));
        // The description is shown as written; Qt takes the masks from the trailing brackets.
        result << QStringLiteral("%1 (%2)").arg(parts[i], masks.simplified());
    }
    return result;
}

bool TFileDialog::execute() {
    if (!answers().empty()) {
        // Taken off the queue before it is examined, so a queued cancel is used up too.
        std::optional<QString> answer = answers().front();
        answers().pop_front();
        if (!answer) return false;
        fileName_ = QFileInfo(*answer).absoluteFilePath();
        return true;
    }

    QWidget* owner = qobject_cast<QWidget*>(parent());
    if (!owner) owner = QApplication::activeWindow();
    QFileDialog dialog(owner, title_);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    if (mode_ == Mode::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = nameFilters();
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }
    if (!initialDir_.isEmpty()) dialog.setDirectory(initialDir_);
    // Comes after setDirectory(), so a full path kept from an earlier choice decides where the
    // dialog opens.
    if (!fileName_.isEmpty()) dialog.selectFile(fileName_);

    if (dialog.exec() != QDialog::Accepted) return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return false;
    fileName_ = QFileInfo(chosen.first()).absoluteFilePath();
    return true;
}

void TFileDialog::queueAnswerForTesting(std::optional<QString> answer) {
    answers().push_back(std::move(answer));
}

void TFileDialog::clearAnswersForTesting() {
    answers().clear();
}

int TFileDialog::queuedAnswersForTesting() {
    return static_cast<int>(answers().size());
}
