#pragma once
// XML property lists to and from QVariant values:
//   dict -> QVariantMap, array -> QVariantList, string -> QString, integer -> qint64
//   (quint64 above its range), real -> double, true/false -> bool, date -> QDateTime (UTC),
//   data -> QByteArray.
// Writing also accepts the other integer and floating types, QStringList, QVariantHash and
// QDate; it refuses null values and types a property list cannot hold. Dates are written
// to the second, as the format has it. Binary property lists are recognised and refused.
#include <QByteArray>
#include <QString>
#include <QVariant>

#include "platform/core/VTError.h"

namespace platform::PropertyList {

inline constexpr const char* kErrorDomain = "PropertyList";

enum ErrorCode {
    FileNotFound = 1,
    ReadFailed = 2,
    TooLarge = 3,
    Unsupported = 4,     // a binary or old-style text property list
    Malformed = 5,       // not well-formed XML
    InvalidContent = 6,  // well-formed XML that is not a valid property list
    TooDeep = 7,
    InvalidValue = 8,  // a value that cannot be written
    WriteFailed = 9,
};

// Larger files are refused unread; deeper nesting is refused both ways.
inline constexpr qint64 kMaxFileSize = qint64(256) * 1024 * 1024;
inline constexpr int kMaxDepth = 512;

VTResult<QVariant> parse(const QByteArray& data);
VTResult<QByteArray> serialize(const QVariant& value);

// The value in the form parse() would give back after a round trip (qint64 for every
// integer type, QVariantMap for hashes, QVariantList for string lists, UTC dates cut to the
// second), or the reason it cannot be stored.
VTResult<QVariant> normalized(const QVariant& value);

VTResult<QVariant> readFile(const QString& path);
// Writes atomically (temporary file in the same folder, then rename); on any failure the
// existing file is left as it was. Returns a null error on success.
VTError writeFile(const QString& path, const QVariant& value);

}  // namespace platform::PropertyList
