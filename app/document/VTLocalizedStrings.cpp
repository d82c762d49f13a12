/*
 * Turns a text key into displayable text by reading JSON string tables on demand and falling back
 * to built-in English dictionaries. Each public wrapper near the end pairs one table name with one
 * dictionary and hands both to the shared lookup, which asks the cached table first. The cache,
 * the strings folder and the language list sit in one process-wide object behind a mutex. Changing
 * the folder or the languages empties the cache, so the next lookup reads from disk again.
 * Placeholders such as %@ or %ld come back unfilled; replacing them is left to the caller.
 */
#include "app/document/VTLocalizedStrings.h"

#include "platform/core/ResourceLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <mutex>
#include <optional>

#include "platform/core/Log.h"

namespace vtlocalized {
namespace {

using Table = QHash<QString, QString>;

// The mutex guards all the other fields, so take it before reading or changing any of them.
// Lookups hold it even while a table is read from disk.
struct Tables {
    std::mutex mutex;
    // Unset means the default resources folder. A value that is set but empty is different:
    // readTable then returns an empty table, so lookups give only fallback texts or keys.
    std::optional<QString> folder;
    // Unset means the UI languages of the default locale, asked for when a table is loaded. A list
    // that is set but empty yields no folder names, and so empty tables.
    std::optional<QStringList> languages;
    QHash<QString, Table> loaded;  // table name -> entries (empty when there is no file)
};

Tables& tables() {
    static Tables* t = new Tables;  // never destroyed: lookups may run during shutdown
    return *t;
}

// An empty result stands for "no strings folder here"; readTable takes it as a reason to return at
// once instead of building paths from the file system root.
QString defaultStringsFolder() {
    const QString strings = platform::ResourceLocator::resourcePath(QStringLiteral("strings"));
    return QFileInfo(strings).isDir() ? strings : QString();
}

// "de-CH" -> "de-CH", "de_CH", "de".
QStringList folderNamesFor(const QStringList& languages) {
    // The order is the search order: all forms of one language come before the next language.
    // {"de-CH", "en"} gives "de-CH", "de_CH", "de", "en", so plain German is tried before English.
    QStringList names;
    auto add = [&](const QString& n) {
        // A repeated name keeps its first, preferred place. With {"de-CH", "de"} the second entry
        // adds nothing, because "de" was already derived from the first.
        if (!n.isEmpty() && !names.contains(n)) names << n;
    };
    for (const QString& lang : languages) {
        add(lang);
        QString underscored = lang;
        underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
        add(underscored);
        // The cut is at the first underscore, so only the bare language is added: "zh-Hans-CN"
        // gives "zh-Hans-CN", "zh_Hans_CN" and "zh", but not "zh_Hans". Without an underscore the
        // index is -1 and nothing is added.
        const qsizetype cut = underscored.indexOf(QLatin1Char('_'));
        if (cut > 0) add(underscored.left(cut));
    }
    return names;
}

// The first usable file supplies the whole table; languages are not merged. If de_CH has a file
// that lacks a key, the file in de is not asked for it, and the key goes on to the fallback
// dictionary. A file that cannot be opened or parsed is passed over for the next language.
Table readTable(const QString& folder, const QStringList& languages, const QString& table) {
    if (folder.isEmpty()) return {};
    for (const QString& lang : folderNamesFor(languages)) {
        // Table and language names come from our own code and the locale, but keep them from
        // leaving the strings folder all the same.
        if (lang.contains(QLatin1Char('/')) || lang.startsWith(QLatin1Char('.'))) continue;
        // The three values go in with a single arg call, which replaces all the markers in one
        // pass. Chained calls could mistake a "%2" inside the folder path for a marker.
        const QString path = QStringLiteral("%1/%2/%3.json").arg(folder, lang, table);
        QFile file(path);
        // Most languages having no file is normal and stays silent; only a file that is there but
        // cannot be opened is worth a warning.
        if (!file.exists()) continue;
        if (!file.open(QIODevice::ReadOnly)) {
            DDLogWarn(QStringLiteral("Could not read string table %1").arg(path));
            continue;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        // Valid JSON may still have an array at its top level. That parses without an error, so
        // the check for an object is needed as well.
        if (error.error != QJsonParseError::NoError || !doc.isObject()) {
            DDLogWarn(QStringLiteral("Damaged string table %1: %2").arg(path, error.errorString()));
            continue;
        }
        Table entries;
        const QJsonObject object = doc.object();
        // Values that are not strings are left out, so their keys behave as if the table had no
        // entry and reach the fallback.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.value().isString()) entries.insert(it.key(), it.value().toString());
        // Even a valid object with no entries ends the search here, and later languages are not
        // tried.
        return entries;
    }
    return {};
}

}  // namespace

// The lock is held over both the search and the read, so two threads that want the same new table
// do not read it twice, and a setter cannot empty the cache between finding an entry and copying
// its text.
QString localizedStringFromTable(const QString& key, const QString& table) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.loaded.constFind(table);
    if (it == t.loaded.constEnd()) {
        const QString folder = t.folder ? *t.folder : defaultStringsFolder();
        // The locale is asked only when a table is first loaded. A later change of the default
        // locale does not touch tables already in the cache; setLanguages or setStringsFolder must
        // clear them.
        const QStringList languages = t.languages ? *t.languages : QLocale().uiLanguages();
        // An empty result is stored too, so a table without a file costs one search of the disk
        // and not one for each lookup. A file added later is not noticed until the cache is
        // cleared.
        it = t.loaded.insert(table, readTable(folder, languages, table));
    }
    // The text is returned by value, so it stays valid after the lock is released and after the
    // cache is cleared.
    return it->value(key, key);
}

// A missing entry is recognised only by the text being equal to the key. An empty translation
// differs from the key and is returned as it is, so a blank entry in a table hides the English
// text. The fallback is read outside the lock, which is fine as long as the dictionary passed in
// is not changed meanwhile.
QString lookup(const QString& key, const QString& table, const QHash<QString, QString>& fallback) {
    const QString text = localizedStringFromTable(key, table);
    if (text != key) return text;
    return fallback.value(key, key);
}

// The folder and the cache change under one lock; otherwise a lookup in between could store a
// table from the old folder and keep it. Texts already handed out are copies and do not change, so
// views must ask again.
void setStringsFolder(const QString& folder) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.folder = folder;
    t.loaded.clear();
}

// The list is in order of preference, best first, and replaces the locale's own list completely.
// The cache must go with it, because its tables are stored by name alone, with no language in the
// key.
void setLanguages(const QStringList& languages) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.languages = languages;
    t.loaded.clear();
}

// Translations must keep the placeholders of these texts. The edit marker tip uses the numbered
// forms %1$@ and %2$@, so a translation may swap the two values; an unnumbered %@ has no such
// freedom once a text holds several.
const QHash<QString, QString>& tipFallbacks() {
    static const QHash<QString, QString> d = {
        {"tip.bookmarkNumber", "Bookmark %@"},
        {"tip.commentsHidden", "Comments hidden"},
        {"tip.compiling", "Compiling"},
        {"tip.converting", "Converting"},
        {"tip.enableMiniMapInSettings", "Enable Mini Map in Settings > Preview pane"},
        {"tip.duver.headingOverflow", "A Duver heading was deeper than level 6 and was clamped."},
        {"tip.duver.missingFile", "Missing file: %@"},
        {"tip.duver.unreadable", "This Duver project could not be read."},
        {"tip.duver.wrongFormat", "This file is not a Duver project."},
        {"tip.focused", "Focused"},
        {"tip.includeMarkersPending",
         "Include markers found but boundaries are not rendered yet; refresh preview"},
        {"tip.invalidBookmarkNumber", "Invalid bookmark number: %@"},
        {"tip.linksDimmed", "Links dimmed"},
        {"tip.mathJaxConfigError", "Error parsing additional MathJax configuration"},
        {"tip.miniMapDisabled", "MiniMap disabled"},
        {"tip.miniMapDisabledLargeDoc", "Mini Map disabled for large document processing mode"},
        {"tip.miniMapDisabledShortDoc", "MiniMap disabled on short documents"},
        {"tip.minimapCreateError", "Error creating minimap"},
        {"tip.noBookmark", "No bookmark"},
        {"tip.noBookmarkSpots", "No bookmark spots available"},
        {"tip.noBookmarksOrMinimap", "No bookmarks or minimap available"},
        {"tip.noEditMarkers", "No edit markers available"},
        {"tip.noIncludeBoundaries", "No included-file boundaries found in this document"},
        {"tip.recentEditMarker",
         QString::fromUtf8("Recent edit marker %1$@ of %2$@. Navigate with E/\u21e7E.")},
        {"tip.switchToPreview", "Switch to Preview"},
        {"tip.switchToSourceView", "Switch to HTML Source View"},
        {"tip.syntaxHighlightDisabledSize", "Syntax highlighting disabled due to file size"},
        {"tip.zoomedOut", "Zoomed out"},
    };
    return d;
}

// Singular and plural slide counts are separate keys, both with one %ld. The caller picks the key
// by the count; nothing here does it.
const QHash<QString, QString>& deckFallbacks() {
    static const QHash<QString, QString> d = {
        {"deck.js.appearance", "Deck appearance"},
        {"deck.js.documentDefault", "Document default (%@)"},
        {"deck.js.end", "End"},
        {"deck.js.exit", "Exit"},
        {"deck.js.next", "Next"},
        {"deck.js.nextBuild", "Next build"},
        {"deck.js.overflow", "Overflow"},
        {"deck.js.overview", "Overview"},
        {"deck.js.playVideo", "Play video"},
        {"deck.js.present", "Present"},
        {"deck.js.previous", "Previous"},
        {"deck.js.slideMany", "%ld slides"},
        {"deck.js.slideNumber", "Slide %ld"},
        {"deck.js.slideOne", "%ld slide"},
        {"deck.js.slideOverview", "Slide overview"},
        {"deck.js.theme", "Deck theme"},
        {"deck.js.untitled", "Untitled"},
        {"deck.js.updated", "Updated"},
    };
    return d;
}

// Two keys may have nearly the same English text, as menu.openInApp and menu.openInBrowserNamed
// do. They stay separate entries so that a table can translate each on its own.
const QHash<QString, QString>& previewContextMenuFallbacks() {
    static const QHash<QString, QString> d = {
        {"menu.annotateWithApp", "Annotate with %@"},
        {"menu.copyHTML", "Copy HTML"},
        {"menu.copyMarkdown", "Copy Markdown"},
        {"menu.copyRichText", "Copy Rich Text"},
        {"menu.copyURL", "Copy URL"},
        {"menu.copyVantryLinkToHeading", "Copy Vantry Link to Heading"},
        {"menu.customRuleOverride", "Custom Rule Override"},
        {"menu.dimLinks", "Dim Links"},
        {"menu.editWithApp", "Edit with %@"},
        {"menu.enableCustomRule", "Enable Custom Rule"},
        {"menu.highlightKeywords", "Highlight Keywords"},
        {"menu.ignoreWord", "Ignore %@"},
        {"menu.ignoreWordPermanently", "Ignore word permanently"},
        {"menu.ignoreWordTemporarily", "Ignore word temporarily"},
        {"menu.learnWord", "Learn %@"},
        {"menu.markdownifyURL", "Markdownify URL"},
        {"menu.newViewIntoCurrentFile", "New View into Current File"},
        {"menu.openInApp", "Open in %@"},
        {"menu.openInBrowser", "Open In Browser"},
        {"menu.openInBrowserNamed", "Open In %@"},
        {"menu.refresh", "Refresh"},
        {"menu.revealInFinder", "Reveal in Finder"},
        {"menu.reviewThisFolder", "Review This Folder"},
        {"menu.selectAnnotationEditor", "Select Annotation Editor"},
        {"menu.selectImageEditor", "Select Image Editor"},
        {"menu.showComments", "Show Comments"},
        {"menu.showIncludeBoundaries", "Show Boundaries of Included Files"},
        {"menu.toggleMiniMap", "Toggle Mini Map"},
        {"menu.unignoreWord", "Unignore %@"},
        {"menu.unlearnSpelling", "Unlearn spelling"},
        {"menu.validateAllLinks", "Validate All Links"},
    };
    return d;
}

// Both rm.inject bodies take the same values in the same order, a %@ and then a %lu. The status
// text rm.status.injected takes two %lu, first the injected count and then the skipped one. These
// are not numbered, so a translation has to keep their order.
const QHash<QString, QString>& readingModeFallbacks() {
    static const QHash<QString, QString> d = {
        {"rm.comment.addTitle", "Add highlight comment"},
        {"rm.comment.body", "Enter a note for this Reading Mode highlight."},
        {"rm.comment.editTitle", "Edit highlight comment"},
        {"rm.common.cancel", "Cancel"},
        {"rm.common.save", "Save"},
        {"rm.error.failedExportTextBundle", "Failed to export Reading Mode highlights."},
        {"rm.export.baseSuffix", "Highlights"},
        {"rm.export.formatCSVReadwise", "CSV (Readwise)"},
        {"rm.export.formatLabel", "Format:"},
        {"rm.export.formatPlainText", "Plain Text"},
        {"rm.export.panelTitle", "Export Reading Mode Highlights"},
        {"rm.export.unableTitle", "Unable to Export Highlights"},
        {"rm.export.unknownError", "Unknown error."},
        {"rm.import.invalidFile", "The file is not valid."},
        {"rm.import.panelTitle", "Import Reading Mode Highlights"},
        {"rm.import.unableTitle", "Unable to Import Highlights"},
        {"rm.inject.bodyPlural",
         QString::fromUtf8("This modifies \u201c%@\u201d on disk, wrapping matching source text "
                           "for %lu highlights in CriticMarkup. Missing or ambiguous matches are "
                           "skipped. This cannot be undone.")},
        {"rm.inject.bodySingular",
         QString::fromUtf8("This modifies \u201c%@\u201d on disk, wrapping matching source text "
                           "for %lu highlight in CriticMarkup. Missing or ambiguous matches are "
                           "skipped. This cannot be undone.")},
        {"rm.inject.confirm", "Modify File"},
        {"rm.inject.title", "Rewrite the Markdown file on disk?"},
        {"rm.js.addComment", "Add comment"},
        {"rm.js.autoHighlight", "Automatically highlight selections"},
        {"rm.js.exportHighlights", "Export highlights"},
        {"rm.js.focusMode", "Focus mode"},
        {"rm.js.highlight", "Highlight"},
        {"rm.js.readingTools", "Reading tools"},
        {"rm.js.removeHighlight", "Remove highlight"},
        {"rm.menu.addComment", QString::fromUtf8("Add Comment\u2026")},
        {"rm.menu.deleteComment", "Delete Comment"},
        {"rm.menu.deleteHighlight", "Delete Highlight"},
        {"rm.menu.editComment", QString::fromUtf8("Edit Comment\u2026")},
        {"rm.menu.share", "Share..."},
        {"rm.print.includeTitle", "Include Reading Mode highlights"},
        {"rm.print.includeTooltip",
         "Include saved Reading Mode highlights when printing or exporting PDF."},
        {"rm.resume.body", "You have a saved Reading Mode position in this document."},
        {"rm.resume.confirm", "Resume"},
        {"rm.resume.startHere", "Start from Here"},
        {"rm.resume.title", "Resume reading?"},
        {"rm.signature.body", "Enter the name to use when attributing Reading Mode highlights."},
        {"rm.signature.placeholder", "Name"},
        {"rm.signature.title", "Add a highlight signature"},
        {"rm.status.couldntSaveTextBundle", "Couldn't save highlights to TextBundle"},
        {"rm.status.failed", "Reading Mode failed to start"},
        {"rm.status.injected", "Injected %lu, skipped %lu"},
        {"rm.status.savedTextBundle", "Saved highlights to TextBundle"},
        {"rm.status.unavailable", "Reading Mode is unavailable in this preview"},
    };
    return d;
}

// None of these texts has a placeholder, so they can be shown as returned. An entry added with one
// would need its callers to fill it in.
const QHash<QString, QString>& teleprompterFallbacks() {
    static const QHash<QString, QString> d = {
        {"tp.follow", "Follow Voice"},
        {"tp.follow.stop", "Stop Follow Voice"},
        {"tp.js.elapsed", "Elapsed"},
        {"tp.js.exit", "Exit"},
        {"tp.js.faster", "Faster"},
        {"tp.js.pause", "Pause"},
        {"tp.js.play", "Play"},
        {"tp.js.record", "Record"},
        {"tp.js.recordingPaused", "Recording Paused"},
        {"tp.js.rewind", "Rewind"},
        {"tp.js.slower", "Slower"},
        {"tp.js.stopRecording", "Stop Recording"},
        {"tp.name", "Teleprompter"},
        {"tp.rec.allowMic", "Allow microphone access for Vantry in System Settings to record."},
        {"tp.rec.ask", "Ask when finished"},
        {"tp.rec.autoscroll", "Autoscroll"},
        {"tp.rec.cancel", "Cancel"},
        {"tp.rec.choose", "Choose"},
        {"tp.rec.chooseEllipsis", QString::fromUtf8("Choose\u2026")},
        {"tp.rec.chosenFolder", "Chosen folder"},
        {"tp.rec.couldntStart", "Vantry couldn't start the recording."},
        {"tp.rec.countdown", "Countdown"},
        {"tp.rec.empty", "Nothing was recorded."},
        {"tp.rec.explain",
         "Choose how this take should start. Play and pause control the recording after that."},
        {"tp.rec.folderMessage", "Vantry saves teleprompter recordings in this folder."},
        {"tp.rec.kept", "Kept the recording."},
        {"tp.rec.mic", "Microphone"},
        {"tp.rec.none", "None"},
        {"tp.rec.nothingElse", "Nothing else"},
        {"tp.rec.save", "Save recording"},
        {"tp.rec.saveFailed", "Couldn't save the recording there. It is still on disk."},
        {"tp.rec.saveMessage",
         "This is the audio from the parts of the script you played or read aloud."},
        {"tp.rec.saveTitle", "Save Teleprompter Recording"},
        {"tp.rec.saved", "Saved the recording."},
        {"tp.rec.sec10", "10 seconds"},
        {"tp.rec.sec3", "3 seconds"},
        {"tp.rec.sec5", "5 seconds"},
        {"tp.rec.start", "Start"},
        {"tp.rec.startWith", "Start with"},
        {"tp.rec.stopAtEnd", "Stop recording at the end of the script"},
        {"tp.rec.systemDefault", "System Default"},
        {"tp.rec.title", "Record"},
        {"tp.rec.writeFailed", "Part of the recording could not be written. The rest is saved."},
        {"tp.voice.allowMic",
         "Allow microphone access for Vantry in System Settings to follow your voice."},
        {"tp.voice.allowSpeech",
         "Allow speech recognition for Vantry in System Settings to follow your voice."},
        {"tp.voice.needVertical",
         "Open a vertically scrolling preview and position the script where you want to start "
         "reading."},
        {"tp.voice.noMic", "No microphone input is available."},
        {"tp.voice.stopped", "Speech recognition stopped. Start Follow Voice again to resume."},
        {"tp.voice.unavailable",
         "On-device speech recognition is unavailable for your current language."},
    };
    return d;
}

}  // namespace vtlocalized

// With no Tips table, "tip.focused" comes back from the table step unchanged, and the dictionary
// then gives "Focused". A key unknown to both is returned as the visible text.
QString VTLocalizedTipString(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("Tips"), vtlocalized::tipFallbacks());
}

// This and the next two functions share one cached table and differ only in the dictionary behind
// it. Passing "rm.common.save" here finds a translated text if the table has one, but otherwise
// returns the bare key, since the deck dictionary does not hold it.
QString VTLocalizedDocumentString(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("MarkdownDocument"),
                               vtlocalized::deckFallbacks());
}

QString reading_mode_localized_string(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("MarkdownDocument"),
                               vtlocalized::readingModeFallbacks());
}

QString teleprompter_localized_string(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("MarkdownDocument"),
                               vtlocalized::teleprompterFallbacks());
}

// Context menu texts live in a table of their own, so a language may have this file and still lack
// the MarkdownDocument one; each table is searched for separately.
QString VTPreviewContextMenuLocalizedString(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("PreviewContextMenu"),
                               vtlocalized::previewContextMenuFallbacks());
}

namespace {

// The English table stands behind every other language (and a locale without a table).
const QHash<QString, QString>& englishSettingsStrings() {
    // Built on the first call and kept from then on, even when empty. Unlike the cached tables, it
    // is not affected by setStringsFolder or setLanguages.
    static const QHash<QString, QString> strings = [] {
        QHash<QString, QString> out;
        // The path starts from the resources folder itself, so English settings texts remain
        // available when the strings folder was set to some other place.
        QFile file(platform::ResourceLocator::resourcesFolder() + QStringLiteral("/strings/en/Settings.json"));
        if (!file.open(QIODevice::ReadOnly)) return out;
        // No separate check for errors is needed: a damaged file gives a null document, its object
        // is empty, and the loop adds nothing.
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.value().isString()) out.insert(it.key(), it.value().toString());
        return out;
    }();
    return strings;
}

}  // namespace

// With German tables that lack a settings key, the German step returns the key and the English
// file supplies the text. The English file is read on the first call even if the German table has
// the entry, because the argument is evaluated before the lookup starts.
QString VTLocalizedSettingsString(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("Settings"), englishSettingsStrings());
}
