#pragma once
// Settings carried inside HTML comments: metadata lines, processor and style directives, the
// Fountain format declaration, and the source and format of streamed text. Comments that begin
// inside fenced code are never read or changed.
#include <QList>
#include <QString>
#include <optional>

namespace VTNSString {

struct VTTextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const VTTextRange&) const = default;
};

// Comments that only carry metadata (before the end of the document header) or directives (at
// a line start) removed; markers such as "<!--TOC-->", "<!--BREAK-->" and "<!-- vantry: ...
// -->" always stay.
QString stringByStrippingMetadataHTMLComments(const QString& text);
// A comment declares "format: fountain" on one of its lines.
bool vt_containsFountainFormatComment(const QString& text);
// The declaration lines removed; a comment left empty by that goes as a whole.
QString stringByStrippingFountainFormatComments(const QString& text);
// "source:" lines inside comments written with exactly one space after the colon.
QString stringByNormalizingCompactSourceComments(const QString& text);
// The first "source:" value (key in lower case) / "format:" value (any case) in a comment.
std::optional<QString> vt_streamingPreviewSourceValue(const QString& text);
std::optional<QString> vt_streamingPreviewFormatValue(const QString& text);

// The fenced code blocks of the text, line by line: a fence of three or more backticks or
// tildes, indented at most three spaces, closed by a fence of the same character at least as
// long with nothing after it; an unclosed fence runs to the end of the text.
QList<VTTextRange> VTFencedCodeRanges(const QString& text);
// The location lies in one of the ranges (which are in text order and do not overlap).
bool VTLocationInRanges(qsizetype location, const QList<VTTextRange>& ranges);
enum class VTCommentField {
    Source,  // "source:" (the key in lower case)
    Format,  // "format:" (any case)
};
// The value of the first such line in a comment outside fenced code.
std::optional<QString> VTCommentFieldValue(const QString& text, VTCommentField field);
// Lets go of the last text the directive passes asked about (kept to answer the next pass).
void VTForgetCommentOpeningAnswer();

}  // namespace VTNSString
