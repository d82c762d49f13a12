/*
 * Converts between JSON text and QVariant trees with yajl. Parsing is driven by events: yajl calls
 * the callbacks, which build open containers on a stack in ParseState and hang each finished one
 * into its parent, until the outermost value becomes the root. Generating walks the tree
 * recursively and writes into yajl's buffer, which is then copied and made fit for embedding in a
 * script. Both directions limit the nesting depth in the same way and report failures as VTError.
 * Not every type survives a round trip: dates, URLs and byte arrays come back as strings.
 */
#include "platform/core/Json.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>
#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

namespace platform::json {
namespace {

VTError makeError(int code, const QString& message) {
    return VTError(QString::fromLatin1(kJSONErrorDomain), code, message);
}

// ---- parsing ----

struct Frame {
    // Selects which of map and list is in use; the other stays empty.
    bool isMap = false;
    QVariantMap map;
    QVariantList list;
    // The key read last, waiting for its value. Each open map has its own, so a nested map does
    // not disturb its parent's.
    QString key;
};

// Passed to each callback as its context. A callback that returns 0 sets error first, and parse
// reads it when yajl reports the cancellation.
struct ParseState {
    std::vector<Frame> stack;
    QVariant root;
    bool haveRoot = false;
    int maxDepth = kDefaultMaxDepth;
    VTError error;
};

ParseState& state(void* ctx) {
    return *static_cast<ParseState*>(ctx);
}

// Puts a finished value into the innermost open container, or makes it the root when none is open.
// A repeated key replaces the earlier value: {"a":1,"a":2} gives 2. The 1 returned tells yajl to
// go on.
int addValue(ParseState& s, QVariant v) {
    if (s.stack.empty()) {
        s.root = std::move(v);
        s.haveRoot = true;
    } else if (Frame& top = s.stack.back(); top.isMap) {
        top.map.insert(top.key, std::move(v));
    } else {
        top.list.append(std::move(v));
    }
    return 1;
}

int onNull(void* ctx) {
    return addValue(state(ctx), QVariant());
}
int onBool(void* ctx, int b) {
    return addValue(state(ctx), QVariant(bool(b)));
}

// Roughly the power of ten of a JSON number (only its sign matters, for telling an overflow
// from an underflow).
long long decimalMagnitude(const QByteArray& token) {
    // "123.4" has three digits before the point and gives 2. "0.001" gives -3: two zeros after the
    // point, then one more step to the first other digit. The exponent is added at the end, so
    // "0.001e-400" gives -403.
    qsizetype i = token.startsWith('-') ? 1 : 0;
    long long magnitude = 0;
    bool significant = false;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
        if (token[i] != '0') significant = true;
        if (significant) ++magnitude;
    }
    if (significant) {
        --magnitude;
    } else if (i < token.size() && token[i] == '.') {
        for (++i; i < token.size() && token[i] == '0'; ++i) --magnitude;
        --magnitude;
    }
    qsizetype e = qMax(token.indexOf('e'), token.indexOf('E'));
    if (e >= 0) {
        bool ok = false;
        long long exponent = token.mid(e + 1).toLongLong(&ok);
        if (!ok) exponent = token.at(e + 1) == '-' ? -100000 : 100000;  // absurdly long
        magnitude += exponent;
    }
    return magnitude;
}

int onNumber(void* ctx, const char* text, size_t len) {
    const QByteArray token(text, qsizetype(len));
    // Whole numbers stay exact as qint64 up to 9223372036854775807; 9223372036854775808 no longer
    // fits and goes on as a double, which may round it.
    const bool integral = !token.contains('.') && !token.contains('e') && !token.contains('E');
    bool ok = false;
    if (integral) {
        qint64 i = token.toLongLong(&ok, 10);
        if (ok) return addValue(state(ctx), QVariant(i));
    }
    double d = 0;
    // from_chars does not depend on the locale, so the decimal point is read as such everywhere.
    // It reports overflow and underflow with the same error and leaves d unchanged, hence the look
    // at the magnitude: 1e-400 becomes 0, 1e400 is an error.
    auto [end, ec] = std::from_chars(token.constData(), token.constData() + token.size(), d);
    Q_UNUSED(end);
    if (ec == std::errc::result_out_of_range && decimalMagnitude(token) < 0)
        d = token.startsWith('-') ? -0.0 : 0.0;  // too small: reads as zero
    else if (ec != std::errc() || !std::isfinite(d)) {
        state(ctx).error = makeError(
            JsonNumberOutOfRange,
            QStringLiteral("The number %1 is too large.").arg(QString::fromLatin1(token.left(40))));
        return 0;
    }
    return addValue(state(ctx), QVariant(d));
}

// A string's UTF-8 as it is: QString::fromUtf8 would drop a U+FEFF at the string's start.
QString decodedString(const unsigned char* text, size_t len) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom |
                                                     QStringDecoder::Flag::Stateless);
    return decoder.decode(QByteArrayView(reinterpret_cast<const char*>(text), qsizetype(len)));
}

int onString(void* ctx, const unsigned char* text, size_t len) {
    return addValue(state(ctx), QVariant(decodedString(text, len)));
}

// The limit is tested before the push, so a maxDepth of 1 accepts [] and refuses [[]]. The new
// container joins its parent only when it closes.
int openContainer(void* ctx, bool isMap) {
    ParseState& s = state(ctx);
    if (int(s.stack.size()) >= s.maxDepth) {
        s.error = makeError(JsonTooDeep, QStringLiteral("The JSON text is nested more than %1 "
                                                        "levels deep.")
                                             .arg(s.maxDepth));
        return 0;
    }
    s.stack.emplace_back();
    s.stack.back().isMap = isMap;
    return 1;
}

int onStartMap(void* ctx) {
    return openContainer(ctx, true);
}
int onStartArray(void* ctx) {
    return openContainer(ctx, false);
}

int onMapKey(void* ctx, const unsigned char* key, size_t len) {
    state(ctx).stack.back().key = decodedString(key, len);
    return 1;
}

// Serves maps and arrays alike. The frame is taken off the stack before addValue runs, so that the
// value lands in the parent and not in itself.
int closeContainer(void* ctx) {
    ParseState& s = state(ctx);
    Frame frame = std::move(s.stack.back());
    s.stack.pop_back();
    return addValue(s,
                    frame.isMap ? QVariant(std::move(frame.map)) : QVariant(std::move(frame.list)));
}

// The order is that of yajl's struct. The integer and double entries stay null because yajl hands
// all numbers as text to the number callback when one is set, which lets onNumber choose the type.
const yajl_callbacks kCallbacks = {
    onNull,     onBool,   nullptr,        nullptr,      onNumber,       onString,
    onStartMap, onMapKey, closeContainer, onStartArray, closeContainer,
};

// ---- generating ----

QByteArray numberText(double d) {
    return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

// Writes one value tree into a yajl generator that it does not own. The first error ends the walk
// and leaves a partial text in the buffer, which generate does not use.
class Generator {
  public:
    Generator(yajl_gen g, int maxDepth) : m_g(g), m_maxDepth(maxDepth) {}

    // `depth` counts the containers around v.
    VTError write(const QVariant& v, int depth) {
        const int type = v.typeId();
        switch (type) {
            // An invalid QVariant is written as null, the counterpart of onNull.
            case QMetaType::UnknownType:
            case QMetaType::Nullptr:
                return status(yajl_gen_null(m_g));
            case QMetaType::Bool:
                return status(yajl_gen_bool(m_g, v.toBool()));
            case QMetaType::Int:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::Short:
            case QMetaType::SChar:
            case QMetaType::Char:
            case QMetaType::UInt:
            case QMetaType::UShort:
            case QMetaType::UChar:
                return status(yajl_gen_integer(m_g, v.toLongLong()));
            // Written as text because yajl_gen_integer takes a signed number: 18446744073709551615
            // would come out as -1.
            case QMetaType::ULong:
            case QMetaType::ULongLong: {
                QByteArray text = QByteArray::number(v.toULongLong());
                return status(yajl_gen_number(m_g, text.constData(), size_t(text.size())));
            }
            case QMetaType::Double:
            case QMetaType::Float: {
                double d = v.toDouble();
                // yajl_gen_number copies its text unchecked, so without this test "nan" or "inf"
                // would end up in the output.
                if (!std::isfinite(d))
                    return makeError(JsonUnsupportedValue,
                                     QStringLiteral("NaN and infinity cannot be written as JSON."));
                QByteArray text = numberText(d);
                return status(yajl_gen_number(m_g, text.constData(), size_t(text.size())));
            }
            case QMetaType::QString:
                return string(v.toString());
            case QMetaType::QByteArray:
                return string(QString::fromLatin1(v.toByteArray().toBase64()));
            case QMetaType::QUrl:
                return string(v.toUrl().toString(QUrl::FullyEncoded));
            // Converted to UTC first: 12:00 at +02:00 is written as 10:00:00.000Z.
            case QMetaType::QDateTime:
                return string(v.toDateTime().toUTC().toString(Qt::ISODateWithMs));
            case QMetaType::QDate:
                return string(v.toDate().toString(Qt::ISODate));
            case QMetaType::QStringList:
            case QMetaType::QVariantList: {
                if (VTError e = checkDepth(depth)) return e;
                if (VTError e = status(yajl_gen_array_open(m_g))) return e;
                for (const QVariant& item : v.toList())
                    if (VTError e = write(item, depth + 1)) return e;
                return status(yajl_gen_array_close(m_g));
            }
            case QMetaType::QVariantMap:
                return map(v.toMap(), depth);
            // A hash has no fixed order; the copy into a map sorts the keys, so equal hashes give
            // equal text.
            case QMetaType::QVariantHash: {
                const QVariantHash hash = v.toHash();
                QVariantMap sorted;
                for (auto it = hash.cbegin(); it != hash.cend(); ++it) sorted.insert(it.key(), *it);
                return map(sorted, depth);
            }
            default:
                return makeError(JsonUnsupportedValue,
                                 QStringLiteral("A value of type %1 cannot be written as JSON.")
                                     .arg(QString::fromLatin1(v.typeName())));
        }
    }

  private:
    // depth is 0 for the outermost container, so a limit of 1 allows [] and refuses the inner one
    // of [[]], just as openContainer does. It also bounds the recursion of write.
    VTError checkDepth(int depth) const {
        if (depth < m_maxDepth) return VTError();
        return makeError(
            JsonTooDeep,
            QStringLiteral("The value is nested more than %1 levels deep.").arg(m_maxDepth));
    }

    VTError map(const QVariantMap& m, int depth) {
        if (VTError e = checkDepth(depth)) return e;
        if (VTError e = status(yajl_gen_map_open(m_g))) return e;
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            if (VTError e = string(it.key())) return e;
            if (VTError e = write(*it, depth + 1)) return e;
        }
        return status(yajl_gen_map_close(m_g));
    }

    // The length is passed along, so a U+0000 inside the text does not cut it short. Map keys are
    // written through here as well.
    VTError string(const QString& s) {
        const QByteArray utf8 = s.toUtf8();
        return status(yajl_gen_string(m_g, reinterpret_cast<const unsigned char*>(utf8.constData()),
                                      size_t(utf8.size())));
    }

    static VTError status(yajl_gen_status st) {
        if (st == yajl_gen_status_ok) return VTError();
        return makeError(
            JsonUnsupportedValue,
            QStringLiteral("The value cannot be written as JSON (yajl status %1).").arg(int(st)));
    }

    yajl_gen m_g;
    int m_maxDepth;
};

// Only string contents can hold these, so replacing them anywhere keeps the text valid.
QByteArray makeScriptSafe(QByteArray out) {
    out.replace("\xE2\x80\xA8", "\\u2028");
    out.replace("\xE2\x80\xA9", "\\u2029");
    out.replace("<!--", "\\u003c!--");
    out.replace("</", "<\\/");
    return out;
}

}  // namespace

VTResult<QVariant> parse(const QByteArray& input, int maxDepth) {
    QByteArray utf8 = input;
    // yajl does not accept a byte order mark. Byte positions in error messages count from after
    // it.
    if (utf8.startsWith("\xEF\xBB\xBF")) utf8.remove(0, 3);

    // Run before yajl so that badly encoded text gets its own error code; the decoded string
    // itself is not used.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(utf8);  // the conversion runs on assignment
    if (decoder.hasError())
        return VTResult<QVariant>::fail(
            makeError(JsonInvalidUTF8, QStringLiteral("The JSON text is not valid UTF-8.")));

    ParseState s;
    // A limit of zero or less is raised to 1, so that a flat array or object can still be read.
    s.maxDepth = std::max(1, maxDepth);
    yajl_handle h = yajl_alloc(&kCallbacks, nullptr, &s);
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.constData());
    yajl_status st = yajl_parse(h, bytes, size_t(utf8.size()));
    // A number at the top level, such as 42, ends only with the input, so this call is what
    // delivers it. It also reports text that stops early, such as "[1".
    if (st == yajl_status_ok) st = yajl_complete_parse(h);

    VTResult<QVariant> result;
    if (st == yajl_status_client_canceled) {
        result = VTResult<QVariant>::fail(s.error);
    } else if (st != yajl_status_ok) {
        // yajl allocates the message, which has to be freed through the same handle while that
        // still exists.
        unsigned char* raw = yajl_get_error(h, 0, bytes, size_t(utf8.size()));
        QString reason = QString::fromUtf8(reinterpret_cast<const char*>(raw)).trimmed();
        yajl_free_error(h, raw);
        result = VTResult<QVariant>::fail(
            makeError(JsonInvalid, QStringLiteral("The JSON text is not valid near byte %1: %2")
                                       .arg(qulonglong(yajl_get_bytes_consumed(h)))
                                       .arg(reason)));
    } else if (!s.haveRoot) {
        result = VTResult<QVariant>::fail(
            makeError(JsonInvalid, QStringLiteral("The JSON text is empty.")));
    } else {
        result = VTResult<QVariant>::ok(std::move(s.root));
    }
    yajl_free(h);
    return result;
}

VTResult<QVariant> parse(const QString& text, int maxDepth) {
    return parse(text.toUtf8(), maxDepth);
}

VTResult<QByteArray> generate(const QVariant& value, Format format, int maxDepth) {
    yajl_gen g = yajl_gen_alloc(nullptr);
    yajl_gen_config(g, yajl_gen_validate_utf8, 1);
    if (format == Format::Pretty) {
        yajl_gen_config(g, yajl_gen_beautify, 1);
        yajl_gen_config(g, yajl_gen_indent_string, "  ");
    }
    Generator gen(g, std::max(1, maxDepth));
    VTError error = gen.write(value, 0);
    VTResult<QByteArray> result;
    if (error) {
        result = VTResult<QByteArray>::fail(error);
    } else {
        const unsigned char* buf = nullptr;
        size_t len = 0;
        // The buffer belongs to the generator, so it is copied before yajl_gen_free.
        yajl_gen_get_buf(g, &buf, &len);
        QByteArray out(reinterpret_cast<const char*>(buf), qsizetype(len));
        // The pretty format ends with a newline, which is taken off so that neither format has
        // one.
        if (out.endsWith('\n')) out.chop(1);
        result = VTResult<QByteArray>::ok(makeScriptSafe(std::move(out)));
    }
    yajl_gen_free(g);
    return result;
}

}  // namespace platform::json
