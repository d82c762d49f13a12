#pragma once
// What the preview window and the features ask of the running application (its services, the
// front document, the menus, the windows it owns), without depending on it. AppController
// implements it and is the instance while it exists; without one, `shared()` is null and each
// caller does what it does without an application.
//
// The static part is the application's plain knowledge that needs no instance: style names,
// the custom Word styles folders, the maker site, the user's home.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

struct AppServices;
class QComboBox;
class QKeyEvent;
class QMenuBar;
class QObject;

class VTAppShell {
  public:
    static VTAppShell* shared();  // the instance in use, or null

    virtual AppServices& services() = 0;
    virtual QObject* currentMarkdownDocument() const = 0;
    // The open documents, in the application's order.
    virtual QList<QObject*> openDocuments() const = 0;
    virtual QMenuBar* mainMenu() const = 0;
    virtual void beep() = 0;
    virtual void activateApplicationFromHotkey() = 0;
    virtual bool eventIsActionPaletteShortcut(const QKeyEvent* event) const = 0;

    // ---- Opening documents
    virtual void setSuppressOpenDialog(bool on) = 0;
    virtual void showFileOpenDialog() = 0;
    virtual void openMarkdownDocumentAtURL(const QUrl& url) = 0;
    virtual void contentExtractorWindowDidClose() = 0;
    virtual void vt_toggleFolderReviewModeForDocument(QObject* document) = 0;

    // ---- The welcome window
    virtual void welcomeOverviewWillPresent() = 0;
    virtual void openPreferences() = 0;
    virtual void welcomeOverviewDidClose() = 0;
    virtual QString quickConfigPresetsInjectionScript() const = 0;
    virtual QString quickSetup(const QString& name) = 0;

    // ---- Windows and tabs
    virtual qint64 documentTabbingMode() = 0;
    virtual void applyDocumentTabbingPreferenceToAllWindows() = 0;

    // ---- Styles
    virtual bool commandNumberSelectsStyles() = 0;
    virtual void rebuildStyleMenu() = 0;
    virtual void refreshStyleMenuSelection() = 0;
    virtual void handleStyleMenuUpdated() = 0;
    virtual void openGallery() = 0;
    virtual void openStyleGeneratorForEditingStyleAtPath(const QString& path, const QString& name) = 0;
    // Applies and records a style number for the document; false when it takes none.
    virtual bool applyPreviewStyleChange(QObject* document, qint64 number) = 0;
    // The DOCX style pop-up of the document's window, or null.
    virtual QComboBox* wordStyleButton(QObject* document) = 0;
    virtual void openCustomWordStylesFolder() = 0;

    static bool runningInMacAppStoreSandbox();
    static QString rsPathToNativeHomeDirectory();
    // The syntax stylesheets ("syntax" folder, without ".css").
    static QStringList syntaxStyles();
    static QStringList mathjaxConfigs();
    static QString normalizedSyntaxStyleName(const QString& name);
    // The maker site's page at the path; empty when no valid http(s) site is set.
    static constexpr const char* kMakerSiteBaseURLKey = "makerSiteBaseURL";
    static QUrl makerSiteURL(const QString& path);

    // ---- custom Word styles (DOCX reference styles)
    static constexpr const char* kWordStylesBookmarkKey = "customWordStylesSecurityBookmark";
    static constexpr const char* kWordStylesPromptDeclinedKey =
        "customWordStylesFolderPromptDeclined";
    // The item data of the DOCX pop-up's item that asks for the folder.
    static constexpr const char* kChooseWordStylesFolderAction = "chooseCustomWordStylesFolder:";
    static QString nativeHomeDirectoryPath();
    static void retainCustomWordStylesFolderURL(const QUrl& url);
    static bool storeCustomWordStylesFolderURL(const QUrl& url);
    static QString grantedCustomWordStylesFolderPath();
    static QString customWordStylesDirectory();
    static QStringList customWordStyleSearchDirectories();
    // The style file of that name without its ".xml" extension ("" when none); a built-in
    // style wins over a custom file of the same name.
    static QString wordStylePathForName(const QString& name);
    // Every style name, built-in and custom, once each, sorted without regard to case.
    static QStringList wordStyles();

  protected:
    VTAppShell() = default;
    virtual ~VTAppShell() = default;
    // The instance `shared()` gives; a removal of another instance changes nothing.
    static void setShared(VTAppShell* shell);
    static void removeShared(VTAppShell* shell);
};
