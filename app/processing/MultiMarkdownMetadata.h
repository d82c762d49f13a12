#pragma once
// MultiMarkdown's metadata calls, written for this application: a metadata header is a block of
// "key: value" lines at the very top of a text; lines that are not key lines continue the value
// before them; the first blank line ends the block. Keys are reported normalised (lower case,
// white space removed). Text is UTF-8, as MultiMarkdown's own calls take it; the extension
// flags are accepted and change nothing here.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace mmd {

// True when the text begins with a metadata header.
bool has_metadata(const QByteArray& source, unsigned long extensions);
// The header's keys, one a line, in the order they appear (each key once).
QByteArray extract_metadata_keys(const QByteArray& source, unsigned long extensions);
// The value of a key (compared in its normalised form), or nothing when the header lacks it.
std::optional<QByteArray> extract_metadata_value(const QByteArray& source, unsigned long extensions,
                                                 const QByteArray& key);

// The header as ordered (normalised key, value) pairs; empty when there is none.
QList<std::pair<QString, QString>> metadataEntries(const QString& source);
// Lower case, every white-space character removed.
QString normalizedKey(const QString& key);

}  // namespace mmd
