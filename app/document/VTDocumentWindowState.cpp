// Per-document state of a window: the window frame, preview style, outline mode, deck and rule
// choices and the page's stored values, built into the view's DocumentState and applied again
// when a window opens or moves to another document. Every read and write names the
// document's file URL, view identity and alternate-view flag, so alternate views keep their
// own state. Main thread.
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/document/DocumentStateManager.h"
#include "app/document/VTDeckRenderState.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/PreviewStyleLookup.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentLayerCalls.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTTextSize.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTTessaryViewOverrides.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/VariantNumbers.h"

namespace {

// Both tags come from the style types so that comparisons here agree with theirs: kNotFound means
// that no style could be determined, while kNone is the tag for deliberately having no style.
constexpr qint64 kNotFound = VTPreviewStyleState::kStyleNotFound;
constexpr qint64 kNone = VTPreviewStyleLookup::kNoneTag;

// The style list is asked for again at each use and not kept, so an index found here is only meant
// for the work at hand; the identifier is what ties a stored style to its entry.
VTPreviewStyleLookup styles() {
    return VTPreviewStyleLookup::current();
}

DocumentStateManager& store() {
    return DocumentStateManager::sharedManager();
}

// Numbers only (booleans and strings are the wrong type and count as missing).
bool isNumber(const QVariant& value) {
    return platform::isNumberVariant(value);
}

// Numbers pass as well, so a flag stored as 0 or 1 is still read as a switch. Strings and missing
// values fail, which lets callers tell "not stored" from "stored as false".
bool isBoolean(const QVariant& value) {
    return value.typeId() == QMetaType::Bool || isNumber(value);
}

// A missing key and a value of another type both give a null string, so callers need only one
// isEmpty() test.
QString entryString(const QVariantMap& entry, const char* key) {
    const QVariant v = entry.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

VTError noFileURLError() {
    return VTError(QStringLiteral("MarkdownDocument"), 1, QStringLiteral("No file URL available"));
}

// The frame moved and shrunk as needed to lie inside the area.
QRect constrainedToArea(QRect frame, const QRect& area) {
    // An empty area would shrink the frame to nothing, so it counts as no limit.
    if (area.isEmpty()) return frame;
    // Shrinking comes before moving: once the frame is no larger than the area, pulling one edge
    // inside cannot push the opposite edge out. For an area of 1440 x 900 at 0,0, a frame of 800 x
    // 600 at 1000,700 keeps its size; its right edge moves from 1799 to 1439 and its bottom from
    // 1299 to 899, which puts it at 640,300.
    frame.setWidth(std::min(frame.width(), area.width()));
    frame.setHeight(std::min(frame.height(), area.height()));
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    return frame;
}

// The four values of a stored frame, when every one is a number.
std::optional<QRectF> frameFromState(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap frame = value.toMap();
    // A missing key yields an invalid variant, which is not a number, so a partial frame is
    // refused as a whole and never filled up with zeros.
    for (const char* key : {"x", "y", "width", "height"})
        if (!isNumber(frame.value(QLatin1String(key)))) return std::nullopt;
    return QRectF(frame.value("x").toDouble(), frame.value("y").toDouble(),
                  frame.value("width").toDouble(), frame.value("height").toDouble());
}

// A store's answer handed on to the caller's completion, if any, with the error's message.
auto reportingTo(VTDocumentWindowState::StateCompletion completion) {
    // The closure owns its own copy of the completion, because the store may answer after the
    // calling method has returned. An empty completion is accepted, so callers can pass theirs on
    // unchecked.
    return [completion = std::move(completion)](bool success, const VTError& error) {
        if (completion) completion(success, error.message);
    };
}

}  // namespace

// The document is held by reference, so this object must not outlive it.
VTDocumentWindowState::VTDocumentWindowState(MarkdownDocument& document) : m_document(document) {}

VTDocumentWindowState::~VTDocumentWindowState() = default;

VTDocumentWindowState& VTDocumentWindowState::of(const MarkdownDocument& document) {
    return obtainComponent<VTDocumentWindowState>(document);
}

// ---- whether the document keeps state ----

bool VTDocumentWindowState::shouldPersistPerDocumentUIState() const {
    // This is the gate for the per-document UI state: the synchronous saves and the restore ask it
    // first. The asynchronous updates and the whole-document snapshot do not; they only require a
    // file URL.
    const QUrl url = m_document.fileURL();
    if (url.isEmpty() || !url.isLocalFile()) return false;
    // A Quick Look preview keeps no state of its own, except when the document is a PDF import.
    if (m_document.kind().isQuickLookPreview && !m_document.isPDFImportDocument()) return false;
    const QString source = m_document.origDoc();
    // Null and empty differ here. A null source passes, while a source that is present but has no
    // text stops the state from being kept.
    if (!source.isNull() && source.isEmpty()) return false;
    return !url.path().isEmpty();
}

// An empty result can mean that the document keeps no state or that the store returned none;
// callers treat both as nothing to restore.
std::optional<QVariantMap> VTDocumentWindowState::storedPerDocumentUIState() const {
    if (!shouldPersistPerDocumentUIState()) return std::nullopt;
    return store().syncPerDocumentUIStateForDocumentURL(
        m_document.fileURL(), VTDocumentViews::of(m_document).viewInstanceID(),
        VTDocumentViews::of(m_document).isAlternateView());
}

// ---- building ----

QVariantMap VTDocumentWindowState::buildPreviewStyleStateForStyleNum(qint64 number) const {
    // The tag is written in every case; identifier and path are added only when the number is an
    // index into the style list, 0 to 999. A custom entry at 3 with a path gives tag, identifier
    // and path, while a number outside that range, such as 1200, gives the tag alone.
    QVariantMap state;
    state.insert(QStringLiteral("previewStyleTag"), number);
    if (number >= 0 && number <= 999) {
        const QVariantMap entry = styles().entryAtIndex(number);
        const QString identifier = entryString(entry, "identifier");
        if (!identifier.isEmpty())
            state.insert(QStringLiteral("previewStyleIdentifier"), identifier);
        if (!entry.isEmpty()) {
            // A built-in style gets an explicit empty path, which
            // validatedPersistedPreviewStylePath later reads as no path. A custom entry without a
            // path gets no key at all.
            if (entry.value(QStringLiteral("isBuiltin")).toBool())
                state.insert(QStringLiteral("previewStylePath"), QStringLiteral(""));
            else if (!entryString(entry, "path").isEmpty())
                state.insert(QStringLiteral("previewStylePath"), entryString(entry, "path"));
        }
    }
    return state;
}

QVariantMap VTDocumentWindowState::buildPreviewStyleStateFromCurrentSelection() const {
    // The selected tag comes first. Only when nothing is selected is the preview side asked for an
    // identifier, which is then turned back into a number.
    const qint64 selected = VTPreviewStyleState::of(m_document).selectedPreviewStyleTag();
    if (selected != kNotFound) return buildPreviewStyleStateForStyleNum(selected);
    const QString identifier = VTDocumentPreviewCalls::current().styleIdentifierFromStyleChangeSender(m_document, nullptr);
    if (!identifier.isEmpty()) {
        auto list = styles();
        // The "none" style is recognised by its identifier and mapped to its own tag, since it is
        // not looked up as an entry of the list.
        const qint64 number = list.isPreviewStyleNoneIdentifier(identifier)
                                  ? kNone
                                  : list.indexForEntryWithIdentifier(identifier);
        if (number != kNotFound) return buildPreviewStyleStateForStyleNum(number);
    }
    // An empty map means the style could not be determined. savePreviewStyleForCurrentDocument
    // relies on this to leave the stored style untouched.
    return {};
}

namespace {

// The window's frame as the stored state writes it, when the document has a window.
void insertWindowFrame(MarkdownDocument& document, QVariantMap& state) {
    // Without a window the key is left out, so the state holds no made-up frame and a later
    // restore does not move anything.
    VTDocumentWindow* window = document.documentWindow();
    if (!window || !window->windowWidget()) return;
    // In Qt, geometry() leaves out the window's title bar and borders and pairs with the
    // setGeometry() used on restore. Mixing in frameGeometry() would make the window drift a
    // little with each save and restore.
    const QRect frame = window->windowWidget()->geometry();
    state.insert(QStringLiteral("windowFrame"),
                 QVariantMap{{QStringLiteral("x"), double(frame.x())},
                             {QStringLiteral("y"), double(frame.y())},
                             {QStringLiteral("width"), double(frame.width())},
                             {QStringLiteral("height"), double(frame.height())}});
}

}  // namespace

QVariantMap VTDocumentWindowState::buildOutlineModeState() const {
    // The tag is 0 for off, 1 for outline mode and 2 for its APA form. The APA flag counts only
    // while outline mode is on: with outline mode off and APA set, the tag is still 0.
    return {{QStringLiteral("outlineStyleTag"),
             !VTDocumentSettings::of(m_document).m_outlineMode ? 0 : (VTDocumentSettings::of(m_document).m_outlineModeAPA ? 2 : 1)}};
}

QVariantMap VTDocumentWindowState::buildPerDocumentUIState() const {
    QVariantMap state;
    insertWindowFrame(m_document, state);
    // Inserting one map into another overwrites equal keys, so a part added later wins over an
    // earlier one. The parts should therefore keep their keys distinct.
    state.insert(buildPreviewStyleStateFromCurrentSelection());
    state.insert(buildOutlineModeState());
    state.insert(VTTessaryViewOverrides::of(m_document).vt_buildTessaryViewStateDictionary());
    // The deck's on or off state is written only once a choice is on record. Otherwise a document
    // whose deck was never chosen would be stored with an explicit false and look decided from
    // then on. The slide line depends on the same flag.
    if (m_deckChoiceSaved) {
        state.insert(QStringLiteral("deckActive"), VTDeckRenderState::of(m_document).deckActive());
        if (m_deckSlideLine) state.insert(QStringLiteral("deckSlideLine"), *m_deckSlideLine);
    }
    state.insert(QStringLiteral("deckScrollToEdit"), VTDeckRenderState::of(m_document).deckScrollToEdit());
    // An empty pick means no choice, so the key is omitted instead of storing an empty name. The
    // scroll switch above has no such state and is written each time.
    if (!m_deckThemePick.isEmpty()) state.insert(QStringLiteral("deckTheme"), m_deckThemePick);
    if (!m_deckAppearancePick.isEmpty())
        state.insert(QStringLiteral("deckAppearance"), m_deckAppearancePick);
    return state;
}

// ---- checking and applying ----

std::optional<QString> VTDocumentWindowState::validatedPersistedPreviewStylePath(
    const QVariant& stored, qint64 number) const {
    // No usable path is not an error: the caller still pins the style by number and identifier and
    // passes an empty path.
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) return std::nullopt;
    const QString path = VTPath::expandingTildeInPath(stored.toString());
    // For a number within the list, the stored path must still be the path of the entry now at
    // that index. If the tag is 4 and the stored path is "~/a.css", but entry 4 now points to
    // another file, the path is dropped so that the number and the file cannot disagree. Numbers
    // outside the range have no entry to check against, and their path is returned as stored, with
    // the tilde expanded.
    if (number >= 0 && number <= 999) {
        const QVariantMap entry = styles().entryAtIndex(number);
        const QString own = entryString(entry, "path");
        // Both sides are standardized first, so two spellings of one path compare as equal.
        if (entry.isEmpty() || entry.value(QStringLiteral("isBuiltin")).toBool() || own.isEmpty() ||
            VTPath::standardizingPath(own) != VTPath::standardizingPath(path))
            return std::nullopt;
    }
    return path;
}

bool VTDocumentWindowState::stateContainsPersistedOutlineStyle(const QVariant& state) {
    // Only the presence of the key is tested here; applyOutlineModeFromState checks its type.
    return state.typeId() == QMetaType::QVariantMap &&
           state.toMap().contains(QStringLiteral("outlineStyleTag"));
}

bool VTDocumentWindowState::stateContainsPersistedPreviewStyle(const QVariant& state) {
    // Either a non-empty identifier or a numeric tag is enough, matching the two ways
    // applyPreviewStyleFromState can find a style.
    if (state.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap map = state.toMap();
    const QVariant identifier = map.value(QStringLiteral("previewStyleIdentifier"));
    // A tag of the wrong type counts as missing.
    return (identifier.typeId() == QMetaType::QString && !identifier.toString().isEmpty()) ||
           isNumber(map.value(QStringLiteral("previewStyleTag")));
}

bool VTDocumentWindowState::applyOutlineModeFromState(const QVariant& state) {
    if (state.typeId() != QMetaType::QVariantMap) return false;
    const QVariant tag = state.toMap().value(QStringLiteral("outlineStyleTag"));
    // False tells the caller that nothing was changed; the outline then keeps its present mode.
    if (!isNumber(tag)) return false;
    VTDocumentPreviewCalls::current().setOutlineStyle(m_document, tag.toInt(), false);
    return true;
}

bool VTDocumentWindowState::applyPreviewStyleFromState(const QVariant& value) {
    // HTML documents take no stored preview style, so the state is refused before any lookup.
    if (value.typeId() != QMetaType::QVariantMap || m_document.isHTML()) return false;
    const QVariantMap state = value.toMap();
    const QString identifier = entryString(state, "previewStyleIdentifier");
    // The identifier is preferred to the tag because a tag is only a position in the list and may
    // shift as styles come and go. If the identifier is now at 7 and the stored tag says 4, then 7
    // is used.
    qint64 number =
        identifier.isEmpty() ? kNotFound : styles().indexForEntryWithIdentifier(identifier);
    // The tag is the fallback for a state without an identifier, or with one that is no longer in
    // the list. If the tag is not a number either, nothing is applied.
    if (number == kNotFound) {
        const QVariant tag = state.value(QStringLiteral("previewStyleTag"));
        if (!isNumber(tag)) return false;
        number = tag.toLongLong();
    }
    // The path is checked against the number just resolved, not against the stored tag, which may
    // differ from it.
    const std::optional<QString> path =
        validatedPersistedPreviewStylePath(state.value(QStringLiteral("previewStylePath")), number);
    // The stored identifier is passed along even when the number came from the tag. A rejected
    // path becomes an empty string, and the result is still true because a style was pinned.
    VTDocumentPreviewCalls::current().pinPreviewStyleForRestoreWithIndex(m_document, number, identifier, path.value_or(QString()));
    return true;
}

void VTDocumentWindowState::applyPerDocumentUIState(const QVariantMap& state) {
    // This applies only the frame and the preview style. Deck choices, view overrides and outline
    // mode are applied by restorePerDocumentUIStateKeepingWindowFrame, around this call.
    VTDocumentWindow* window = m_document.documentWindow();
    QWidget* widget = window ? window->windowWidget() : nullptr;
    if (widget && state.contains(QStringLiteral("windowFrame"))) {
        const std::optional<QRectF> frame =
            frameFromState(state.value(QStringLiteral("windowFrame")));
        // Smaller frames are left alone: they were never a useful window.
        if (frame && frame->width() >= 400 && frame->height() >= 300) {
            // The frame may have been saved on a different display arrangement, so it is fitted to
            // the screen the widget is on now, or to the primary one if the widget has none. The
            // available area leaves out space kept for system bars.
            QScreen* screen =
                widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
            QRect rect = frame->toRect();
            if (screen) rect = constrainedToArea(rect, screen->availableGeometry());
            widget->setGeometry(rect);
        }
    }
    // The style does not depend on the frame: it is applied even when the frame was missing, too
    // small or had no window to go to.
    applyPreviewStyleFromState(state);
}

void VTDocumentWindowState::vt_applySavedDeckState(const QVariant& value) {
    // Anything but a map, including the invalid variant passed when there is no stored state,
    // resets every deck value. Without this, a window that moves to another document would carry
    // the former document's deck choices over and save them there.
    if (value.typeId() != QMetaType::QVariantMap) {
        VTDeckRenderState::of(m_document).setDeckScrollToEdit(false);
        VTDeckRenderState::of(m_document).setDeckActive(false);
        m_deckChoiceSaved = false;
        m_deckSlideLine.reset();
        m_deckThemePick.clear();
        m_deckAppearancePick.clear();
        return;
    }
    const QVariantMap state = value.toMap();
    const VTDocumentPreviewCalls& environment = VTDocumentPreviewCalls::current();
    const QVariant scroll = state.value(QStringLiteral("deckScrollToEdit"));
    const QVariant active = state.value(QStringLiteral("deckActive"));
    const QVariant line = state.value(QStringLiteral("deckSlideLine"));
    const QVariant theme = state.value(QStringLiteral("deckTheme"));
    const QVariant appearance = state.value(QStringLiteral("deckAppearance"));
    // A missing or mistyped switch turns the feature off; it does not leave the former document's
    // setting in place.
    VTDeckRenderState::of(m_document).setDeckScrollToEdit(isBoolean(scroll) && scroll.toBool());
    VTDeckRenderState::of(m_document).setDeckActive(isBoolean(active) && active.toBool());
    // This records that a choice was stored, not what it was. A state with deckActive false gives
    // "saved" and off, and false is written again on the next save; a state without the key gives
    // "not saved" and off, and the key stays absent.
    m_deckChoiceSaved = isBoolean(active);
    m_deckSlideLine = isNumber(line) ? std::optional<qint64>(line.toLongLong()) : std::nullopt;
    // Stored names go through the preview side's canonical form before they are kept, so the next
    // save writes that form and not the stored spelling.
    m_deckThemePick = theme.typeId() == QMetaType::QString
                          ? environment.canonicalDeckThemeID(theme.toString())
                          : QString();
    m_deckAppearancePick = appearance.typeId() == QMetaType::QString
                               ? environment.canonicalDeckAppearance(appearance.toString())
                               : QString();
}

void VTDocumentWindowState::applyGlobalDefaultPreviewStyleIfNeeded() {
    // HTML and Fountain documents are left out, and a style sheet already in place is never
    // replaced by the default.
    if (m_document.isHTML() || m_document.isFountainDocument() ||
        !VTPreviewStyleState::of(m_document).cssPath().isEmpty())
        return;
    VTDocumentPreviewCalls::current().setPreviewStyle(m_document, styles().resolvedDefaultPreviewStyleIndex());
}

bool VTDocumentWindowState::restoreSavedPreviewStyleIfNeeded() {
    // Only the style is restored here, with no fallback to the default; false tells the caller
    // that no stored style was applied.
    const std::optional<QVariantMap> state = storedPerDocumentUIState();
    if (!state) return false;
    return applyPreviewStyleFromState(*state);
}

void VTDocumentWindowState::restorePerDocumentUIStateKeepingWindowFrame(bool keepWindowFrame) {
    // This must come first: the view identity and the alternate-view flag select which state is
    // read below, so a pending identity applied later would bring in another view's state.
    VTDocumentViews::of(m_document).vt_applyPendingAlternateViewIdentityIfNeeded();
    if (!shouldPersistPerDocumentUIState()) {
        applyGlobalDefaultPreviewStyleIfNeeded();
        return;
    }
    const std::optional<QVariantMap> state = storedPerDocumentUIState();
    // This runs with or without a stored state, because the call without one is what clears the
    // deck choices of the document shown before.
    vt_applySavedDeckState(state ? QVariant(*state) : QVariant());
    if (state) {
        // The frame is removed from a copy, so a window that moves to another document can stay
        // where it is while the full state still reaches the view overrides.
        QVariantMap applied = *state;
        if (keepWindowFrame) applied.remove(QStringLiteral("windowFrame"));
        applyPerDocumentUIState(applied);
        VTTessaryViewOverrides::of(m_document).vt_restoreTessaryViewStateFromDictionary(*state);
    }
    // The default is used when there is no state, or when the state names no style and no style
    // sheet is in place. A state that does name a style never gets the default here, even if its
    // style sheet path is still empty at this point.
    if ((!state || VTPreviewStyleState::of(m_document).cssPath().isEmpty()) &&
        !stateContainsPersistedPreviewStyle(state ? QVariant(*state) : QVariant()))
        applyGlobalDefaultPreviewStyleIfNeeded();
    // A stored tag of the wrong type leaves the outline as it is.
    if (state && state->contains(QStringLiteral("outlineStyleTag")))
        applyOutlineModeFromState(*state);
    else
        VTDocumentPreviewCalls::current().setOutlineStyle(m_document, 0, false);
}

// ---- synchronous saves ----

void VTDocumentWindowState::savePerDocumentUIState() {
    // State is written for the file URL and view identity current at this moment. To keep the
    // state of a document being left, the save has to run before either one changes.
    if (!shouldPersistPerDocumentUIState()) return;
    store().saveStateUpdatesSynchronously(buildPerDocumentUIState(), m_document.fileURL(),
                                          VTDocumentViews::of(m_document).viewInstanceID(),
                                          VTDocumentViews::of(m_document).isAlternateView());
}

void VTDocumentWindowState::savePreviewStyleForCurrentDocument() {
    if (!shouldPersistPerDocumentUIState()) return;
    const QVariantMap keys = buildPreviewStyleStateFromCurrentSelection();
    // With no style determined there is nothing to write, and the stored choice is left as it was.
    if (keys.isEmpty()) return;
    store().saveStateUpdatesSynchronously(keys, m_document.fileURL(),
                                          VTDocumentViews::of(m_document).viewInstanceID(),
                                          VTDocumentViews::of(m_document).isAlternateView());
}

void VTDocumentWindowState::savePreviewStyleForStyleNum(qint64 number) {
    // The given number is saved instead of the current selection, so the result does not depend on
    // whether the selection has already been updated.
    if (!shouldPersistPerDocumentUIState()) return;
    store().saveStateUpdatesSynchronously(buildPreviewStyleStateForStyleNum(number),
                                          m_document.fileURL(),
                                          VTDocumentViews::of(m_document).viewInstanceID(),
                                          VTDocumentViews::of(m_document).isAlternateView());
}

void VTDocumentWindowState::saveOutlineModeForCurrentDocument() {
    if (!shouldPersistPerDocumentUIState()) return;
    store().saveStateUpdatesSynchronously(buildOutlineModeState(), m_document.fileURL(),
                                          VTDocumentViews::of(m_document).viewInstanceID(),
                                          VTDocumentViews::of(m_document).isAlternateView());
}

// ---- asynchronous updates ----

void VTDocumentWindowState::updateDocumentState(const QVariantMap& updates,
                                                StateCompletion completion) {
    const QUrl url = m_document.fileURL();
    // Without a URL there is no key to store under. The completion is then called before this
    // method returns, so callers must be ready for an immediate answer.
    if (url.isEmpty()) {
        if (completion) completion(false, noFileURLError().message);
        return;
    }
    store().updateState(updates, url, VTDocumentViews::of(m_document).viewInstanceID(),
                        VTDocumentViews::of(m_document).isAlternateView(), reportingTo(completion));
}

void VTDocumentWindowState::updatePrefsDict(const QVariantMap& dict, StateCompletion completion) {
    // The dictionary goes under a single key, so its own keys cannot collide with those of the
    // rest of the state.
    updateDocumentState({{QStringLiteral("prefsDict"), dict}}, std::move(completion));
}

void VTDocumentWindowState::updateWebViewStorage(const QVariantMap& storage,
                                                 StateCompletion completion) {
    updateDocumentState({{QStringLiteral("webViewStorage"), storage}}, std::move(completion));
}

void VTDocumentWindowState::webViewStorageDidChange() {
    // The whole storage map held in memory is sent, not just what changed, so it must be up to
    // date before this is called.
    updateWebViewStorage(m_webViewStorage);
}

void VTDocumentWindowState::updateScrollPosition(const QPointF& point, StateCompletion completion) {
    // The point is kept in memory before the store is asked, so buildCurrentState uses the new
    // position even while the write is pending or if it fails.
    m_savedOrigin = point;
    m_hasSavedOrigin = true;
    updateDocumentState(
        {{QStringLiteral("scrollPosition"),
          QVariantMap{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}}},
         {QStringLiteral("hasSavedOrigin"), true}},
        std::move(completion));
}

void VTDocumentWindowState::clearScrollPosition(StateCompletion completion) {
    // The flag alone decides whether the origin counts. The old point stays in memory but is
    // ignored, and applyState likewise skips a scrollPosition whose hasSavedOrigin is not true.
    m_hasSavedOrigin = false;
    updateDocumentState({{QStringLiteral("hasSavedOrigin"), false}}, std::move(completion));
}

// ---- the whole-document snapshot ----

QVariantMap VTDocumentWindowState::buildCurrentState() const {
    // Optional values are left out when empty, so applyState keeps what the document already has
    // for them. The flags are written every time, false included.
    QVariantMap state;
    state.insert(QStringLiteral("fileURL"), m_document.fileURL().toString());
    if (!VTTextSize::of(m_document).m_textZoomLevel.isEmpty())
        state.insert(QStringLiteral("textZoomLevel"), VTTextSize::of(m_document).m_textZoomLevel);
    if (!m_document.HTMLBaseURL().isEmpty())
        state.insert(QStringLiteral("HTMLBaseURL"), m_document.HTMLBaseURL());
    // The same helper serves the per-document UI state, so both kinds of state hold the frame in
    // one layout that frameFromState can read.
    insertWindowFrame(m_document, state);
    const QList<QPair<const char*, bool>> flags{
        {"outlineMode", VTDocumentSettings::of(m_document).m_outlineMode},
        {"outlineModeDecimal", VTDocumentSettings::of(m_document).m_outlineModeDecimal},
        {"outlineModeAPA", VTDocumentSettings::of(m_document).m_outlineModeAPA},
        {"dimLinks", VTProofingSwitches::of(m_document).m_dimLinks},
        {"processCriticMarkup", VTDocumentSettings::of(m_document).m_processCriticMarkup},
        {"analyzeReadability", VTDocumentSettings::of(m_document).m_analyzeReadability},
        {"spellingShowing", VTProofingSwitches::of(m_document).m_spellingShowing},
        {"grammarShowing", VTProofingSwitches::of(m_document).m_grammarShowing},
        {"isFountainDocument", m_document.kind().isFountainDocument},
        {"processAsFountain", m_document.kind().isFountainDocument},
        {"useCustomPreprocessor", VTDocumentSettings::of(m_document).m_useCustomPreprocessor},
        {"useCustomProcessor", VTDocumentSettings::of(m_document).m_useCustomProcessor}};
    for (const auto& [key, value] : flags) state.insert(QLatin1String(key), value);
    state.insert(QStringLiteral("savedPreviewStyleBeforeFountain"),
                 m_savedPreviewStyleBeforeFountain);
    if (!VTDocumentSettings::of(m_document).m_primaryLanguage.isEmpty())
        state.insert(QStringLiteral("primaryLanguage"), VTDocumentSettings::of(m_document).m_primaryLanguage);
    // A remembered origin is written together with its flag. If there is only a web view, 0,0 is
    // written without the flag, and applyState does not take that for a real position.
    if (m_hasSavedOrigin) {
        state.insert(QStringLiteral("scrollPosition"),
                     QVariantMap{{QStringLiteral("x"), m_savedOrigin.x()},
                                 {QStringLiteral("y"), m_savedOrigin.y()}});
        state.insert(QStringLiteral("hasSavedOrigin"), true);
    } else if (m_document.webView()) {
        state.insert(QStringLiteral("scrollPosition"),
                     QVariantMap{{QStringLiteral("x"), 0}, {QStringLiteral("y"), 0}});
    }
    // The history belongs to the shared manager and not to this document, so the snapshot records
    // whatever the application's history holds at that moment.
    auto& history = AppNavigationHistoryManager::sharedManager();
    const QList<QUrl> items = history.historyItems();
    if (!items.isEmpty()) {
        QVariantList urls;
        for (const QUrl& url : items) urls << url.toString();
        state.insert(QStringLiteral("navigationHistory"), urls);
        state.insert(QStringLiteral("currentHistoryIndex"), history.currentHistoryIndex());
    }
    state.insert(QStringLiteral("lastSaved"), QDateTime::currentDateTime());
    if (!m_webViewStorage.isEmpty())
        state.insert(QStringLiteral("webViewStorage"), m_webViewStorage);
    return state;
}

void VTDocumentWindowState::saveDocumentState(StateCompletion completion) {
    const QUrl url = m_document.fileURL();
    if (url.isEmpty()) {
        if (completion) completion(false, noFileURLError().message);
        return;
    }
    // This hands over a complete snapshot through saveState, unlike updateDocumentState, which
    // passes only the keys it is given.
    store().saveState(buildCurrentState(), url, VTDocumentViews::of(m_document).viewInstanceID(),
                      VTDocumentViews::of(m_document).isAlternateView(), reportingTo(completion));
}

void VTDocumentWindowState::loadDocumentState(StateCompletion completion) {
    const QUrl url = m_document.fileURL();
    if (url.isEmpty()) {
        if (completion) completion(false, noFileURLError().message);
        return;
    }
    // While the document is updating, the load is skipped so that stored values do not overwrite
    // it midway. The completion still reports success, so success does not prove that a state was
    // applied.
    if (m_document.flags().isUpdating()) {
        if (completion) completion(true, QString());
        return;
    }
    // The answer may come after the document is gone. The guarded pointer turns null then, and the
    // component is looked up again from it; capturing this object instead could leave a dangling
    // pointer.
    QPointer<MarkdownDocument> self(&m_document);
    store().loadStateForDocument(
        url, VTDocumentViews::of(m_document).viewInstanceID(),
        VTDocumentViews::of(m_document).isAlternateView(),
        [self, completion](const std::optional<QVariantMap>& state, const VTError& error) {
            if (!error.isNull()) {
                if (completion) completion(false, error.message);
                return;
            }
            // No stored state is not an error: nothing is applied and the completion reports
            // success, as it also does when the document no longer exists.
            if (self && state) VTDocumentWindowState::of(*self).applyState(*state);
            if (completion) completion(true, QString());
        });
}

void VTDocumentWindowState::applyState(const QVariantMap& state) {
    // Each part of the state is checked on its own, and a missing or mistyped one leaves the
    // present value alone. An incomplete state is therefore applied as far as it goes.
    const QVariant reading = state.value(QStringLiteral("readingMode"));
    if (reading.typeId() == QMetaType::QVariantMap) {
        const QVariantMap mode = reading.toMap();
        const QVariant position = mode.value(QStringLiteral("position"));
        if (position.typeId() == QMetaType::QVariantMap) {
            // The position is turned into compact JSON and placed in the script as the function's
            // argument. The script first tests that the page has the function, so a page without
            // reading mode ignores the call.
            const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(position.toMap()))
                                        .toJson(QJsonDocument::Compact);
            m_document.runJavascript(
                QStringLiteral("if(window.Vantry&&Vantry.readingmode&&Vantry.readingmode."
                               "hydrateFromState){Vantry.readingmode.hydrateFromState(%1);}")
                    .arg(QString::fromUtf8(json)));
        }
        const QVariant highlights = mode.value(QStringLiteral("highlights"));
        if (highlights.typeId() == QMetaType::QVariantList) {
            // Highlights are a list, hence a JSON array. After restoring them the script also
            // syncs their visibility, if the page offers that.
            const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(highlights.toList()))
                                        .toJson(QJsonDocument::Compact);
            m_document.runJavascript(
                QStringLiteral("if(window.Vantry&&Vantry.highlights&&Vantry.highlights."
                               "restore){Vantry.highlights.restore(%1);if(Vantry."
                               "highlights.syncVisibility){Vantry.highlights."
                               "syncVisibility();}}")
                    .arg(QString::fromUtf8(json)));
        }
    }
    // Without a window the stored frame is skipped; the rest of the state is still applied.
    if (VTDocumentWindow* window = m_document.documentWindow(); window && window->windowWidget()) {
        if (const auto frame = frameFromState(state.value(QStringLiteral("windowFrame"))))
            window->windowWidget()->setGeometry(frame->toRect());
    }
    if (state.value(QStringLiteral("textZoomLevel")).typeId() == QMetaType::QString)
        VTTextSize::of(m_document).m_textZoomLevel =
            state.value(QStringLiteral("textZoomLevel")).toString();
    if (state.value(QStringLiteral("HTMLBaseURL")).typeId() == QMetaType::QString)
        m_document.setHTMLBaseURL(state.value(QStringLiteral("HTMLBaseURL")).toString());
    if (state.value(QStringLiteral("primaryLanguage")).typeId() == QMetaType::QString)
        VTDocumentSettings::of(m_document).m_primaryLanguage = state.value(QStringLiteral("primaryLanguage")).toString();
    // Each key is paired with the address of the field it sets, so adding a flag takes one line
    // here and a matching one in buildCurrentState.
    const QList<QPair<const char*, bool*>> flags{
        {"outlineMode", &VTDocumentSettings::of(m_document).m_outlineMode},
        {"outlineModeDecimal", &VTDocumentSettings::of(m_document).m_outlineModeDecimal},
        {"outlineModeAPA", &VTDocumentSettings::of(m_document).m_outlineModeAPA},
        {"dimLinks", &VTProofingSwitches::of(m_document).m_dimLinks},
        {"processCriticMarkup", &VTDocumentSettings::of(m_document).m_processCriticMarkup},
        {"analyzeReadability", &VTDocumentSettings::of(m_document).m_analyzeReadability},
        {"spellingShowing", &VTProofingSwitches::of(m_document).m_spellingShowing},
        {"grammarShowing", &VTProofingSwitches::of(m_document).m_grammarShowing},
        {"isFountainDocument", &m_document.kind().isFountainDocument},
        {"useCustomPreprocessor", &VTDocumentSettings::of(m_document).m_useCustomPreprocessor},
        {"useCustomProcessor", &VTDocumentSettings::of(m_document).m_useCustomProcessor}};
    for (const auto& [key, member] : flags) {
        const QVariant value = state.value(QLatin1String(key));
        // A value that is neither a boolean nor a number is passed over, so a flag missing from
        // the state keeps its current setting and does not fall back to false.
        if (isBoolean(value)) *member = value.toBool();
    }
    // The value must be a number; otherwise the style remembered from before Fountain stays as it
    // is.
    if (isNumber(state.value(QStringLiteral("savedPreviewStyleBeforeFountain"))))
        m_savedPreviewStyleBeforeFountain =
            state.value(QStringLiteral("savedPreviewStyleBeforeFountain")).toLongLong();
    const QVariant origin = state.value(QStringLiteral("scrollPosition"));
    // Both the point and the flag are required, because a snapshot may hold a 0,0 that was never a
    // saved position. This only remembers the origin; no scrolling happens here.
    if (origin.typeId() == QMetaType::QVariantMap &&
        state.value(QStringLiteral("hasSavedOrigin")).toBool()) {
        const QVariantMap point = origin.toMap();
        m_savedOrigin = QPointF(point.value("x").toDouble(), point.value("y").toDouble());
        m_hasSavedOrigin = true;
    }
    const QVariant history = state.value(QStringLiteral("navigationHistory"));
    // A stored list replaces the application's shared history, and an empty list clears it.
    // Without a list the history stays untouched.
    if (history.typeId() == QMetaType::QVariantList) {
        auto& manager = AppNavigationHistoryManager::sharedManager();
        manager.clearHistory();
        const QVariantList items = history.toList();
        for (const QVariant& item : items) {
            const QUrl url(item.toString());
            // Entries that are not strings, or do not form a valid, non-empty URL, are skipped one
            // by one; the others are still added.
            if (item.typeId() == QMetaType::QString && url.isValid() && !url.isEmpty())
                manager.addToHistory(url);
        }
        const QVariant index = state.value(QStringLiteral("currentHistoryIndex"));
        if (isNumber(index) && index.toLongLong() >= 0 && index.toLongLong() < items.size())
            manager.goToHistoryItemAtIndex(index.toLongLong());
    }
    if (state.value(QStringLiteral("webViewStorage")).typeId() == QMetaType::QVariantMap)
        m_webViewStorage = state.value(QStringLiteral("webViewStorage")).toMap();
}

// ---- navigation history ----

void VTDocumentWindowState::saveNavigationHistory(StateCompletion completion) {
    // Items and index are both read from the shared manager in the same call, so they describe the
    // same moment. The store is given only the file URL here, with no view identity or
    // alternate-view flag.
    auto& history = AppNavigationHistoryManager::sharedManager();
    store().saveNavigationHistory(history.historyItems(), history.currentHistoryIndex(),
                                  m_document.fileURL(),
                                  reportingTo(completion));
}

void VTDocumentWindowState::updateNavigationHistory(StateCompletion completion) {
    auto& history = AppNavigationHistoryManager::sharedManager();
    store().updateNavigationHistory(history.historyItems(), history.currentHistoryIndex(),
                                    m_document.fileURL(),
                                    reportingTo(completion));
}

void VTDocumentWindowState::loadNavigationHistory(StateCompletion completion) {
    // The callback captures only the completion and works on the shared manager, so unlike
    // loadDocumentState it does not need the document to be alive when the answer comes.
    store().loadNavigationHistoryForDocument(
        m_document.fileURL(), [completion](const std::optional<QList<QUrl>>& urls,
                                           qint64 currentIndex, const VTError& error) {
            if (!error.isNull()) {
                if (completion) completion(false, error.message);
                return;
            }
            // A missing or empty list leaves the current history in place; it is cleared only when
            // there is something to replace it with.
            if (urls && !urls->isEmpty()) {
                auto& history = AppNavigationHistoryManager::sharedManager();
                history.clearHistory();
                for (const QUrl& url : *urls) history.addToHistory(url);
                // The index is used only if it points into the loaded list: with three URLs, 0 to
                // 2 are accepted, while -1 or 3 selects nothing.
                if (currentIndex >= 0 && currentIndex < urls->size())
                    history.goToHistoryItemAtIndex(currentIndex);
            }
            if (completion) completion(true, QString());
        });
}

void VTDocumentWindowState::clearNavigationHistory(StateCompletion completion) {
    // The history in memory is cleared at once and stays cleared even if the store then reports a
    // failure; the completion tells only how the store fared.
    AppNavigationHistoryManager::sharedManager().clearHistory();
    store().clearNavigationHistoryForDocument(m_document.fileURL(),
                                              reportingTo(completion));
}
