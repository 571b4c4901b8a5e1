// The page "Poljubno": its file handlers, and the comforts of its text (XML colours,
// "Format XML", the check of the text as it is sent).
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QThreadPool>
#include <utility>

#include "core/Error.h"
#include "core/Text.h"
#include "core/TextFile.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/toolkit/HandOff.h"
#include "gui/toolkit/XmlHighlighter.h"
#include "gui/window/MainForm.h"
#include "request/RequestDocument.h"
#include "response/SendValidation.h"

using namespace qpt;

void TfrmMain::connectCustomKeys() {
    // The captions stay as they are (a mnemonic would put "&" into them): keys instead. Each
    // acts as its button does, and not while the button is off (a call is running).
    const auto key = [this](QKeySequence::StandardKey keys, const char* name, QPushButton* button) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setObjectName(QString::fromLatin1(name));
        connect(shortcut, &QShortcut::activated, this, [this, button] {
            if (!button->isEnabled()) return;
            pcRequest->setCurrentWidget(tsCustom);
            button->click();
        });
    };
    key(QKeySequence::Open, "scOpenRequest", btnOpenRequest);
    key(QKeySequence::Save, "scSaveRequest", btnSave);
}

void TfrmMain::btnOpenRequestClick() {
    if (refuseWhileCalling()) return;
    if (!odRequest->execute()) return;
    openRequestFile(odRequest->fileName());
}

void TfrmMain::btnSaveClick() {
    // Both request-file dialogs share one remembered directory.
    sdRequest->setInitialDir(odRequest->initialDir());
    if (!sdRequest->execute()) return;
    const QString path = sdRequest->fileName();
    odRequest->setInitialDir(QString::fromStdString(directoryOf(path.toStdString())));
    writeXmlTextFile(path.toStdString(), memoText(mCustom), FCustomFileEncoding);
}

void TfrmMain::openRequestFile(const QString& path) {
    if (refuseWhileCalling()) return;
    DecodedText file = readXmlTextFile(path.toStdString());
    setMemoText(mCustom, withCrLfLineBreaks(file.text));
    FCustomFileEncoding = std::move(file.encoding);
    odRequest->setInitialDir(QFileInfo(path).absolutePath());
}

void TfrmMain::setCustomHighlighting(bool on) {
    FComforts.highlightCustom = on;
    if (on && !customHighlighter_) {
        customHighlighter_ = new XmlHighlighter(mCustom->document());
    } else if (!on && customHighlighter_) {
        delete customHighlighter_;
        customHighlighter_ = nullptr;
    }
}

QMenu* TfrmMain::createCustomContextMenu() {
    QMenu* menu = mCustom->createStandardContextMenu();
    menu->addSeparator();
    QAction* format = menu->addAction(QStringLiteral("Format XML"));
    format->setObjectName(QStringLiteral("acFormatXml"));
    connect(format, &QAction::triggered, this, [this] { guarded([this] { formatCustomXml(); }); });
    QAction* colours = menu->addAction(QStringLiteral("XML colours"));
    colours->setObjectName(QStringLiteral("acHighlightCustom"));
    colours->setCheckable(true);
    colours->setChecked(FComforts.highlightCustom);
    connect(colours, &QAction::toggled, this, [this](bool on) { setCustomHighlighting(on); });
    return menu;
}

void TfrmMain::formatCustomXml() {
    if (refuseWhileCalling()) return;
    const std::string text = memoText(mCustom);
    std::string indented;
    try {
        indented = request::indentedCopy(text);
    } catch (const Error& e) {
        showNotice(QStringLiteral("Format XML: not well-formed, left as it is: ") +
                   QString::fromStdString(singleLine(e.message())));
        return;
    }
    replaceMemoText(mCustom, indented);
}

void TfrmMain::checkCustomRequest() {
    // Numbers the checks, so that a slow check of an earlier send never speaks for a later one.
    static unsigned latestCheck = 0;
    const unsigned check = ++latestCheck;
    response::RequestSchemaRoots schema;
    if (FRequestSchema) schema = response::requestSchemaRoots(*FRequestSchema);
    // Parsing and validating a long text must not hold up the window; the text is sent as it is
    // whatever the check finds.
    startInPool(*QThreadPool::globalInstance(),
                [this, link = lifeline_.link(), check, schema = std::move(schema),
                 text = memoText(mCustom)] {
                    std::string warning;
                    try {
                        warning = response::customRequestWarning(text, schema);
                    } catch (const std::exception&) {
                        return;  // out of memory: the check is only advice
                    }
                    if (warning.empty()) return;
                    postTo(link, [this, check, warning] {
                        if (check == latestCheck)
                            showNotice(QString::fromStdString(singleLine(warning)));
                    });
                });
}
