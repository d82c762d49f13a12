#pragma once
// What a document's preview style, style menus and window state need of subsystems that are
// not built yet or live elsewhere: the reading modes (teleprompter, slide deck and its look
// names), the application's Style menu and Word styles, document tabbing, the Settings window.
// The defaults (VTPreviewStyleEnvironment.cpp): no teleprompter running, the document's own deck
// mode and the deck's canonical names, no application Style menu to rebuild, the Word styles of the
// application controller, the tabbing mode of the application controller (none: not asked),
// Settings logged only, never sandboxed. Main thread.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class MarkdownDocument;

class VTDocumentStyleEnvironment {
  public:
    virtual ~VTDocumentStyleEnvironment() = default;
    static std::shared_ptr<VTDocumentStyleEnvironment> shared();
    // Null restores the defaults.
    static void setShared(std::shared_ptr<VTDocumentStyleEnvironment> environment);

    virtual bool teleprompterActive(const MarkdownDocument& document);
    virtual bool deckActive(const MarkdownDocument& document);
    virtual QString canonicalDeckThemeID(const QString& theme);
    virtual QString canonicalDeckAppearance(const QString& appearance);
    virtual void rebuildApplicationStyleMenu();
    virtual QStringList wordStyles();
    // The application delegate's documentTabbingMode; nothing when there is no delegate.
    virtual std::optional<qint64> documentTabbingMode();
    virtual bool isMacAppStoreSandboxed();
    // Opens the Settings window on a section ("Style").
    virtual void openSettingsSection(const QString& section);
};
