#pragma once
// Writing reading highlights into the Markdown source: each highlight whose text occurs exactly
// once is wrapped in a CriticMarkup highlight with a comment carrying its note and signature.
//
// The plan is plain text work (no file access). A passage whose one occurrence lies where
// wrapping would break the source (metadata header, code, an HTML tag or comment, a link or
// image destination) is skipped like an ambiguous one. The file is read in its detected
// encoding and written back in that encoding through a temporary file in the same folder and a
// rename, keeping the file's mode; a file that changed since it was read is not written.
#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

#include "app/document/FileTextEncodingAttribute.h"
#include "platform/core/VTError.h"

namespace VTHighlightInjection {

inline constexpr const char* kErrorDomain = "VTHighlightInjection";
enum ErrorCode { ReadFailed = 1, ChangedOnDisk = 2, NotEncodable = 3, WriteFailed = 4 };

struct Highlight {
    QString text;
    QString comment;
    QString signature;
};

struct Edit {
    qsizetype location = 0;
    qsizetype length = 0;
    QString markup;
};

struct Plan {
    QString text;  // the source with every applied edit
    int injected = 0;
    int skipped = 0;
};

// The string fields of the page's highlight objects (anything else counts as empty).
QList<Highlight> highlightsFromJSON(const QJsonArray& array);
// "{==text==}" followed by the annotation ("{>>signature: comment<<}", "{>>comment<<}",
// "{>>signature<<}" or nothing); the comment trimmed, the signature as given.
QString markupFor(const Highlight& highlight);
// Ranges (start, end) of the source that wrapping must not touch.
QList<std::pair<qsizetype, qsizetype>> protectedRanges(const QString& source);
Plan plan(const QString& source, const QList<Highlight>& highlights);

// The file as read: text, the encoding it was read in, and what identifies the bytes read.
struct Source {
    QString path;  // the file itself (links resolved)
    QString text;
    FileTextEncodingAttribute::StringEncoding encoding = 0;
    QByteArray bom;     // the byte-order mark the file began with, kept on writing
    bool littleEndian = true;  // for UTF-16 without a mark
    QByteArray digest;  // SHA-256 of the bytes
    qint64 modifiedNs = 0;
    qint64 size = 0;
};

// Reads at most 64 MB; regular files only.
VTResult<Source> readSource(const QString& path);
// The text in the source's encoding, or NotEncodable when it does not survive the trip.
VTResult<QByteArray> encode(const QString& text, const Source& source);
// Writes `text` over the file read as `source`: refused (ChangedOnDisk) when the file's bytes or
// modification time differ from what was read; otherwise atomically, mode kept.
VTError writeSource(const QString& text, const Source& source);

}  // namespace VTHighlightInjection
