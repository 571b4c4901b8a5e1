/*
 * Checks that the plain browser pane reads its file anew at each navigation, even when the URL is
 * the one it already shows.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "support/QtPrinters.h"
#include "gui/toolkit/BrowserPane.h"

namespace qpt {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A failed assertion leaves only this helper; the calling test runs on. The file closes on
    // return, so its bytes are written before the pane navigates.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(PlainBrowserPane, ShowsTheCurrentContentAtEveryNavigation) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tmp.xml"));
    const QString url = QStringLiteral("file://") + path;
    std::unique_ptr<BrowserPane> made(plainBrowserPaneFactory()(nullptr));
    auto* pane = qobject_cast<PlainBrowserPane*>(made.get());
    ASSERT_NE(pane, nullptr);

    writeFile(path, "<a>first</a>");
    pane->navigate(url);
    EXPECT_EQ(pane->text(), QStringLiteral("<a>first</a>"));
    writeFile(path, "<a>second</a>");
    pane->navigate(url);
    EXPECT_EQ(pane->text(), QStringLiteral("<a>second</a>"));
    EXPECT_EQ(pane->lastUrl(), url);
}

}  // namespace
}  // namespace qpt
