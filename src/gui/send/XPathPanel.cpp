/*
 * Runs typed XPath queries over the current answer and lists what they find. run() reads the box
 * on the window's thread, then a pool task gets the tree from the shared Cache, evaluates and
 * posts an Outcome back, from which showOutcome fills the widgets. Each evaluation takes a new
 * generation_, and the outcome of an earlier one is dropped on arrival. Widgets and members are
 * left to the window's thread; the task works on its own copies of the query, the answer and the
 * cache pointer.
 */
#include "gui/send/XPathPanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <mutex>

#include "gui/toolkit/Accessibility.h"
#include "gui/toolkit/HandOff.h"
#include "xml/XPathQuery.h"
#include "xml/Xml.h"

namespace qpt {

// The answer's tree, parsed once per answer on the thread of the first query that needs it and
// kept for the queries after it.
struct XPathPanel::Cache {
    // Held through the parse as well, so a second query for the same answer waits and then reuses
    // the tree.
    std::mutex mutex;
    response::KeptText answer;
    std::shared_ptr<xmlDoc> doc;

    std::shared_ptr<xmlDoc> treeOf(const response::KeptText& kept) {
        std::lock_guard lock(mutex);
        // The check on doc covers the first call and one after a failed parse.
        if (answer.text != kept.text || answer.file != kept.file || !doc) {
            doc.reset();
            // An answer kept in a working file is read here, off the window's thread.
            xml::DocPtr parsed = kept.text ? xml::parseTextForDisplay(*kept.text)
                                           : xml::parseTextForDisplay(response::readWrittenFile(
                                                 *kept.file, "the answer document"));
            // Shared ownership lets a query still running on the former tree keep it until it
            // ends; FreeDoc then releases it.
            doc = std::shared_ptr<xmlDoc>(parsed.release(), xml::FreeDoc());
            // Set only once the parse has returned: if it throws, doc is empty and the next query
            // tries again.
            answer = kept;
        }
        return doc;
    }
};

// An empty error means that result holds the findings.
struct XPathPanel::Outcome {
    xml::XPathQueryResult result;
    std::string error;
};

struct XPathPanel::Shown {
    xml::XPathNamespaces namespaces;
};

XPathPanel::XPathPanel(QWidget* parent)
    : QWidget(parent), cache_(std::make_shared<Cache>()), shown_(std::make_unique<Shown>()) {
    setObjectName(QStringLiteral("xpathPanel"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(2, 2, 2, 2);
    rows->setSpacing(2);

    auto* top = new QHBoxLayout;
    auto* caption = new QLabel(QStringLiteral("XPath:"), this);
    query_ = new QPlainTextEdit(this);
    query_->setObjectName(QStringLiteral("mXPath"));
    query_->setToolTip(QStringLiteral(
        "An XPath 1.0 expression, after any \"ns p=URI\" lines; Enter evaluates it, "
        "Shift+Enter starts a new line. The answer root's prefixes are declared already."));
    query_->setTabChangesFocus(true);
    query_->setFixedHeight(query_->fontMetrics().lineSpacing() * 3 + 10);
    // eventFilter gets the box's keys first, so Enter can evaluate before the box inserts a line
    // break.
    query_->installEventFilter(this);
    caption->setToolTip(query_->toolTip());
    nameFromLabel(query_, caption);
    auto* evaluate = new QPushButton(QStringLiteral("Evaluate"), this);
    evaluate->setObjectName(QStringLiteral("btnXPathEvaluate"));
    copyCheck_ = new QPushButton(QStringLiteral("Copy as check"), this);
    copyCheck_->setObjectName(QStringLiteral("btnXPathCopyCheck"));
    copyCheck_->setEnabled(false);
    auto* closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("btnXPathClose"));
    closeButton->setText(QStringLiteral("Close"));
    top->addWidget(caption);
    top->addWidget(query_, 1);
    top->addWidget(evaluate);
    top->addWidget(copyCheck_);
    top->addWidget(closeButton);
    rows->addLayout(top);

    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lblXPathError"));
    error_->setWordWrap(true);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error_->setForegroundRole(QPalette::BrightText);
    error_->hide();
    rows->addWidget(error_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("lblXPathCount"));
    rows->addWidget(count_);

    results_ = new QTreeWidget(this);
    results_->setObjectName(QStringLiteral("tvXPathResults"));
    results_->setAccessibleName(QStringLiteral("XPath results"));
    results_->setHeaderLabels({QStringLiteral("Path"), QStringLiteral("Value")});
    results_->setRootIsDecorated(false);
    results_->setUniformRowHeights(true);
    results_->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    results_->setColumnWidth(0, 360);
    results_->setMaximumHeight(200);
    rows->addWidget(results_);
    results_->setAccessibleDescription(
        QStringLiteral("What the expression found, by path and value; a click copies a value"));
    evaluate->setToolTip(QStringLiteral("Evaluate the expression over the answer (Enter)"));
    copyCheck_->setToolTip(QStringLiteral("Copy the chosen result as a check line for a suite"));
    closeButton->setToolTip(QStringLiteral("Close the query (Esc)"));
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(evaluate), static_cast<QAbstractButton*>(copyCheck_),
          static_cast<QAbstractButton*>(closeButton)})
        setAccessibleText(button, button->text());

    connect(evaluate, &QPushButton::clicked, this, &XPathPanel::run);
    connect(copyCheck_, &QPushButton::clicked, this, &XPathPanel::copyAsCheck);
    connect(closeButton, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    connect(results_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        QApplication::clipboard()->setText(item->text(1));
        // Built from lastCount_, not from the label, so clicking several rows does not add the
        // note twice.
        count_->setText(lastCount_ + QStringLiteral(" \u00B7 value copied"));
    });
}

// Defined here because unique_ptr needs the complete Shown to delete it.
XPathPanel::~XPathPanel() = default;

// Rows already listed stay, and a query under way goes on with the answer it captured.
void XPathPanel::setAnswer(response::KeptText answer) {
    answer_ = std::move(answer);
}

void XPathPanel::run() {
    const std::string query = query_->toPlainText().toStdString();
    if (!answer_) {
        error_->setText(QStringLiteral("There is no answer to query yet"));
        error_->show();
        return;
    }
    // If a second run starts while the first works, generation_ goes from 1 to 2; the first
    // outcome carries 1, fails the comparison below and shows nothing.
    const quint64 generation = ++generation_;
    running_ = true;
    count_->setText(QStringLiteral("Evaluating \u2026"));
    // The task itself must not use this: the pointer is only carried along for the posted step,
    // which goes through the lifeline's link, as the panel may be gone by then.
    startInPool(*QThreadPool::globalInstance(), [this, link = lifeline_.link(), generation, query,
                                                 answer = answer_, cache = cache_] {
        auto outcome = std::make_shared<Outcome>();
        try {
            // The local pointer keeps the tree alive while the query runs, even if the cache moves
            // on to another answer.
            const std::shared_ptr<xmlDoc> doc = cache->treeOf(answer);
            outcome->result = xml::runXPathQuery(doc.get(), query, OpLimit, MaxRows);
        } catch (const std::exception& e) {
            outcome->error = e.what();
        }
        postTo(link, [this, generation, outcome] {
            if (generation != generation_) return;
            // Cleared before finished() so that a slot on it sees running() as false.
            running_ = false;
            showOutcome(*outcome);
            emit finished();
        });
    });
}

void XPathPanel::showOutcome(const Outcome& outcome) {
    if (!outcome.error.empty()) {
        // An expression that does not work changes nothing of what was found before.
        error_->setText(QString::fromStdString(outcome.error));
        error_->show();
        // Puts the former count back over the running note.
        count_->setText(lastCount_);
        return;
    }
    error_->hide();
    const xml::XPathQueryResult& r = outcome.result;
    results_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(r.rows.size()));
    for (const xml::XPathQueryRow& row : r.rows) {
        auto* item = new QTreeWidgetItem(
            {QString::fromStdString(row.path), QString::fromStdString(row.value)});
        item->setToolTip(1, item->text(1));
        items.push_back(item);
    }
    results_->addTopLevelItems(items);
    // copyAsCheck works on the current item, so the button has a row to copy without a click
    // first.
    if (!items.isEmpty()) results_->setCurrentItem(items.front());
    shown_->namespaces = r.namespaces;
    QString count =
        r.count == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(r.count);
    // With 25000 nodes found and MaxRows at 10000 this reads "25000 results, the first 10000
    // listed".
    if (r.rows.size() < r.count)
        count += QStringLiteral(", the first %1 listed").arg(r.rows.size());
    count_->setText(count);
    lastCount_ = count;
    copyCheck_->setEnabled(!items.isEmpty());
}

void XPathPanel::copyAsCheck() {
    QTreeWidgetItem* item = results_->currentItem();
    if (!item) return;
    const xml::XPathQueryRow row{item->text(0).toStdString(), item->text(1).toStdString()};
    QApplication::clipboard()->setText(
        QString::fromStdString(xml::checkLine(row, shown_->namespaces)));
}

bool XPathPanel::eventFilter(QObject* watched, QEvent* event) {
    // Accepting the override keeps Escape from firing a window shortcut, so it arrives below as a
    // key press.
    if (watched == query_ && event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    if (watched == query_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Enter falls through to the box, which inserts the line break itself; Enter with
        // other modifiers evaluates.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            run();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            hide();
            emit closed();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace qpt
