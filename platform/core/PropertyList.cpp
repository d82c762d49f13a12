/*
 * Turns XML property lists into QVariant trees and back. On the way in, readFile bounds the bytes
 * and hands them to parse, which turns away other formats and runs a Reader, a recursive descent
 * over XML tokens. On the way out, serialize passes the tree through Normaliser, which checks it
 * and reduces it to the few types that write knows, and writeFile stores the finished bytes. Both
 * directions count depth from 1 at the top value and stop beyond kMaxDepth. Failures travel back
 * as a VTError.
 */
#include "platform/core/PropertyList.h"

#include "platform/core/SaveFile.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/BoundedRead.h"

namespace platform::PropertyList {
namespace {

VTError makeError(int code, const QString& message) {
    return VTError(QString::fromLatin1(kErrorDomain), code, message);
}

bool isWhitespace(QStringView s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c.isSpace(); });
}

// ---- Reading -------------------------------------------------------------------------------

class Reader {
  public:
    explicit Reader(const QByteArray& data) : r_(data) {}

    // Reads on to the end of the document after the root value is in, so that a second element or
    // stray text behind it is still an error. The root may be a plist element or a bare value such
    // as a dict. A Reader serves one run, as the stream and error_ are not reset.
    VTResult<QVariant> run() {
        QVariant root;
        bool haveRoot = false;
        while (!error_ && !r_.atEnd()) {
            QXmlStreamReader::TokenType t = r_.readNext();
            switch (t) {
                case QXmlStreamReader::StartDocument:
                case QXmlStreamReader::Comment:
                case QXmlStreamReader::ProcessingInstruction:
                case QXmlStreamReader::EndDocument:
                    break;
                case QXmlStreamReader::DTD:
                    // Real property lists never declare entities; refusing them keeps
                    // entity expansion out of the picture altogether.
                    if (!r_.entityDeclarations().isEmpty())
                        fail(InvalidContent, "entity declarations are not allowed");
                    break;
                case QXmlStreamReader::Characters:
                    if (!r_.isWhitespace()) fail(InvalidContent, "text outside the root element");
                    break;
                case QXmlStreamReader::StartElement:
                    if (haveRoot) {
                        fail(InvalidContent, "more than one root element");
                    } else if (r_.name() == QLatin1String("plist")) {
                        haveRoot = readPlistElement(root);
                    } else {
                        haveRoot = readValue(root, 1);
                    }
                    break;
                case QXmlStreamReader::EntityReference:
                    fail(InvalidContent, "unresolved entity reference");
                    break;
                default:
                    break;
            }
        }
        // atEnd() is also true after a parse error, so the reason is picked up here. It comes
        // before the haveRoot test, which would otherwise report broken XML as a missing value.
        if (!error_ && r_.hasError()) fail(Malformed, r_.errorString());
        if (!error_ && !haveRoot) fail(InvalidContent, "no property list value");
        if (error_) return VTResult<QVariant>::fail(error_);
        return VTResult<QVariant>::ok(root);
    }

  private:
    QXmlStreamReader r_;
    VTError error_;

    // Keeps the first failure only: an inner method knows the exact cause, and callers that fail
    // again on the way out cannot replace it. Returns false so that a bool method can fail in its
    // return statement.
    bool fail(int code, const QString& what) {
        if (!error_) {
            QString message = QStringLiteral("Invalid property list: %1").arg(what);
            if (r_.lineNumber() > 0) message += QStringLiteral(" (line %1)").arg(r_.lineNumber());
            error_ = makeError(code, message);
        }
        return false;
    }
    bool fail(int code, const char* what) { return fail(code, QString::fromLatin1(what)); }

    // Next start or end element, skipping whitespace, comments and processing instructions.
    QXmlStreamReader::TokenType nextSignificant() {
        while (!r_.atEnd()) {
            QXmlStreamReader::TokenType t = r_.readNext();
            switch (t) {
                case QXmlStreamReader::StartElement:
                case QXmlStreamReader::EndElement:
                    return t;
                case QXmlStreamReader::Characters:
                    if (!r_.isWhitespace()) {
                        fail(InvalidContent, "unexpected text");
                        return QXmlStreamReader::Invalid;
                    }
                    break;
                case QXmlStreamReader::Comment:
                case QXmlStreamReader::ProcessingInstruction:
                    break;
                case QXmlStreamReader::EntityReference:
                    fail(InvalidContent, "unresolved entity reference");
                    return QXmlStreamReader::Invalid;
                // The document's end or a parse error. Invalid tells the caller to stop; where the
                // stream has an error it is recorded here, so callers need no message of their
                // own.
                default:
                    if (r_.hasError()) fail(Malformed, r_.errorString());
                    return QXmlStreamReader::Invalid;
            }
        }
        if (r_.hasError()) fail(Malformed, r_.errorString());
        return QXmlStreamReader::Invalid;
    }

    // The character content of the current element, which must hold no elements.
    bool readText(QString& out) {
        out.clear();
        while (!r_.atEnd()) {
            switch (r_.readNext()) {
                case QXmlStreamReader::Characters:
                    // Appended, not assigned: a comment in the middle splits the content, so ab, a
                    // comment and cd arrive as two pieces and give abcd.
                    out += r_.text();
                    break;
                case QXmlStreamReader::EndElement:
                    // The element's own end tag is now consumed. Every value reader ends this way,
                    // dict and array included, so the next end tag that a container meets is its
                    // own.
                    return true;
                case QXmlStreamReader::Comment:
                case QXmlStreamReader::ProcessingInstruction:
                    break;
                case QXmlStreamReader::StartElement:
                    return fail(
                        InvalidContent,
                        QStringLiteral("unexpected element <%1>").arg(r_.name().toString()));
                case QXmlStreamReader::EntityReference:
                    return fail(InvalidContent, "unresolved entity reference");
                default:
                    return fail(Malformed, r_.hasError() ? r_.errorString()
                                                         : QStringLiteral("unexpected end"));
            }
        }
        return fail(Malformed, r_.hasError() ? r_.errorString() : QStringLiteral("unexpected end"));
    }

    bool readPlistElement(QVariant& out) {
        QXmlStreamReader::TokenType t = nextSignificant();
        if (t != QXmlStreamReader::StartElement) {
            if (!error_) fail(InvalidContent, "empty <plist> element");
            return false;
        }
        if (!readValue(out, 1)) return false;
        // The value has consumed its own end tag, so the next significant token must close the
        // plist element; a start tag here is a second value.
        t = nextSignificant();
        if (t != QXmlStreamReader::EndElement) {
            if (!error_) fail(InvalidContent, "more than one value inside <plist>");
            return false;
        }
        return true;
    }

    // Called with the stream on a value's start tag; on success it leaves the stream on the
    // matching end tag. depth is this value's level: the root is 1, an item of a root array 2. The
    // limit also bounds the recursion through readDict and readArray.
    bool readValue(QVariant& out, int depth) {
        if (depth > kMaxDepth)
            return fail(TooDeep, QStringLiteral("nesting deeper than %1 levels").arg(kMaxDepth));
        // Copied, because name() is a view into the reader that the next token invalidates, and
        // the name is still compared after readText has moved on.
        const QString name = r_.name().toString();
        if (name == QLatin1String("dict")) return readDict(out, depth);
        if (name == QLatin1String("array")) return readArray(out, depth);
        // Everything but dict and array holds plain text. Reading it before the name is checked
        // means that an unknown element with a child is reported for the child.
        QString text;
        if (!readText(text)) return false;
        if (name == QLatin1String("string")) {
            out = text;
            return true;
        }
        if (name == QLatin1String("integer")) return parseInteger(text.trimmed(), out);
        if (name == QLatin1String("real")) return parseReal(text.trimmed(), out);
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            if (!isWhitespace(text)) return fail(InvalidContent, "text inside <true/> or <false/>");
            out = (name == QLatin1String("true"));
            return true;
        }
        if (name == QLatin1String("date")) return parseDate(text.trimmed(), out);
        if (name == QLatin1String("data")) return parseData(text, out);
        if (name == QLatin1String("key")) return fail(InvalidContent, "<key> outside a <dict>");
        return fail(InvalidContent, QStringLiteral("unknown element <%1>").arg(name));
    }

    // Takes key and value elements in turn until the dict's own end tag. The result is a sorted
    // map, so the order in the file is not kept, and of two equal keys the later value wins.
    bool readDict(QVariant& out, int depth) {
        QVariantMap map;
        for (;;) {
            QXmlStreamReader::TokenType t = nextSignificant();
            if (t == QXmlStreamReader::EndElement) break;
            if (t != QXmlStreamReader::StartElement) return false;
            if (r_.name() != QLatin1String("key"))
                return fail(
                    InvalidContent,
                    QStringLiteral("<%1> without a <key> in a <dict>").arg(r_.name().toString()));
            QString key;
            if (!readText(key)) return false;
            t = nextSignificant();
            if (t != QXmlStreamReader::StartElement) {
                if (!error_)
                    fail(InvalidContent,
                         QStringLiteral("<key>%1</key> without a value").arg(key.left(80)));
                return false;
            }
            // A second key in place of a value. Without this test readValue would refuse it too,
            // but with the misleading message that a key stands outside a dict.
            if (r_.name() == QLatin1String("key"))
                return fail(InvalidContent,
                            QStringLiteral("<key>%1</key> without a value").arg(key.left(80)));
            QVariant value;
            if (!readValue(value, depth + 1)) return false;
            map.insert(key, value);
        }
        out = map;
        return true;
    }

    bool readArray(QVariant& out, int depth) {
        QVariantList list;
        for (;;) {
            QXmlStreamReader::TokenType t = nextSignificant();
            if (t == QXmlStreamReader::EndElement) break;
            if (t != QXmlStreamReader::StartElement) return false;
            QVariant value;
            if (!readValue(value, depth + 1)) return false;
            list.append(value);
        }
        out = list;
        return true;
    }

    // Accepts an optional sign, then decimal digits or 0x and hexadecimal ones: -0x1F loses its
    // sign, then its prefix, and 1F gives the magnitude 31 and the value -31. Results are qint64
    // where they fit and quint64 above that.
    bool parseInteger(const QString& text, QVariant& out) {
        QStringView digits(text);
        bool negative = false;
        if (!digits.isEmpty() && (digits[0] == u'-' || digits[0] == u'+')) {
            negative = digits[0] == u'-';
            digits = digits.mid(1);
        }
        int base = 10;
        if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) {
            base = 16;
            digits = digits.mid(2);
        }
        // Tested here because isDigit alone takes digits of other scripts and toULongLong would
        // skip blanks after the sign. With the first sign removed, --5 leaves -5 and is refused.
        const bool wellFormed =
            !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [base](QChar c) {
                return base == 10 ? c.isDigit() && c.unicode() < 128
                                  : (c.isDigit() && c.unicode() < 128) ||
                                        (c.toLower() >= u'a' && c.toLower() <= u'f');
            });
        bool ok = false;
        const quint64 magnitude = wellFormed ? digits.toULongLong(&ok, base) : 0;
        if (!ok)
            return fail(InvalidContent, QStringLiteral("bad integer \"%1\"").arg(text.left(40)));
        constexpr quint64 maxPositive = quint64(std::numeric_limits<qint64>::max());
        if (negative) {
            // A negative value may reach one further than a positive one: 9223372036854775808 is
            // allowed after a minus sign, 9223372036854775809 is not. The lowest value is named
            // directly, since negating it as a qint64 would overflow.
            if (magnitude > maxPositive + 1)
                return fail(InvalidContent,
                            QStringLiteral("integer out of range \"%1\"").arg(text));
            out = magnitude == maxPositive + 1 ? std::numeric_limits<qint64>::min()
                                               : -qint64(magnitude);
        } else if (magnitude > maxPositive) {
            out = magnitude;  // the format allows unsigned 64-bit values
        } else {
            out = qint64(magnitude);
        }
        return true;
    }

    bool parseReal(const QString& text, QVariant& out) {
        // Special values are matched in any letter case and include the three spellings that
        // formatReal writes, so they survive a round trip.
        const QString lower = text.toLower();
        if (lower == QLatin1String("nan")) {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        for (const char* s : {"inf", "+inf", "infinity", "+infinity"}) {
            if (lower == QLatin1String(s)) {
                out = std::numeric_limits<double>::infinity();
                return true;
            }
        }
        if (lower == QLatin1String("-inf") || lower == QLatin1String("-infinity")) {
            out = -std::numeric_limits<double>::infinity();
            return true;
        }
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (!ok) return fail(InvalidContent, QStringLiteral("bad real \"%1\"").arg(text.left(40)));
        out = d;
        return true;
    }

    bool parseDate(const QString& text, QVariant& out) {
        QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dt.isValid())
            return fail(InvalidContent, QStringLiteral("bad date \"%1\"").arg(text.left(40)));
        // 12:00 without a zone becomes 12:00 UTC, as setTimeZone keeps the clock time. It has to
        // come before toUTC, which would otherwise shift the time by the machine's own offset. A
        // given offset is honoured: 12:00+02:00 becomes 10:00 UTC.
        if (dt.timeSpec() == Qt::LocalTime) dt.setTimeZone(QTimeZone::utc());  // no zone given
        out = dt.toUTC();
        return true;
    }

    bool parseData(const QString& text, QVariant& out) {
        QByteArray compact;
        compact.reserve(text.size());
        for (QChar c : text) {
            if (c.isSpace()) continue;
            // Tested before narrowing to char: U+0141 would lose its upper byte and pass as the
            // letter A, 0x41.
            if (c.unicode() > 127) return fail(InvalidContent, "bad base64 in <data>");
            compact.append(char(c.unicode()));
        }
        auto decoded =
            QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return fail(InvalidContent, "bad base64 in <data>");
        out = *decoded;
        return true;
    }
};

// ---- Normalising ---------------------------------------------------------------------------

// XML 1.0 cannot carry most control characters or unpaired surrogates, not even as
// character references.
bool isXmlText(const QString& s) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return false;
        if (c == 0xFFFE || c == 0xFFFF) return false;
        // A pair must be complete and in order: U+1F600 is D83D then DE00, and the extra step
        // passes over DE00, which would be refused if met on its own.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(s[i + 1].unicode())) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Where a value sits in the tree, for messages: "/" for the top, "/key/3" below it.
QString where(const QString& path) {
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// Copies a QVariant tree into the types that write handles: map, list, string, byte array, bool,
// qint64, quint64, double and UTC date-time. Reader produces the same types. The first failure
// fills error and ends the whole run; error is not cleared, so each tree needs a new Normaliser.
class Normaliser {
  public:
    VTError error;

    // depth counts as in Reader::readValue. path names the value for messages: the fourth item of
    // the list under key a is at /a/3. out is set only on success.
    bool run(const QVariant& in, QVariant& out, int depth, const QString& path) {
        if (depth > kMaxDepth)
            return fail(TooDeep, QStringLiteral("nesting deeper than %1 levels at %2")
                                     .arg(kMaxDepth)
                                     .arg(where(path)));
        switch (in.typeId()) {
            case QMetaType::QVariantMap: {
                const QVariantMap src = in.toMap();
                QVariantMap map;
                for (auto it = src.begin(); it != src.end(); ++it) {
                    if (!checkText(it.key(), path)) return false;
                    QVariant v;
                    if (!run(it.value(), v, depth + 1, path + '/' + it.key())) return false;
                    map.insert(it.key(), v);
                }
                out = map;
                return true;
            }
            // A hash is sorted into a map and run again at the same depth and path, as it is still
            // the same level of the tree.
            case QMetaType::QVariantHash: {
                const QVariantHash src = in.toHash();
                QVariantMap map;
                for (auto it = src.begin(); it != src.end(); ++it) map.insert(it.key(), it.value());
                return run(map, out, depth, path);
            }
            case QMetaType::QVariantList:
            case QMetaType::QStringList: {
                const QVariantList src = in.toList();
                QVariantList list;
                list.reserve(src.size());
                for (qsizetype i = 0; i < src.size(); ++i) {
                    QVariant v;
                    if (!run(src[i], v, depth + 1, path + '/' + QString::number(i))) return false;
                    list.append(v);
                }
                out = list;
                return true;
            }
            case QMetaType::QString: {
                const QString s = in.toString();
                if (!checkText(s, path)) return false;
                out = s;
                return true;
            }
            case QMetaType::QByteArray:
                out = in.toByteArray();
                return true;
            case QMetaType::Bool:
                out = in.toBool();
                return true;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
                out = in.toLongLong();
                return true;
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                const quint64 u = in.toULongLong();
                // Only values beyond the qint64 range stay unsigned, the same split as in
                // parseInteger: 5 given as quint64 becomes a qint64, as it would after reading.
                if (u > quint64(std::numeric_limits<qint64>::max()))
                    out = u;
                else
                    out = qint64(u);
                return true;
            }
            // A float is widened exactly, so 0.1f is stored as 0.10000000149011612 and not as 0.1.
            case QMetaType::Double:
            case QMetaType::Float:
                out = in.toDouble();
                return true;
            case QMetaType::QDateTime: {
                const QDateTime dt = in.toDateTime();
                if (!dt.isValid()) return fail(InvalidValue, "invalid date at " + where(path));
                // The date format used by write has whole seconds only, so the fraction is dropped
                // here: 12:00:00.750 becomes 12:00:00. The normalised value then equals what a
                // later read returns.
                QDateTime utc = dt.toUTC();
                utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
                out = utc;
                return true;
            }
            case QMetaType::QDate: {
                const QDate d = in.toDate();
                if (!d.isValid()) return fail(InvalidValue, "invalid date at " + where(path));
                // Midnight in UTC rather than local time, so the stored day does not move with the
                // machine's time zone.
                out = QDateTime(d, QTime(0, 0), QTimeZone::utc());
                return true;
            }
            default:
                // An invalid QVariant ends up here as null, so a single null anywhere in a tree
                // fails the whole write instead of being left out.
                return fail(InvalidValue,
                            QStringLiteral("a value of type %1 at %2 cannot be stored")
                                .arg(in.isValid() ? QString::fromLatin1(in.typeName())
                                                  : QStringLiteral("null"),
                                     where(path)));
        }
    }

  private:
    bool fail(int code, const QString& message) {
        if (!error)
            error = makeError(code, QStringLiteral("Cannot write property list: ") + message);
        return false;
    }
    bool checkText(const QString& s, const QString& path) {
        return isXmlText(s) ||
               fail(InvalidValue, "text with characters XML cannot hold at " + where(path));
    }
};

// ---- Writing (of normalised values) --------------------------------------------------------

void appendEscaped(QString& out, const QString& s) {
    // Quotes need no escape, since this text goes between tags and never into an attribute. The
    // closing angle bracket is escaped because the sequence that ends a CDATA section may not
    // stand in plain content.
    for (QChar c : s) {
        switch (c.unicode()) {
            case u'&':
                out += QLatin1String("&amp;");
                break;
            case u'<':
                out += QLatin1String("&lt;");
                break;
            case u'>':
                out += QLatin1String("&gt;");
                break;
            // A literal CR would come back as LF after XML line-end handling.
            case u'\r':
                out += QLatin1String("&#13;");
                break;
            default:
                out += c;
        }
    }
}

QString formatReal(double d) {
    if (std::isnan(d)) return QStringLiteral("nan");
    if (std::isinf(d)) return d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    // The fewest digits that read back as the same double: 0.1 gives 0.1, not a row of seventeen
    // digits, and 2.0 gives 2, which stays a double because its element is real.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Expects a tree from Normaliser. Each call appends one value with its own indent and line end,
// and containers call it again with indent + 1.
void write(QString& out, const QVariant& v, int indent) {
    const QString tabs(indent, u'\t');
    auto element = [&](const char* tag, const QString& text) {
        out += tabs + '<' + QLatin1String(tag) + '>';
        appendEscaped(out, text);
        out += QLatin1String("</") + QLatin1String(tag) + QLatin1String(">\n");
    };
    switch (v.typeId()) {
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            if (map.isEmpty()) {
                out += tabs + QLatin1String("<dict/>\n");
                return;
            }
            out += tabs + QLatin1String("<dict>\n");
            const QString inner(indent + 1, u'\t');
            // QVariantMap runs in key order, so equal trees give equal bytes. A key and its value
            // stand on the same level, both one tab deeper than the dict.
            for (auto it = map.begin(); it != map.end(); ++it) {
                out += inner + QLatin1String("<key>");
                appendEscaped(out, it.key());
                out += QLatin1String("</key>\n");
                write(out, it.value(), indent + 1);
            }
            out += tabs + QLatin1String("</dict>\n");
            return;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = v.toList();
            if (list.isEmpty()) {
                out += tabs + QLatin1String("<array/>\n");
                return;
            }
            out += tabs + QLatin1String("<array>\n");
            for (const QVariant& item : list) write(out, item, indent + 1);
            out += tabs + QLatin1String("</array>\n");
            return;
        }
        case QMetaType::QString:
            element("string", v.toString());
            return;
        case QMetaType::QByteArray:
            element("data", QString::fromLatin1(v.toByteArray().toBase64()));
            return;
        case QMetaType::Bool:
            out += tabs + (v.toBool() ? QLatin1String("<true/>\n") : QLatin1String("<false/>\n"));
            return;
        case QMetaType::ULongLong:
            element("integer", QString::number(v.toULongLong()));
            return;
        case QMetaType::LongLong:
            element("integer", QString::number(v.toLongLong()));
            return;
        case QMetaType::Double:
            element("real", formatReal(v.toDouble()));
            return;
        case QMetaType::QDateTime:
            // The Z in the pattern is literal text, not a computed zone, so the value has to be in
            // UTC when it is formatted.
            element("date",
                    v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
            return;
        default:
            return;  // not reached: values are normalised first
    }
}

}  // namespace

// Checks run from cheap to costly, and formats that the Reader cannot take get an Unsupported
// error with a clear message before the XML parser would call them malformed.
VTResult<QVariant> parse(const QByteArray& data) {
    if (data.size() > kMaxFileSize)
        return VTResult<QVariant>::fail(
            makeError(TooLarge, QStringLiteral("The property list is larger than %1 MB.")
                                    .arg(kMaxFileSize / (1024 * 1024))));
    if (data.startsWith("bplist"))
        return VTResult<QVariant>::fail(
            makeError(Unsupported, QStringLiteral("Binary property lists are not supported.")));
    const auto first = std::find_if(data.begin(), data.end(), [](char c) {
        return c != ' ' && c != '\t' && c != '\n' && c != '\r';
    });
    if (first == data.end())
        return VTResult<QVariant>::fail(
            makeError(Malformed, QStringLiteral("The property list is empty.")));
    if (*first == '{' || *first == '(')
        return VTResult<QVariant>::fail(makeError(
            Unsupported, QStringLiteral("Old-style text property lists are not supported.")));
    return Reader(data).run();
}

VTResult<QVariant> normalized(const QVariant& value) {
    Normaliser n;
    QVariant out;
    if (!n.run(value, out, 1, QString())) return VTResult<QVariant>::fail(n.error);
    return VTResult<QVariant>::ok(out);
}

// Normalises before any XML is built, so write never meets a type it does not know, and a value
// that cannot be stored yields an error and no partial text.
VTResult<QByteArray> serialize(const QVariant& value) {
    VTResult<QVariant> norm = normalized(value);
    if (!norm) return VTResult<QByteArray>::fail(norm.error);
    // The DOCTYPE points to a DTD but declares no entities, so the Reader's entity check lets this
    // output back in.
    QString out = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n");
    write(out, *norm.value, 0);
    out += QLatin1String("</plist>\n");
    return VTResult<QByteArray>::ok(out.toUtf8());
}

VTResult<QVariant> readFile(const QString& path) {
    // These tests give exact messages early; they do not replace the later ones, since the file
    // can change before it is opened.
    const QFileInfo info(path);
    if (!info.exists())
        return VTResult<QVariant>::fail(
            makeError(FileNotFound, QStringLiteral("No property list at %1").arg(path)));
    if (info.isDir())
        return VTResult<QVariant>::fail(
            makeError(ReadFailed, QStringLiteral("%1 is a folder, not a property list").arg(path)));
    if (info.size() > kMaxFileSize)
        return VTResult<QVariant>::fail(makeError(
            TooLarge, QStringLiteral("%1 is larger than %2 MB").arg(path).arg(kMaxFileSize >> 20)));
    // A FIFO at the path would hold the open for good: only a regular file is opened.
    QFile f;
    QString why;
    if (!openRegularFile(f, path, &why))
        return VTResult<QVariant>::fail(
            makeError(ReadFailed, QStringLiteral("Cannot read %1: %2").arg(path, why)));
    // Bounded even when the size reported up front was wrong (special files, growth).
    const QByteArray data = readAtMost(f, kMaxFileSize + 1);
    // One byte more than the limit was asked for: a file exactly at the limit passes, and a longer
    // one shows itself by the extra byte.
    if (data.size() > kMaxFileSize)
        return VTResult<QVariant>::fail(makeError(
            TooLarge, QStringLiteral("%1 is larger than %2 MB").arg(path).arg(kMaxFileSize >> 20)));
    // Tested before parsing, as a failed read leaves the data short and would otherwise look like
    // broken XML.
    if (f.error() != QFileDevice::NoError)
        return VTResult<QVariant>::fail(
            makeError(ReadFailed, QStringLiteral("Cannot read %1: %2").arg(path, f.errorString())));
    VTResult<QVariant> result = parse(data);
    // parse knows no file name, so the path is put in front here; the error code stays as parse
    // set it.
    if (!result) result.error.message = path + QStringLiteral(": ") + result.error.message;
    return result;
}

VTError writeFile(const QString& path, const QVariant& value) {
    // The whole text is built first, so a value that cannot be stored is reported before anything
    // at the path is touched.
    VTResult<QByteArray> bytes = serialize(value);
    if (!bytes) return bytes.error;
    QString why;
    if (!writeFileAtomically(path, *bytes.value, &why))
        return makeError(WriteFailed, QStringLiteral("Cannot write %1: %2").arg(path, why));
    return VTError();
}

}  // namespace platform::PropertyList
