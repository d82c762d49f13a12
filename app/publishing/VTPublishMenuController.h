#pragma once
// The publishing service in the application's menus: the "Publish" submenu of the File menu,
// its validation, the connect and disconnect commands with the URL-scheme hand-over, the web
// pages of the service, and the collections and folder caches the submenu and sheet show.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/publishing/VTPublishOptions.h"

class MarkdownDocument;
class QAction;
class QMenu;
class QMenuBar;
class VTShareAccount;

class VTPublishMenuController : public QObject {
    Q_OBJECT
  public:
    static VTPublishMenuController& sharedInstance();

    // ---- Menu
    static void installIntoMainMenu();
    static void installIntoMainMenu(QMenuBar* menuBar);
    static QMenu* fileMenuFromMainMenu(QMenuBar* menuBar);
    static bool validateMenuItem(QAction* item);
    static void performAction(const QString& action, QAction* sender);
    // The document the Publish items act on (default: the shell's front document).
    static void setFrontDocumentResolver(std::function<MarkdownDocument*()> resolver);
    static MarkdownDocument* frontDocument();
    void menuNeedsUpdate(QMenu* menu);

    // ---- Account
    static void connectVantryShare();
    static void restorePreviousXVantryHandler();
    static void disconnectVantryShare();
    static void showVantrySharePublishedLibrary();
    static void openCreateCollectionURL();
    static void openManageCollectionsURL();
    static void openManageDomainsURL();
    // Whether a login link now is the answer to a connect of this run (within 15 minutes).
    static bool loginWasRequested();
    static void forgetLoginRequest();
    static void resetForTesting();

    // ---- Caches
    static QString collectionsCacheFilePath();
    static QString foldersCacheFilePath();
    static void loadCachedCollectionsFromDisk();
    static void saveCachedCollectionsToDisk(const QList<VTShareCollection>& collections);
    static void clearCachedCollections();
    static void loadCachedFoldersFromDisk();
    static void saveCachedFoldersToDisk(const QStringList& paths);
    static void clearCachedFolders();
    static std::optional<QList<VTShareCollection>> cachedCollections();
    static std::optional<QStringList> cachedFolderPaths();
    static void fetchCollectionsWithCompletion(std::function<void(QList<VTShareCollection>)> completion);
    static void fetchFoldersWithCompletion(std::function<void(std::optional<QStringList>)> completion);
    static void noteCreatedFolderPath(const QString& path);
    static std::optional<QString> lastLibraryPath();
    static void setLastLibraryPath(const std::optional<QString>& path);

    void shareAccountDidChange(VTShareAccount* account);

    static constexpr const char* kSchemeMimeType = "x-scheme-handler/x-vantry-3";
    static constexpr int kLoginRequestWindowSeconds = 15 * 60;

  private:
    VTPublishMenuController() = default;
};

namespace VTShareLoginURLHandler {
QString deviceLabel();
// The computer's name: PRETTY_HOSTNAME of /etc/machine-info, else the host name.
QString computerName();
QUrl connectURL();
void handleLoginURL(const QString& urlText);
}  // namespace VTShareLoginURLHandler
