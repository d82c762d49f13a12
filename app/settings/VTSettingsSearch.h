#pragma once
// The Settings window's search over the catalogue, its two section lookups and the help
// targets of sections, cards and rows. Main thread; nothing is written anywhere.
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "app/settings/VTSettingsCatalog.h"

// Hits for the query (trimmed; an empty query gives none), in walking order, then stably
// sorted by settingsSearchResultPrecedes.
QList<VTSettingsSearchResult> searchSettings(const QString& query);

// The first section whose id equals the identifier exactly.
std::optional<VTSettingsSection> settingsSection(const QString& sectionID);
// The section a loosely written page name designates ("adv", "ADVANCED", "advan-ced"): lower
// case without hyphens, a leading part of the id, "*" and "?" as wildcards.
std::optional<QString> settingsSectionID(const QString& pageName);

// Case and diacritic folding (the search's comparison form).
QString settingsFoldedText(const QString& text);

// Help targets: a page of the help book, optionally "#" and an anchor.
const QHash<QString, QString>& settingsSectionHelpPages();
std::optional<QString> settingsHelpTarget(const QString& sectionID, const QString& subsectionID);
std::optional<QString> settingsHelpTarget(const QString& sectionID, const QString& subsectionID,
                                          const QString& settingID);
