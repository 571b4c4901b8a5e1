#include "gui/send/ExchangeDialog.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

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
    const std::string text = response::exchangeText(
        head, envelope ? std::string_view(*envelope) : std::string_view(), documentCaption);
    setColouredMemoText(view, text.empty() ? std::string_view("(nothing)") : text);
    return view;
}

QWidget* titled(const QString& title, QPlainTextEdit* view, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(title, box);
    caption->setBuddy(view);
    layout->addWidget(caption);
    layout->addWidget(view);
    view->setAccessibleName(title);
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
    split->addWidget(titled(QStringLiteral("Sent"), request_, split));
    split->addWidget(titled(QStringLiteral("Received"), response_, split));
    layout->addWidget(split, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(1000, 640);
}

}  // namespace qpt
