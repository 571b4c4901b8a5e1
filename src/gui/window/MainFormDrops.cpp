// Files dropped on the window: a schema loads as "Schema ...", a request opens into "Poljubno".
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>
#include <QKeyEvent>

#include "gui/toolkit/Controls.h"
#include "gui/toolkit/ErrorDialog.h"
#include "gui/window/MainForm.h"
#include "request/DroppedFile.h"

using namespace qpt;
using qpt::request::DroppedFileUse;

namespace {

// The one local file a drag carries, or empty.
QString droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

// A key press that would change the text of an editable line (a character, an erase, a paste).
bool editsText(const QKeyEvent* key) {
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut)) return true;
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete) return true;
    return !key->text().isEmpty() && key->text().front().isPrint() &&
           !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

DroppedFileUse useOfDroppedFile(const QString& file, bool onCustomPage) {
    return request::useOfDroppedFile(file.toStdString(), onCustomPage);
}

}  // namespace

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (useOfDroppedFile(droppedFile(event->mimeData()), false) == DroppedFileUse::LoadSchema) {
        event->acceptProposedAction();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const QString file = droppedFile(event->mimeData());
    if (useOfDroppedFile(file, false) != DroppedFileUse::LoadSchema)
        return QMainWindow::dropEvent(event);
    event->acceptProposedAction();
    guarded([this, file] {
        if (refuseWhileCalling()) return;
        openSchemaFile(file);
    });
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && watched == eServer && eServer->isReadOnly() &&
        editsText(static_cast<QKeyEvent*>(event))) {
        // The server field is read-only while a call runs; typing there says why.
        refuseWhileCalling();
        return false;
    }
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QMainWindow::eventFilter(watched, event);
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget == this || widget->window() != this)
        return QMainWindow::eventFilter(watched, event);

    auto* drop = static_cast<QDropEvent*>(event);
    const QString file = droppedFile(drop->mimeData());
    // "Poljubno" counts wherever on the page the file lands, while the page is shown.
    const bool onCustomPage = pcRequest->currentWidget() == tsCustom &&
                              (widget == tsCustom || tsCustom->isAncestorOf(widget));
    const DroppedFileUse use = useOfDroppedFile(file, onCustomPage);
    if (use == DroppedFileUse::Ignore) return QMainWindow::eventFilter(watched, event);

    drop->acceptProposedAction();
    if (type == QEvent::Drop) {
        guarded([this, file, use] {
            // A drop is taken or refused whole, never left for a control under the mouse.
            if (refuseWhileCalling()) return;
            if (use == DroppedFileUse::LoadSchema)
                openSchemaFile(file);
            else
                openRequestFile(file);
        });
    }
    return true;
}
