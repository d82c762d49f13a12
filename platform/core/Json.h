#pragma once
// JSON to and from QVariant, through yajl.
//
// Parsing: objects become QVariantMap (keys sorted; a repeated key keeps its last value),
// arrays QVariantList, strings QString, integers qint64 when they fit and double otherwise,
// other numbers double, true/false bool, null an invalid QVariant. The text must be UTF-8
// (a leading byte-order mark is skipped) holding exactly one value, nested at most
// `maxDepth` deep.
//
// Generating: QVariantMap and QVariantHash (keys sorted), QVariantList and QStringList,
// strings, QUrl (as text), QDateTime and QDate (ISO 8601, date-times in UTC with
// milliseconds), QByteArray (as a base64 string), bool, integers, finite doubles (shortest
// form that reads back the same; 3.0 is written 3) and null (an invalid QVariant or
// nullptr). Any other type, NaN and infinities are errors. Output escapes "</", "<!--",
// U+2028 and U+2029, so it can be placed inside a script element or evaluated as script.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include "platform/core/VTError.h"

namespace platform::json {

inline constexpr const char* kJSONErrorDomain = "VTJSONErrorDomain";
inline constexpr int kDefaultMaxDepth = 512;

enum JsonError {
    JsonInvalid = 1,           // not JSON (syntax), or empty
    JsonTooDeep = 2,           // nested deeper than allowed
    JsonInvalidUTF8 = 3,       // the text is not UTF-8
    JsonNumberOutOfRange = 4,  // a number beyond double's range
    JsonUnsupportedValue = 5   // generating: a type or number JSON cannot hold
};

enum class Format { Compact, Pretty };

VTResult<QVariant> parse(const QByteArray& utf8, int maxDepth = kDefaultMaxDepth);
VTResult<QVariant> parse(const QString& text, int maxDepth = kDefaultMaxDepth);
inline VTResult<QVariant> parse(const char* utf8, int maxDepth = kDefaultMaxDepth) {
    return parse(QByteArray(utf8), maxDepth);
}

VTResult<QByteArray> generate(const QVariant& value, Format format = Format::Compact,
                              int maxDepth = kDefaultMaxDepth);

}  // namespace platform::json
