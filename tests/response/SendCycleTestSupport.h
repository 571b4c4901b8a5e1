#pragma once

// A main window set up for sending: it lives in a temporary directory that holds a copy of the
// default stylesheet, and records the error dialogs it shows.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "gui/window/MainForm.h"
#include "core/AppPaths.h"
#include "core/TextFile.h"
#include "service/QuarnPortalIntf.h"
#include "support/XmlText.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/CredentialsDialog.h"
#include "gui/toolkit/ErrorDialog.h"
#include "xml/Xml.h"

namespace qpt::test {

// A SOAP answer envelope whose result element carries result as text.
inline std::string answerEnvelope(const std::string& result) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
           "<SOAP-ENV:Body><NS1:PrepareResponseResponse "
           "xmlns:NS1=\"urn:UQuarnPortalIntf-IQuarnPortal\"><return>" +
           escapeXml(result) +
           "</return></NS1:PrepareResponseResponse></SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";
}

// Does press (a click, a key) that starts a send, and waits for the end of that cycle; false when
// it did not end within timeoutMs.
template <typename Press>
bool sendAndWait(TfrmMain& form, Press&& press, int timeoutMs = 60000) {
    QSignalSpy finished(&form, &TfrmMain::sendCycleFinished);
    press();
    return finished.count() > 0 || finished.wait(timeoutMs);
}

class SendCycleFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stylesheet = path("quarnportal.xslt");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QPT_SOURCE_DIR "/resources/quarnportal.xslt"),
                                QString::fromStdString(stylesheet)));
        AppPaths::setExecutablePathForTesting(path("QuarnPortalTester"));
        setErrorDialogHookForTesting([this](const std::string& m) { errors.push_back(m); });
        CredentialsDialog::clearAnswersForTesting();
        service::registerQuarnPortalInterface();
        form = makeForm();
    }
    void TearDown() override {
        form.reset();
        EXPECT_EQ(CredentialsDialog::queuedAnswersForTesting(), 0)
            << "an expected credentials dialog never opened";
        CredentialsDialog::clearAnswersForTesting();
        setErrorDialogHookForTesting({});
        AppPaths::setExecutablePathForTesting({});
    }

    virtual std::unique_ptr<TfrmMain> makeForm() {
        auto f = std::make_unique<TfrmMain>(plainBrowserPaneFactory());
        f->FXSLFile = stylesheet;
        return f;
    }

    std::string path(const char* name) const {
        return QDir(dir.path()).filePath(QString::fromUtf8(name)).toStdString();
    }
    std::string address(const char* name) const { return "file://" + path(name); }
    std::string fileText(const char* name) const {
        return QFile::exists(QString::fromStdString(path(name))) ? readFileBytes(path(name))
                                                                 : std::string("<missing>");
    }

    // Types the URL and the request on "Poljubno", presses "Pošlji" and waits for the end of
    // the cycle.
    void send(const std::string& url, const std::string& request) {
        form->eServer->setText(QString::fromStdString(url));
        form->pcRequest->setCurrentWidget(form->tsCustom);
        setMemoText(form->mCustom, request);
        QSignalSpy finished(form.get(), &TfrmMain::sendCycleFinished);
        form->btnRequest->click();
        ASSERT_TRUE(finished.count() == 1 || finished.wait(60000)) << "the cycle never ended";
        lastOutcome = qvariant_cast<response::SendOutcome>(finished.takeFirst().at(0));
    }

    // Presses "Pošlji" on the current page and waits for the end of the cycle.
    void pressSend() {
        ASSERT_TRUE(sendAndWait(*form, [this] { form->btnRequest->click(); }))
            << "the cycle never ended";
    }

    // The ErrorMessage of the error document in "tmp.xml"; nullopt when it holds none.
    std::optional<std::string> shownErrorMessage() const {
        xml::DocPtr doc = xml::parseFile(path("tmp.xml"));
        xmlNode* root = xml::rootElement(doc.get());
        if (!root || xml::localName(root) != "Response") return std::nullopt;
        for (xmlNode* error : xml::childElements(root)) {
            if (xml::localName(error) != "ResponseError") continue;
            auto parts = xml::childElements(error);
            if (parts.size() != 2 || xml::textContent(parts[0]) != "2000") return std::nullopt;
            return xml::textContent(parts[1]);
        }
        return std::nullopt;
    }

    QTemporaryDir dir;
    std::string stylesheet;
    std::vector<std::string> errors;
    std::unique_ptr<TfrmMain> form;
    response::SendOutcome lastOutcome;
};

}  // namespace qpt::test
