/*
 * Lets the user pick a suite directory and a test case name in a modal form, and separately asks
 * whether clashing files may be overwritten. ask() builds the form, runs it and hands back the two
 * fields as plain strings, while confirmOverwrite() is given the list of clashing files by its
 * caller. Both look first into a queue shared by the whole process and, if it holds an entry,
 * return that without showing a window.
 */
#include "gui/history/TestCaseDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <deque>

namespace qpt {

namespace {

// An entry without a value plays a cancelled dialog. That differs from an empty queue, which lets
// the real dialog open.
std::deque<std::optional<TestCaseDialog::Answer>>& queuedAnswers() {
    static std::deque<std::optional<TestCaseDialog::Answer>> answers;
    return answers;
}

std::deque<bool>& queuedOverwrites() {
    static std::deque<bool> answers;
    return answers;
}

}  // namespace

TestCaseDialog::TestCaseDialog(const QString& directory, const QString& name, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("dlgTestCase"));
    setWindowTitle(QStringLiteral("Save as test case"));
    directory_ = new QLineEdit(directory, this);
    directory_->setObjectName(QStringLiteral("eTestCaseDir"));
    directory_->setAccessibleName(QStringLiteral("Suite directory"));
    auto* browse = new QPushButton(QStringLiteral("Choose \u2026"), this);
    browse->setAccessibleName(QStringLiteral("Choose the suite directory"));
    name_ = new QLineEdit(name, this);
    name_->setObjectName(QStringLiteral("eTestCaseName"));
    name_->setAccessibleName(QStringLiteral("Test case name"));
    auto* row = new QHBoxLayout;
    row->addWidget(directory_, 1);
    row->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Suite directory"), row);
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(buttons);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen =
            QFileDialog::getExistingDirectory(this, QString(), directory_->text());
        // Cancelling the chooser gives an empty string, and the path typed so far must survive
        // that.
        if (!chosen.isEmpty()) directory_->setText(chosen);
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::optional<TestCaseDialog::Answer> TestCaseDialog::ask(QWidget* parent, const QString& directory,
                                                          const QString& name) {
    if (!queuedAnswers().empty()) {
        // Copied before the pop, because front() refers to the element that pop_front() destroys.
        auto answer = queuedAnswers().front();
        queuedAnswers().pop_front();
        return answer;
    }
    TestCaseDialog dialog(directory, name, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // Only the ends are trimmed: "  my case " gives "my case". Blank fields still give an Answer,
    // with empty strings; nullopt means cancel alone.
    return Answer{dialog.directory_->text().trimmed(), dialog.name_->text().trimmed()};
}

bool TestCaseDialog::confirmOverwrite(QWidget* parent, const QStringList& existing) {
    if (!queuedOverwrites().empty()) {
        const bool replace = queuedOverwrites().front();
        queuedOverwrites().pop_front();
        return replace;
    }
    // No is the default button, so a stray Enter keeps the files.
    return QMessageBox::question(parent, QStringLiteral("QuarnPortalTester"),
                                 QStringLiteral("These files exist already:\n%1\n\nReplace them?")
                                     .arg(existing.join(QLatin1Char('\n'))),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void TestCaseDialog::queueAnswerForTesting(std::optional<Answer> answer) {
    queuedAnswers().push_back(std::move(answer));
}

// A test that passes through both dialogs has to fill both queues. An unused entry stays and
// answers the next question in the process.
void TestCaseDialog::queueOverwriteAnswerForTesting(bool replace) {
    queuedOverwrites().push_back(replace);
}

}  // namespace qpt
