// Outline mode (headings as a decimal or APA outline) and the screenplay flag of a document.
#include "app/preview/VTPreviewOutline.h"

#include <QAction>
#include <QFileInfo>
#include <QPointer>
#include <memory>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTSourceKind.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewStyleSupport.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"

using namespace VTPreviewStyleSupport;

VTPreviewOutline::VTPreviewOutline(MarkdownDocument& document) : m_document(document) {}

VTPreviewOutline::~VTPreviewOutline() = default;

VTPreviewOutline& VTPreviewOutline::of(const MarkdownDocument& document) {
    return obtainComponent<VTPreviewOutline>(document);
}

// The items are held through QPointer and may be null, so a window can go away or lack a menu
// without harm to later calls. This marks the item that fits the document's present flags but
// changes no flag.
void VTPreviewOutline::setOutlineModeMenuItems(QAction* none, QAction* decimal, QAction* apa) {
    m_outlineModeMenuItem = none;
    m_outlineModeDecimalItem = decimal;
    m_outlineModeAPAItem = apa;
    for (QAction* item : {none, decimal, apa})
        if (item) item->setCheckable(true);
    // APA is asked for first because outlineMode() is also true in APA mode; testing it first
    // would mark the decimal item for both.
    QAction* checked = VTDocumentSettings::of(m_document).outlineModeAPA() ? apa : (VTDocumentSettings::of(m_document).outlineMode() ? decimal : none);
    if (checked) checked->setChecked(true);
}

// Sets the three outline flags together, so that decimal and APA are never on at once, and marks
// the matching menu item. A tag other than 1 or 2 switches the outline off. Without refresh the
// method stops after the flags and the menu, and saving is left to the caller.
void VTPreviewOutline::setOutlineStyle(int tag, bool refresh) {
    MarkdownDocument& d = m_document;
    VTDocumentSettings& s = VTDocumentSettings::of(d);
    // The flags as three digits, to compare the state before and after: none is "000", decimal
    // "110" and APA "101".
    const auto flags = [&s] {
        return QStringLiteral("%1%2%3")
            .arg(int(s.m_outlineMode))
            .arg(int(s.m_outlineModeDecimal))
            .arg(int(s.m_outlineModeAPA));
    };
    const QString before = flags();
    // All marks are taken off before one is set, since nothing here ties the items into an
    // exclusive group.
    for (QAction* item : {m_outlineModeMenuItem.data(), m_outlineModeDecimalItem.data(),
                          m_outlineModeAPAItem.data()})
        if (item) item->setChecked(false);
    QAction* checked = nullptr;
    if (tag == 1) {
        s.m_outlineMode = true;
        s.m_outlineModeDecimal = true;
        s.m_outlineModeAPA = false;
        checked = m_outlineModeDecimalItem;
    } else if (tag == 2) {
        s.m_outlineMode = true;
        s.m_outlineModeDecimal = false;
        s.m_outlineModeAPA = true;
        checked = m_outlineModeAPAItem;
    } else {
        s.m_outlineMode = s.m_outlineModeDecimal = s.m_outlineModeAPA = false;
        checked = m_outlineModeMenuItem;
    }
    if (checked) checked->setChecked(true);
    // Choosing decimal while it is on gives "110" twice and ends here. The menu marks have been
    // set again by then, which matters because a click on a checkable item toggles it.
    if (!refresh || flags() == before) return;
    VTDocumentWindowState::of(d).saveOutlineModeForCurrentDocument();
    d.renderTexts().m_lastDiffHTML.clear();
    // The text did not change, only its page's classes: a render that finds the same text
    // ends early unless the page is made anew.
    d.setVeryFirstLoad(true);
    d.flags().setFirstLoad(true);
    syncOutlineModeInPreview();
    d.refreshPreview(nullptr);
}

// Puts the present mode on the loaded page as classes of its body. It does nothing without a web
// view or while the document or the application is closing.
void VTPreviewOutline::syncOutlineModeInPreview() {
    MarkdownDocument& d = m_document;
    if (!d.webView() || d.flags().isDeallocating() || VTApplicationIsTerminating()) return;
    const QString word = VTDocumentSettings::of(d).outlineMode() ? (VTDocumentSettings::of(d).outlineModeAPA() ? QStringLiteral("apa")
                                                               : QStringLiteral("decimal"))
                                         : QStringLiteral("none");
    // The old classes go before new ones are added, or a change from APA to decimal would keep the
    // APA class. APA carries both vtoutlinestyle and vtoutlinestyle-apa. The script ends at once
    // if the page has no Vantry.main yet. The word is one of three fixed ones, so it needs no
    // escaping.
    d.runJavascript(
        QStringLiteral(
            "(function(){if(!window.Vantry||!Vantry.main)return;var b=document.body,s='%1';"
            "b.classList.remove('vtoutlinestyle','vtoutlinestyle-apa','vtoutlinelevels-1',"
            "'vtoutlinelevels-2','vtoutlinelevels-3');if(s==='decimal'||s==='apa')b.classList."
            "add('vtoutlinestyle');if(s==='apa')b.classList.add('vtoutlinestyle-apa');if(Vantry."
            "main.initted){Vantry.main.initted.headerSections=false;}if(Vantry.main&&Vantry.main."
            "update){Vantry.main.update();}})();")
            .arg(word));
}

// A stored outline choice is looked for first and ends the method, so the extension list cannot
// override what was kept for this document.
void VTPreviewOutline::testForOutlineExtension() {
    VTDocumentWindowState& kept = VTDocumentWindowState::of(m_document);
    if (kept.shouldPersistPerDocumentUIState()) {
        const std::optional<QVariantMap> state = kept.storedPerDocumentUIState();
        if (kept.stateContainsPersistedOutlineStyle(state ? QVariant(*state) : QVariant())) return;
    }
    // suffix() gives what follows the last dot: "notes.outline.md" is looked up as "md". The
    // comparison is exact, letter case included.
    const QString extension = QFileInfo(m_document.baseURL().path()).suffix();
    if (extension.isEmpty()) return;
    const QVariantList listed = defaults().arrayForKey(QStringLiteral("outlineModeExtensions"));
    bool found = false;
    for (const QVariant& item : listed)
        if (item.typeId() == QMetaType::QString && item.toString() == extension) found = true;
    if (!found) return;
    // Called without refresh, so no render starts from here; the choice is therefore saved
    // explicitly on the next line.
    setOutlineStyle(defaults().boolForKey(QStringLiteral("outlineModeDefaultAPA")) ? 2 : 1, false);
    kept.saveOutlineModeForCurrentDocument();
}

void VTPreviewOutline::setIsFountainDocument(bool fountain) {
    // A repeated call with the same value must end here, or a second switch to screenplay would
    // overwrite the saved style with the one selected meanwhile.
    if (fountain == m_document.isFountainDocument()) return;
    VTDocumentWindowState& state = VTDocumentWindowState::of(m_document);
    if (fountain) {
        // A negative tag stands for no numbered style, so the default style's index is saved in
        // its place.
        const qint64 selected = VTPreviewStyleState::of(m_document).selectedPreviewStyleTag();
        state.setSavedPreviewStyleBeforeFountain(
            selected >= 0 ? selected : styles()->resolvedDefaultPreviewStyleIndex());
        m_document.kind().isFountainDocument = true;
        return;
    }
    // The flag is cleared before setPreviewStyle(), which picks the screenplay stylesheet for as
    // long as it is set.
    m_document.kind().isFountainDocument = false;
    VTDocumentPreviewStyle::of(m_document).setPreviewStyle(
        state.savedPreviewStyleBeforeFountain() >= 0 ? state.savedPreviewStyleBeforeFountain()
                                                     : styles()->resolvedDefaultPreviewStyleIndex());
    QPointer<MarkdownDocument> self(&m_document);
    // By the time this runs the document may be gone or a screenplay again, so both are checked
    // anew before the style button is shown or hidden.
    platform::dispatchMainAsync([self] {
        if (!self || self->isFountainDocument() || !VTDocumentPreviewStyle::of(*self).previewStyleButton()) return;
        VTDocumentPreviewStyle::of(*self).previewStyleButton()->setVisible(
            defaults().boolForKey(QStringLiteral("showStylePicker")));
    });
}
