#pragma once

#include "gui/toolkit/BrowserPane.h"

class QWebEngineProfile;
class QWebEngineView;

namespace qpt {

// The browser pane on the real browser engine. It shows local files only: every request for
// anything but a local file or inline data is blocked, scripts do not run, and the pane keeps
// its own private profile (nothing is stored on disk).
class WebBrowserPane : public BrowserPane {
    Q_OBJECT
public:
    explicit WebBrowserPane(QWidget* parent = nullptr);
    ~WebBrowserPane() override;

    void navigate(const QString& url) override;
    // The engine's own find, with its count of matches.
    void findText(const QString& text, bool matchCase, FindStep step) override;
    QWebEngineView* view() const { return view_; }

private:
    QWebEngineProfile* profile_;
    QWebEngineView* view_;
    // Counts navigations, so that each one has an address of its own.
    quint64 navigations_ = 0;
    // What the find bar last asked for; empty when it is closed.
    QString findText_;
    bool findMatchCase_ = false;
};

BrowserPaneFactory webBrowserPaneFactory();

}  // namespace qpt
