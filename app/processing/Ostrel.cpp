/*
 * Turns Markdown into HTML, RTF, rich text or a list of headings by calling a library that
 * framework() loads on demand. The convertWithOstrel overloads that take settings differ in the
 * function they hand to convertConfigured, which fetches the mode's options record, lets that
 * function edit it, runs the conversion and copies the result out. The record holds raw pointers,
 * so a CStringKeeper on the stack keeps their strings alive until the call returns. The table of
 * contents takes a similar route with its own options, and further wrappers build on these two
 * routes.
 */
#include "app/processing/Ostrel.h"

#include <QMetaType>
#include <cstring>
#include <functional>
#include <limits>

#include "app/document/HTMLStyle.h"
#include "app/processing/OstrelFramework.h"
#include "app/processing/OstrelSupport.h"
#include "platform/core/Log.h"

using Ostrel::detail::CStringKeeper;

// The match is on the whole trimmed name, so " Unified " passes while "ostrel beta" does not. Text
// of nothing but white space trims to "" and matches none of the names.
bool VTIsOstrelProcessorName(const QString& name) {
    if (name.isEmpty()) return false;
    const QString lower = name.trimmed().toLower();
    return lower == QLatin1String("ostrel") || lower == QLatin1String("ostrel-beta") ||
           lower == QLatin1String("ostrel (beta)") || lower == QLatin1String("unified");
}

namespace Ostrel {

namespace detail {

// Stores the UTF-8 bytes and returns a pointer into that stored copy. The pointer is good for as
// long as the keeper lives, and the caller must not free it.
char* CStringKeeper::keep(const QString& text) {
    m_strings.push_back(text.toUtf8());
    return m_strings.back().data();
}

// Builds a C array of C strings in which both the strings and the pointer array belong to the
// keeper. A list of one path gives two pointers, the path and the closing null.
char** CStringKeeper::keepList(const QStringList& list) {
    std::vector<char*> pointers;
    pointers.reserve(size_t(list.size()) + 1);
    for (const QString& item : list) pointers.push_back(keep(item));
    pointers.push_back(nullptr);
    // Moving the vector hands over its heap block, so the array is stored without copying the
    // pointers again.
    m_lists.push_back(std::move(pointers));
    return m_lists.back().data();
}

// Runs one HTML or RTF conversion, as options.output_format decides. No value means the framework
// returned null; an empty string means it converted the text to nothing. The length comes from
// strlen, so the result ends at its first zero byte.
std::optional<QString> convertToString(const Framework& fw, const QByteArray& utf8,
                                       const ostrel_options& options) {
    char* result = fw.markdown_to_html(utf8.constData(), size_t(utf8.size()), &options);
    if (!result) return std::nullopt;
    QString copy = QString::fromUtf8(result, qsizetype(std::strlen(result)));
    // The text belongs to the framework and goes back through its own free call, after the copy
    // above has been made.
    fw.free_string(result);
    return copy.isNull() ? QStringLiteral("") : copy;
}

// Encodes to UTF-8 after replacing each unpaired surrogate with U+FFFD. The code units D83D DE00
// form a pair and stay; D83D followed by "a" becomes U+FFFD and "a".
QByteArray utf8Form(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && !text.at(i).isSurrogate()) ++i;
    // Text without surrogates, the common case, is encoded directly without a repaired copy.
    if (i == n) return text.toUtf8();
    QString repaired = text;
    // The scan goes on from the first surrogate found above, since nothing before it needs repair.
    for (; i < n; ++i) {
        const QChar c = repaired.at(i);
        // A complete pair is stepped over as a whole; otherwise its low half would look unpaired
        // on the next turn. The bound check makes a high surrogate at the very end count as
        // unpaired.
        if (c.isHighSurrogate() && i + 1 < n && repaired.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            repaired[i] = QChar::ReplacementCharacter;
    }
    return repaired.toUtf8();
}

// Decides by stored type, not by whether the value could be converted: a bool counts as a number,
// the string "1" does not.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Float:
        case QMetaType::Double:
            return true;
        default:
            return false;
    }
}

// Works on the text alone, without looking at the disk. "/a/b.md" and "/a/b/" both give "/a",
// "/b.md" gives "/", and "b.md" gives a null string. The size test in the loop keeps the root "/"
// from being chopped to nothing.
QString parentFolder(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0) return QString();
    return slash == 0 ? QStringLiteral("/") : p.left(slash);
}

}  // namespace detail

namespace {

using Configure = std::function<void(ostrel_options&, CStringKeeper&)>;

// Empty but not null, so callers that tell the two apart see a real string.
QString emptyText() {
    return QStringLiteral("");
}

// The shared path of the HTML and RTF conversions. Empty text, an absent framework and a null
// result all end in "", so a caller cannot tell them apart from the return value.
QString convertConfigured(const QString& text, const QString& mode, const Configure& configure) {
    if (text.isEmpty()) return emptyText();
    // Holding this pointer for the whole call keeps the library open even if reloadFramework runs
    // on another thread meanwhile.
    const auto fw = framework();
    if (!fw) return emptyText();
    const QByteArray utf8 = detail::utf8Form(text);
    if (utf8.isEmpty()) return emptyText();
    // The mode's presets come first and configure edits them afterwards, so a setting from the
    // caller wins and whatever it leaves alone keeps the mode's value.
    ostrel_options options = fw->options_for_mode(ostrelModeFromString(mode));
    // Must live until convertToString has returned, because options points into its strings.
    CStringKeeper keeper;
    // The plain overload passes an empty function, and calling an empty std::function would throw.
    if (configure) configure(options, keeper);
    return detail::convertToString(*fw, utf8, options).value_or(emptyText());
}

// Writes the field only when the key is present with a numeric value; otherwise the mode's preset
// stands. For "pretty", 2 sets true, 0 sets false and the string "yes" changes nothing.
bool numberFlag(const QVariantMap& options, const char* key, bool* field) {
    const auto it = options.constFind(QLatin1String(key));
    if (it == options.constEnd() || !detail::isNumber(*it)) return false;
    *field = it->toBool();
    return true;
}

// Gives a null string for an absent key or a value of another type. A stored empty string comes
// back as it is, so callers test isEmpty, which covers both cases.
QString nonEmptyString(const QVariantMap& options, const char* key) {
    const auto it = options.constFind(QLatin1String(key));
    if (it == options.constEnd() || it->typeId() != QMetaType::QString) return QString();
    return it->toString();
}

// Replaces whatever stylesheet list the mode's record had with this one path. The count leaves out
// the closing null that keepList adds.
void setStylesheet(ostrel_options& o, CStringKeeper& keeper, const QString& path) {
    o.stylesheet_paths = keeper.keepList({path});
    o.stylesheet_count = 1;
}

// Copies the dictionary's entries onto a record already filled for the mode. A key that is absent
// or of the wrong type leaves its field alone.
void applyOptions(ostrel_options& o, const QVariantMap& options, CStringKeeper& keeper) {
    numberFlag(options, "pretty", &o.pretty);
    numberFlag(options, "standalone", &o.standalone);
    const QString stylesheet = nonEmptyString(options, "stylesheet");
    if (!stylesheet.isEmpty()) setStylesheet(o, keeper, stylesheet);
    const QString title = nonEmptyString(options, "title");
    if (!title.isEmpty()) o.document_title = keeper.keep(title);
    numberFlag(options, "hardBreaks", &o.hard_breaks);
    numberFlag(options, "generateHeaderIDs", &o.generate_header_ids);
    numberFlag(options, "unsafe", &o.unsafe);
    numberFlag(options, "headerAnchors", &o.header_anchors);
    numberFlag(options, "obfuscateEmails", &o.obfuscate_emails);
    numberFlag(options, "embedImages", &o.embed_images);
    numberFlag(options, "enablePlugins", &o.enable_plugins);
    numberFlag(options, "enableAutolink", &o.autolink);
    // Touches the first of the four index switches; the other three keep the mode's values.
    numberFlag(options, "enableIndices", &o.index_switches[0]);
    // A string other than "rtf", such as "html", sets 0 even if the mode had chosen another
    // format, while an absent or non-string value keeps the mode's choice.
    const auto format = options.constFind(QStringLiteral("outputFormat"));
    if (format != options.constEnd() && format->typeId() == QMetaType::QString)
        o.output_format =
            format->toString().compare(QLatin1String("rtf"), Qt::CaseInsensitive) == 0 ? 13 : 0;
}

// Leading integer of a text the way C's "%d" reads it: optional white space, a sign, digits.
// `pos` moves past what was read.
std::optional<qint64> readInteger(const QString& text, qsizetype& pos) {
    while (pos < text.size() && text.at(pos).isSpace()) ++pos;
    // p runs ahead while pos waits: if no digit follows, as in "-x", pos stays on the sign and
    // only the leading white space has been consumed.
    qsizetype p = pos;
    bool negative = false;
    if (p < text.size() && (text.at(p) == u'-' || text.at(p) == u'+'))
        negative = text.at(p++) == u'-';
    const qsizetype digitsStart = p;
    qint64 value = 0;
    // isDigit also accepts digits of other scripts, but the subtraction of '0' below works for
    // ASCII alone, hence the second test.
    while (p < text.size() && text.at(p).isDigit() && text.at(p).unicode() < 128) {
        // Stops adding once the value reaches the int maximum but still consumes the digits.
        // "99999999999" ends as 9999999999, which cannot overflow qint64 and is far outside the
        // heading levels.
        if (value < std::numeric_limits<int>::max())
            value = value * 10 + (text.at(p).unicode() - '0');
        ++p;
    }
    if (p == digitsStart) return std::nullopt;
    pos = p;
    return negative ? -value : value;
}

// A string without a leading number counts as 0 rather than as no value, and text after the number
// is ignored, so "3x" gives 3. Other types give no value.
std::optional<qint64> integerValue(const QVariant& value) {
    if (detail::isNumber(value)) return value.toLongLong();
    if (value.typeId() == QMetaType::QString) {
        qsizetype pos = 0;
        return readInteger(value.toString(), pos).value_or(0);
    }
    return std::nullopt;
}

// Applies the two settings that matter to a table of contents. Values of an unexpected type leave
// the record as the mode set it.
void applyTocOptions(ostrel_options& o, const QVariantMap& options) {
    const auto idFormat = options.constFind(QStringLiteral("idFormat"));
    if (idFormat != options.constEnd() && idFormat->typeId() == QMetaType::QString) {
        const QString f = idFormat->toString().toLower();
        // "MMD" gives 1 and "Kramdown" gives 2; any other string selects 0, replacing the mode's
        // format.
        o.toc_id_format = f == QLatin1String("mmd") ? 1 : f == QLatin1String("kramdown") ? 2 : 0;
    }
    const auto minMax = options.constFind(QStringLiteral("tocMinMax"));
    if (minMax == options.constEnd()) return;
    std::optional<qint64> low, high;
    if (minMax->typeId() == QMetaType::QString) {
        const QString s = minMax->toString();
        qsizetype pos = 0;
        low = readInteger(s, pos);
        // readInteger skips white space before a number but not after it, so "2, 4" is read as 2
        // and 4, while "2 ,4" finds no comma at pos and leaves high unset.
        if (low && pos < s.size() && s.at(pos) == u',') {
            ++pos;
            high = readInteger(s, pos);
        }
    } else if (minMax->typeId() == QMetaType::QVariantList ||
               minMax->typeId() == QMetaType::QStringList) {
        const QVariantList list = minMax->toList();
        // Elements past the second are ignored; a shorter list leaves both limits unset.
        if (list.size() >= 2) {
            low = integerValue(list.at(0));
            high = integerValue(list.at(1));
        }
    }
    // Both limits are taken together or not at all: "4,2" or "1,7" keeps the mode's levels. The
    // check also makes the narrowing to int32_t lossless.
    if (low && high && *low >= 1 && *low <= *high && *high <= 6) {
        o.toc_min_level = int32_t(*low);
        o.toc_max_level = int32_t(*high);
    }
}

}  // namespace

ostrel_options defaultOstrelOptions() {
    if (const auto fw = framework()) return fw->options_default();
    ostrel_options none;
    // Clearing the whole record covers the reserved bytes too and makes every pointer in it null.
    std::memset(&none, 0, sizeof none);
    return none;
}

// The text is copied while fw keeps the library open, and it is not freed because it stays the
// framework's.
QString ostrelVersion() {
    const auto fw = framework();
    if (!fw) return emptyText();
    const char* version = fw->version_string();
    return version ? QString::fromUtf8(version) : emptyText();
}

// Maps a name to the number options_for_mode takes. Case is ignored but white space is not
// trimmed, so " gfm" falls through to 4, as do "unified" and "".
int32_t ostrelModeFromString(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("commonmark")) return 0;
    if (lower == QLatin1String("gfm")) return 1;
    if (lower == QLatin1String("multimarkdown") || lower == QLatin1String("mmd")) return 2;
    if (lower == QLatin1String("kramdown")) return 3;
    if (lower == QLatin1String("quarto")) return 5;
    return 4;
}

QString convertWithOstrel(const QString& text) {
    return convertWithOstrel(text, QStringLiteral("unified"));
}

QString convertWithOstrel(const QString& text, const QString& mode) {
    return convertConfigured(text, mode, {});
}

QString convertWithOstrel(const QString& text, const QString& mode, bool standalone,
                          const QString& stylesheet, const QString& title) {
    // Capturing by reference works here because convertConfigured calls the function before it
    // returns and does not store it.
    return convertConfigured(text, mode, [&](ostrel_options& o, CStringKeeper& keeper) {
        o.standalone = standalone;
        if (!stylesheet.isEmpty()) setStylesheet(o, keeper, stylesheet);
        if (!title.isEmpty()) o.document_title = keeper.keep(title);
    });
}

QString convertWithOstrel(const QString& text, const QString& mode, bool pretty) {
    return convertConfigured(text, mode,
                             [&](ostrel_options& o, CStringKeeper&) { o.pretty = pretty; });
}

// All three flags overwrite the mode's presets, false included. The dictionary form is the one
// that can leave a preset untouched.
QString convertWithOstrel(const QString& text, const QString& mode, bool generateHeaderIDs,
                          bool hardBreaks, bool pretty) {
    return convertConfigured(text, mode, [&](ostrel_options& o, CStringKeeper&) {
        o.generate_header_ids = generateHeaderIDs;
        o.hard_breaks = hardBreaks;
        o.pretty = pretty;
    });
}

QString convertWithOstrel(const QString& text, const QString& mode, const QUrl& sourceURL,
                          bool enableAutolink) {
    return convertConfigured(text, mode, [&](ostrel_options& o, CStringKeeper& keeper) {
        // These fixed settings replace the mode's own, whatever mode is asked for.
        o.unsafe = true;
        o.generate_header_ids = true;
        o.enable_critic_markup = true;
        o.critic_mode = 2;
        o.embed_images = false;
        o.autolink = enableAutolink;
        // For a web address or an empty URL the input path and base directory stay as the mode set
        // them.
        if (sourceURL.isLocalFile()) {
            const QString path = sourceURL.toLocalFile();
            if (!path.isEmpty()) {
                o.input_file_path = keeper.keep(path);
                // For "/docs/a.md" the input path is the full path and the base directory is
                // "/docs".
                const QString folder = detail::parentFolder(path);
                if (!folder.isEmpty()) o.base_directory = keeper.keep(folder);
            }
        }
    });
}

QString convertWithOstrel(const QString& text, const QString& mode, const QVariantMap& options) {
    return convertConfigured(text, mode, [&](ostrel_options& o, CStringKeeper& keeper) {
        applyOptions(o, options, keeper);
    });
}

// Follows the steps of convertConfigured but asks for headings instead of text. The conversion
// keys such as "pretty" have no effect here, because only applyTocOptions reads the dictionary.
QVariantList tableOfContentsWithOstrel(const QString& text, const QString& mode,
                                       const QVariantMap& options) {
    QVariantList entries;
    if (text.isEmpty()) return entries;
    const auto fw = framework();
    if (!fw) return entries;
    const QByteArray utf8 = detail::utf8Form(text);
    if (utf8.isEmpty()) return entries;
    ostrel_options o = fw->options_for_mode(
        ostrelModeFromString(mode.isNull() ? QStringLiteral("unified") : mode));
    applyTocOptions(o, options);
    // Starts at zero so that a call that leaves it unwritten yields no entries.
    uint64_t count = 0;
    ostrel_toc_entry* list =
        fw->markdown_to_toc_entries(utf8.constData(), size_t(utf8.size()), &o, &count);
    if (list && count > 0) {
        for (uint64_t i = 0; i < count; ++i) {
            const ostrel_toc_entry& e = list[i];
            // The strings are copied into the map, so nothing in the returned list points into the
            // framework's memory. A null text or id becomes "".
            entries.append(QVariantMap{
                {QStringLiteral("level"), int(e.level)},
                {QStringLiteral("text"), e.text ? QString::fromUtf8(e.text) : emptyText()},
                {QStringLiteral("id"), e.id ? QString::fromUtf8(e.id) : emptyText()},
            });
        }
    }
    // Goes after the loop, which still reads the entries, and takes the same count the framework
    // reported.
    fw->toc_entries_free(list, count);
    return entries;
}

QVariantList tableOfContentsWithOstrel(const QString& text) {
    return tableOfContentsWithOstrel(text, QStringLiteral("unified"), {});
}

QString ostrelHTML(const QString& markdown) {
    return convertWithOstrel(markdown);
}

QString ostrelHTMLWithMode(const QString& markdown, const QString& mode) {
    return convertWithOstrel(markdown, mode);
}

QString ostrelRTF(const QString& markdown) {
    return ostrelRTFWithMode(markdown, QStringLiteral("unified"), {});
}

QString ostrelRTFWithMode(const QString& markdown, const QString& mode) {
    return ostrelRTFWithMode(markdown, mode, {});
}

QString ostrelRTFWithMode(const QString& markdown, const QString& mode,
                          const QVariantMap& options) {
    QVariantMap rtf = options;
    // insert replaces an existing value, so an "outputFormat" from the caller cannot turn this
    // back into HTML. The change is made on a copy of the caller's map.
    rtf.insert(QStringLiteral("outputFormat"), QStringLiteral("rtf"));
    return convertWithOstrel(markdown, mode, rtf);
}

std::optional<QTextDocumentFragment> ostrelAttributedString(const QString& markdown) {
    return ostrelAttributedStringWithMode(markdown, QStringLiteral("unified"), {}, false);
}

std::optional<QTextDocumentFragment> ostrelAttributedStringUsingHTML(const QString& markdown,
                                                                     bool usingHTML) {
    return ostrelAttributedStringWithMode(markdown, QStringLiteral("unified"), {}, usingHTML);
}

// Both values of usingHTML lead to the same conversion; false merely adds a log line.
std::optional<QTextDocumentFragment> ostrelAttributedStringWithMode(const QString& markdown,
                                                                    const QString& mode,
                                                                    const QVariantMap& options,
                                                                    bool usingHTML) {
    if (!usingHTML)
        DDLogDebug(QStringLiteral("Ostrel rich text: no RTF reader here, reading the HTML form"));
    QVariantMap html = options;
    // Without this, a caller's "rtf" would send RTF source to the HTML importer below.
    html.remove(QStringLiteral("outputFormat"));
    const QString converted = convertWithOstrel(markdown, mode, html);
    // An unavailable framework also ends here, as an empty fragment rather than no value.
    if (converted.isEmpty()) return QTextDocumentFragment();
    return HTMLStyle::attributedStringFromHTMLData(converted.toUtf8());
}

QVariantList ostrelTableOfContents(const QString& markdown) {
    return tableOfContentsWithOstrel(markdown);
}

QVariantList ostrelTableOfContentsWithMode(const QString& markdown, const QString& mode,
                                           const QVariantMap& options) {
    return tableOfContentsWithOstrel(markdown, mode, options);
}

QString processorNameWithOstrelFallback(const QString& processorName,
                                        const QString& defaultProcessor) {
    // The name is tested first, so a document that asks for another processor does not trigger
    // loading the library.
    if (!VTIsOstrelProcessorName(processorName) || frameworkAvailable()) return processorName;
    // The reason is filled in by the lookup that frameworkAvailable has just made, so this order
    // matters. Passing both values to one arg call keeps a "%2" inside the reason from being
    // replaced.
    DDLogWarn(QStringLiteral("Ostrel is unavailable (%1); using %2 instead")
                  .arg(unavailableReason(), defaultProcessor));
    return defaultProcessor;
}

}  // namespace Ostrel
