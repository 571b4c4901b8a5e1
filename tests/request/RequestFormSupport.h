#pragma once

// A main window with plain panes for the request page and composer tests, and helpers to load a
// schema into it and find the generated controls.

#include <gtest/gtest.h>

#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/MainForm.h"
#include "core/AppPaths.h"
#include "core/Error.h"
#include "support/ErrorOf.h"
#include "support/QtPrinters.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"

namespace qpt::request::test {

inline std::string errorOf(const std::function<void()>& call) {
    return qpt::test::errorOf(call, "");
}

inline QString fixture(const char* name) {
    return QStringLiteral(QPT_FIXTURES_DIR "/request/") + QString::fromUtf8(name);
}

// A schema document in the 2001 namespace with prefix xs around body.
inline std::string xsd(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" +
           body + "</xs:schema>";
}

class RequestFormTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The window reads and writes its settings beside the executable: keep them in the
        // test's own directory.
        qpt::AppPaths::setExecutablePathForTesting(dir.filePath("QuarnPortalTester").toStdString());
        qpt::setErrorDialogHookForTesting([this](const std::string& m) { dialogs.push_back(m); });
        form = std::make_unique<TfrmMain>(qpt::plainBrowserPaneFactory());
    }
    void TearDown() override {
        form.reset();
        qpt::AppPaths::setExecutablePathForTesting("");
        qpt::setErrorDialogHookForTesting({});
        EXPECT_TRUE(dialogs.empty()) << dialogs.front();
    }

    // Writes a schema file into the test's directory and returns its path.
    QString writeSchema(const char* fileName, const std::string& text) {
        const QString path = dir.filePath(QString::fromUtf8(fileName));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    }

    // Builds the pages from the schema file; returns the error message, "" when none.
    std::string build(const QString& path) {
        form->odSchema->setFileName(path);
        return errorOf([this] { form->BuildRequestPages(); });
    }

    QStringList pageNames() const {
        QStringList names;
        for (int i = 0; i < form->pcRequest->count(); ++i)
            names << form->pcRequest->widget(i)->objectName();
        return names;
    }
    QStringList tabCaptions() const {
        QStringList captions;
        for (int i = 0; i < form->pcRequest->count(); ++i) captions << form->pcRequest->tabText(i);
        return captions;
    }

    // A generated page by name, else the window's fixed page of that name.
    TTabSheet* page(const char* name) const {
        const QString wanted = QString::fromLatin1(name);
        if (auto* generated = qobject_cast<TTabSheet*>(qpt::findComponent(form->pcRequest, wanted)))
            return generated;
        return qobject_cast<TTabSheet*>(qpt::findComponent(form.get(), wanted));
    }
    template <typename Kind>
    Kind* control(const char* pageName, const char* name) const {
        TTabSheet* p = page(pageName);
        return p ? qobject_cast<Kind*>(qpt::findComponent(p, QString::fromLatin1(name))) : nullptr;
    }

    void selectPage(const char* name) { form->pcRequest->setCurrentWidget(page(name)); }

    QTemporaryDir dir;
    std::vector<std::string> dialogs;
    std::unique_ptr<TfrmMain> form;
};

}  // namespace qpt::request::test
