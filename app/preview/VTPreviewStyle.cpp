// The preview style of a document: turning a style number into the page's stylesheet, the
// defaults written with it, and the lookups from names, menu items and the document's state.
#include "app/preview/VTDocumentPreviewStyle.h"

#include <QAction>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTDocumentStyleEnvironment.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/preview/VTPreviewStyleSupport.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"

using namespace VTPreviewStyleSupport;

namespace VTPreviewStyleSupport {

std::shared_ptr<processing::StyleManager> styles() {
    return processing::frontEndServices()->styleManager;
}

// Lets callers pass an unset path: an empty one comes back as it is and is not standardized.
QString standardized(const QString& path) {
    return path.isEmpty() ? path : VTPath::standardizingPath(path);
}

// A missing key or a value of another type gives a null string, so callers need only one test for
// emptiness.
QString entryString(const QVariantMap& entry, const char* key) {
    const QVariant v = entry.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

bool entryBool(const QVariantMap& entry, const char* key) {
    return entry.value(QLatin1String(key)).toBool();
}

QString bundleStylesheetPath(const QString& name) {
    return styles()->builtinStylesheetPath(name);
}

QString jsonString(const QString& text) {
    return VTNSString::jsonStringLiteral(text);
}

// On the main thread the work runs before this returns, and guard is not consulted. From another
// thread it is queued, and dropped if guard has been destroyed by the time its turn comes. Work
// that captures an object must therefore pass a guard that lives no longer than that object.
void onMain(QObject* guard, std::function<void()> work) {
    if (platform::isMainThread()) {
        work();
        return;
    }
    QPointer<QObject> alive(guard);
    platform::dispatchMainAsync([alive, work = std::move(work)] {
        if (alive) work();
    });
}

}  // namespace VTPreviewStyleSupport

namespace {

constexpr const char* kNoneIdentifier = processing::StyleManager::kNoneIdentifier;
constexpr qint64 kNone = processing::StyleManager::kNoneTag;
constexpr qint64 kNotFound = VTPreviewStyleState::kStyleNotFound;

// The internal stylesheets, numbered from 1000.
const QStringList& internalStylesheets() {
    // The position in this list is part of the style number: "vthelpstyle" is 1000 and a second
    // name would be 1001. Putting a name in front would renumber those behind it.
    static const QStringList names{QStringLiteral("vthelpstyle")};
    return names;
}

// Only a null string is shown as "(nil)"; one that is empty but not null is logged as nothing,
// which keeps the two cases apart in the log.
QString orNil(const QString& text) {
    return text.isNull() ? QStringLiteral("(nil)") : text;
}

}  // namespace

VTDocumentPreviewStyle::VTDocumentPreviewStyle(MarkdownDocument& document) : m_document(document) {}

VTDocumentPreviewStyle::~VTDocumentPreviewStyle() = default;

VTDocumentPreviewStyle& VTDocumentPreviewStyle::of(const MarkdownDocument& document) {
    return obtainComponent<VTDocumentPreviewStyle>(document);
}

// ---- properties ----

VTStylePopupButton* VTDocumentPreviewStyle::previewStyleButton() const {
    // Null when no button is set or the stored object is of another type, so callers test the
    // result before each use.
    return qobject_cast<VTStylePopupButton*>(m_previewStyleButtonObject.data());
}

// A null button is stored and nothing is connected. The document is the connection's context, so
// the connection ends with the document as well as with the button.
void VTDocumentPreviewStyle::setPreviewStyleButton(VTStylePopupButton* button) {
    m_previewStyleButtonObject = button;
    if (!button) return;
    QObject::connect(button, &VTStylePopupButton::chosen, &m_document, [this](QAction* item) {
        // The menu item's "vtAction" property says what to do; a chosen item with neither of the
        // two values is ignored.
        if (item->property("vtAction").toString() == QLatin1String("openStylePreferencesFromMenu:"))
            openStylePreferencesFromMenu();
        else if (item->property("vtAction").toString() == QLatin1String("previewStyleChanged:"))
            previewStyleChanged(item);
    });
}

// ---- lookups ----

QString VTDocumentPreviewStyle::cssPathFromStyleEntry(const QVariantMap& entry) {
    // A built-in entry names a resource, which is looked up in the bundle; a custom entry carries
    // its own path. An empty result means there is no stylesheet to use, and setPreviewStyle()
    // then leaves the page as it is.
    if (entry.isEmpty()) return QString();
    if (entryBool(entry, "isBuiltin")) {
        const QString resource = entryString(entry, "bundleResource");
        return resource.isEmpty() ? QString() : bundleStylesheetPath(resource);
    }
    return entryString(entry, "path");
}

bool VTDocumentPreviewStyle::cssPathIsBuiltinBundleStyle() const {
    const QString css = VTPreviewStyleState::of(m_document).cssPath();
    const QString bundle = platform::ResourceLocator::resourcesFolder();
    // The slash is part of the comparison so that a sibling folder whose name merely begins with
    // the bundle folder's name does not match.
    return !css.isEmpty() && !bundle.isEmpty() && css.startsWith(bundle + u'/');
}

// The user's custom stylesheet takes precedence for screenplays, but only while its flag is set,
// its path is not empty and the file exists. Those two defaults are written by setPreviewStyle()
// when a custom style is chosen.
QString VTDocumentPreviewStyle::resolvedFountainStylesheetPath() const {
    auto& d = defaults();
    const QString custom = d.stringForKey(QStringLiteral("customCSSPath"));
    if (d.boolForKey(QStringLiteral("hasCustomCSSPath")) && !custom.isEmpty() &&
        QFileInfo::exists(custom))
        return custom;
    return bundleStylesheetPath(QStringLiteral("Fountain"));
}

// Compares with the bundled stylesheet only, so a screenplay shown with the user's custom
// stylesheet gives false.
bool VTDocumentPreviewStyle::cssPathUsesFountainStylesheet() const {
    const QString css = VTPreviewStyleState::of(m_document).cssPath();
    const QString fountain = bundleStylesheetPath(QStringLiteral("Fountain"));
    return !css.isEmpty() && !fountain.isEmpty() && standardized(css) == standardized(fountain);
}

// The enabled style that follows number, going round at the end. With 0, 2 and 5 enabled, 2 gives
// 5 and 5 gives 0; a number not among them, such as 1, gives the first, 0. If number is the only
// enabled style it is returned itself, so a caller stepping through styles must expect the same
// one back.
qint64 VTDocumentPreviewStyle::fallbackStyleTagAfter(qint64 number) const {
    auto list = styles();
    QList<qint64> enabled;
    for (const QVariant& item : list->enabledEntries()) {
        // An enabled entry whose identifier has no index is left out, so the list holds only
        // usable numbers.
        const qint64 index = list->indexForEntryWithIdentifier(entryString(item.toMap(), "identifier"));
        if (index != kNotFound) enabled << index;
    }
    if (enabled.isEmpty()) return kNotFound;
    const qsizetype at = enabled.indexOf(number);
    if (at < 0 || at + 1 >= enabled.size()) return enabled.first();
    return enabled.at(at + 1);
}

// The style to show as selected. The recorded identifier is asked first, then the recorded number,
// then the popup, and last the default style, so unlike resolvedActivePreviewStyleIndex() this
// does not end in "not found" of its own accord. It can return the "none" tag.
qint64 VTDocumentPreviewStyle::selectedPreviewStyleTag() const {
    auto list = styles();
    if (!VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier().isEmpty()) {
        if (list->isPreviewStyleNoneIdentifier(
                VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier()))
            return kNone;
        const qint64 index = list->indexForEntryWithIdentifier(
            VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier());
        if (index != kNotFound) return index;
    }
    // The number is returned without checking that an entry still stands behind it.
    if (VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex != kNotFound)
        return VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex;
    // A null sender makes the lookup read the popup's selected item.
    const qint64 fromPopup = styleIndexFromStyleChangeSender(nullptr);
    if (fromPopup != kNotFound) return fromPopup;
    return list->resolvedDefaultPreviewStyleIndex();
}

// The index of the style that is really in use, stricter than selectedPreviewStyleTag(): a
// recorded number or a popup tag counts only if the manager has an entry for it. It also tries to
// recognise the style by its stylesheet path, and gives "not found" instead of the default.
qint64 VTDocumentPreviewStyle::resolvedActivePreviewStyleIndex() const {
    auto list = styles();
    if (!VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier().isEmpty()) {
        const qint64 index = list->indexForEntryWithIdentifier(
            VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier());
        if (index != kNotFound) return index;
    }
    if (VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex != kNotFound &&
        !list->entryAtIndex(VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex)
             .isEmpty())
        return VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex;
    // Both sides are standardized, because the same file can be written in more than one way and a
    // plain comparison would miss it.
    const QString css = standardized(VTPreviewStyleState::of(m_document).cssPath());
    if (!css.isEmpty()) {
        for (const QVariant& item : list->orderedEntries()) {
            const QVariantMap entry = item.toMap();
            // A built-in entry is compared by the path its resource resolves to, a custom one by
            // its stored path.
            const QString own = entryBool(entry, "isBuiltin") ? cssPathFromStyleEntry(entry)
                                                               : entryString(entry, "path");
            if (own.isEmpty() || standardized(own) != css) continue;
            const qint64 index = list->indexForEntryWithIdentifier(entryString(entry, "identifier"));
            if (index != kNotFound) return index;
        }
    }
    const qint64 fromPopup = styleIndexFromStyleChangeSender(nullptr);
    if (fromPopup != kNotFound && !list->entryAtIndex(fromPopup).isEmpty()) return fromPopup;
    return kNotFound;
}

// The sender's own string comes first. A sender without one is passed over and the popup's
// selected item is read instead, so the answer may concern another item than the sender.
QString VTDocumentPreviewStyle::styleIdentifierFromStyleChangeSender(const QAction* sender) const {
    if (sender && sender->data().typeId() == QMetaType::QString) return sender->data().toString();
    if (previewStyleButton() && previewStyleButton()->selectedItem()) {
        const QVariant data = previewStyleButton()->selectedItem()->data();
        if (data.typeId() == QMetaType::QString) return data.toString();
    }
    return QString();
}

// Turns a menu item, or the popup's selection when sender is null, into a style number. The
// identifier is tried before the tag: it names one style, whereas a tag is only a position in the
// list.
qint64 VTDocumentPreviewStyle::styleIndexFromStyleChangeSender(const QAction* sender) const {
    auto list = styles();
    if (sender) {
        const QVariant data = sender->data();
        if (data.typeId() == QMetaType::QString) {
            if (list->isPreviewStyleNoneIdentifier(data.toString())) return kNone;
            const qint64 index = list->indexForEntryWithIdentifier(data.toString());
            if (index != kNotFound) return index;
        }
        const qint64 tag = VTStylePopupButton::tagOf(sender);
        // Only tags for listed styles, 0 to 999, and the "none" tag are accepted here. With any
        // other tag the search goes on in the popup.
        if ((tag >= 0 && tag <= 999) || tag == kNone) return tag;
    }
    // A sender whose identifier is unknown arrives here with that same identifier, so it is logged
    // and "not found" returned; the popup's tag is not used in its place.
    const QString identifier = styleIdentifierFromStyleChangeSender(sender);
    if (!identifier.isEmpty()) {
        if (list->isPreviewStyleNoneIdentifier(identifier)) return kNone;
        const qint64 index = list->indexForEntryWithIdentifier(identifier);
        if (index == kNotFound)
            DDLogWarn(QStringLiteral("[PreviewStyle] Style menu identifier %1 is not in the style "
                                     "manager")
                          .arg(identifier));
        return index;
    }
    // Reached only when neither the sender nor the popup's selected item has an identifier.
    if (previewStyleButton() && previewStyleButton()->selectedTag() >= 0)
        return previewStyleButton()->selectedTag();
    return kNotFound;
}

namespace {

// Finds a style by comparing the text, without regard to case, with several fields of each entry.
// The order of the entries decides, not that of the keys: an earlier entry that matches by
// identifier wins over a later one that matches by name. An empty text matches nothing, which also
// keeps it from matching entries that lack a field.
qint64 lookUpStyle(const QString& text, const QList<const char*>& keys) {
    const QString wanted = text.toLower();
    if (wanted.isEmpty()) return kNotFound;
    auto list = styles();
    for (const QVariant& item : list->orderedEntries()) {
        const QVariantMap entry = item.toMap();
        bool matches = false;
        for (const char* key : keys)
            if (entryString(entry, key).toLower() == wanted) matches = true;
        if (!matches) continue;
        // A matching entry without an index does not end the search; a later match may still have
        // one.
        const qint64 index = list->indexForEntryWithIdentifier(entryString(entry, "identifier"));
        if (index != kNotFound) return index;
    }
    return kNotFound;
}

}  // namespace

qint64 VTDocumentPreviewStyle::previewStyleIndexForName(const QString& name) const {
    return lookUpStyle(name, {"name", "bundleResource", "identifier"});
}

// As previewStyleIndexForName(), but a document may also name a style by its stored path, which
// must be written in full.
qint64 VTDocumentPreviewStyle::previewStyleIndexForEmbeddedStyle(const QString& name) const {
    return lookUpStyle(name, {"name", "path", "bundleResource", "identifier"});
}

// ---- diagnostics ----

void VTDocumentPreviewStyle::logPreviewStyleState(const QString& label) const {
    QString popupTag = QStringLiteral("(nil)"), popupTitle = popupTag, popupIdentifier = popupTag;
    if (previewStyleButton() && previewStyleButton()->selectedItem()) {
        QAction* item = previewStyleButton()->selectedItem();
        popupTag = QString::number(VTStylePopupButton::tagOf(item));
        popupTitle = item->text();
        popupIdentifier = orNil(item->data().toString());
    }
    // The nine strings fill %1 to %9 in one call, and the two numbers then take the lowest places
    // left, %10 and %11. A new field has to respect this split.
    DDLogWarn(
        QStringLiteral("[PreviewStyle] %1 cssPath=%2 activeIndex=%3 activeId=%4 popupTag=%5 "
                       "popupTitle=%6 popupId=%7 pendingFull=%8 pinned=%9 builtin=%10 "
                       "resolved=%11")
            .arg(label, orNil(VTPreviewStyleState::of(m_document).cssPath()),
                 QString::number(
                     VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex.load()),
                 orNil(VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier()),
                 popupTag, popupTitle, popupIdentifier,
                 QString::number(int(m_document.renderTexts().m_pendingStyleFullHTMLLoad.load())),
                 orNil(m_document.renderTexts().processorPreviewCSSPath()))
            .arg(int(cssPathIsBuiltinBundleStyle()))
            .arg(resolvedActivePreviewStyleIndex()));
}

// Reports how the page gets its main stylesheet, found by the id "primaryCSS": as an inline style
// element, as a link, or not at all. The inline form is tested first, and then the address stays
// "(none)".
void VTDocumentPreviewStyle::logPrimaryCSSInHTML(const QString& html, const QString& label) const {
    if (html.isEmpty()) {
        DDLogWarn(QStringLiteral("[PreviewStyle] %1: empty page").arg(label));
        return;
    }
    static const QRegularExpression inlineStyle(
        QStringLiteral("<style\\s[^>]*id=[\"']primaryCSS[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression link(QStringLiteral("<link\\s[^>]*id=[\"']primaryCSS[\"'][^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression href(QStringLiteral("href=[\"']([^\"']*)[\"']"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString how = QStringLiteral("missing"), target = QStringLiteral("(none)");
    if (html.contains(inlineStyle)) {
        how = QStringLiteral("inline-style");
    } else if (const auto m = link.match(html); m.hasMatch()) {
        how = QStringLiteral("link");
        // The address is searched for only inside the link tag just matched, so other links in the
        // page cannot supply it.
        if (const auto h = href.match(m.captured(0)); h.hasMatch()) target = h.captured(1);
    }
    DDLogWarn(QStringLiteral("[PreviewStyle] %1: primaryCSS %2 alpine=%3 href=%4")
                  .arg(label, how, html.contains(QLatin1String("alpine.css")) ? "yes" : "no",
                       target));
}

// ---- setPreviewStyle ----

void VTDocumentPreviewStyle::applyRecordedActiveStyle(qint64 number, const QString& requestedIdentifier) {
    // An empty identifier leaves the earlier one in place. That matters to the lookups above,
    // which ask for the identifier before the number.
    VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex = number;
    if (!requestedIdentifier.isEmpty())
        VTPreviewStyleState::of(m_document).setActivePreviewStyleIdentifier(requestedIdentifier);
}

// Brings the popup and the page into line with the recorded style. The stylesheet path is read
// from the state when the work runs, so setCssPath() must come first. Numbers from 1000 on are
// passed over: internal stylesheets have no popup item, and no script is sent for them.
void VTDocumentPreviewStyle::tellPageAndPopupAboutStyle(qint64 number) {
    onMain(&m_document, [this, number] {
        if (number == kNone) {
            syncPreviewStyleButtonSelectionForStyleNum(kNone);
            m_document.runJavascript(QStringLiteral("Vantry.theme.clearStyle();"));
        } else if (number >= 0 && number <= 999) {
            syncPreviewStyleButtonSelectionForStyleNum(number);
            // A pending full load brings the stylesheet with the new page.
            if (!m_document.renderTexts().m_pendingStyleFullHTMLLoad)
                m_document.runJavascript(
                    QStringLiteral("Vantry.theme.setStyle(%1);")
                        // By the page scheme's name of its folder: the page's attributes
                        // do not say where the user's styles lie.
                        .arg(jsonString(platform::servedPathOfFile(VTPreviewStyleState::of(m_document).cssPath()))));
        }
    });
}

// Applies style n in a fixed order: refuse if it may not change now, settle on a stylesheet path,
// record path, number and identifier, then tell the popup and the page. Where no path can be found
// it returns before recording, so the state keeps describing the style already shown. The numbers
// are the "none" tag, 0 to 999 for listed styles and 1000 upwards for internal ones.
void VTDocumentPreviewStyle::setPreviewStyle(qint64 n) {
    auto& env = *VTDocumentStyleEnvironment::shared();
    if (env.teleprompterActive(m_document)) {
        DDLogWarn(QStringLiteral("[PreviewStyle] setPreviewStyle(%1) ignored while Teleprompter is "
                                 "active")
                      .arg(n));
        return;
    }
    // While a change is being applied, only the active number is let through: during the change to
    // 3, a call with 5 is ignored and one with 3 goes on. This stops a menu or page reacting to
    // the change from starting a different one. With no number recorded yet, any is accepted.
    if (m_isApplyingPreviewStyleChange &&
        VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex != kNotFound &&
        n != VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex) {
        DDLogWarn(
            QStringLiteral("[PreviewStyle] Ignoring re-entrant setPreviewStyle(%1) during "
                           "apply (active %2 id %3)")
                .arg(n)
                .arg(VTPreviewStyleState::of(m_document).m_activePreviewStyleIndex.load())
                .arg(orNil(VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier())));
        return;
    }
    auto list = styles();
    auto& d = defaults();
    const QString defaultKey = QStringLiteral("defaultPreviewStyle");
    const QString hasCustomKey = QStringLiteral("hasCustomCSSPath");
    const QString customKey = QStringLiteral("customCSSPath");

    // Taken from n before any fallback below, so it names the style asked for. It stays empty for
    // internal styles and for numbers without an entry.
    QString requested;
    if (n == kNone)
        requested = QString::fromLatin1(kNoneIdentifier);
    else if (n >= 0 && n <= 999)
        requested = entryString(list->entryAtIndex(n), "identifier");

    // Tested before all else, so even "none" keeps the screenplay stylesheet here. The number
    // asked for is still recorded, and the user's defaults are not touched.
    if (m_document.isFountainDocument()) {
        // A screenplay always uses the screenplay stylesheet.
        VTPreviewStyleState::of(m_document).setCssPath(resolvedFountainStylesheetPath());
        applyRecordedActiveStyle(n, requested);
    } else if (n == kNone) {
        // An empty path means no stylesheet. The custom stylesheet is forgotten in the defaults,
        // but the default style number stays.
        VTPreviewStyleState::of(m_document).setCssPath(QString());
        applyRecordedActiveStyle(n, requested);
        d.setBool(false, hasCustomKey);
        d.removeObjectForKey(customKey);
    } else if (n >= 1000) {
        // 1000 is position 0 in the internal list. With one name in it, 1001 gives position 1,
        // which is past the end, and the call returns with nothing changed.
        const qint64 internal = n - 1000;
        if (internal >= internalStylesheets().size()) return;
        VTPreviewStyleState::of(m_document)
            .setCssPath(bundleStylesheetPath(internalStylesheets().at(qsizetype(internal))));
        applyRecordedActiveStyle(n, requested);
    } else {
        // From here an entry is sought in steps: by index, by the old numbering, by the active
        // identifier, and last by the default style. Each step runs only if those before it found
        // nothing.
        QVariantMap entry = n >= 0 ? list->entryAtIndex(n) : QVariantMap();
        if (entry.isEmpty() && n >= 0) {
            // The number may come from an older numbering. If it does, the default is rewritten as
            // the present index, so that the next lookup finds it directly.
            entry = list->entryForLegacyStyleNumber(n);
            if (!entry.isEmpty()) {
                const qint64 index =
                    list->indexForEntryWithIdentifier(entryString(entry, "identifier"));
                if (index != kNotFound) d.setInteger(index, defaultKey);
            }
        }
        if (entry.isEmpty() &&
            !VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier().isEmpty())
            entry = list->styleEntryWithIdentifier(
                VTPreviewStyleState::of(m_document).activePreviewStyleIdentifier());
        if (entry.isEmpty()) {
            const qint64 fallback = list->resolvedDefaultPreviewStyleIndex();
            DDLogWarn(QStringLiteral("[PreviewStyle] setPreviewStyle: invalid style index %1 (have "
                                     "%2 styles), falling back to defaultPreviewStyle index %3")
                          .arg(n)
                          .arg(list->orderedEntries().size())
                          .arg(fallback));
            // If even the default style has no entry there is nothing to apply, and the style in
            // use stays.
            entry = list->entryAtIndex(fallback);
            if (entry.isEmpty()) return;
        }
        // A disabled style is replaced by the first enabled one, which also becomes the default.
        // If none is enabled, or the first has no index, the disabled style is used after all.
        if (!entryBool(entry, "enabled")) {
            const QVariantList enabled = list->enabledEntries();
            if (!enabled.isEmpty()) {
                const QVariantMap first = enabled.first().toMap();
                const qint64 index =
                    list->indexForEntryWithIdentifier(entryString(first, "identifier"));
                if (index != kNotFound) {
                    entry = first;
                    d.setInteger(index, defaultKey);
                }
            }
        }
        QString path;
        bool revert = false;
        if (entryBool(entry, "isBuiltin")) {
            path = cssPathFromStyleEntry(entry);
            // A built-in style ends the use of a custom stylesheet, so its two defaults are
            // cleared; otherwise resolvedFountainStylesheetPath() would go on choosing it for
            // screenplays.
            d.setBool(false, hasCustomKey);
            d.removeObjectForKey(customKey);
        } else {
            const QString custom = entryString(entry, "path");
            if (custom.isEmpty()) {
                DDLogWarn(QStringLiteral("[PreviewStyle] Custom style has empty path, reverting to "
                                         "Alpine"));
                revert = true;
            } else {
                // Access to the stylesheet (and its folder) before testing it.
                const QUrl grant = VASandboxFileAccess::getSecurityBookmark(QUrl::fromLocalFile(custom));
                const QString parent = VASandboxFileAccess::getParentPath(QVariantList{custom});
                // With a bookmark, access is started on it and the folder is noted in the
                // document's include state. Without one, the document is asked to open access to
                // the folder.
                if (!grant.isEmpty()) {
                    VASandboxFileAccess::startAccessingSecurityScopedResource(grant);
                    if (!parent.isEmpty())
                        VTIncludeState::of(m_document).addOpenSecurityBookmark(parent);
                } else if (!parent.isEmpty()) {
                    m_document.openAccessFor(parent);
                }
                // A missing file alone does not rule the style out: it also counts as usable if
                // the manager holds its CSS text or a full page load is pending.
                const bool usable =
                    QFileInfo::exists(custom) ||
                    !list->cssContentsForEntryIdentifier(entryString(entry, "identifier")).isEmpty() ||
                    m_document.renderTexts().m_pendingStyleFullHTMLLoad;
                if (usable) {
                    path = custom;
                    d.setBool(true, hasCustomKey);
                    d.setObject(custom, customKey);
                } else {
                    // Balances the start above, since each started access needs its own stop. On
                    // success the access stays open, as the page still has to read the stylesheet.
                    if (!grant.isEmpty()) VASandboxFileAccess::stopAccessingSecurityScopedResource(grant);
                    DDLogWarn(QStringLiteral("[PreviewStyle] Custom style missing at path %1, "
                                             "reverting to Alpine")
                                  .arg(custom));
                    // A missing file (an unmounted drive, say) falls back for this document
                    // only: the user's default and custom stylesheet stay as they are.
                    const QVariantList builtins = list->builtinEntries();
                    if (!builtins.isEmpty()) path = cssPathFromStyleEntry(builtins.first().toMap());
                }
            }
        }
        // Only an entry with an empty path comes here. Such an entry can never work, so unlike a
        // missing file it also changes the defaults: the first built-in style becomes the default,
        // with 0 if it has no index, and the custom stylesheet is cleared.
        if (revert) {
            const QVariantList builtins = list->builtinEntries();
            if (!builtins.isEmpty()) {
                const QVariantMap first = builtins.first().toMap();
                path = cssPathFromStyleEntry(first);
                const qint64 index =
                    list->indexForEntryWithIdentifier(entryString(first, "identifier"));
                d.setInteger(index == kNotFound ? 0 : index, defaultKey);
            }
            d.setBool(false, hasCustomKey);
            d.removeObjectForKey(customKey);
        }
        // The path is empty when a resource is not found or there are no built-in styles.
        // Returning here keeps the former path and number together.
        if (path.isEmpty()) return;
        VTPreviewStyleState::of(m_document).setCssPath(path);
        // The number and identifier are recorded as asked for, even when the path came from a
        // fallback. A style whose drive is unmounted thus stays the document's choice.
        applyRecordedActiveStyle(n, requested);
    }
    // Comes after the state is written because the page is sent the recorded path. On the main
    // thread this is done before the log line below; from another thread it is only queued by
    // then.
    tellPageAndPopupAboutStyle(n);
    logPreviewStyleState(QStringLiteral("setPreviewStyle(%1):end").arg(n));
}
