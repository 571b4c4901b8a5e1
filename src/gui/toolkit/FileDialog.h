#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

// An open or save file dialog as a component: it keeps its filter, initial directory and file
// name between showings. Default options: no extension is added, an existing file is
// overwritten without asking, and the open dialog accepts the name of a file that does not
// exist.
class TFileDialog : public QObject {
    Q_OBJECT
public:
    enum class Mode { Open, Save };

    explicit TFileDialog(Mode mode, QObject* parent = nullptr);

    Mode mode() const { return mode_; }
    // Pairs of description and pattern separated by "|", for example
    // "XML file (*.xml)|*.xml|Any file (*.*)|*.*"; a pattern may list several masks separated
    // by ";". The first pair is selected when the dialog opens.
    QString filter() const { return filter_; }
    void setFilter(const QString& filter) { filter_ = filter; }
    QString initialDir() const { return initialDir_; }
    void setInitialDir(const QString& dir) { initialDir_ = dir; }
    // The chosen file's full path after execute(); preselected when the dialog opens.
    QString fileName() const { return fileName_; }
    void setFileName(const QString& name) { fileName_ = name; }
    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }

    // Shows the dialog modally. True when the user chose a file (fileName() then holds it),
    // false on cancel (nothing changes). The initial directory is not changed by the dialog.
    bool execute();

    // The filter as the Qt dialog takes it: one "description (masks)" entry per pair.
    QStringList nameFilters() const;

    // Tests queue the answers of the next dialogs instead of showing them: a path chooses that
    // file, std::nullopt cancels. Answers are used first in, first out.
    static void queueAnswerForTesting(std::optional<QString> answer);
    static void clearAnswersForTesting();
    static int queuedAnswersForTesting();

private:
    Mode mode_;
    QString filter_;
    QString initialDir_;
    QString fileName_;
    QString title_;
};
