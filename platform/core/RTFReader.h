#pragma once
// Our own RTF reader: RTF bytes (or an RTFD folder) to an HTML page of the kind a rich-text
// system writes, and to plain text. Debian has no RTF library with an HTML writer, and the
// importers need one whose output the HTML-to-Markdown converter understands: paragraph styles
// are named p1, p2 ... and described in a leading <style> block ("p.p1 {font: 12.0px Helvetica}")
// so headings can be recognised by size.
//
// The reader is one linear pass over the bytes with an explicit group stack: hostile input
// (unbalanced or endlessly nested groups, huge parameters, huge \bin runs, truncated files)
// gives a best-effort result in linear time, never recursion or a crash.
#include <QByteArray>
#include <QString>

namespace platform {

struct RTFReadResult {
    bool ok = false;
    QString error;      // why ok is false
    QString html;       // a whole page; the body opens with the <style> block of the p classes
    QString plainText;  // the text, paragraphs separated by "\n"
};

class RTFReader {
  public:
    // Deepest group nesting whose formatting is tracked; deeper groups are still balanced and
    // their text kept, with the formatting of the deepest tracked group.
    static constexpr int kMaxTrackedDepth = 512;

    static RTFReadResult readRTF(const QByteArray& rtf);
    // An RTFD folder: "TXT.rtf" and its attachments; pictures that name an attachment
    // (NeXTGraphic) become images pointing at the file inside the folder.
    static RTFReadResult readRTFD(const QString& folderPath);
    // Only the text, for Scrivener's comment files.
    static QString plainTextFromRTF(const QByteArray& rtf);
};

}  // namespace platform
