#pragma once
// The style menus every window, export panel and the application's Style menu build from the
// style list. Items: title = name, tag = list index, data = identifier, property "vtAction" =
// the action's name ("previewStyleChanged:" for the window popup, "" for none). Main thread.
#include <QtGlobal>

class QAction;
class QMenu;
class QString;
class QWidget;

namespace VTStyleMenus {

QMenu* styleMenu(const QString& action, QWidget* parent = nullptr);
QMenu* wordStyleMenu(const QString& action, QWidget* parent = nullptr);
// Command-number keys pick styles (a setting, or no document tabbing).
bool commandNumberSelectsStyles();
// The index-th style's shortcut: command-number (when they pick styles), then Ctrl-Alt and
// Ctrl-Meta with the ten digit keys; none past them.
void applyShortcutForMenuItem(QAction* item, qsizetype index);

}  // namespace VTStyleMenus
