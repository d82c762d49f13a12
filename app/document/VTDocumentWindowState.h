#pragma once
// The per-document state of a window: the window frame, preview style, outline mode, deck and
// rule choices and the page's stored values, built into the view's DocumentState and applied
// again when a window opens or moves to another document; the whole-document snapshot and the
// navigation-history operations beside it. A component of the document (made on first use);
// main thread.
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "app/document/VTDocumentComponents.h"

class MarkdownDocument;

class VTDocumentWindowState : public VTDocumentComponent {
  public:
    explicit VTDocumentWindowState(MarkdownDocument& document);
    ~VTDocumentWindowState() override;
    static VTDocumentWindowState& of(const MarkdownDocument& document);

    // ---- Per-document state of the window (DocumentState) ----
    bool shouldPersistPerDocumentUIState() const;
    // The stored state of this document's view, read synchronously (nothing when none).
    std::optional<QVariantMap> storedPerDocumentUIState() const;
    QVariantMap buildPreviewStyleStateForStyleNum(qint64 number) const;
    std::optional<QString> validatedPersistedPreviewStylePath(const QVariant& stored,
                                                              qint64 number) const;
    QVariantMap buildPreviewStyleStateFromCurrentSelection() const;
    QVariantMap buildOutlineModeState() const;
    bool applyOutlineModeFromState(const QVariant& state);
    static bool stateContainsPersistedOutlineStyle(const QVariant& state);
    QVariantMap buildPerDocumentUIState() const;
    bool applyPreviewStyleFromState(const QVariant& state);
    void applyPerDocumentUIState(const QVariantMap& state);
    bool restoreSavedPreviewStyleIfNeeded();
    void savePerDocumentUIState();
    void savePreviewStyleForCurrentDocument();
    void savePreviewStyleForStyleNum(qint64 number);
    void saveOutlineModeForCurrentDocument();
    static bool stateContainsPersistedPreviewStyle(const QVariant& state);
    void applyGlobalDefaultPreviewStyleIfNeeded();
    void restorePerDocumentUIState() { restorePerDocumentUIStateKeepingWindowFrame(false); }
    void restorePerDocumentUIStateKeepingWindowFrame() {
        restorePerDocumentUIStateKeepingWindowFrame(true);
    }
    void restorePerDocumentUIStateKeepingWindowFrame(bool keepWindowFrame);
    void vt_applySavedDeckState(const QVariant& state);

    // ---- Asynchronous saves, the whole-document snapshot and navigation history ----
    using StateCompletion = std::function<void(bool success, const QString& error)>;
    void saveDocumentState(StateCompletion completion);
    void loadDocumentState(StateCompletion completion);
    void updateDocumentState(const QVariantMap& updates, StateCompletion completion = {});
    void vt_updatePersistedDocumentState(const QVariantMap& updates,
                                         StateCompletion completion = {}) {
        updateDocumentState(updates, std::move(completion));
    }
    QVariantMap buildCurrentState() const;
    void applyState(const QVariantMap& state);
    void persistPrefsDict(const QVariantMap& dict) { updatePrefsDict(dict); }
    void updatePrefsDict(const QVariantMap& dict, StateCompletion completion = {});
    void updateWebViewStorage(const QVariantMap& storage, StateCompletion completion = {});
    void webViewStorageDidChange();
    void updateScrollPosition(const QPointF& point, StateCompletion completion = {});
    void clearScrollPosition(StateCompletion completion = {});
    void saveNavigationHistory(StateCompletion completion);
    void updateNavigationHistory(StateCompletion completion);
    void loadNavigationHistory(StateCompletion completion);
    void clearNavigationHistory(StateCompletion completion);
    QVariantMap prefsDict() const { return m_prefsDict; }
    void setPrefsDict(const QVariantMap& dict) { m_prefsDict = dict; }
    bool hasSavedOrigin() const { return m_hasSavedOrigin; }
    QPointF savedOrigin() const { return m_savedOrigin; }
    // A newly read file starts at the top.
    void forgetSavedOrigin() { m_hasSavedOrigin = false; }

    // Slide-deck choices kept for the window (the deck itself belongs to the reading modes,
    // which set them).
    bool deckChoiceSaved() const { return m_deckChoiceSaved; }
    void setDeckChoiceSaved(bool saved) { m_deckChoiceSaved = saved; }
    std::optional<qint64> deckSlideLine() const { return m_deckSlideLine; }
    void setDeckSlideLine(std::optional<qint64> line) { m_deckSlideLine = line; }
    QString deckThemePick() const { return m_deckThemePick; }
    void setDeckThemePick(const QString& theme) { m_deckThemePick = theme; }
    QString deckAppearancePick() const { return m_deckAppearancePick; }
    void setDeckAppearancePick(const QString& appearance) { m_deckAppearancePick = appearance; }

    // The style chosen before the document became a screenplay (-1: none), restored when it
    // stops being one.
    qint64 savedPreviewStyleBeforeFountain() const { return m_savedPreviewStyleBeforeFountain; }
    void setSavedPreviewStyleBeforeFountain(qint64 n) { m_savedPreviewStyleBeforeFountain = n; }

  private:
    MarkdownDocument& m_document;
    QVariantMap m_prefsDict;
    QVariantMap m_webViewStorage;  // the page's own storage, saved with the view's state
    QPointF m_savedOrigin;
    bool m_hasSavedOrigin = false;
    bool m_deckChoiceSaved = false;
    std::optional<qint64> m_deckSlideLine;
    QString m_deckThemePick;
    QString m_deckAppearancePick;
    qint64 m_savedPreviewStyleBeforeFountain = -1;
};
