// The window for a user of the keyboard or of a screen reader: what each fixed control is called,
// the order Tab takes, and the keys that stand in for mnemonics (which would put "&" into the
// captions). The generated fields are named after their labels where they are made.
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <vector>

#include "core/AppPaths.h"
#include "gui/toolkit/Accessibility.h"
#include "gui/toolkit/Components.h"
#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/toolkit/FileDialog.h"
#include "gui/window/MainForm.h"

using namespace qpt;

void TfrmMain::connectAccess() {
    new ContextMenuKeys(this);

    auto* openSchema = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), this);
    openSchema->setObjectName(QStringLiteral("scOpenSchema"));
    openSchema->setContext(Qt::WindowShortcut);
    connect(openSchema, &QShortcut::activated, this, [this] {
        guarded([this] {
            if (btnOpenSchema->isEnabled()) btnOpenSchema->click();
        });
    });

    // The server field has no caption; its tool tip says what it holds.
    eServer->setToolTip(QStringLiteral("Server URL"));
    nameFromToolTip(eServer);
    // A pane is called what its page's tab says.
    setAccessibleText(mCustom, tsCustom->caption());
    setAccessibleText(wbXML, tsXML->caption());
    setAccessibleText(wbHTML, tsHTML->caption());
    setAccessibleText(MemoResponse, TabSheet1->caption());
    setAccessibleText(MemoRequest, TabSheet2->caption());
    pcRequest->tabBar()->setAccessibleName(QStringLiteral("Request pages"));
    pcResponse->tabBar()->setAccessibleName(QStringLiteral("Answer pages"));
    StatusBar1->setAccessibleName(QStringLiteral("Status"));

    // An installed copy starts with no schema; its samples are one click (or Enter) away.
    lblSampleSchema = new QLabel(StatusBar1);
    lblSampleSchema->setObjectName(QStringLiteral("lblSampleSchema"));
    lblSampleSchema->setText(QStringLiteral("<a href=\"sample\">Open the sample schema</a>"));
    lblSampleSchema->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                             Qt::LinksAccessibleByKeyboard);
    lblSampleSchema->setAccessibleName(QStringLiteral("Open the sample schema"));
    lblSampleSchema->hide();
    StatusBar1->insertWidget(0, lblSampleSchema);
    connect(lblSampleSchema, &QLabel::linkActivated, this, [this] {
        guarded([this] {
            const std::string sample = AppPaths::sampleSchemaPath();
            if (!sample.empty()) openSchemaFile(QString::fromStdString(sample));
            updateSampleSchemaOffer();
        });
    });
    // Whatever way a schema is chosen, the offer goes.
    connect(btnOpenSchema, &QPushButton::clicked, this, [this] { updateSampleSchemaOffer(); });

    updateTabOrder();
}

void TfrmMain::updateSampleSchemaOffer() {
    lblSampleSchema->setVisible(odSchema->fileName().isEmpty() &&
                                !AppPaths::sampleSchemaPath().empty());
}

void TfrmMain::updateTabOrder() {
    // The first three stops are fixed; then the tool row's check box, the request pages with
    // their fields in the order they are arranged, and the answer panes.
    std::vector<QWidget*> order = {
        eServer,        btnOpenSchema, btnRequest, cbCopyRequest, pcRequest->tabBar(),
        btnOpenRequest, btnSave,       mCustom};
    for (int i = 1; i < pcRequest->count(); ++i) {
        for (QObject* component : ownedComponents(pcRequest->widget(i))) {
            auto* control = qobject_cast<QWidget*>(component);
            if (control && !qobject_cast<QLabel*>(control)) order.push_back(control);
        }
    }
    order.insert(order.end(), {pcResponse->tabBar(), wbXML, wbHTML, MemoResponse, MemoRequest});
    if (lblSampleSchema) order.push_back(lblSampleSchema);
    if (btnCancel) order.push_back(btnCancel);
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}
