// Files dropped on the window: a schema loads as "Schema ...", a request opens into "Poljubno".
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>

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

// Drops that no control under the mouse takes reach the window itself: those on a disabled
// control (while a call runs, say) or on a part that takes no drops. "Poljubno" counts by where
// the file lands.
DroppedFileUse TfrmMain::useOfDropAt(const QDropEvent* event) const {
    QWidget* under = childAt(event->position().toPoint());
    const bool onCustomPage = under && pcRequest->currentWidget() == tsCustom &&
                              (under == tsCustom || tsCustom->isAncestorOf(under));
    return useOfDroppedFile(droppedFile(event->mimeData()), onCustomPage);
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (useOfDropAt(event) != DroppedFileUse::Ignore) {
        event->acceptProposedAction();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (useOfDropAt(event) != DroppedFileUse::Ignore)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    const DroppedFileUse use = useOfDropAt(event);
    if (use == DroppedFileUse::Ignore) return QMainWindow::dropEvent(event);
    const QString file = droppedFile(event->mimeData());
    event->acceptProposedAction();
    guarded([this, file, use] {
        if (refuseWhileCalling()) return;
        if (use == DroppedFileUse::LoadSchema)
            openSchemaFile(file);
        else
            openRequestFile(file);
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
