#include "gui/toolkit/WebBrowserPane.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace qpt {

namespace {

// Answers are shown from local files; nothing they name may be fetched from elsewhere.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme().toLower();
        static const QStringList allowed = {QStringLiteral("file"), QStringLiteral("data"),
                                            QStringLiteral("qrc"), QStringLiteral("about")};
        if (!allowed.contains(scheme)) info.block(true);
    }
};

// "file://" followed by a path is taken as that path, whatever characters it holds ("#", "%",
// blanks), rather than parsed as a URL.
QUrl addressToUrl(const QString& address) {
    const QString filePrefix = QStringLiteral("file://");
    if (address.startsWith(filePrefix)) return QUrl::fromLocalFile(address.mid(filePrefix.size()));
    return QUrl(address);
}

}  // namespace

WebBrowserPane::WebBrowserPane(QWidget* parent)
    : BrowserPane(parent), profile_(new QWebEngineProfile(this)), view_(nullptr) {
    // A profile without a storage name is off the record: no cache or cookies on disk.
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setUrlRequestInterceptor(new LocalOnlyInterceptor(profile_));

    QWebEngineSettings* s = profile_->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);

    view_ = new QWebEngineView(this);
    view_->setPage(new QWebEnginePage(profile_, view_));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // A new page is searched for what the find bar holds, so its count is the new page's.
    connect(view_, &QWebEngineView::loadFinished, this, [this] {
        if (!findText_.isEmpty()) findText(findText_, findMatchCase_, FindStep::Here);
    });
}

WebBrowserPane::~WebBrowserPane() {
    // The page must go before the profile it was made with.
    delete view_;
}

void WebBrowserPane::navigate(const QString& url) {
    // Each navigation gets an address of its own (a query the file's lookup ignores): the
    // engine turns a load of the address shown into a reload, which would read the file anew
    // but put the new answer at the old one's scroll position.
    QUrl target = addressToUrl(url);
    if (target.isLocalFile()) target.setQuery(QStringLiteral("n=%1").arg(++navigations_));
    view_->load(target);
    BrowserPane::navigate(url);
}

void WebBrowserPane::findText(const QString& text, bool matchCase, FindStep step) {
    findText_ = text;
    findMatchCase_ = matchCase;
    QWebEnginePage::FindFlags flags;
    if (matchCase) flags |= QWebEnginePage::FindCaseSensitively;
    if (step == FindStep::Previous) flags |= QWebEnginePage::FindBackward;
    QPointer<WebBrowserPane> self(this);
    // The engine searches on its own processes and answers on the window's thread.
    view_->page()->findText(text, flags, [self, text](const QWebEngineFindTextResult& result) {
        if (!self) return;
        FindCount count;
        if (!text.isEmpty()) {
            count.count = result.numberOfMatches();
            count.current = result.activeMatch();
        }
        emit self->findReported(count);
    });
}

BrowserPaneFactory webBrowserPaneFactory() {
    return [](QWidget* parent) -> BrowserPane* { return new WebBrowserPane(parent); };
}

}  // namespace qpt
