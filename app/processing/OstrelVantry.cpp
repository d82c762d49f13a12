/*
 * Turns Markdown into the preview's HTML through Ostrel by way of one options record. The record
 * is built in layers: the unified mode's values, the user's settings, a metadata file when one is
 * named, then the settings' switches once more. The strings it points at have different owners (a
 * local keeper, malloc'd lists, the metadata file), so each kind is released in its own way once
 * the conversion has run. The path callbacks used to open option files sit behind one mutex and
 * are handed out as copies. The table of contents uses the same framework, but with the mode's
 * options alone.
 */
#include "app/processing/OstrelVantry.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "app/processing/Ostrel.h"
#include "app/processing/OstrelFramework.h"
#include "app/processing/OstrelSupport.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

using Ostrel::detail::CStringKeeper;
using platform::UserDefaults;

namespace {

constexpr int32_t kUnifiedMode = 4;

// The key is looked up as an object first, so that an unset key is told from a stored false: with
// nothing stored for "ostrelOptTables" the result is its fallback, true.
bool flag(const UserDefaults& defaults, const char* key, bool fallback) {
    const QString k = QString::fromLatin1(key);
    return defaults.objectForKey(k).isValid() ? defaults.boolForKey(k) : fallback;
}

// Ties a settings key to the record field it fills. The pointer to member lets one loop write
// every field in the table, and registeredDefaults reads the same rows, so a key's fallback and
// its registered default cannot drift apart.
struct Switch {
    const char* key;
    bool fallback;
    bool ostrel_options::*field;
};

// Copied into the record in this order.
const Switch kSwitches[] = {
    {"ostrelOptTables", true, &ostrel_options::enable_tables},
    {"ostrelOptFootnotes", true, &ostrel_options::enable_footnotes},
    {"ostrelOptDefinitionLists", true, &ostrel_options::enable_definition_lists},
    {"ostrelOptSupSub", true, &ostrel_options::sup_sub},
    {"ostrelOptStrikethrough", true, &ostrel_options::strikethrough},
    {"ostrelOptAutolink", true, &ostrel_options::autolink},
    {"ostrelOptDivs", true, &ostrel_options::enable_divs},
    {"ostrelOptSpans", true, &ostrel_options::enable_spans},
    {"ostrelOptGridTables", false, &ostrel_options::enable_grid_tables},
    {"ostrelOptRelaxedTables", false, &ostrel_options::relaxed_tables},
    {"ostrelOptPerCellAlignment", true, &ostrel_options::per_cell_alignment},
    {"ostrelOptAlphaLists", true, &ostrel_options::alpha_lists},
    {"ostrelOptMixedListMarkers", true, &ostrel_options::mixed_list_markers},
    {"ostrelOptImageCaptions", true, &ostrel_options::image_captions},
    {"ostrelOptTitleCaptionsOnly", false, &ostrel_options::title_captions_only},
    {"ostrelOptMetadataTransforms", true, &ostrel_options::enable_metadata_transforms},
    {"ostrelOptMarkdownInHTML", true, &ostrel_options::markdown_in_html},
    {"ostrelOptARIA", false, &ostrel_options::aria},
    {"ostrelOptHeaderAnchors", false, &ostrel_options::header_anchors},
    {"ostrelOptMMDHeaderIds", true, &ostrel_options::mmd_header_ids},
    {"ostrelOptWikiLinks", false, &ostrel_options::enable_wiki_links},
    {"ostrelOptWikiSanitize", false, &ostrel_options::wiki_sanitize},
    {"ostrelOptPyCallouts", false, &ostrel_options::enable_py_callouts},
    {"ostrelOptQuartoCallouts", false, &ostrel_options::enable_quarto_callouts},
    {"ostrelOptSuppressIndex", false, &ostrel_options::suppress_index},
    {"convertGithubEmoji", true, &ostrel_options::github_emoji},
};

// NSString's boolValue: after white space and an optional sign with zeros, "Y", "y", "T", "t"
// or a digit 1-9.
bool stringBoolValue(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    // One sign at most is skipped: " -01" reaches the "1" and is true, while "--1" stops at the
    // second sign and is false.
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) ++i;
    while (i < text.size() && text.at(i) == u'0') ++i;
    if (i >= text.size()) return false;
    // The first character left decides alone, so "YES" and "true" are true while "no" and "on" are
    // false.
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

// Document values come as loose variants: "YES", 1 and true count as on; an invalid or null value,
// and types that are neither string nor number, count as off.
bool variantBoolValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return false;
    if (value.typeId() == QMetaType::QString) return stringBoolValue(value.toString());
    if (Ostrel::detail::isNumber(value)) return value.toDouble() != 0.0;
    return false;
}

// The setting and the record number the modes differently: setting 1 (original) is record mode 1,
// setting 2 (edited) is record mode 0, and the rest, such as the registered default 0, gives mode
// 2, the markup shown.
int criticModeForNumber(qint64 n) {
    return n == 1 ? 1 : n == 2 ? 0 : 2;
}

// The message is escaped here, so callers pass plain text, not HTML.
QString errorParagraph(const QString& message) {
    return QStringLiteral("<p class=\"vterrormsg\"><em><strong>Error:</strong> %1</em></p>")
        .arg(message.toHtmlEscaped());
}

// With the home folder /home/u, " ~/refs/../a.bib " becomes "/home/u/a.bib". Only "~" alone or
// before a slash is expanded; "~name/x" stays as it is and is then refused as relative.
QString defaultNormalizedPath(const QString& value) {
    QString path = value.trimmed();
    if (path.startsWith(QLatin1String("file:"))) path = QUrl(path).toLocalFile();
    if (path == QLatin1String("~"))
        path = QDir::homePath();
    else if (path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    // A relative path has no agreed folder to start from here, so it gives "", which callers take
    // as no usable path.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return QString();
    return QDir::cleanPath(path);
}

// The isFile test keeps out folders, FIFOs and devices, on which a later read could fail or wait
// for ever.
bool defaultIsReadable(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

std::mutex& supportMutex() {
    static std::mutex m;
    return m;
}

// Returns a reference to the one shared object, so callers must hold supportMutex for as long as
// they use it.
VTOstrelFilePathSupport& installedSupport() {
    static VTOstrelFilePathSupport s;
    return s;
}

// The readability check has to be filled in before beginAccess, whose default captures a copy of
// it. An installed check thus also governs the default access, without being installed twice.
VTOstrelFilePathSupport withDefaults(VTOstrelFilePathSupport s) {
    if (!s.normalizedPath) s.normalizedPath = defaultNormalizedPath;
    if (!s.isReadableAtPath) s.isReadableAtPath = defaultIsReadable;
    if (!s.beginAccess)
        s.beginAccess = [isReadable = s.isReadableAtPath](const QString& path, bool) -> std::optional<QUrl> {
            if (!isReadable(path)) return std::nullopt;
            return QUrl::fromLocalFile(path);
        };
    if (!s.stopAccessingSecurityScopedResource)
        s.stopAccessingSecurityScopedResource = [](const QUrl&) {};
    return s;
}

// The string fields a metadata file may replace; what it puts there is the caller's to free.
struct MetaFileFields {
    char* csl_file;
    char* document_title;
    char* base_directory;
    char** stylesheet_paths;
    char* wiki_link_extension;
    char* unnamed_104;
    char* unnamed_304;

    // Remembers the pointers, not the texts. Comparing them later shows which fields the metadata
    // file replaced.
    static MetaFileFields of(const ostrel_options& o) {
        return {o.csl_file,         o.document_title,      o.base_directory,
                o.stylesheet_paths, o.wiki_link_extension, o.unnamed_104,
                o.unnamed_304};
    }
};

// An unchanged pointer belongs to someone else, such as the keeper, and must not reach free. A
// null one has nothing to release.
void freeIfReplaced(char* now, char* before) {
    if (now && now != before) std::free(now);
}

// Frees what the metadata file put into the record in place of the remembered values.
void freeMetaFileStrings(const ostrel_options& o, const MetaFileFields& before, bool skipCSL) {
    // Set skipCSL once csl_file has been pointed at the keeper's copy: it then differs from the
    // remembered pointer, and free would be called on memory that the keeper owns.
    if (!skipCSL) freeIfReplaced(o.csl_file, before.csl_file);
    freeIfReplaced(o.document_title, before.document_title);
    freeIfReplaced(o.base_directory, before.base_directory);
    if (o.stylesheet_paths && o.stylesheet_paths != before.stylesheet_paths) {
        // The list is walked by the record's count, not up to a null entry, so stylesheet_count
        // must still be the one that belongs to this list.
        for (uint64_t i = 0; i < o.stylesheet_count; ++i) std::free(o.stylesheet_paths[i]);
        std::free(o.stylesheet_paths);
    }
    freeIfReplaced(o.wiki_link_extension, before.wiki_link_extension);
    freeIfReplaced(o.unnamed_104, before.unnamed_104);
    freeIfReplaced(o.unnamed_304, before.unnamed_304);
}

}  // namespace

VTOstrelFilePathSupport VTOstrelFilePathSupport::current() {
    // The lock covers the copy alone. Callers run the callbacks on their own copy after it is
    // released, so a callback may itself call current or install without a deadlock.
    std::lock_guard lock(supportMutex());
    return withDefaults(installedSupport());
}

void VTOstrelFilePathSupport::install(const VTOstrelFilePathSupport& support) {
    std::lock_guard lock(supportMutex());
    installedSupport() = support;
}

void VTOstrelFilePathSupport::reset() {
    // An empty support makes current fill every member with its default again.
    install({});
}

int VTOstrelFilePathSupport::statusForPath(const QString& path) {
    const VTOstrelFilePathSupport support = current();
    const QString normalized = support.normalizedPath(path);
    // Tells a blank entry from one that cannot be used: "  " is empty, while the relative
    // "refs.bib" also normalises to "" but is unavailable.
    if (normalized.isEmpty()) return path.trimmed().isEmpty() ? empty : unavailable;
    // Only looked at, never opened: a FIFO or a device is simply not a readable file.
    return support.isReadableAtPath(normalized) ? available : unavailable;
}

std::optional<QUrl> VTOstrelFilePathSupport::beginAccessForPath(const QString& path, bool promptIfNeeded) {
    const VTOstrelFilePathSupport support = current();
    const QString normalized = support.normalizedPath(path);
    if (normalized.isEmpty()) return std::nullopt;
    return support.beginAccess(normalized, promptIfNeeded);
}

void VTOstrelFilePathSupport::rememberBookmarkFor(const QUrl&) {}

void VTOstrelApplyOptionSwitches(ostrel_options* record, const UserDefaults& defaults) {
    if (!record) return;
    // Each switch is written whether its key is stored or not, so whatever the record held in
    // these fields before is lost. The conversion relies on this when it calls the function again
    // after the metadata file.
    for (const Switch& s : kSwitches) record->*(s.field) = flag(defaults, s.key, s.fallback);
    // Must follow the loop, which sets github_emoji: with emoji off, autocorrection is off too,
    // whatever its own setting says.
    record->emoji_autocorrect =
        record->github_emoji && flag(defaults, "ostrelOptEmojiAutocorrect", true);
    const bool indices = flag(defaults, "ostrelOptIndices", true);
    // One setting drives the whole array; a concordance may turn single entries on again later.
    for (bool& b : record->index_switches) b = indices;
}

std::optional<QString> VTOstrelAccessibleOptionFilePath(const QVariant& value,
                                                        QList<QUrl>* accessList) {
    // Unset settings come as an invalid variant and end here; the registered default "" ends two
    // steps below, at the empty path.
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const VTOstrelFilePathSupport support = VTOstrelFilePathSupport::current();
    const QString path = support.normalizedPath(value.toString());
    if (path.isEmpty()) return std::nullopt;
    // A file readable by its plain path needs no grant, so nothing is added to the access list for
    // it.
    if (support.isReadableAtPath(path)) return path;
    // Passes false so that a conversion never asks for a prompt. The access has begun once a URL
    // comes back, and whoever owns the list has to stop it after the last read.
    if (const auto url = support.beginAccess(path, false)) {
        if (accessList) accessList->append(*url);
        return path;
    }
    return std::nullopt;
}

QStringList VTOstrelAccessibleOptionFilePaths(const QVariant& value, QList<QUrl>* accessList) {
    QStringList paths;
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return paths;
    // Unusable entries are left out one by one and the others keep their order, so one missing
    // bibliography does not drop the rest.
    for (const QVariant& item : value.toList())
        if (const auto path = VTOstrelAccessibleOptionFilePath(item, accessList))
            paths.append(*path);
    return paths;
}

char** VTOstrelCStringList(const QStringList& list) {
    if (list.isEmpty()) return nullptr;
    // One slot more than the list has entries, all zeroed by calloc: two paths give three
    // pointers, the last one null. The list is thus terminated at every moment while it is being
    // filled.
    auto** out = static_cast<char**>(std::calloc(size_t(list.size()) + 1, sizeof(char*)));
    if (!out) return nullptr;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArray utf8 = list.at(i).toUtf8();
        out[i] = static_cast<char*>(std::malloc(size_t(utf8.size()) + 1));
        if (!out[i]) {
            // The slots not yet filled are null, so the normal release stops at the failed entry
            // and frees just the copies made before it.
            VTOstrelFreeCStringList(out);
            return nullptr;
        }
        // The extra byte copied is the null that QByteArray keeps after its data.
        std::memcpy(out[i], utf8.constData(), size_t(utf8.size()) + 1);
    }
    return out;
}

void VTOstrelFreeCStringList(char** list) {
    if (!list) return;
    for (char** p = list; *p; ++p) std::free(*p);
    std::free(list);
}

namespace OstrelVantry {

int vt_ostrelCriticModeFromDefaults(const UserDefaults& defaults, const QVariantMap* environment) {
    const QVariant value =
        environment ? environment->value(QStringLiteral("criticExportType")) : QVariant();
    if (value.typeId() == QMetaType::QString) {
        // A string that matches none of these names falls through to the setting. The string "3"
        // therefore uses the setting, whereas the number 3 gives mode 2.
        const QString lower = value.toString().toLower();
        if (lower == QLatin1String("original") || lower == QLatin1String("1")) return 1;
        if (lower == QLatin1String("edited") || lower == QLatin1String("2")) return 0;
        if (lower == QLatin1String("markup") || lower == QLatin1String("0")) return 2;
    } else if (Ostrel::detail::isNumber(value)) {
        return criticModeForNumber(value.toLongLong());
    }
    return criticModeForNumber(defaults.integerForKey(QStringLiteral("criticExportType")));
}

int vt_ostrelCriticModeFromDefaults(const UserDefaults& defaults,
                                    const VTProcessingEnvironment* environment) {
    // The cast picks the overload for a variant map; a bare nullptr would fit both overloads.
    if (!environment) return vt_ostrelCriticModeFromDefaults(defaults, (const QVariantMap*)nullptr);
    QVariantMap map;
    const auto it = environment->constFind(QStringLiteral("criticExportType"));
    // Just the one key that is read gets copied. When the environment lacks it the map stays
    // empty, and the setting decides.
    if (it != environment->constEnd()) map.insert(it.key(), it.value());
    return vt_ostrelCriticModeFromDefaults(defaults, &map);
}

QString convertWithOstrelForVantry(const QString& text, const OstrelDocumentValues* document) {
    return convertWithOstrelForVantry(text, document, nullptr);
}

QString convertWithOstrelForVantry(const QString& text, const OstrelDocumentValues* document,
                                   const VTProcessingEnvironment* environment) {
    // 1. Nothing to convert.
    if (text.isEmpty()) return QStringLiteral("");
    const QByteArray utf8 = Ostrel::detail::utf8Form(text);
    if (utf8.isEmpty()) return QStringLiteral("");
    // The shared pointer is held until return, so reloadFramework on another thread cannot close
    // the library while its functions run or its result is being read.
    const auto fw = Ostrel::framework();
    if (!fw) {
        DDLogError(
            QStringLiteral("Ostrel conversion impossible: %1").arg(Ostrel::unavailableReason()));
        return errorParagraph(QStringLiteral("The Ostrel processor is not available."));
    }
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const VTOstrelFilePathSupport support = VTOstrelFilePathSupport::current();
    const auto env = [&](const char* key) {
        return environment ? environment->value(QString::fromLatin1(key)) : QString();
    };
    // Owns the strings that the record borrows. It has to live until the conversion call is over,
    // and none of its pointers may be given to free.
    CStringKeeper keeper;

    // 2. The unified mode's record with the preview's fixed values.
    ostrel_options o = fw->options_for_mode(kUnifiedMode);
    o.unsafe = true;
    o.standalone = false;
    o.embed_images = false;
    o.unnamed_51 = false;

    // 3. Settings read once.
    o.generate_header_ids = !flag(defaults, "noLabels", false);
    o.hard_breaks = flag(defaults, "githubNewlines", false);
    o.random_footnote_ids = flag(defaults, "randomFootnoteIDs", false);
    o.code_is_poetry = flag(defaults, "codeIsPoetry", false);
    // Math is on when at least one of the three keys is on.
    o.enable_math = flag(defaults, "includeMathJax", false) ||
                    flag(defaults, "includeKatex", false) || flag(defaults, "MathJax", false);

    // 4. CriticMarkup.
    bool critic = env("CRITIC") == QLatin1String("TRUE");
    // The three sources can turn CriticMarkup on but not off: a document value of false still lets
    // the setting decide, and "TRUE" in the environment settles it at once.
    if (!critic && document) critic = variantBoolValue(document->processCriticMarkup);
    if (!critic) critic = flag(defaults, "shouldLoadCritic", false);
    o.enable_critic_markup = critic;
    if (critic) o.critic_mode = vt_ostrelCriticModeFromDefaults(defaults, environment);

    // 5, 6.
    o.unnamed_316 = false;
    o.unnamed_317 = false;
    o.unnamed_25 = false;
    // Has to come before the wiki-link step, which reads enable_wiki_links from the record.
    VTOstrelApplyOptionSwitches(&o, defaults);

    // 7. Wiki-link extension, without leading dots.
    if (o.enable_wiki_links) {
        QString extension =
            defaults.objectForKey(QStringLiteral("wikiLinkDefaultExtension")).isValid()
                ? defaults.stringForKey(QStringLiteral("wikiLinkDefaultExtension"))
                : QStringLiteral("md");
        // ".md" becomes "md". A value made up of dots, or a stored empty string, ends up as "md"
        // as well.
        qsizetype dots = 0;
        while (dots < extension.size() && extension.at(dots) == u'.') ++dots;
        extension = extension.mid(dots);
        if (extension.isEmpty()) extension = QStringLiteral("md");
        o.wiki_link_extension = keeper.keep(extension);
    }

    // 8. Where the source lives.
    QString sourcePath, sourceFolder;
    // The document's own local file wins; the environment's paths are used only without one,
    // "VANTRY_PATH" before "filePath".
    if (document && document->fileURL && document->fileURL->isLocalFile()) {
        sourcePath = document->fileURL->toLocalFile();
        sourceFolder = Ostrel::detail::parentFolder(sourcePath);
    } else {
        QString path = env("VANTRY_PATH");
        if (path.isEmpty()) path = env("filePath");
        if (!path.isEmpty()) {
            sourcePath = path;
            sourceFolder = Ostrel::detail::parentFolder(path);
        }
    }
    // A bare name such as "b.md" has no parent folder; base_directory then keeps the mode's value
    // while input_file_path is still set.
    if (!sourceFolder.isEmpty()) o.base_directory = keeper.keep(sourceFolder);
    if (!sourcePath.isEmpty()) o.input_file_path = keeper.keep(sourcePath);

    // 9. Option files.
    QList<QUrl> accessList;
    const auto metaPath = VTOstrelAccessibleOptionFilePath(
        defaults.objectForKey(QStringLiteral("ostrelOptMetaFilePath")), &accessList);
    const auto cslPath = VTOstrelAccessibleOptionFilePath(
        defaults.objectForKey(QStringLiteral("ostrelOptCSLPath")), &accessList);
    const QStringList bibliography = VTOstrelAccessibleOptionFilePaths(
        defaults.objectForKey(QStringLiteral("ostrelOptBibliographyPaths")), &accessList);
    const QStringList concordance = VTOstrelAccessibleOptionFilePaths(
        defaults.objectForKey(QStringLiteral("ostrelOptConcordancePaths")), &accessList);

    // 10, 11. The metadata file. Whatever it put into string fields is ours to free; when it
    // is refused, the record goes back to what it was.
    const MetaFileFields remembered = MetaFileFields::of(o);
    bool metaApplied = false;
    if (metaPath) {
        // A flat copy: it saves the pointers along with the plain fields, which is enough to undo
        // whatever a refused file changed in the record.
        const ostrel_options beforeMeta = o;
        const QByteArray encodedPath = metaPath->toUtf8();
        if (fw->options_apply_meta_file(&o, encodedPath.constData())) {
            metaApplied = true;
        } else {
            DDLogWarn(QStringLiteral("Ostrel meta-file apply failed: %1").arg(*metaPath));
            // Must run before the record is restored, since restoring overwrites the last pointers
            // to these strings.
            freeMetaFileStrings(o, remembered, false);
            o = beforeMeta;
        }
    }

    // 12. The settings win over the metadata file.
    VTOstrelApplyOptionSwitches(&o, defaults);
    // Header anchors need ids to point at, so they override "noLabels" here. This comes after the
    // switches are copied because header_anchors is one of them.
    if (o.header_anchors) o.generate_header_ids = true;

    // 13. The citation style of the settings.
    bool cslReplaced = false;
    if (cslPath) {
        // The metadata file's own string has to be released before its pointer is overwritten;
        // cslReplaced then keeps the later clean-up away from the keeper's copy.
        if (metaApplied) freeIfReplaced(o.csl_file, remembered.csl_file);
        o.csl_file = keeper.keep(*cslPath);
        cslReplaced = true;
    }

    // 14. Bibliography and concordance lists.
    char** bibliographyList = nullptr;
    char** concordanceList = nullptr;
    if (!bibliography.isEmpty()) {
        // A null list means that memory ran out: the record is left alone and the conversion goes
        // on without these files.
        bibliographyList = VTOstrelCStringList(bibliography);
        if (bibliographyList) {
            o.bibliography_files = bibliographyList;
            o.has_bibliography = true;
        }
    }
    if (!concordance.isEmpty()) {
        concordanceList = VTOstrelCStringList(concordance);
        if (concordanceList) {
            o.concordance_files = concordanceList;
            // A concordance turns these two entries on even when "ostrelOptIndices" has switched
            // the whole array off.
            o.index_switches[0] = true;
            o.index_switches[2] = true;
        }
    }

    // 15. Convert.
    char* result = fw->markdown_to_html(utf8.constData(), size_t(utf8.size()), &o);

    // 16, 17. Release everything.
    VTOstrelFreeCStringList(bibliographyList);
    VTOstrelFreeCStringList(concordanceList);
    // Waits until after the conversion because the record still points at these strings during the
    // call.
    if (metaApplied) freeMetaFileStrings(o, remembered, cslReplaced);
    // Access stays open through the conversion, so that the option files can still be read while
    // it runs.
    for (const QUrl& url : accessList) support.stopAccessingSecurityScopedResource(url);

    // 18.
    if (!result) {
        DDLogError(
            QStringLiteral("Ostrel returned no HTML for a text of %1 bytes").arg(utf8.size()));
        return errorParagraph(QStringLiteral("The Ostrel processor produced no output."));
    }
    QString html = QString::fromUtf8(result, qsizetype(std::strlen(result)));
    // The HTML has been copied by now. The string belongs to the framework and goes back through
    // its own function, not through free.
    fw->free_string(result);
    return html.isNull() ? QStringLiteral("") : html;
}

QString tableOfContentsHTMLWithOstrel(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("<ul></ul>");
    const QByteArray utf8 = Ostrel::detail::utf8Form(text);
    if (utf8.isEmpty()) return QStringLiteral("<ul></ul>");
    const auto fw = Ostrel::framework();
    if (!fw) return QStringLiteral("<ul></ul>");
    ostrel_options o = fw->options_for_mode(kUnifiedMode);
    uint64_t count = 0;
    ostrel_toc_entry* entries =
        fw->markdown_to_toc_entries(utf8.constData(), size_t(utf8.size()), &o, &count);
    QString html = QStringLiteral("<ul>\n");
    if (entries) {
        for (uint64_t i = 0; i < count; ++i) {
            const ostrel_toc_entry& e = entries[i];
            // Levels 0 and 1 both give the class "toc1"; level 3 gives "toc3".
            const int level = e.level < 2 ? 1 : int(e.level);
            const QString entryText = e.text ? QString::fromUtf8(e.text) : QString();
            const QString id = e.id ? QString::fromUtf8(e.id) : QString();
            // All values go into a single arg call, which fills the places in one pass: a heading
            // that holds "%1" is not taken for another place to fill. An entry without an id is
            // listed without a link.
            if (!id.isEmpty())
                html += QStringLiteral("<li class=\"toc%1\"><a href=\"#%2\">%3</a></li>\n")
                            .arg(QString::number(level), id.toHtmlEscaped(), entryText);
            else
                html += QStringLiteral("<li class=\"toc%1\">%2</li>\n")
                            .arg(QString::number(level), entryText);
        }
        // Called only after the loop, as the entries own the texts and ids that it reads.
        fw->toc_entries_free(entries, count);
    }
    html += QStringLiteral("</ul>\n");
    return html;
}

QVariantMap registeredDefaults() {
    QVariantMap d;
    // Reads the rows that the conversion itself falls back on, so registering these values does
    // not change how an unset switch behaves.
    for (const Switch& s : kSwitches) d.insert(QString::fromLatin1(s.key), s.fallback);
    d.insert(QStringLiteral("ostrelOptEmojiAutocorrect"), true);
    d.insert(QStringLiteral("ostrelOptIndices"), true);
    d.insert(QStringLiteral("noLabels"), false);
    d.insert(QStringLiteral("githubNewlines"), false);
    d.insert(QStringLiteral("randomFootnoteIDs"), false);
    d.insert(QStringLiteral("codeIsPoetry"), false);
    d.insert(QStringLiteral("includeMathJax"), false);
    d.insert(QStringLiteral("includeKatex"), false);
    d.insert(QStringLiteral("shouldLoadCritic"), false);
    d.insert(QStringLiteral("criticExportType"), 0);
    d.insert(QStringLiteral("wikiLinkDefaultExtension"), QStringLiteral("md"));
    d.insert(QStringLiteral("ostrelOptMetaFilePath"), QStringLiteral(""));
    d.insert(QStringLiteral("ostrelOptCSLPath"), QStringLiteral(""));
    d.insert(QStringLiteral("ostrelOptBibliographyPaths"), QVariantList());
    d.insert(QStringLiteral("ostrelOptConcordancePaths"), QVariantList());
    return d;
}

}  // namespace OstrelVantry
