#pragma once

// "Save as test case …": asks for a suite directory and a name, and whether files of that name
// may be replaced.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

class QLineEdit;

namespace qpt {

class TestCaseDialog : public QDialog {
    Q_OBJECT
public:
    struct Answer {
        QString directory;
        QString name;
    };

    TestCaseDialog(const QString& directory, const QString& name, QWidget* parent);

    // Shows the dialog modally; nullopt on cancel.
    static std::optional<Answer> ask(QWidget* parent, const QString& directory,
                                     const QString& name);
    // Whether the files that exist may be replaced.
    static bool confirmOverwrite(QWidget* parent, const QStringList& existing);

    // Tests queue the answers of the next dialogs instead of showing them (first in, first out).
    static void queueAnswerForTesting(std::optional<Answer> answer);
    static void queueOverwriteAnswerForTesting(bool replace);

private:
    QLineEdit* directory_;
    QLineEdit* name_;
};

}  // namespace qpt
