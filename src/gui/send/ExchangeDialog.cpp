/*
 * Shows one call as two read-only panes side by side, what was sent and what was received. The
 * constructor does all the work: directionView() composes the text of one direction and fills a
 * view with it, then titled() puts that view under a caption. The texts are built at once, so the
 * dialog does not follow later calls.
 */
#include "gui/send/ExchangeDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include "gui/toolkit/Accessibility.h"
#include "gui/toolkit/XmlHighlighter.h"
#include "response/ExchangeText.h"

namespace qpt {

namespace {

QPlainTextEdit* directionView(QWidget* parent, const char* name, const std::string& head,
                              const std::shared_ptr<const std::string>& envelope,
                              const char* documentCaption) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    new XmlHighlighter(view->document());
    // A missing envelope is passed on as empty text, so a call that failed before an answer came
    // can still be shown.
    const std::string text = response::exchangeText(
        head, envelope ? std::string_view(*envelope) : std::string_view(), documentCaption);
    // The view into text stays valid because text lives until the function returns.
    setColouredMemoText(view, text.empty() ? std::string_view("(nothing)") : text);
    return view;
}

QWidget* titled(const QString& title, const QString& description, QPlainTextEdit* view,
                QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(title, box);
    caption->setToolTip(description);
    layout->addWidget(caption);
    // Adding the view to the layout also makes box its parent, in place of the splitter it was
    // created in.
    layout->addWidget(view);
    nameFromLabel(view, caption);
    return box;
}

}  // namespace

ExchangeDialog::ExchangeDialog(const ShownExchange& exchange, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dlgExchange"));
    setWindowTitle(QStringLiteral("Exchange"));
    auto* layout = new QVBoxLayout(this);
    auto* split = new QSplitter(Qt::Horizontal, this);
    request_ = directionView(split, "mExchangeRequest", exchange.requestHead,
                             exchange.requestEnvelope, "Request document");
    response_ = directionView(split, "mExchangeResponse", exchange.responseHead,
                              exchange.responseEnvelope, "Answer document");
    // Both views were created as children of the splitter, which takes in child widgets as panes
    // by itself. titled() moves each into its box, so in the end the splitter holds just the two
    // boxes, in the order they are added: Sent on the left, Received on the right.
    split->addWidget(titled(QStringLiteral("Sent"),
                            QStringLiteral("The request line and headers, the envelope and the "
                                           "request document it carries"),
                            request_, split));
    split->addWidget(titled(QStringLiteral("Received"),
                            QStringLiteral("The status line and headers, the envelope and the "
                                           "answer document it carries"),
                            response_, split));
    // The stretch gives spare height to the panes, not to the button row.
    layout->addWidget(split, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so the button box reports it through rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(1000, 640);
}

}  // namespace qpt
