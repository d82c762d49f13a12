#pragma once
// The command palette's list: every executable item of the main menu and of the front
// document's gear menu, plus a fixed set of preview-page commands, de-duplicated, filtered by
// a lenient fuzzy match and ranked by a match score plus what the user chose before.
//
// Menus are QAction trees. An action names its command by its objectName (or, for the shell's
// own items, its "vtAction" property) and its tag by its data (or its "vtTag" property); the
// pair is the command's identity across runs. Main thread only.
#include <QList>
#include <QMap>
#include <QSet>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;

struct VTQuickAction {
    QString title;
    QString breadcrumb;
    QString shortcutDisplay;
    QStringList keywords;
    QString identityKey;
    QPointer<QAction> sourceMenuItem;
    QString previewJavaScript;
    qint64 breadcrumbSegmentCount = 0;
    bool fromMainMenu = false;
};
using VTQuickActionList = QList<VTQuickAction>;

// What the collector walks for one opening of the palette.
struct VTQuickActionSource {
    // Rebuilds the dynamic menus and validates the main menu (may be unset).
    std::function<void()> prepareMenus;
    // The main menu's top-level entries (a menu bar's actions); each entry's menu is walked.
    QList<QAction*> mainMenuEntries;
    // With a front document: its gear menu (may be null) and the preview actions.
    bool hasDocument = false;
    QMenu* gearMenu = nullptr;
};

struct VTPreviewActionDefinition {
    QString category;
    QString title;
    QString shortcut;
    QString js;
};

using VTQuickActionMap = QMap<QString, VTQuickAction>;

namespace VTQuickActionCollector {

inline constexpr const char* kUsageCountsKey = "quickActionUsageCounts";
inline constexpr const char* kLastUsedKey = "quickActionLastUsedIdentityKey";

QVariantMap quickActionUsageCounts();
QString lastUsedQuickActionIdentityKey();
qint64 usageCountForQuickAction(const VTQuickAction& action);
qint64 usageRankingScoreForQuickAction(const VTQuickAction& action);
void recordQuickActionUsed(const VTQuickAction& action);
VTQuickActionList quickActionsSortedForEmptyQuery(const VTQuickActionList& actions);
VTQuickActionList displayOrderedQuickActions(const VTQuickActionList& actions, const QString& query);

bool keyEquivalentImpliesShift(const QString& key);
QString displayKeyForMenuItemKey(const QString& key);
QString shortcutDisplayForMenuItem(const QAction* item);

QString collapsedStringForFuzzyMatch(const QString& s);
bool subsequenceMatch(const QString& needle, const QString& haystack);
bool unorderedCharacterMatch(const QString& needle, const QString& haystack);
QStringList nonEmptyTokensFromQuery(const QString& query);
bool singleTokenMatchesInHaystack(const QString& token, const QString& haystack);
bool stringMatchesFuzzyQuery(const QString& s, const QString& query);
bool quickActionMatchesFuzzyQuery(const VTQuickAction& action, const QString& query);
QString initialsForString(const QString& s);
qint64 scoreInitials(const QString& initials, const QString& query);
qint64 fuzzyMatchScoreForQuickAction(const VTQuickAction& action, const QString& query);
VTQuickActionList filteredQuickActions(const VTQuickActionList& actions, const QString& query);

VTQuickActionList collectActions(const VTQuickActionSource& source);
// The command name and tag of a menu item (objectName or "vtAction"; data or "vtTag").
QString selectorOfMenuItem(const QAction* item);
qint64 tagOfMenuItem(const QAction* item);
// The item's text without its mnemonic marks.
QString titleOfMenuItem(const QAction* item);
bool isExecutableMenuItem(const QAction* item);
void enumerateMenu(const QList<QAction*>& items, const QStringList& path, bool fromMainMenu,
                   VTQuickActionMap& map);
QString identityKeyForMenuItem(const QAction* item);
void mergeAction(const VTQuickAction& action, VTQuickActionMap& map);
QString shortcutDedupKey(const QString& shortcutDisplay);
void collectExistingTitlesAndShortcutKeys(QSet<QString>& titles, QSet<QString>& shortcutKeys,
                                          const VTQuickActionMap& map);
const QList<VTPreviewActionDefinition>& previewActionDefinitions();
std::optional<VTQuickAction> quickActionFromPreviewDefinition(const VTPreviewActionDefinition& d);
void addPreviewQuickActionsToMap(VTQuickActionMap& map);

// The platform's localised, case-insensitive comparison (negative, 0, positive).
int compareTitles(const QString& a, const QString& b);
// A "QuickPanels" text (the English text is the key and the fallback).
QString quickPanelsString(const QString& english);

}  // namespace VTQuickActionCollector
