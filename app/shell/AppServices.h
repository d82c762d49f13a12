#pragma once
// The launch and quit steps of AppController that belong to other parts of the application
// (styles, announcements, help, rules, settings, publishing, menus, URL commands, system-wide
// notifications). Each is a replaceable function; a service nobody installed does nothing, or
// gives the empty answer stated beside it, so that launch runs every step with or without the
// parts that fill them.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

#include "platform/core/InstanceChannel.h"

struct VTURLEventReply {
    platform::instance::Reply reply = platform::instance::Reply::Failure;
    QString reason;
};

struct AppServices {
    // Menus.
    std::function<void()> installPerWindowScrollToEditMenuItem;
    std::function<void()> rebuildStyleMenu;
    std::function<void()> handleStyleMenuUpdated;
    std::function<void()> installViewFeatureMenus;
    std::function<void()> installPublishMenu;
    std::function<void()> updateQuickActionPaletteMenuShortcut;
    // The command-E assignment (true: command-E opens the external editor).
    std::function<void(bool openInEditor)> commandEisOpenInEditor;

    // Styles. Unset: nothing loaded, AppController::wordStyles(), the support folder's "Custom
    // CSS Styles" and "Custom Word Styles", and the name unchanged.
    std::function<void()> loadStyleList;
    std::function<QStringList()> wordStyles;
    std::function<QString()> customStylesDirectory;
    std::function<QString()> customWordStylesDirectory;
    std::function<QString(const QString& name)> normalizedSyntaxStyleName;

    // Onboarding and help. Unset `showOverview`: there is no welcome window, so the launch
    // goes on as if it had been closed at once.
    std::function<void(bool versionChanged)> checkForAnnouncements;
    std::function<void()> preloadHelpWindow;
    std::function<void()> closeHelpWindow;
    std::function<void()> showOverview;

    // Document intelligence.
    std::function<void()> refreshDocumentIntelligenceAvailability;
    std::function<void()> updateDocumentIntelligenceMenuVisibility;

    // Settings, rules and hot keys.
    std::function<void()> migratePreferencesFromSandbox;
    std::function<void()> applyDefaultExternalAppsIfNeeded;
    std::function<void()> migrateOldProcessorSettings;
    std::function<void()> registerRuleShortcuts;
    std::function<void()> bindGlobalHotkeys;
    // Unset: no file is a preferences file.
    std::function<bool(const QUrl& url)> isVantryPreferencesFileURL;
    std::function<void(const QUrl& url)> importPreferencesFromExternalURL;

    // Outside commands.
    std::function<void(const QString& folderPath)> reviewQueueDidChange;
    std::function<void()> registerDarwinNotifications;
    // A URL of the application's schemes. Unset: refused ("URL commands are not available").
    std::function<VTURLEventReply(const QUrl& url)> handleGetURLEvent;
};
