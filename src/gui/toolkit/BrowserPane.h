#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "gui/toolkit/TextFinder.h"

class QPlainTextEdit;

namespace qpt {

// A pane that shows a document by its address. Every navigation shows the document's current
// content, also when the address is the one shown already.
class BrowserPane : public QWidget {
    Q_OBJECT
public:
    explicit BrowserPane(QWidget* parent = nullptr);

    // Subclasses load the address and call this base version to record it.
    virtual void navigate(const QString& url);
    // The address of the last navigation, as it was given.
    QString lastUrl() const { return lastUrl_; }

    // Finds text in the page shown, by the pane's own find; findReported follows on the window's
    // thread. An empty text clears the marks.
    virtual void findText(const QString& text, bool matchCase, FindStep step);

signals:
    void navigated(const QString& url);
    void findReported(const qpt::FindCount& count);

private:
    QString lastUrl_;
};

// Makes the pane for one of the window's browser places.
using BrowserPaneFactory = std::function<BrowserPane*(QWidget* parent)>;

// A light pane without a browser engine: it shows a "file://" document's text as it is.
class PlainBrowserPane : public BrowserPane {
    Q_OBJECT
public:
    explicit PlainBrowserPane(QWidget* parent = nullptr);
    void navigate(const QString& url) override;
    // The text shown.
    QString text() const;
    void findText(const QString& text, bool matchCase, FindStep step) override;

private:
    QPlainTextEdit* view_;
    TextFinder* finder_;
};

BrowserPaneFactory plainBrowserPaneFactory();

}  // namespace qpt
