// Outline mode (headings as a decimal or APA outline) and the screenplay flag of a document.
#include <QAction>
#include <QFileInfo>
#include <QPointer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/preview/VTPreviewStyleSupport.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/Dispatch.h"
#include "platform/core/UserDefaults.h"

using namespace VTPreviewStyleSupport;

void MarkdownDocument::setOutlineModeMenuItems(QAction* none, QAction* decimal, QAction* apa) {
    m_outlineModeMenuItem = none;
    m_outlineModeDecimalItem = decimal;
    m_outlineModeAPAItem = apa;
    for (QAction* item : {none, decimal, apa})
        if (item) item->setCheckable(true);
    QAction* checked = m_outlineModeAPA ? apa : (m_outlineMode ? decimal : none);
    if (checked) checked->setChecked(true);
}

void MarkdownDocument::setOutlineStyle(int tag, bool refresh) {
    const auto flags = [this] {
        return QStringLiteral("%1%2%3")
            .arg(int(m_outlineMode))
            .arg(int(m_outlineModeDecimal))
            .arg(int(m_outlineModeAPA));
    };
    const QString before = flags();
    for (QAction* item : {m_outlineModeMenuItem.data(), m_outlineModeDecimalItem.data(),
                          m_outlineModeAPAItem.data()})
        if (item) item->setChecked(false);
    QAction* checked = nullptr;
    if (tag == 1) {
        m_outlineMode = true;
        m_outlineModeDecimal = true;
        m_outlineModeAPA = false;
        checked = m_outlineModeDecimalItem;
    } else if (tag == 2) {
        m_outlineMode = true;
        m_outlineModeDecimal = false;
        m_outlineModeAPA = true;
        checked = m_outlineModeAPAItem;
    } else {
        m_outlineMode = m_outlineModeDecimal = m_outlineModeAPA = false;
        checked = m_outlineModeMenuItem;
    }
    if (checked) checked->setChecked(true);
    if (!refresh || flags() == before) return;
    VTDocumentWindowState::of(*this).saveOutlineModeForCurrentDocument();
    m_lastDiffHTML.clear();
    setFirstLoad(true);
    syncOutlineModeInPreview();
    refreshPreview(nullptr);
}

void MarkdownDocument::syncOutlineModeInPreview() {
    if (!webView() || isDeallocating() || VTApplicationIsTerminating()) return;
    const QString word = m_outlineMode ? (m_outlineModeAPA ? QStringLiteral("apa")
                                                           : QStringLiteral("decimal"))
                                       : QStringLiteral("none");
    runJavascript(
        QStringLiteral(
            "(function(){if(!window.Vantry||!Vantry.main)return;var b=document.body,s='%1';"
            "b.classList.remove('vtoutlinestyle','vtoutlinestyle-apa','vtoutlinelevels-1',"
            "'vtoutlinelevels-2','vtoutlinelevels-3');if(s==='decimal'||s==='apa')b.classList."
            "add('vtoutlinestyle');if(s==='apa')b.classList.add('vtoutlinestyle-apa');if(Vantry."
            "main.initted){Vantry.main.initted.headerSections=false;}if(Vantry.main&&Vantry.main."
            "update){Vantry.main.update();}})();")
            .arg(word));
}

void MarkdownDocument::testForOutlineExtension() {
    VTDocumentWindowState& kept = VTDocumentWindowState::of(*this);
    if (kept.shouldPersistPerDocumentUIState()) {
        const std::optional<QVariantMap> state = kept.storedPerDocumentUIState();
        if (kept.stateContainsPersistedOutlineStyle(state ? QVariant(*state) : QVariant())) return;
    }
    const QString extension = QFileInfo(baseURL().path()).suffix();
    if (extension.isEmpty()) return;
    const QVariantList listed = defaults().arrayForKey(QStringLiteral("outlineModeExtensions"));
    bool found = false;
    for (const QVariant& item : listed)
        if (item.typeId() == QMetaType::QString && item.toString() == extension) found = true;
    if (!found) return;
    setOutlineStyle(defaults().boolForKey(QStringLiteral("outlineModeDefaultAPA")) ? 2 : 1, false);
    kept.saveOutlineModeForCurrentDocument();
}

void MarkdownDocument::setIsFountainDocument(bool fountain) {
    if (fountain == m_isFountainDocument) return;
    if (fountain) {
        const qint64 selected = selectedPreviewStyleTag();
        m_savedPreviewStyleBeforeFountain =
            selected >= 0 ? selected : styles()->resolvedDefaultPreviewStyleIndex();
        m_isFountainDocument = true;
        return;
    }
    m_isFountainDocument = false;
    setPreviewStyle(m_savedPreviewStyleBeforeFountain >= 0
                        ? m_savedPreviewStyleBeforeFountain
                        : styles()->resolvedDefaultPreviewStyleIndex());
    QPointer<MarkdownDocument> self(this);
    platform::dispatchMainAsync([self] {
        if (!self || self->isFountainDocument() || !self->previewStyleButton()) return;
        self->previewStyleButton()->setVisible(
            defaults().boolForKey(QStringLiteral("showStylePicker")));
    });
}
