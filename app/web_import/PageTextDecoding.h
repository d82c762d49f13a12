#pragma once
// The text of a web page's or a book chapter's bytes, with a charset that cannot be theirs set
// aside.
#include <QByteArray>
#include <QString>

namespace webimport {

// platform::decodeWebPageText's reading (the byte-order mark, else the charset of
// `contentType`, else a <meta charset>, else UTF-8), except that a charset which reads the
// leading ASCII bytes as other characters is not the text's: the header, meta or declaration
// that named it stands in those bytes, so they were written in a charset that reads them as
// ASCII ("utf-32" or "ucs-2" over ASCII markup makes every few bytes one character). Such a
// text, and one whose named charset cannot read it at all, is read as UTF-8. False when that
// fails too.
bool decodePageText(const QByteArray& bytes, const QString& contentType, QString* text);

}  // namespace webimport
