#pragma once

// The history of calls as a dialog: a sortable list of the recorded calls with a filter box.
// Double-click (or "Show") brings a call back into the window; "Resend" sends it again. The
// calls selected can be handed to other tools: "Copy as curl", "Export as HAR …" and "Serve as
// mock …".

#include <QDialog>
#include <vector>

#include "history/HistoryStore.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeView;

namespace qpt {

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // The calls as the store lists them (oldest first); shown newest first.
    HistoryDialog(std::vector<history::Entry> entries, QWidget* parent);

    QTreeView* view() const { return view_; }
    QLineEdit* filterBox() const { return filter_; }
    // The call in the given row of the view (after sorting and filtering); nullptr for none.
    const history::Entry* entryAt(int row) const;
    const history::Entry* currentEntry() const;
    // The selected calls, oldest first; the current one when none is selected.
    std::vector<history::Entry> selectedEntries() const;
    // Says below the list why the chosen call was not taken; the dialog stays open. Cleared when
    // the choice changes.
    void showProblem(const QString& message);
    QLabel* problemLabel() const { return problem_; }

signals:
    void showRequested(const qpt::history::Entry& entry);
    void resendRequested(const qpt::history::Entry& entry);
    void copyAsCurlRequested(const qpt::history::Entry& entry);
    void exportHarRequested(const std::vector<qpt::history::Entry>& entries);
    void serveMockRequested(const std::vector<qpt::history::Entry>& entries);
    // "Save as test case …"; the dialog stays open.
    void saveTestCaseRequested(const qpt::history::Entry& entry);
    // "Compare" with two calls selected; "Compare with the current answer" on one.
    void compareRequested(const qpt::history::Entry& left, const qpt::history::Entry& right);
    void compareWithCurrentRequested(const qpt::history::Entry& entry);

private:
    void fill();
    void emitFor(bool resend);

    std::vector<history::Entry> entries_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
    QTreeView* view_;
    QLineEdit* filter_;
    QLabel* problem_;
    QPushButton* btnShow_;
    QPushButton* btnResend_;
    QPushButton* btnCurl_;
    QPushButton* btnHar_;
    QPushButton* btnMock_;
    QPushButton* btnSaveTestCase_;
    QPushButton* btnCompare_;
};

}  // namespace qpt
