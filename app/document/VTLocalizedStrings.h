#pragma once
// Texts of the document window, the preview context menu and the reading, teleprompter and
// deck page scripts, looked up in named string tables with built-in English fallbacks.
//
// A string table is a JSON object of key -> translated text in
//     <resources>/strings/<language>/<Table>.json      e.g. resources/strings/de/Tips.json
// The first of the user's UI languages (QLocale::uiLanguages(), e.g. "de-CH", then "de_CH",
// then "de") with a file for the table is used. Each lookup asks the table first; when the
// table has no entry (or its text equals the key) the family's fallback dictionary gives the
// English text, else the key itself comes back. All functions are safe from any thread.
#include <QHash>
#include <QString>
#include <QStringList>

// "Tips" table, keys "tip.*" (status and tool tips of the document window).
QString VTLocalizedTipString(const QString& key);
// "MarkdownDocument" table, keys "deck.js.*" (labels for the deck page script).
QString VTLocalizedDocumentString(const QString& key);
// "MarkdownDocument" table, keys "rm.*" (reading mode).
QString reading_mode_localized_string(const QString& key);
// "MarkdownDocument" table, keys "tp.*" (teleprompter, voice following and recording).
QString teleprompter_localized_string(const QString& key);
// "PreviewContextMenu" table, keys "menu.*" (the preview's context menu).
QString VTPreviewContextMenuLocalizedString(const QString& key);
// A text of the "Settings" string table, the English table behind it; a key without an entry
// is the key itself.
QString VTLocalizedSettingsString(const QString& key);

namespace vtlocalized {

// The table's text for the key, or the key itself when the table has no entry.
QString localizedStringFromTable(const QString& key, const QString& table);
// The shared lookup: table first, then the fallback dictionary, then the key.
QString lookup(const QString& key, const QString& table, const QHash<QString, QString>& fallback);

// The fallback dictionaries (made once, kept for the life of the process).
const QHash<QString, QString>& tipFallbacks();
const QHash<QString, QString>& deckFallbacks();
const QHash<QString, QString>& readingModeFallbacks();
const QHash<QString, QString>& teleprompterFallbacks();
const QHash<QString, QString>& previewContextMenuFallbacks();

// Where the tables are read from: the "strings" folder of the resources and the user's UI
// languages unless set here. Setting either drops the tables read so far.
void setStringsFolder(const QString& folder);
void setLanguages(const QStringList& languages);

// "SpecialWindows" table: the texts of windows, menus and panels, keyed by their English text.
inline QString special(const QString& key) {
    return localizedStringFromTable(key, QStringLiteral("SpecialWindows"));
}
inline QString special(const char* english) {
    return special(QString::fromUtf8(english));
}

}  // namespace vtlocalized
