/*
 * Checks how filter text is turned into name filters and how execute() behaves both with prepared
 * answers and with a real QFileDialog. For the real one, answerWith() arms a timer before
 * execute() blocks; inside the modal loop it records what the dialog shows, types a name and
 * accepts. A second timer looks for any further question, and the test lets it run before reading
 * the result.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include "support/QtPrinters.h"
#include "gui/toolkit/FileDialog.h"

namespace qpt {
namespace {

TEST(FileDialog, FilterPairsBecomeNameFilters) {
    TFileDialog dialog(TFileDialog::Mode::Open);
    // Labels and patterns alternate between the bars. A label is kept whole even when it already
    // names its pattern, so the first two filters show theirs twice, while "Texts|*.txt;*.text"
    // becomes "Texts (*.txt *.text)" with the semicolon turned into a blank.
    dialog.setFilter(QStringLiteral(
        "XSD Request (*Request.xsd)|*Request.xsd|XSD file (*.xsd)|*.xsd|Texts|*.txt;*.text"));
    EXPECT_EQ(dialog.nameFilters(),
              (QStringList{QStringLiteral("XSD Request (*Request.xsd) (*Request.xsd)"),
                           QStringLiteral("XSD file (*.xsd) (*.xsd)"),
                           QStringLiteral("Texts (*.txt *.text)")}));
}

TEST(FileDialog, QueuedAnswersStandInForTheUser) {
    TFileDialog dialog(TFileDialog::Mode::Save);
    // The earlier name makes both outcomes visible: an accepted answer replaces it, and the
    // cancelled call after that leaves the chosen name as it was.
    dialog.setFileName(QStringLiteral("/before.xml"));
    TFileDialog::queueAnswerForTesting(QStringLiteral("/tmp/chosen.xml"));
    TFileDialog::queueAnswerForTesting(std::nullopt);
    EXPECT_TRUE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), QStringLiteral("/tmp/chosen.xml"));
    EXPECT_FALSE(dialog.execute());
    EXPECT_EQ(dialog.fileName(), QStringLiteral("/tmp/chosen.xml"));
    EXPECT_EQ(TFileDialog::queuedAnswersForTesting(), 0);
}

// What the real dialog showed when it opened.
struct Seen {
    QString directory;
    QString nameFilter;
    bool asked = false;
};

// Answers the real modal dialog as a user would: types a name and accepts.
void answerWith(const QString& name, Seen& seen) {
    QTimer::singleShot(0, [name, &seen] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen.directory = d->directory().absolutePath();
        seen.nameFilter = d->selectedNameFilter();
        d->selectFile(name);
        // A question about overwriting would open inside accept() as a further modal widget.
        QTimer::singleShot(0, [&seen, dialog = QPointer<QFileDialog>(d)] {
            QWidget* modal = QApplication::activeModalWidget();
            seen.asked = modal && modal != dialog;
            if (seen.asked) modal->close();
        });
        // QFileDialog declares accept() protected, but it is public in QDialog; the call is
        // virtual, so the file dialog's own checks still run.
        static_cast<QDialog*>(d)->accept();
    });
}

TEST(FileDialog, RealDialogUsesDirectoryFilterAndDefaultOptions) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("existing.xml"));
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    struct Case {
        TFileDialog::Mode mode;
        QString name;
    };
    // Open takes a name that does not exist; save takes an existing one without asking, and
    // neither adds an extension.
    for (const Case& c : {Case{TFileDialog::Mode::Open, QStringLiteral("missing")},
                          Case{TFileDialog::Mode::Save, QStringLiteral("existing.xml")},
                          Case{TFileDialog::Mode::Save, QStringLiteral("noext")}}) {
        SCOPED_TRACE(c.name.toStdString());
        TFileDialog dialog(c.mode);
        dialog.setFilter(QStringLiteral("XML file (*.xml)|*.xml|Any file (*.*)|*.*"));
        dialog.setInitialDir(dir.path());
        Seen seen;
        answerWith(c.name, seen);
        ASSERT_TRUE(dialog.execute());
        // Runs the inner timer if it is still pending. Otherwise asked would be read before it was
        // set, and the timer would later write to a Seen that no longer exists.
        QApplication::processEvents();
        // For "noext" this expects the bare name, although the selected filter is *.xml.
        EXPECT_EQ(dialog.fileName(), dir.filePath(c.name));
        EXPECT_EQ(seen.directory, QDir(dir.path()).absolutePath());
        EXPECT_EQ(seen.nameFilter, QStringLiteral("XML file (*.xml)"));
        EXPECT_FALSE(seen.asked);
        EXPECT_EQ(dialog.initialDir(), dir.path());
    }
}

}  // namespace
}  // namespace qpt
