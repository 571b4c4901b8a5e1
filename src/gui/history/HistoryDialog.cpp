/*
 * Lists recorded calls in a table that can be sorted and filtered, and turns buttons,
 * double-clicks and the context menu into signals that carry the chosen calls; the work itself is
 * left to the receivers. The calls stay in entries_, while the model holds only their display
 * texts, sort values and index. Sorting and filtering renumber the visible rows, so each lookup
 * goes from the proxy row through the stored index back to entries_. Show, Resend, curl and the
 * test case act on the current row, whereas HAR, mock and Compare act on the selection.
 */
#include "gui/history/HistoryDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace qpt {

namespace {

// Each cell sorts by this role: times and numbers by value, not by their text.
constexpr int SortRole = Qt::UserRole + 1;
// The first cell of each row keeps the call's index in entries_.
constexpr int EntryRole = Qt::UserRole + 2;

// The order has to match the header labels set in the constructor. Url stays the last real column,
// since fill() sizes the columns before it, and Count gives the number of columns.
enum Column { Time, Operation, Outcome, Status, Duration, AnswerSize, Validation, Url, Count };

QString sizeText(std::uint64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < std::uint64_t{1024} * 1024)
        return QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

// The sort value keeps its own type, so a number passed here is compared as a number. The item has
// no owner until appendRow hands it to the model.
QStandardItem* cell(const QString& text, const QVariant& sortValue) {
    auto* item = new QStandardItem(text);
    item->setData(sortValue, SortRole);
    item->setEditable(false);
    return item;
}

QString str(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

HistoryDialog::HistoryDialog(std::vector<history::Entry> entries, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)) {
    setObjectName(QStringLiteral("dlgHistory"));
    setWindowTitle(QStringLiteral("History"));
    resize(900, 420);

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("edtHistoryFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter (operation, outcome, URL, time ...)"));
    filter_->setClearButtonEnabled(true);

    model_ = new QStandardItemModel(0, Count, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("Time"), QStringLiteral("Operation"),
                                       QStringLiteral("Outcome"), QStringLiteral("HTTP"),
                                       QStringLiteral("Duration"), QStringLiteral("Answer"),
                                       QStringLiteral("Validation"), QStringLiteral("URL")});
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(SortRole);
    // Key column -1 searches all columns. The filter role is left at its default, the displayed
    // text, so a filter matches the local time or "1.5 KB" as seen on screen, not the sort values.
    proxy_->setFilterKeyColumn(-1);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("lvHistory"));
    view_->setModel(proxy_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setSortingEnabled(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Two calls may be selected for "Compare".
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    view_->setAlternatingRowColors(true);

    auto* buttons = new QDialogButtonBox(this);
    // The box's accepted() signal is not connected, so despite its role this button only runs its
    // clicked handler and leaves the dialog open.
    btnShow_ = buttons->addButton(QStringLiteral("Show"), QDialogButtonBox::AcceptRole);
    btnShow_->setObjectName(QStringLiteral("btnHistoryShow"));
    btnShow_->setToolTip(QStringLiteral("Show the recorded request and answer (double-click)"));
    btnResend_ = buttons->addButton(QStringLiteral("Resend"), QDialogButtonBox::ActionRole);
    btnResend_->setObjectName(QStringLiteral("btnHistoryResend"));
    btnResend_->setToolTip(QStringLiteral("Send the recorded request again from \"Poljubno\""));
    btnCurl_ = buttons->addButton(QStringLiteral("Copy as curl"), QDialogButtonBox::ActionRole);
    btnCurl_->setObjectName(QStringLiteral("btnHistoryCurl"));
    btnCurl_->setToolTip(
        QStringLiteral("Copy a shell command that sends the recorded request again with curl"));
    btnHar_ =
        buttons->addButton(QStringLiteral("Export as HAR \u2026"), QDialogButtonBox::ActionRole);
    btnHar_->setObjectName(QStringLiteral("btnHistoryHar"));
    btnHar_->setToolTip(QStringLiteral("Write the selected calls as an HTTP Archive (HAR 1.2)"));
    btnMock_ =
        buttons->addButton(QStringLiteral("Serve as mock \u2026"), QDialogButtonBox::ActionRole);
    btnMock_->setObjectName(QStringLiteral("btnHistoryMock"));
    btnMock_->setToolTip(QStringLiteral(
        "Answer requests with the selected calls' answers on a port of your choice"));
    btnSaveTestCase_ = buttons->addButton(QStringLiteral("Save as test case \u2026"),
                                          QDialogButtonBox::ActionRole);
    btnSaveTestCase_->setObjectName(QStringLiteral("btnHistorySaveTestCase"));
    btnSaveTestCase_->setToolTip(QStringLiteral(
        "Write the call as a test case of a suite: request, expected answer, checks"));
    btnCompare_ = buttons->addButton(QStringLiteral("Compare"), QDialogButtonBox::ActionRole);
    btnCompare_->setObjectName(QStringLiteral("btnHistoryCompare"));
    btnCompare_->setToolTip(QStringLiteral("Compare the two selected calls side by side"));
    // Compare needs exactly two calls; the selection handler below switches it on and off.
    btnCompare_->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Close);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("lblHistoryProblem"));
    problem_->setWordWrap(true);
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem_->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter_);
    layout->addWidget(view_, 1);
    layout->addWidget(problem_);
    layout->addWidget(buttons);

    // Runs once the view and all the buttons exist, because it sets both up, and before the
    // connections, so that choosing the first row does not set off their handlers.
    fill();

    // The text is taken literally, so "." or "?" typed as part of a URL matches only itself.
    connect(filter_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    connect(view_, &QTreeView::doubleClicked, this, [this] { emitFor(false); });
    connect(btnShow_, &QPushButton::clicked, this, [this] { emitFor(false); });
    connect(btnResend_, &QPushButton::clicked, this, [this] { emitFor(true); });
    connect(btnCurl_, &QPushButton::clicked, this, [this] {
        if (const history::Entry* e = currentEntry()) emit copyAsCurlRequested(*e);
    });
    connect(btnHar_, &QPushButton::clicked, this, [this] {
        const std::vector<history::Entry> chosen = selectedEntries();
        if (!chosen.empty()) emit exportHarRequested(chosen);
    });
    connect(btnMock_, &QPushButton::clicked, this, [this] {
        const std::vector<history::Entry> chosen = selectedEntries();
        if (!chosen.empty()) emit serveMockRequested(chosen);
    });
    // This selection model belongs to the model set above. Another setModel on the view would
    // replace it, and this connection and the currentChanged one would have to be made again.
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { btnCompare_->setEnabled(selectedEntries().size() == 2); });
    connect(btnCompare_, &QPushButton::clicked, this, [this] {
        const auto chosen = selectedEntries();
        // The pair comes in the order of entries_, whichever row was clicked first.
        if (chosen.size() == 2) emit compareRequested(chosen[0], chosen[1]);
    });
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = view_->indexAt(at);
        // The call under the pointer is meant, which need not be the current or a selected one.
        const history::Entry* e = index.isValid() ? entryAt(index.row()) : nullptr;
        if (!e) return;
        QMenu menu;
        QAction* compare = menu.addAction(QStringLiteral("Compare with the current answer"));
        // The position is in viewport coordinates, hence the mapping through the viewport. exec
        // gives null when the menu is dismissed, which equals no action.
        if (menu.exec(view_->viewport()->mapToGlobal(at)) == compare)
            emit compareWithCurrentRequested(*e);
    });
    connect(btnSaveTestCase_, &QPushButton::clicked, this, [this] {
        if (const history::Entry* e = currentEntry()) emit saveTestCaseRequested(*e);
    });
    // A message concerns the call it was shown for, so moving to another row clears it.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { showProblem(QString()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    filter_->setFocus();
}

void HistoryDialog::fill() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const history::Entry& e = entries_[i];
        const QDateTime utc = QDateTime::fromString(str(e.time), Qt::ISODateWithMs);
        // A time that cannot be parsed is shown as it was stored.
        const QString when = utc.isValid()
                                 ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 : str(e.time);
        QList<QStandardItem*> row(Count);
        // Sorts by the stored time, not the local one shown: when clocks go back, 00:30 and 01:30
        // UTC may both show as 02:30, yet the stored texts still differ. Text order is time order
        // as long as the times share one ISO format.
        row[Time] = cell(when, str(e.time));
        // Only this column carries the index, so lookups have to ask for the Time cell of a row,
        // whichever cell was clicked.
        row[Time]->setData(static_cast<qulonglong>(i), EntryRole);
        row[Operation] = cell(str(e.operation), str(e.operation));
        row[Outcome] = cell(str(e.outcome), str(e.outcome));
        if (!e.message.empty()) row[Outcome]->setToolTip(str(e.message));
        // Status 0 shows as a blank cell but still sorts as 0, ahead of the real codes.
        row[Status] = cell(e.httpStatus ? QString::number(e.httpStatus) : QString(), e.httpStatus);
        // By value 900 ms comes before 1200 ms; by text it would come after.
        row[Duration] =
            cell(QStringLiteral("%1 ms").arg(e.durationMs), static_cast<qlonglong>(e.durationMs));
        row[AnswerSize] = cell(sizeText(e.answerBytes), static_cast<qulonglong>(e.answerBytes));
        row[Validation] = cell(str(e.validation), str(e.validation));
        row[Url] = cell(str(e.url), str(e.url));
        model_->appendRow(row);
    }
    // Sorted before a row is made current, so that row 0 below is the latest call.
    view_->sortByColumn(Time, Qt::DescendingOrder);
    // The URL is left out because it may be very long; as the last column it takes the remaining
    // width.
    for (int c = 0; c < Url; ++c) view_->resizeColumnToContents(c);
    if (proxy_->rowCount() > 0) view_->setCurrentIndex(proxy_->index(0, 0));
    // Set once from the number of calls, not from the filter. When a filter hides every row the
    // buttons stay enabled, and their handlers do nothing for lack of a call.
    btnShow_->setEnabled(!entries_.empty());
    btnResend_->setEnabled(!entries_.empty());
    for (QPushButton* b : {btnCurl_, btnHar_, btnMock_, btnSaveTestCase_})
        b->setEnabled(!entries_.empty());
}

// Takes a row as the view shows it, after sorting and filtering, and gives null when there is no
// such row. The pointer leads into entries_, so it holds only while that vector is unchanged.
const history::Entry* HistoryDialog::entryAt(int row) const {
    const QModelIndex index = proxy_->index(row, Time);
    if (!index.isValid()) return nullptr;
    const auto i = index.data(EntryRole).toULongLong();
    return i < entries_.size() ? &entries_[i] : nullptr;
}

const history::Entry* HistoryDialog::currentEntry() const {
    const QModelIndex current = view_->currentIndex();
    return current.isValid() ? entryAt(current.row()) : nullptr;
}

// Gives copies of the selected calls, or of the current one when nothing is selected; the result
// is empty only when there is neither.
std::vector<history::Entry> HistoryDialog::selectedEntries() const {
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows(Time)) {
        const auto i = index.data(EntryRole).toULongLong();
        if (i < entries_.size()) rows.push_back(static_cast<std::size_t>(i));
    }
    // A current row that is not selected (set from the keyboard or by the program) counts.
    if (rows.empty() && view_->currentIndex().isValid()) {
        const auto i =
            proxy_->index(view_->currentIndex().row(), Time).data(EntryRole).toULongLong();
        if (i < entries_.size()) rows.push_back(static_cast<std::size_t>(i));
    }
    // The selection model lists rows in no order to rely on. Sorting the indexes gives the order
    // of entries_, so choosing calls 7 and then 3 yields 3, 7.
    std::sort(rows.begin(), rows.end());
    std::vector<history::Entry> chosen;
    chosen.reserve(rows.size());
    for (std::size_t i : rows) chosen.push_back(entries_[i]);
    return chosen;
}

// An empty message hides the label, so it takes no room in the layout.
void HistoryDialog::showProblem(const QString& message) {
    problem_->setText(message);
    problem_->setVisible(!message.isEmpty());
}

void HistoryDialog::emitFor(bool resend) {
    const history::Entry* e = currentEntry();
    if (!e) return;
    // A copy, because a receiver may close the dialog, and entries_ could go with it while the
    // signal is still being delivered.
    const history::Entry chosen = *e;
    // Whoever takes the call closes the dialog, or says here why it could not be taken.
    if (resend)
        emit resendRequested(chosen);
    else
        emit showRequested(chosen);
}

}  // namespace qpt
