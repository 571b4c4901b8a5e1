/*
 * The base pane records an address and announces it; the plain pane first puts a local file's
 * text, or a one-line refusal, into a read-only text box. Because the base navigate runs last,
 * whoever hears navigated finds the new text in place. Searches go to the finder, whose reports
 * leave through the pane's own findReported signal.
 */
#include "gui/toolkit/BrowserPane.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qpt {

BrowserPane::BrowserPane(QWidget* parent) : QWidget(parent) {}

void BrowserPane::navigate(const QString& url) {
    lastUrl_ = url;
    emit navigated(url);
}

void BrowserPane::findText(const QString&, bool, FindStep) {
    // A default count still answers the request, so a caller waiting for the report gets one.
    emit findReported({});
}

PlainBrowserPane::PlainBrowserPane(QWidget* parent)
    : BrowserPane(parent), view_(new QPlainTextEdit(this)), finder_(new TextFinder(view_)) {
    connect(finder_, &TextFinder::reported, this, &BrowserPane::findReported);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    view_->setReadOnly(true);
}

void PlainBrowserPane::navigate(const QString& url) {
    const QString filePrefix = QStringLiteral("file://");
    QString shown;
    if (url.startsWith(filePrefix)) {
        QFile file(url.mid(filePrefix.size()));
        shown = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                               : QStringLiteral("Cannot display ") + url;
    } else {
        shown = QStringLiteral("Cannot display ") + url;
    }
    view_->setPlainText(shown);
    BrowserPane::navigate(url);
}

void PlainBrowserPane::findText(const QString& text, bool matchCase, FindStep step) {
    finder_->find(text, matchCase, step);
}

QString PlainBrowserPane::text() const {
    return view_->toPlainText();
}

BrowserPaneFactory plainBrowserPaneFactory() {
    return [](QWidget* parent) -> BrowserPane* { return new PlainBrowserPane(parent); };
}

}  // namespace qpt
