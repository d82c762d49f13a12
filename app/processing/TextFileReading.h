#pragma once
// Reading a text file whose encoding nobody told us: a byte-order mark, the file's
// text-encoding attribute, strict UTF-8 and ICU's charset detector are asked in that order, and
// a guess is taken only when the whole file decodes under it without error. Encodings are
// reported by their platform numbers (FileTextEncodingAttribute), so callers can tell, for
// example, UTF-32 (which most documents refuse) from the encodings they accept.
//
// Reads are bounded: a file larger than the limit is refused before anything is read, the size
// being taken as a 64-bit number so that a file past 4 GiB cannot pass for a small one.
#include <QByteArray>
#include <QString>
#include <optional>

#include "app/document/FileTextEncodingAttribute.h"
#include "platform/core/VTError.h"

namespace VTTextFileReading {

using StringEncoding = FileTextEncodingAttribute::StringEncoding;

inline constexpr const char* kErrorDomain = "VTTextFileReading";
enum ErrorCode {
    FileNotReadable = 1,  // missing, a folder, no permission, or a failed read
    FileTooLarge = 2,
    NotDecodable = 3,        // the bytes are not valid text in the encoding asked for
    EncodingNotDetected = 4  // no encoding fits the bytes
};

// The largest file read as text (the decoded text is twice its size in memory).
inline constexpr qint64 kMaxTextFileSize = qint64(256) * 1024 * 1024;

struct TextReadResult {
    std::optional<QString> text;  // absent when the read failed
    // The encoding detected or asked for, also when decoding under it failed; 0 when no
    // encoding was detected.
    StringEncoding encoding = 0;
    // True when the encoding is only the charset detector's guess (no byte-order mark, no
    // attribute named it, and the bytes are not UTF-8): the reader tells the user.
    bool guessed = false;
    // UTF-8 text but for these bytes (shown as U+FFFD): a stray byte in a UTF-8 file, not a
    // file in another encoding. The reader tells the user.
    qsizetype invalidUTF8Bytes = 0;
    VTError error;  // why the read failed
};

// A name a user knows the encoding by ("Mac OS Roman", "Western (Windows Latin 1)"), else its
// converter's name.
QString encodingDisplayName(StringEncoding encoding);

// The file's bytes, or FileNotReadable / FileTooLarge.
VTResult<QByteArray> readFileBytes(const QString& path, qint64 maxBytes = kMaxTextFileSize);
// A file of a package (a TextBundle's text, its info and highlights): read as readFileBytes
// does, and only when the file, its links resolved, stays inside the package; one that leads
// outside is FileNotReadable, with a log line naming it.
VTResult<QByteArray> readPackageFileBytes(const QString& path, const QString& packageRoot,
                                          qint64 maxBytes = kMaxTextFileSize);

// The bytes decoded under the encoding; nothing when they are not valid in it or the encoding
// is one we cannot decode. A leading byte-order mark is dropped.
std::optional<QString> decode(const QByteArray& bytes, StringEncoding encoding);

// The bytes decoded under the encoding that detection finds (see the top of this file). An
// empty file reads as "" in UTF-8. `path` names the file whose encoding attribute is consulted
// ("" for none).
TextReadResult decodeDetectingEncoding(const QByteArray& bytes, const QString& path = QString());

TextReadResult readDetectingEncoding(const QString& path, qint64 maxBytes = kMaxTextFileSize);
TextReadResult readWithEncoding(const QString& path, StringEncoding encoding,
                                qint64 maxBytes = kMaxTextFileSize);

}  // namespace VTTextFileReading
