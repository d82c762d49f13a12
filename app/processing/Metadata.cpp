/*
 * Reads, converts, strips and adds document headers written as YAML front matter, as Pandoc "%"
 * lines or as plain "key: value" lines. YAML and Pandoc headers are rewritten to "key: value"
 * lines, YAML first, so that the one header parser in mmd can read all three; the functions
 * returning a QVariantMap skip that step and read their own syntax directly. In the rewritten form
 * a header ends at the first blank line, so values lose their blank lines and the body is set off
 * by one. Lookups give a null string for a missing key, and callers test isNull for it. Nothing is
 * kept between calls but compiled patterns and constant key tables.
 */
#include "app/processing/Metadata.h"

#include "app/processing/Callouts.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/MultiMarkdownMetadata.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QStringList>
#include <functional>
#include <utility>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>
#include <yaml.h>

using platform::Regex;
using platform::RegexMatch;

namespace MultiMarkdown {
namespace {

using Entries = QList<std::pair<QString, QVariant>>;

// Besides LF and CR this accepts NEL (0x85) and the Unicode line and paragraph separators, so text
// using them still splits into header lines.
bool isLineSeparator(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Calls fn for each line (without its terminator; a CR LF pair ends one line) until fn returns
// false. `next` receives the index where the following line starts.
void forEachLine(const QString& text,
                 const std::function<bool(const QString& line, qsizetype next)>& fn) {
    const qsizetype n = text.size();
    qsizetype pos = 0;
    // A terminator at the very end opens no further line: "a\n" gives just "a", while "a\n\n"
    // gives "a" and an empty line. Empty text never calls fn.
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && !isLineSeparator(text.at(end))) ++end;
        qsizetype next = end;
        if (next < n) {
            ++next;
            // With "a\r\nb" the line ends at 1 and next moves from 2 to 3, so the LF of the pair
            // is not taken for a blank line, which would end a header early.
            if (text.at(end) == u'\r' && next < n && text.at(next) == u'\n') ++next;
        }
        if (!fn(text.mid(pos, end - pos), next)) return;
        pos = next;
    }
}

QStringList linesOf(const QString& text) {
    QStringList lines;
    forEachLine(text, [&](const QString& line, qsizetype) {
        lines.append(line);
        return true;
    });
    return lines;
}

// Lines of the text from `from` on, joined with "\n".
QString joinLinesFrom(const QString& text, qsizetype from) {
    // When LF is the sole separator the tail is copied in one piece, trailing LF included.
    // Otherwise it is rebuilt line by line, which leaves no LF after the last line.
    bool onlyLineFeeds = true;
    for (qsizetype i = from; i < text.size() && onlyLineFeeds; ++i)
        if (text.at(i) != u'\n' && isLineSeparator(text.at(i))) onlyLineFeeds = false;
    if (onlyLineFeeds) return text.mid(from);
    QString out;
    out.reserve(text.size() - from);
    bool first = true;
    forEachLine(text.mid(from), [&](const QString& line, qsizetype) {
        if (!first) out += u'\n';
        out += line;
        first = false;
        return true;
    });
    return out;
}

bool isBlank(const QString& line) {
    return line.trimmed().isEmpty();
}

// Where the first blank line ends: nothing after it can belong to a header at the top.
qsizetype headerRegionEnd(const QString& text) {
    // For "a: b\n\nbody" the result is 6, just past the blank line. Without a blank line the
    // region is the whole text, and a text starting with a blank line has a region of that line
    // alone.
    qsizetype end = text.size();
    forEachLine(text, [&](const QString& line, qsizetype next) {
        if (!isBlank(line)) return true;
        end = next;
        return false;
    });
    return end;
}

// ---- YAML ----------------------------------------------------------------------------------

// Bounds for hostile front matter (alias bombs, deep nesting).
constexpr int kMaxYAMLNodes = 100000;
// The top-level mapping counts as depth 1 and its keys and values as depth 2, so readNode refuses
// a node at depth 65.
constexpr int kMaxYAMLDepth = 64;

// Writes a date and time in the order and style of the default ICU locale, and falls back to a
// fixed numeric form when an ICU step fails. ICU reports failure through status, not exceptions,
// so it is tested before each result is used.
QString formatDate(const QDateTime& date) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_SUCCESS(status) && generator) {
        // The argument is a skeleton: it names the wanted fields, and the generator picks their
        // order and punctuation for the locale.
        const icu::UnicodeString pattern =
            generator->getBestPattern(icu::UnicodeString("yyyyMMddHHmm"), status);
        if (U_SUCCESS(status)) {
            icu::SimpleDateFormat format(pattern, locale, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString out;
                // UDate counts milliseconds since the epoch, the same unit as toMSecsSinceEpoch,
                // so no scaling is needed.
                format.format(UDate(date.toMSecsSinceEpoch()), out);
                // The length is passed because an ICU buffer need not end in a zero; the
                // constructor copies the UTF-16 units, so the result outlives out.
                return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
            }
        }
    }
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Plain scalars typed as YAML's core schema does; leading zeros keep a number a string (postal
// codes, identifiers).
QVariant resolvePlainScalar(const QString& s) {
    // The patterns are tried from narrow to wide, integer before float, because floatRe matches
    // plain integers too. "12" becomes an integer, while "007" matches neither and stays a string.
    static const Regex intRe(QStringLiteral(R"([-+]?(0|[1-9][0-9]*))"));
    static const Regex hexRe(QStringLiteral(R"(0x[0-9a-fA-F]+)"));
    static const Regex floatRe(
        QStringLiteral(R"([-+]?(\.[0-9]+|(0|[1-9][0-9]*)(\.[0-9]*)?)([eE][-+]?[0-9]+)?)"));
    static const Regex dateRe(QStringLiteral(R"([0-9]{4}-[0-9]{1,2}-[0-9]{1,2})"));
    static const Regex timestampRe(QStringLiteral(
        R"(([0-9]{4}-[0-9]{1,2}-[0-9]{1,2})(?:[Tt]|[ \t]+)([0-9]{1,2}:[0-9]{2}:[0-9]{2}(?:\.[0-9]*)?)[ \t]*(Z|[-+][0-9]{1,2}(?::?[0-9]{2})?)?)"));

    if (s.isEmpty() || s == QLatin1String("~") || s == QLatin1String("null") ||
        s == QLatin1String("Null") || s == QLatin1String("NULL"))
        return QVariant();
    if (s == QLatin1String("true") || s == QLatin1String("True") || s == QLatin1String("TRUE"))
        return true;
    if (s == QLatin1String("false") || s == QLatin1String("False") || s == QLatin1String("FALSE"))
        return false;
    const QChar c = s.at(0);
    // Every pattern below needs a digit, a sign or a dot at the start, so ordinary words leave
    // here without running a regex.
    if (!(c.isDigit() || c == u'-' || c == u'+' || c == u'.')) return s;
    bool ok = false;
    // An integer too large for 64 bits fails the conversion and goes on to floatRe, which turns it
    // into a double.
    if (intRe.matchesEntirely(s)) {
        const qlonglong n = s.toLongLong(&ok);
        if (ok) return n;
    }
    // "0x1F" gives 31. The prefix is cut off before parsing, and a value beyond the signed 64-bit
    // range ends up as a string, since no later pattern accepts it.
    if (hexRe.matchesEntirely(s)) {
        const qlonglong n = s.mid(2).toLongLong(&ok, 16);
        if (ok) return n;
    }
    // The spelling is lost here: "1.50" is later written as "1.5" and "1e3" as "1000". Quotes in
    // the YAML keep such a value as typed.
    if (floatRe.matchesEntirely(s)) {
        const double d = s.toDouble(&ok);
        if (ok) return d;
    }
    // The pattern checks just the shape; QDate checks the calendar, so "2024-2-30" stays a string.
    // A bare date becomes local midnight, which formatDate then shows with a time.
    if (dateRe.matchesEntirely(s)) {
        const QDate d = QDate::fromString(s, QStringLiteral("yyyy-M-d"));
        if (d.isValid()) return QDateTime(d, QTime(0, 0));
    }
    // firstMatch may find a timestamp inside longer text, so the match must cover the whole
    // scalar; "2024-01-02 10:00:00 talk" stays a string.
    if (auto m = timestampRe.firstMatch(s); m && m->start() == 0 && m->end() == s.size()) {
        const QDate d = QDate::fromString(m->captured(s, 1), QStringLiteral("yyyy-M-d"));
        QString time = m->captured(s, 2);
        // Fractions of a second are cut off first because the format has no place for them:
        // "10:00:05.25" is read as "10:00:05".
        const QTime t =
            QTime::fromString(time.left(time.indexOf(u'.') < 0 ? time.size() : time.indexOf(u'.')),
                              QStringLiteral("H:mm:ss"));
        if (d.isValid() && t.isValid()) {
            const QString zone = m->captured(s, 3);
            // A timestamp without a zone is taken as local time; one with a zone is converted to
            // local time below.
            if (zone.isEmpty()) return QDateTime(d, t);
            int offset = 0;
            if (zone != QLatin1String("Z")) {
                QString digits = zone.mid(1);
                digits.remove(u':');
                // The last two digits are minutes only when there are more than two. "-5:30"
                // becomes "530", so 5 hours and 30 minutes, while "+05" is hours alone.
                const int hours = digits.left(digits.size() > 2 ? digits.size() - 2 : 2).toInt();
                const int minutes = digits.size() > 2 ? digits.right(2).toInt() : 0;
                // The sign applies to the whole sum, so "-5:30" is -(18000 + 1800) = -19800
                // seconds and the minutes count in the same direction as the hours.
                offset = (hours * 3600 + minutes * 60) * (zone.at(0) == u'-' ? -1 : 1);
            }
            return QDateTime(d, t, Qt::OffsetFromUTC, offset).toLocalTime();
        }
    }
    return s;
}

// Builds QVariant trees from libyaml's event stream by recursive descent with one current event.
// Each read function starts with its node's first event current and returns with the node's last
// event current, so the caller must call next() before reading on. A reader serves one
// topLevelMapping() call, since the stream cannot be rewound.
class YAMLReader {
  public:
    // libyaml reads the input lazily, on every parse call, so the reader keeps its own copy.
    explicit YAMLReader(QByteArray utf8) : m_input(std::move(utf8)) {
        // The parser keeps a pointer into m_input and not a copy, so that member must stay alive
        // and unchanged until the parser is deleted.
        yaml_parser_initialize(&m_parser);
        yaml_parser_set_input_string(&m_parser,
                                     reinterpret_cast<const unsigned char*>(m_input.constData()),
                                     size_t(m_input.size()));
        // The bytes come from toUtf8, so the encoding is stated and libyaml does not have to
        // detect it.
        yaml_parser_set_encoding(&m_parser, YAML_UTF8_ENCODING);
    }
    ~YAMLReader() {
        // A failed parse leaves no event to free, so the flag decides whether there is one.
        if (m_hasEvent) yaml_event_delete(&m_event);
        yaml_parser_delete(&m_parser);
    }
    // A copy would share libyaml's raw pointers, and both destructors would free them.
    YAMLReader(const YAMLReader&) = delete;
    YAMLReader& operator=(const YAMLReader&) = delete;

    // The first document's top-level mapping in document order; nothing when the text is not
    // YAML or its root is not a mapping.
    std::optional<Entries> topLevelMapping() {
        // libyaml reports the start of the stream and of the document before the root node. A body
        // of nothing but comments has no document and fails at the second step.
        if (!next() || m_event.type != YAML_STREAM_START_EVENT) return std::nullopt;
        if (!next() || m_event.type != YAML_DOCUMENT_START_EVENT) return std::nullopt;
        if (!next() || m_event.type != YAML_MAPPING_START_EVENT) return std::nullopt;
        const QString anchor = anchorOf();
        Entries entries;
        // A failure anywhere in the mapping discards the entries read so far, so callers never see
        // half a header.
        if (!readMapping(&entries, 1)) return std::nullopt;
        if (!anchor.isEmpty()) m_anchors.insert(anchor, QVariant());
        return entries;
    }

  private:
    // Frees the current event before fetching another. Strings inside an event belong to it, so
    // whatever is needed from it must be copied before this call.
    bool next() {
        if (m_hasEvent) yaml_event_delete(&m_event);
        m_hasEvent = yaml_parser_parse(&m_parser, &m_event) == 1;
        // libyaml counts lines from 0, hence the added 1. The number is relative to the front
        // matter body, which does not include the opening "---" line.
        if (!m_hasEvent)
            DDLogWarn(QStringLiteral("YAML front matter could not be read: %1 (line %2)")
                          .arg(QString::fromUtf8(m_parser.problem ? m_parser.problem : "error"))
                          .arg(m_parser.problem_mark.line + 1));
        // The limit counts events, including the ends of lists and mappings. When it is reached
        // the event stays held, to be freed by the destructor.
        return m_hasEvent && ++m_nodes < kMaxYAMLNodes;
    }

    // The event data is a union, so only the member belonging to the event's type may be read. An
    // alias also carries a name, but that refers to another node and is looked up in readNode.
    QString anchorOf() const {
        const yaml_char_t* a = nullptr;
        if (m_event.type == YAML_SCALAR_EVENT) a = m_event.data.scalar.anchor;
        if (m_event.type == YAML_SEQUENCE_START_EVENT) a = m_event.data.sequence_start.anchor;
        if (m_event.type == YAML_MAPPING_START_EVENT) a = m_event.data.mapping_start.anchor;
        return a ? QString::fromUtf8(reinterpret_cast<const char*>(a)) : QString();
    }

    // Reads pairs up to the end of the mapping whose start event is current.
    bool readMapping(Entries* entries, int depth) {
        while (true) {
            if (!next()) return false;
            if (m_event.type == YAML_MAPPING_END_EVENT) return true;
            QVariant key;
            if (!readNode(&key, depth + 1)) return false;
            if (!next()) return false;
            QVariant value;
            if (!readNode(&value, depth + 1)) return false;
            // Null keys, mappings and lists have no usable key text, so their pair is dropped.
            // This test comes after the value has been read, since skipping the value earlier
            // would make its events look like the next key.
            const auto t = key.typeId();
            if (key.isValid() && t != QMetaType::QVariantMap && t != QMetaType::QVariantList)
                entries->append(
                    {key.typeId() == QMetaType::Bool
                         ? (key.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                         : key.toString(),
                     value});
        }
    }

    // Reads the node whose first event is current.
    bool readNode(QVariant* out, int depth) {
        if (depth > kMaxYAMLDepth) return false;
        // Copied now because reading the children calls next(), which frees the event holding the
        // name.
        const QString anchor = anchorOf();
        switch (m_event.type) {
            case YAML_ALIAS_EVENT: {
                const QString name =
                    QString::fromUtf8(reinterpret_cast<const char*>(m_event.data.alias.anchor));
                auto it = m_anchors.constFind(name);
                // An unknown alias fails the whole read. An alias inside the node it names fails
                // as well, because an anchor is stored only once its node is complete, so no value
                // can contain itself.
                if (it == m_anchors.constEnd()) return false;
                *out = it.value();
                return true;
            }
            case YAML_SCALAR_EVENT: {
                // The length is passed because a quoted scalar may contain a zero character, which
                // would otherwise cut the text short.
                const QString value =
                    QString::fromUtf8(reinterpret_cast<const char*>(m_event.data.scalar.value),
                                      qsizetype(m_event.data.scalar.length));
                const char* tag = reinterpret_cast<const char*>(m_event.data.scalar.tag);
                // Tag and style together decide whether a scalar is typed. Plain 12 becomes a
                // number and quoted "12" stays text; !!str keeps even a plain 12 as text, while
                // !!int "12" is resolved despite its quotes. Other tags allow typing, but the type
                // follows from the look of the text and not from the tag.
                const bool plain = m_event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
                if (tag && QByteArray(tag) == YAML_STR_TAG)
                    *out = value;
                else if (plain || (tag && QByteArray(tag) != "!"))
                    *out = resolvePlainScalar(value);
                else
                    *out = value;
                break;
            }
            case YAML_SEQUENCE_START_EVENT: {
                QVariantList list;
                while (true) {
                    if (!next()) return false;
                    // The end event must be caught before readNode, which takes it for an
                    // unexpected event and fails.
                    if (m_event.type == YAML_SEQUENCE_END_EVENT) break;
                    QVariant item;
                    if (!readNode(&item, depth + 1)) return false;
                    list.append(item);
                }
                *out = list;
                break;
            }
            case YAML_MAPPING_START_EVENT: {
                Entries entries;
                if (!readMapping(&entries, depth)) return false;
                // A nested mapping is sorted by key, so document order survives only at the top
                // level. The first of several equal keys wins.
                QVariantMap map;
                for (const auto& [k, v] : entries)
                    if (!map.contains(k)) map.insert(k, v);
                *out = map;
                break;
            }
            default:
                return false;
        }
        // Reusing an anchor name replaces the earlier value, so an alias refers to the latest node
        // before it with that name.
        if (!anchor.isEmpty()) m_anchors.insert(anchor, *out);
        return true;
    }

    const QByteArray m_input;
    yaml_parser_t m_parser;
    yaml_event_t m_event{};
    // True while m_event owns libyaml memory that must be freed.
    bool m_hasEvent = false;
    // Events fetched so far, checked against kMaxYAMLNodes.
    int m_nodes = 0;
    // Finished values by anchor name. An alias takes the stored value and its nodes are not parsed
    // again.
    QHash<QString, QVariant> m_anchors;
};

// The front matter block ("---", body, a line starting with three "-" or "."), at the very
// start of the text only.
std::optional<RegexMatch> yamlBlock(const QString& text) {
    if (!text.startsWith(QLatin1String("---"))) return std::nullopt;
    // The lazy body stops at the first line that begins with three dots or dashes. The match ends
    // right after those three characters, so the line break behind them stays with the text that
    // follows, and convertYAMLToMMD relies on that.
    static const Regex re(QStringLiteral(R"(^\-{3}\s*\n(.*?)[\n\r][.-]{3})"),
                          platform::RegexDotAll);
    return re.firstMatch(text);
}

std::optional<Entries> yamlEntries(const QString& body) {
    // An empty body is a valid header without entries. libyaml would find no document in it, and
    // it would then count as unreadable.
    if (body.isEmpty()) return Entries();
    YAMLReader reader(body.toUtf8());
    return reader.topLevelMapping();
}

// The text form of a single value. Null values, lists and mappings give a null string, which
// callers tell apart from an empty value by isNull.
QString scalarText(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::QString:
            return v.toString();
        case QMetaType::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QMetaType::QDateTime:
            return formatDate(v.toDateTime());
        case QMetaType::LongLong:
        case QMetaType::Int:
            return QString::number(v.toLongLong());
        case QMetaType::Double:
            // Written without an exponent and with the fewest digits that read back as the same
            // number: 1000000.5 stays "1000000.5".
            return QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest);
        default:
            return QString();
    }
}

// The value as one MultiMarkdown value: its lines without blank ones, since a blank line would
// end the header and spill the rest of the value into the document.
QString headerValue(const QVariant& v) {
    QString s;
    // List items are joined with commas, and items without a text form are left out: [a, 2, [x]]
    // gives "a, 2".
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant& item : v.toList()) {
            const QString t = scalarText(item);
            if (!t.isNull()) parts.append(t);
        }
        s = parts.join(QStringLiteral(", "));
    } else {
        s = scalarText(v);
    }
    if (s.isNull()) return s;
    // A single-line value needs no cleaning, so the common case returns without splitting.
    if (!s.contains(u'\n') && !s.contains(u'\r')) return s;
    QStringList lines;
    for (const QString& line : linesOf(s))
        if (!isBlank(line)) lines.append(line);
    return lines.join(u'\n');
}

// ---- Pandoc ---------------------------------------------------------------------------------

QList<std::pair<QString, QString>> pandocEntries(const QString& text) {
    QList<std::pair<QString, QString>> entries;
    if (!text.startsWith(u'%')) return entries;
    QString fields[3];
    int index = 0;
    QList<std::pair<QString, QString>> extra;
    forEachLine(text, [&](const QString& line, qsizetype) {
        if (isBlank(line)) return true;
        if (!line.startsWith(u'%')) return false;
        const QString content = line.mid(1).trimmed();
        // The first three "%" lines are title, author and date by position. An empty "%" holds its
        // place: "% T", "%", "% 2024" gives a title and a date but no author.
        if (index < 3) {
            fields[index++] = content;
            return true;
        }
        // Later "%" lines count only as "key: value". The split is at the first colon, so "time:
        // 10:30" keeps "10:30" as its value.
        const qsizetype colon = content.indexOf(u':');
        if (colon < 0) return true;
        const QString key = content.left(colon).trimmed();
        const QString value = content.mid(colon + 1).trimmed();
        if (!key.isEmpty() && !value.isEmpty()) extra.append({key, value});
        return true;
    });
    const char* names[3] = {"title", "author", "date"};
    for (int i = 0; i < 3; ++i)
        if (!fields[i].trimmed().isEmpty())
            entries.append({QString::fromLatin1(names[i]), fields[i].trimmed()});
    // The extra pairs follow the positional ones; extractPandocMetadata depends on this order when
    // a key occurs twice.
    entries.append(extra);
    return entries;
}

// The keys that stripMMDHeaders carries over when asked to preserve them, in the order in which
// they are written back.
const QStringList& safeKeys() {
    static const QStringList keys = {
        QStringLiteral("baseheaderlevel"), QStringLiteral("quoteslanguage"),
        QStringLiteral("target"),          QStringLiteral("cssstyle"),
        QStringLiteral("vantrystyle"),     QStringLiteral("customstyle"),
        QStringLiteral("customprocessor"), QStringLiteral("custompreprocessor")};
    return keys;
}

}  // namespace

bool hasMetadataLineFallback(const QString& line) {
    if (line.isEmpty()) return false;
    static const Regex re(QStringLiteral(R"((?i)^\s{0,3}[A-Za-z][A-Za-z0-9 \t_-]*:\s+\S)"));
    return re.hasMatch(line);
}

bool hasMetadata(const QString& text) {
    if (text.isEmpty()) return false;
    // The parser gets just the text up to the first blank line, which spares converting a long
    // document to UTF-8.
    if (mmd::has_metadata(text.left(headerRegionEnd(text)).toUtf8(), 0)) return true;
    static const Regex stop(QStringLiteral(R"((^[\s\t]*$|^\s{0,3}\[))"));
    bool answer = false;
    // Reached when the parser finds no header. The first line decides: if it looks like "key:
    // value" the answer is true, and later lines can only end the loop, not take the answer back.
    forEachLine(text, [&](const QString& line, qsizetype) {
        if (stop.hasMatch(line)) return false;
        if (!hasMetadataLineFallback(line)) return false;
        answer = true;
        return true;
    });
    return answer;
}

// Returns the raw header lines up to the first blank one, without comment markers and "---" or
// "..." fences. The result is null when the text does not open with a metadata line.
QString headerLinesForString(const QString& text) {
    static const Regex commentOpener(QStringLiteral(R"(^\s*<!-{2,}\s*$)"));
    static const Regex blank(QStringLiteral(R"(^\s*$)"));
    static const Regex skipped(QStringLiteral(R"(^(<!-{2,}|-{2,}>|(---|\.\.\.)\s*$))"));

    QString first, second;
    int seen = 0;
    forEachLine(text, [&](const QString& line, qsizetype) {
        (seen == 0 ? first : second) = line;
        return ++seen < 2;
    });
    // A header may be wrapped in an HTML comment whose opener stands alone on the first line; the
    // second line then shows whether it is a header.
    const QString candidate = (seen > 1 && commentOpener.hasMatch(first)) ? second : first;
    if (!VTNSString::isMetadataLine(candidate)) return QString();

    QStringList collected;
    forEachLine(text, [&](const QString& line, qsizetype) {
        if (blank.hasMatch(line)) return false;
        // A line that starts with a comment opener is dropped whole, including anything after the
        // opener. Headers in one-line comments therefore have to be unwrapped beforehand, as
        // extractMetaDataFromString does.
        if (!skipped.hasMatch(line)) collected.append(line);
        return true;
    });
    if (collected.isEmpty()) return QString();
    return collected.join(u'\n');
}

// Keeps a text's first line from being read as the start of a header by writing its colons, and a
// leading "%" or "-", as numeric character references. These render as the same characters, so
// "Note: x" looks unchanged but is no longer a key with a value.
QString withFirstLineAsText(const QString& text) {
    // As the render reads a header: entries from any of the three syntaxes, or a start that
    // the preview strips as one.
    const auto opensHeader = [](const QString& t) {
        // The cheap tests come first; extracting entries converts and parses the header, so it
        // runs last.
        if (t.startsWith(u'%') || hasMetadata(t)) return true;
        if (t.startsWith(QLatin1String("---")) && stripYAMLAndPandoc(t) != t) return true;
        const std::optional<MetadataDictionary> entries = extractMetaDataFromString(t);
        return entries && !entries->isEmpty();
    };
    // Text that opens no header is returned untouched, so ordinary colons are not rewritten.
    if (!opensHeader(text)) return text;
    qsizetype end = text.indexOf(u'\n');
    if (end < 0) end = text.size();
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u':')
            out += QLatin1String("&#58;");
        else if (i == 0 && c == u'%')
            out += QLatin1String("&#37;");
        else if (i == 0 && c == u'-')
            out += QLatin1String("&#45;");
        else
            out += c;
    }
    out += QStringView(text).mid(end);
    return out;
}

// Finds one value in plain "key: value" lines; YAML and Pandoc headers are not converted here.
// Unlike fastExtractMetaDataValue it does not require the first line to be a metadata line.
QString extractMetaDataValue(const QString& key, const QString& headerText) {
    QString header = headerText;
    const qsizetype firstEnd = header.indexOf(u'\n');
    QString firstLine = firstEnd < 0 ? header : header.left(firstEnd);
    qsizetype a = 0;
    while (a < firstLine.size() && (firstLine.at(a) == u' ' || firstLine.at(a) == u'\t')) ++a;
    // A first line that opens an HTML comment is removed, so that keys on the lines below it can
    // be found.
    if (QStringView(firstLine).mid(a).startsWith(QLatin1String("<!--")))
        header = firstEnd < 0 ? QString() : joinLinesFrom(header, firstEnd + 1);
    // Cut after the comment line is gone, so that the region is measured on the lines the parser
    // will see.
    header.truncate(headerRegionEnd(header));
    const auto value = mmd::extract_metadata_value(header.toUtf8(), 0, key.toUtf8());
    return value ? QString::fromUtf8(*value) : QString();
}

QString fastExtractMetaDataValue(const QString& key, const QString& text) {
    const QString header = headerLinesForString(text);
    // A text without header lines gives the same null result as a header without the key, so
    // callers cannot tell the two apart.
    if (header.isNull()) return QString();
    const auto value = mmd::extract_metadata_value(header.toUtf8(), 0, key.toUtf8());
    return value ? QString::fromUtf8(*value) : QString();
}

std::optional<MetadataDictionary> extractMetaDataFromString(const QString& text) {
    static const Regex singleLineComment(QStringLiteral(R"(<!-{2,}\s*(.*?)\s*-{2,}>)"));
    // Each conversion returns its input unchanged when its opener is absent, so they can be
    // chained without first finding out the syntax.
    QString converted = convertPandocToMMD(convertYAMLToMMD(text));
    // Comments are unwrapped line by line, so only the lines up to the first blank one matter.
    converted.truncate(headerRegionEnd(converted));
    // "<!-- title: A -->" becomes "title: A". Left wrapped, the line would be dropped by
    // headerLinesForString. The plain search first avoids the regex for texts without comments.
    if (converted.contains(QLatin1String("<!-")))
        converted = singleLineComment.replaceAll(converted, QStringLiteral("$1"));
    const QString header = headerLinesForString(converted);
    if (header.isEmpty()) return std::nullopt;
    // One pass over the header gives every key with its value.
    MetadataDictionary metadata;
    for (const auto& [key, value] : mmd::metadataEntries(header)) metadata.insert(key, value);
    return metadata;
}

std::optional<MetadataDictionary> extractAllMetadataFromString(const QString& text) {
    return extractMetaDataFromString(convertPandocToMMD(convertYAMLToMMD(text)));
}

// Gives the front matter with its YAML types, such as numbers, dates and nested lists, where
// convertYAMLToMMD gives text. A missing block and an unreadable one both give an empty map.
QVariantMap extractYAMLMetadata(const QString& text) {
    const auto block = yamlBlock(text);
    if (!block) return {};
    const auto entries = yamlEntries(block->captured(text, 1));
    QVariantMap map;
    if (!entries) return map;
    // QVariantMap::insert overwrites, so the check is what lets the first of several equal keys
    // win.
    for (const auto& [key, value] : *entries)
        if (!map.contains(key)) map.insert(key, value);
    return map;
}

QString convertYAMLToMMD(const QString& text) {
    if (!text.startsWith(QLatin1String("---"))) return text;
    const auto block = yamlBlock(text);
    // An opening "---" without a closing line may be a horizontal rule, so the text is kept and
    // merely trimmed.
    if (!block) return text.trimmed();
    const auto entries = yamlEntries(block->captured(text, 1));
    if (!entries) return text;  // not YAML we can read: the text stays as written
    QString lines;
    for (const auto& [key, value] : *entries) {
        const QString v = headerValue(value);
        // Null values and mappings have no text form, so their keys are left out of the converted
        // header.
        if (v.isNull()) continue;
        lines += key + QStringLiteral(": ") + v + u'\n';
    }
    // One copy of the text after the block (a render asks this of every text with a header).
    QString out;
    out.reserve(lines.size() + text.size() - block->end());
    // The rest begins with the line break after the closing fence, and this supplies the blank
    // line that ends the header: a block with "title: A" before "Body" becomes "title: A\n" plus
    // "\nBody".
    out.append(lines).append(QStringView(text).mid(block->end()));
    // Trimming an rvalue can reuse its buffer, so the document is not copied a second time.
    return std::move(out).trimmed();
}

// Takes the text between the fences and keeps every entry in document order, repeated keys
// included. Keys whose value has no text form stay in the list, where convertYAMLToMMD drops them.
std::optional<QList<std::pair<QString, QString>>> yamlFrontMatterEntries(const QString& body) {
    const auto entries = yamlEntries(body);
    if (!entries) return std::nullopt;
    QList<std::pair<QString, QString>> out;
    for (const auto& [key, value] : *entries) {
        const QString v = headerValue(value);
        out.append({key, v.isNull() ? QStringLiteral("") : v});
    }
    return out;
}

QVariantMap extractPandocMetadata(const QString& text) {
    QVariantMap map;
    // A later entry replaces an earlier one, so an explicit "% title: X" after the three
    // positional lines overrides the first line.
    for (const auto& [key, value] : pandocEntries(text)) map.insert(key, value);
    return map;
}

QString convertPandocToMMD(const QString& text) {
    const auto entries = pandocEntries(text);
    // A leading "%" alone does not make a header; without any usable entry the text stays as it
    // is.
    if (entries.isEmpty()) return text;
    QString out;
    for (const auto& [key, value] : entries) out += key + QStringLiteral(": ") + value + u'\n';
    // Ends the header. Without this line the first body line could be read as part of the last
    // value: "% T\n% A\nBody" becomes "title: T\nauthor: A\n\nBody".
    out += u'\n';
    // The body starts at the first non-blank line that does not begin with "%".
    qsizetype pos = 0;
    bool found = false;
    forEachLine(text, [&](const QString& line, qsizetype next) {
        if (!isBlank(line) && !line.startsWith(u'%')) {
            found = true;
            return false;
        }
        pos = next;
        return true;
    });
    // The body passes through joinLinesFrom, so other line separators in it become LF. A text that
    // is all header ends after the blank line.
    if (found) out += joinLinesFrom(text, pos);
    return out;
}

// Removes a YAML or Pandoc header without reading its content, so a block that is not valid YAML
// goes as well. Text with neither opener, or with an unclosed block, is just trimmed.
QString stripYAMLAndPandoc(const QString& text) {
    if (text.startsWith(QLatin1String("---"))) {
        // Stricter than yamlBlock: the closing fence must stand alone on its line, so "---x" does
        // not end the block.
        static const Regex block(
            QStringLiteral(R"(\A---\s*\n[\s\S]*?(?:\n(?:---|\.\.\.)\s*(?:\n|$)))"),
            platform::RegexMultiline);
        static const Regex leading(QStringLiteral(R"(^\s*)"));
        if (auto m = block.firstMatch(text))
            return leading.replaceFirst(text.mid(m->end()), QString());
    } else if (text.startsWith(u'%')) {
        qsizetype pos = 0;
        bool found = false;
        forEachLine(text, [&](const QString& line, qsizetype next) {
            // Lines are trimmed before the test, so an indented "%" still belongs to the header
            // here, while convertPandocToMMD ends its header there.
            if (isBlank(line) || line.trimmed().startsWith(u'%')) {
                pos = next;
                return true;
            }
            found = true;
            return false;
        });
        return found ? joinLinesFrom(text, pos) : QString(QLatin1String(""));
    }
    return text.trimmed();
}

QString stripMMDHeaders(const QString& text, bool preserveSafe) {
    if (!hasMetadata(text)) return text;
    QString safe;
    if (preserveSafe) {
        for (const QString& key : safeKeys()) {
            // Values are read from the original text before the header is cut off; a null result
            // means the key is absent, and no line is written for it.
            const QString value = extractMetaDataValue(key, text);
            if (!value.isNull()) safe += key + QStringLiteral(": ") + value + u'\n';
        }
    }
    static const Regex end(QStringLiteral(R"((^[\s\t]*$|^\s{0,3}\[))"));
    qsizetype bodyStart = -1;
    forEachLine(text, [&](const QString& line, qsizetype next) {
        if (end.hasMatch(line)) {
            // The body starts after the blank line itself: in "title: A\n\nBody" the blank line
            // ends at 10, and the text from there is "Body".
            bodyStart = next;
            return false;
        }
        return true;
    });
    const QString body =
        (bodyStart < 0 || bodyStart >= text.size()) ? QString() : joinLinesFrom(text, bodyStart);
    // The line feed ends the block of preserved keys. It is written even when none were kept, so a
    // stripped text starts with an empty line.
    return safe + u'\n' + body;
}

QString stripMMDHeadersForPreviewIfNeeded(const QString& text,
                                          const VTProcessingEnvironment& environment) {
    if (text.isEmpty()) return text;
    if (environment.value(QStringLiteral("FOUNTAIN")) == QLatin1String("TRUE")) return text;
    // The setting defaults to false, so headers stay in the preview until it is turned on.
    // Preserved keys play no part here, and the whole header goes.
    if (!processing::boolSetting(QStringLiteral("removeMetadataForPreview"), false)) return text;
    return stripMMDHeaders(text, false);
}

QString stripMetadataHTMLComments(const QString& text) {
    if (text.isEmpty()) return text;
    return processing::frontEndServices()->stringByStrippingMetadataHTMLComments(text);
}

QString addMetaData(const QString& key, const QString& value, const QString& text) {
    if (hasMetadata(text)) {
        // A key that is already present keeps its value. The test is isNull, so a key found with
        // an empty value counts as present too.
        if (!fastExtractMetaDataValue(key, text).isNull()) return text;
        // Before an existing header the new line simply becomes its first line; a blank line here
        // would cut the old entries off.
        return key + QStringLiteral(": ") + value + u'\n' + text;
    }
    // Without an existing header the blank line is needed, or the first paragraph would join the
    // new one.
    return key + QStringLiteral(": ") + value + QStringLiteral("\n\n") + text;
}

QString addTitleMetadata(const QString& text, const QString& defaultTitle) {
    if (hasMetadata(text) && !fastExtractMetaDataValue(QStringLiteral("title"), text).isNull())
        return text;
    return addMetaData(QStringLiteral("title"), defaultTitle, text);
}

QString mmdNormalizedMetadataKey(const QString& key) {
    if (key.isEmpty()) return QStringLiteral("");
    return mmd::normalizedKey(key);
}

// The comparison is exact, so the key must already have gone through mmdNormalizedMetadataKey.
bool mmdMetadataKey(const QString& normalizedKey, const QSet<QString>& set) {
    return set.contains(normalizedKey);
}

// Keys that produce no tag in the head fragment, spelled in normalized form because the lookup is
// exact. The set is built on the first call and shared by later ones.
const QSet<QString>& mmdHeadHTMLFragmentSkipKeys() {
    static const QSet<QString> keys = [] {
        QSet<QString> s;
        for (const char* k : {"baseheaderlevel",
                              "bibliostyle",
                              "bibtex",
                              "cssheader",
                              "htmlfooter",
                              "htmlheaderlevel",
                              "includebase",
                              "language",
                              "latexbegin",
                              "latexconfig",
                              "latexfooter",
                              "latexheader",
                              "latexheaderlevel",
                              "latexinput",
                              "latexleader",
                              "latexmode",
                              "vantrystyle",
                              "customstyle",
                              "customprocessor",
                              "custompreprocessor",
                              "cssstyle",
                              "target",
                              "mmdfooter",
                              "mmdheader",
                              "odfheader",
                              "quoteslanguage",
                              "title",
                              "transcludebase",
                              "xhtmlfooter",
                              "xhtmlheaderlevel",
                              "printheaderleft",
                              "printheadercenter",
                              "printheaderright",
                              "printfooterleft",
                              "printfootercenter",
                              "printfooterright",
                              "margins",
                              "headerfont",
                              "headerfontsize",
                              "footerfont",
                              "footerfontsize",
                              "creator",
                              "source",
                              "cover",
                              "coverimage",
                              "image"})
            s.insert(QString::fromLatin1(k));
        return s;
    }();
    return keys;
}

QString mmdHeadHTMLFragmentFromMetadata(const MetadataDictionary& metadata) {
    if (metadata.isEmpty()) return QStringLiteral("");
    const QSet<QString>& skip = mmdHeadHTMLFragmentSkipKeys();
    QString out;
    // Stylesheet links are collected in a pass of their own so that they precede all other output,
    // wherever the key falls in the dictionary.
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it) {
        const QString key = mmdNormalizedMetadataKey(it.key());
        if (key != QLatin1String("css") || mmdMetadataKey(key, skip)) continue;
        const QString value = it.value().trimmed();
        if (!value.isEmpty())
            out += QStringLiteral("  <link type=\"text/css\" rel=\"stylesheet\" href=\"") +
                   escapeHTML(value) + QStringLiteral("\"/>\n");
    }
    for (auto it = metadata.constBegin(); it != metadata.constEnd(); ++it) {
        const QString key = mmdNormalizedMetadataKey(it.key());
        if (mmdMetadataKey(key, skip) || it.value().isEmpty()) continue;
        if (key == QLatin1String("css")) continue;
        // These two values are HTML meant for the head, so they are written as they stand;
        // escaping would turn their tags into visible text.
        if (key == QLatin1String("htmlheader") || key == QLatin1String("xhtmlheader")) {
            out += QStringLiteral("  ") + it.value() + u'\n';
            continue;
        }
        // The name is the normalized key, not the spelling used in the document. Key and value are
        // escaped because both end up inside quoted attributes.
        out += QStringLiteral("  <meta name=\"") + escapeHTML(key) +
               QStringLiteral("\" content=\"") + escapeHTML(it.value()) + QStringLiteral("\"/>\n");
    }
    return out;
}

}  // namespace MultiMarkdown
