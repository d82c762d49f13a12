// The window's style controls: the style popup in the status bar, the Preview menu's outline
// items, the restore of the document's window state when the window opens and the saves when
// it closes.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStatusBar>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewOutline.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/preview/VTStyleMenus.h"
#include "app/preview/VTStylePopupButton.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

// The flag is kept in the document's render texts, not in the window: once the document is gone
// the getter answers false and the setter does nothing.
bool VTPreviewWindow::pendingStyleFullHTMLLoad() const {
    return m_document && m_document->renderTexts().pendingStyleFullHTMLLoad();
}

void VTPreviewWindow::setPendingStyleFullHTMLLoad(bool v) {
    if (m_document) m_document->renderTexts().setPendingStyleFullHTMLLoad(v);
}

// Tags 0 to 2 index m_outlineItems; 3 or -1 gives null, and so does a valid tag until
// setUpStyleControls has filled the array.
QAction* VTPreviewWindow::outlineModeItem(int tag) const {
    return tag >= 0 && tag <= 2 ? m_outlineItems[tag] : nullptr;
}

// Without a document this returns before anything is built, so m_stylePopup and the outline items
// stay null; showPreviewTab tests the popup for that reason.
void VTPreviewWindow::setUpStyleControls() {
    MarkdownDocument* doc = m_document;
    if (!doc) return;
    m_stylePopup = new VTStylePopupButton(this);
    m_stylePopup->setToolTip(QStringLiteral("Preview Style"));
    statusBar()->addPermanentWidget(m_stylePopup);
    VTDocumentPreviewStyle::of(*doc).setPreviewStyleButton(m_stylePopup);
    {
        // The earlier value is put back rather than a plain false, so a suppression already in
        // force when the menu is filled outlasts it.
        const bool was = VTDocumentPreviewStyle::of(*doc).suppressPreviewStyleChanged();
        VTDocumentPreviewStyle::of(*doc).setSuppressPreviewStyleChanged(true);
        m_stylePopup->setStyleMenu(
            VTStyleMenus::styleMenu(QStringLiteral("previewStyleChanged:"), m_stylePopup));
        VTDocumentPreviewStyle::of(*doc).setSuppressPreviewStyleChanged(was);
    }
    m_stylePopup->setVisible(!doc->isHTML() && platform::UserDefaults::standardUserDefaults()
                                                   .boolForKey(QStringLiteral("showStylePicker")));

    QMenu* preview = menuBar()->addMenu(QStringLiteral("Preview"));
    QMenu* outline = preview->addMenu(QStringLiteral("Outline Mode"));
    auto* group = new QActionGroup(outline);
    const char* titles[3] = {"None", "Decimal", "APA"};
    for (int tag = 0; tag < 3; ++tag) {
        QAction* item = outline->addAction(QString::fromLatin1(titles[tag]));
        item->setCheckable(true);
        item->setProperty("tag", tag);
        // The group is exclusive by default, so checking one item unchecks the other two.
        group->addAction(item);
        m_outlineItems[tag] = item;
        // triggered comes from the user choosing the item, not from setChecked, so code that only
        // ticks an item to show the current mode does not end up here. The document is tested at
        // each click because the menu can outlive it.
        connect(item, &QAction::triggered, this, [this, tag] {
            if (m_document) VTPreviewOutline::of(*m_document).setOutlineStyle(tag, true);
        });
    }
    // Handed over ahead of the restore below, so that the popup and the items are already
    // registered when the saved state comes back.
    VTPreviewOutline::of(*doc).setOutlineModeMenuItems(m_outlineItems[0], m_outlineItems[1],
                                                       m_outlineItems[2]);

    // Frame, style, deck and rule choices and outline mode, before the first render.
    VTDocumentWindowState::of(*doc).restorePerDocumentUIState();
    VTPreviewOutline::of(*doc).testForOutlineExtension();
}

// The default is read again at each call, so a changed showStylePicker takes effect the next time
// the preview comes to the front. For an HTML document the popup is left as setUpStyleControls set
// it: hidden.
void VTPreviewWindow::showPreviewTab() {
    m_stack->setCurrentIndex(0);
    if (m_stylePopup && m_document && !m_document->isHTML())
        m_stylePopup->setVisible(platform::UserDefaults::standardUserDefaults().boolForKey(
            QStringLiteral("showStylePicker")));
}

void VTPreviewWindow::saveStyleStateOnClose() {
    if (!m_document) return;
    VTDocumentWindowState& state = VTDocumentWindowState::of(*m_document);
    state.savePerDocumentUIState();
    state.savePreviewStyleForCurrentDocument();
    state.saveOutlineModeForCurrentDocument();
}
