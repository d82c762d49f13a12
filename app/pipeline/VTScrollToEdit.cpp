// The scroll-to-edit switch: the application setting, a per-document override, and the
// separate switch that slide-deck mode keeps; the menu item's title and tooltip.
#include "app/pipeline/VTScrollToEdit.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <memory>

#include "app/document/VTDeckRenderState.h"
#include "app/document/VTDocumentComponents.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/pipeline/RenderServices.h"
#include "platform/core/UserDefaults.h"

namespace {

// Shared by all documents and searched when a caller passes no menu bar. The QPointer turns null
// once the menu bar is destroyed, so a later lookup falls back to the fixed title instead of
// following a dangling pointer.
QPointer<QMenuBar>& mainMenu() {
    static QPointer<QMenuBar> menu;
    return menu;
}

// Scroll to edit is Meta+Alt+S (the Control and Option keys of other keyboards).
bool isScrollToEditShortcut(const QKeySequence& sequence) {
    if (sequence.isEmpty()) return false;
    // Only the first chord counts; any further chords of a multi-chord shortcut are ignored.
    const QKeyCombination combination = sequence[0];
    // The mask drops modifiers such as the keypad flag, which therefore cannot spoil a match.
    // Shift and Control stay in it, so Meta+Alt+Shift+S is not taken for Meta+Alt+S.
    const Qt::KeyboardModifiers relevant =
        combination.keyboardModifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return combination.key() == Qt::Key_S && relevant == (Qt::MetaModifier | Qt::AltModifier);
}

// An item of another command that happens to have the shortcut (Speed Read has it here) is
// not the scroll-to-edit item: its title would name the wrong command twice in one menu.
bool isOtherCommand(const QAction* action) {
    // An action without the property gives an empty string and is judged by its shortcut alone.
    const QString command = action->property("vtAction").toString();
    return !command.isEmpty() && !command.startsWith(QLatin1String("toggleScrollToEdit"));
}

// Depth first, an item before its submenu.
QString titleInActions(const QList<QAction*>& actions) {
    for (QAction* action : actions) {
        if (!action) continue;
        if (isScrollToEditShortcut(action->shortcut()) && !action->text().isEmpty() &&
            !isOtherCommand(action))
            return action->text();
        if (QMenu* submenu = action->menu()) {
            const QString found = titleInActions(submenu->actions());
            if (!found.isEmpty()) return found;
        }
    }
    return QString();
}

}  // namespace

VTScrollToEdit::VTScrollToEdit(MarkdownDocument& document) : m_document(document) {}

VTScrollToEdit::~VTScrollToEdit() = default;

VTScrollToEdit& VTScrollToEdit::of(const MarkdownDocument& document) {
    auto& mutableDocument = const_cast<MarkdownDocument&>(document);
    return componentsOf(document).obtain<VTScrollToEdit>(
        [&] { return std::make_unique<VTScrollToEdit>(mutableDocument); });
}

// Slide-deck mode decides first, then the document's override, then the application setting. The
// override is ignored while a deck is active but not lost: it applies again once the deck is no
// longer active.
bool VTScrollToEdit::scrollToEditEnabled() const {
    const VTDeckRenderState& deckState = VTDeckRenderState::of(m_document);
    if (deckState.deckActive()) return deckState.deckScrollToEdit();
    if (m_scrollToEditOverride) return *m_scrollToEditOverride;
    return platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("scrollToEdit"));
}

void VTScrollToEdit::toggleScrollToEditForWindow() {
    MarkdownDocument& d = m_document;
    VTDeckRenderState& deckState = VTDeckRenderState::of(d);
    if (deckState.deckActive()) {
        // Flipped before the calls below, since the script's argument is read back from the deck
        // state. The document's override stays as it was.
        deckState.setDeckScrollToEdit(!deckState.deckScrollToEdit());
        VTRenderServices::current().saveDeckState(d);
        vtdocument::safeExecuteJavaScript(d, QStringLiteral("Vantry.config.update()"));
        // The script tests each object before the call, so a page without the deck code does
        // nothing instead of raising an error.
        vtdocument::runJavascript(d, QStringLiteral("if(window.Vantry&&Vantry.deck&&Vantry.deck.setScrollToEdit)"
                                       "Vantry.deck.setScrollToEdit(%1);")
                            .arg(deckState.deckScrollToEdit() ? QStringLiteral("true") : QStringLiteral("false")));
        return;
    }
    // Negates the value in effect, not the previous override: with the setting on and no override,
    // the first toggle stores false and the second true. The override is never emptied here, so
    // after one toggle the document no longer follows the application setting outside deck mode.
    m_scrollToEditOverride = !scrollToEditEnabled();
    vtdocument::safeExecuteJavaScript(d, QStringLiteral("Vantry.config.update()"));
}

QString VTScrollToEdit::scrollToEditMenuTitle() const {
    return scrollToEditPreferenceMenuTitle();
}

void VTScrollToEdit::setMainMenuForScrollToEditTitle(const QMenuBar* menu) {
    // The cast only fits the pointer type; the menu bar is just read. Passing null unregisters it.
    mainMenu() = const_cast<QMenuBar*>(menu);
}

QString VTScrollToEdit::scrollToEditPreferenceMenuTitle(const QMenuBar* menu) {
    const QMenuBar* searched = menu ? menu : mainMenu().data();
    if (searched) {
        const QString title = titleInActions(searched->actions());
        if (!title.isEmpty()) return title;
    }
    return QStringLiteral("Scroll to Edit");
}

QString VTScrollToEdit::scrollToEditPreferenceToolTip() {
    const QString key = QStringLiteral("tooltip.scrollToEdit");
    const QString found = vtlocalized::localizedStringFromTable(key, QStringLiteral("Settings"));
    // A lookup that returns the key itself counts as a missing translation, as an empty one does.
    if (!found.isEmpty() && found != key) return found;
    return QStringLiteral("When updating the preview, Vantry can determine where the document "
                          "changed and automatically scroll to it.");
}
