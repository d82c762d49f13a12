#pragma once
// The preview style of one document: the style popups of its window and export panel, turning
// a style number into the page's stylesheet, the style menus kept in step with it, and the
// sources of a style change (menus, names, metadata, rules, the saved state, a refresh) handed
// to the render. The chosen index, identifier and stylesheet stay on the document, whose render
// reads them; the document reaches this component only through VTDocumentPreviewCalls. A
// component of the document (made on first use); main thread unless noted.
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include "app/document/VTDocumentComponents.h"
#include "platform/core/NotificationCenter.h"

class MarkdownDocument;
class QAction;
class QObject;
class VTStylePopupButton;

class VTDocumentPreviewStyle : public VTDocumentComponent {
  public:
    explicit VTDocumentPreviewStyle(MarkdownDocument& document);
    ~VTDocumentPreviewStyle() override;
    static VTDocumentPreviewStyle& of(const MarkdownDocument& document);
    // The style number of the help style.
    static constexpr qint64 kHelpStyleTag = 1000;

    // The window's style popup (may be null; an export panel keeps its own).
    VTStylePopupButton* previewStyleButton() const;
    void setPreviewStyleButton(VTStylePopupButton* button);

    // ---- The style of the document ----
    // Turns a style number (0-999 list index or older number, 1000 help, 9999 none) into the
    // stylesheet of the page, writes the related defaults and tells the page and the popup.
    void setPreviewStyle(qint64 number);
    qint64 selectedPreviewStyleTag() const;
    qint64 resolvedActivePreviewStyleIndex() const;
    // The number or identifier a menu item (or, without one, the popup) stands for.
    qint64 styleIndexFromStyleChangeSender(const QAction* sender) const;
    QString styleIdentifierFromStyleChangeSender(const QAction* sender) const;
    qint64 previewStyleIndexForName(const QString& name) const;
    qint64 previewStyleIndexForEmbeddedStyle(const QString& name) const;
    qint64 fallbackStyleTagAfter(qint64 number) const;
    static QString cssPathFromStyleEntry(const QVariantMap& entry);
    bool cssPathIsBuiltinBundleStyle() const;
    QString resolvedFountainStylesheetPath() const;
    bool cssPathUsesFountainStylesheet() const;
    void logPreviewStyleState(const QString& label) const;
    void logPrimaryCSSInHTML(const QString& html, const QString& label) const;
    bool isApplyingPreviewStyleChange() const { return m_isApplyingPreviewStyleChange; }
    bool suppressPreviewStyleChanged() const { return m_suppressPreviewStyleChanged; }
    void setSuppressPreviewStyleChanged(bool v) { m_suppressPreviewStyleChanged = v; }

    // ---- Style menus (VTStyleMenus builds them) and notifications ----
    void openStylePreferencesFromMenu();
    bool previewStyleMenuNeedsRebuild() const;
    void ensurePreviewStyleMenuIsBuilt();
    void syncPreviewStyleButtonSelectionForStyleNum(qint64 number);
    void refreshStyleMenu();
    void preferenceUpdateHandler(const platform::Notification& notification);
    void styleFileSaved(const platform::Notification& notification);
    void userDefaultsDidChange();
    // Set by a preference update, so the page update of its re-render raises no window;
    // taken (and cleared) by that update.
    bool suppressWindowRaiseOnUpdate() const { return m_suppressWindowRaiseOnUpdate; }
    bool takeSuppressWindowRaiseOnUpdate() {
        const bool was = m_suppressWindowRaiseOnUpdate;
        m_suppressWindowRaiseOnUpdate = false;
        return was;
    }

    // ---- Fresh stylesheets (VTPreviewStyleCSS) ----
    void reloadPrimaryCSSInPreviewFromDisk();

    // ---- Sources of a style change and the hand-off to the render ----
    void previewStyleChanged(const QAction* sender);
    void applyPreviewStyleChangeWithIndex(qint64 number);
    bool applyPreviewStyleNamed(const QString& name);
    // Safe on the render's worker (a metadata style): style fields change under the document
    // lock, the popup on main.
    void setEmbeddedStyle(const QString& name);
    void pinEmbeddedPreviewStyleAtIndex(qint64 number);
    void pinPreviewStyleForRestoreWithIndex(qint64 number, const QString& identifier,
                                            const QString& persistedPath);
    void refreshPreviewAfterCustomRulesChange();
    void refreshPreview(QObject* sender);
    void prepareActivePreviewStyleForFullReload();
    // The render's worker takes the pin once through cssPathForProcessorOperation. Any thread.
    bool matchesActiveOrPinnedPreviewCSSPath(const QString& path) const;

  private:
    void applyRecordedActiveStyle(qint64 number, const QString& requestedIdentifier);
    void tellPageAndPopupAboutStyle(qint64 number);

    MarkdownDocument& m_document;
    bool m_isApplyingPreviewStyleChange = false;
    bool m_suppressPreviewStyleChanged = false;
    bool m_suppressWindowRaiseOnUpdate = false;
    // A VTStylePopupButton (weak).
    QPointer<QObject> m_previewStyleButtonObject;
};
