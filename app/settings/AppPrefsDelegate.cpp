/*
 * Turns key presses, moves, closing and file drops on the older preferences window into calls on
 * its controller, the shared settings controller and the settings bridge. Keys come through a
 * filter on the application object, set in the constructor and taken off in the destructor. Drag
 * events go through offerDrop(), which sorts the files by name and shows the overlay. The drop
 * itself goes through performDrop(), which sorts them afresh, since nothing but the overlay is
 * kept between events. Closing stores the frame and then settles pending changes.
 */
#include "app/settings/AppPrefsDelegate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "app/settings/AppPrefsWindowController.h"
#include "app/settings/DBPrefsWindowController.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManagerViews.h"
#include "app/styles/VTStyleManagerWindowController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/KeyEventTarget.h"

namespace {
using Bridge = VTSettingsPreferencesBridge;

// The empty list is refused first, so a drag without files can't count as one whose files all
// match.
bool arePreferencesFiles(const QStringList& paths) {
    return !paths.isEmpty() && Bridge::pathsAllHaveExtension(paths, QStringLiteral("vantryprefs"), true);
}
}  // namespace

AppPrefsDelegate::AppPrefsDelegate(DBPrefsWindowController* controller)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      m_controller(controller) {
    // Closing hides the window rather than destroying it, so the same object can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    // The pane keys must win over text fields, which would type "{" and "}".
    qApp->installEventFilter(this);
}

AppPrefsDelegate::~AppPrefsDelegate() {
    qApp->removeEventFilter(this);
}

bool AppPrefsDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    QWidget* widget = platform::keyEventTarget(watched);
    // The filter sees events of the whole application. Those aimed at another window pass through,
    // so Ctrl+W there keeps its own meaning.
    if (!widget || widget->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) return false;
    // True ends the event here, before the focused widget gets it. False lets it travel on.
    return handleKeyPress(key);
}

bool AppPrefsDelegate::handleKeyPress(QKeyEvent* event) {
    // Other flags, such as the keypad's, are masked out, as they would defeat the exact comparison
    // with Ctrl+Shift below.
    const Qt::KeyboardModifiers held =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    if (held == (Qt::ControlModifier | Qt::ShiftModifier)) {
        // Shift turns the brackets into braces on most layouts.
        if (key == Qt::Key_BracketLeft || key == Qt::Key_BraceLeft) {
            m_controller->switchToPreviousPane();
            return true;
        }
        if (key == Qt::Key_BracketRight || key == Qt::Key_BraceRight) {
            m_controller->switchToNextPane();
            return true;
        }
    }
    if ((held & Qt::ControlModifier) && key == Qt::Key_W) {
        close();
        return true;
    }
    return false;
}

void AppPrefsDelegate::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    // Moves made while the window is still hidden are not stored, so placing it doesn't overwrite
    // the saved frame.
    if (isVisible()) m_controller->saveWindowFrame();
}

void AppPrefsDelegate::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // The base class decides first: a refused close stores nothing and leaves the dirty flag set.
    if (!event->isAccepted()) return;
    m_controller->saveWindowFrame();
    AppPrefsWindowController& shared = AppPrefsWindowController::sharedPrefsWindowController();
    if (shared.isDirty()) {
        // The flag is cleared and the defaults are synchronized before the notice goes out, so
        // observers find both settled.
        shared.setIsDirty(false);
        platform::UserDefaults::standardUserDefaults().synchronize();
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("preferencesUpdatedNotification"));
    }
    update();
}

// ---- Drops

bool AppPrefsDelegate::offerDrop(const QMimeData* data) {
    const QStringList paths = Bridge::filePathsFromMimeData(data);
    if (Bridge::pathsAreCustomStylesheets(paths)) {
        showDragOverlayWithText(overlayTextForCSSFileCount(paths.size()));
        return true;
    }
    if (arePreferencesFiles(paths)) {
        showDragOverlayWithText(QStringLiteral("Import Preferences"));
        return true;
    }
    // An overlay shown earlier stays until the drag leaves or drops.
    return false;
}

bool AppPrefsDelegate::performDrop(const QMimeData* data) {
    // Hidden whatever becomes of the drop, because Qt sends no leave event after a drop.
    hideDragOverlay();
    const QStringList paths = Bridge::filePathsFromMimeData(data);
    if (Bridge::pathsAreCustomStylesheets(paths)) return handleCSSFiles(paths);
    if (arePreferencesFiles(paths)) return handleVantryPrefsFiles(paths);
    return false;
}

void AppPrefsDelegate::dragExited() {
    hideDragOverlay();
}

bool AppPrefsDelegate::handleCSSFiles(const QStringList& paths) {
    QStringList kept;
    for (const QString& path : paths)
        if (VTSassCompiler::isStylesheetPath(path)) kept.append(path);
    if (kept.isEmpty()) return false;
    AppPrefsWindowController& shared = AppPrefsWindowController::sharedPrefsWindowController();
    shared.displayViewForIdentifier(QStringLiteral("Style"), true);
    shared.openStyleManagerWindow();
    // Asked for only after the manager window was opened. A null manager counts as a refused drop.
    VTStyleManagerWindowController* manager = shared.styleManagerWindowController();
    return manager && manager->importStylesFromFilePaths(kept);
}

bool AppPrefsDelegate::handleVantryPrefsFiles(const QStringList& paths) {
    if (paths.isEmpty() || paths.first().isEmpty()) return false;
    // Just the first file is imported, even when several were dropped. The true result says that
    // it was handed over.
    AppPrefsWindowController::importPreferencesFromExternalURL(QUrl::fromLocalFile(paths.first()));
    return true;
}

QString AppPrefsDelegate::overlayTextForCSSFileCount(qsizetype count) {
    return Bridge::overlayTextForCSSFileCount(count);
}

VTDragOverlayView* AppPrefsDelegate::dragOverlayView() const {
    // The static cast holds because showDragOverlayWithText() is the one place that sets
    // m_overlay. Before the first drag the result is null.
    return static_cast<VTDragOverlayView*>(m_overlay.data());
}

void AppPrefsDelegate::showDragOverlayWithText(const QString& text) {
    // Over the whole window, toolbar included.
    if (!m_overlay) {
        m_overlay = new VTDragOverlayView(this);
        m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Set at each showing, as the window may have been resized since the overlay was made.
    m_overlay->setGeometry(rect());
    dragOverlayView()->setOverlayText(text);
    m_overlay->raise();
    m_overlay->show();
}

void AppPrefsDelegate::hideDragOverlay() {
    if (m_overlay) m_overlay->hide();
}

void AppPrefsDelegate::openGallery() {
    Bridge::shared().openStyleGallery();
}

void AppPrefsDelegate::dragEnterEvent(QDragEnterEvent* event) {
    if (offerDrop(event->mimeData())) {
        // Reported as a copy, so the source of the drag has no reason to remove its files.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void AppPrefsDelegate::dragMoveEvent(QDragMoveEvent* event) {
    if (offerDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void AppPrefsDelegate::dragLeaveEvent(QDragLeaveEvent* event) {
    dragExited();
    event->accept();
}

void AppPrefsDelegate::dropEvent(QDropEvent* event) {
    if (performDrop(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
