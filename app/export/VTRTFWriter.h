#pragma once
// Writes a rich-text document as RTF: font and colour tables, bold, italic, underline, strike,
// super/subscript, size, colours, alignment, lists, simple tables, HYPERLINK fields and
// pictures (\pngblip or \jpegblip). For an RTFD package the pictures become attachments that
// the text names with \NeXTGraphic.
#include <QByteArray>
#include <QList>
#include <QString>

class QTextDocument;

namespace VTRTFWriter {

struct Attachment {
    QString fileName;  // "image1.png" ...
    QByteArray bytes;
};

struct Output {
    QByteArray rtf;  // 7-bit text: everything else is written as \uN
    QList<Attachment> attachments;  // RTFD only
};

Output rtfFromTextDocument(const QTextDocument& document, bool rtfd = false);

}  // namespace VTRTFWriter
