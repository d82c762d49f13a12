#pragma once
// The text work of the clipboard preview: which clipboard types hold HTML or RTF, the offset
// header some applications put in front of copied HTML, and the test for a clipboard that
// holds nothing but web addresses. Pure functions, any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace VTClipboardPreview {

// Rich clipboard items larger than this are not converted (the plain text is previewed).
inline constexpr qsizetype kMaxRichDataBytes = qsizetype(32) * 1024 * 1024;
// Only the first bytes of HTML data are searched for the fragment header.
inline constexpr qsizetype kFragmentHeaderWindow = 500;

// "text/html", else the first type whose name contains "html" in any case; "" when none.
QString htmlTypeFromFormats(const QStringList& formats);
// "text/rtf", then "application/rtf", else the first type containing "rtf" in any case.
QString rtfTypeFromFormats(const QStringList& formats);

// The HTML to convert from the bytes of an HTML item: the range the "StartFragment:" and
// "EndFragment:" offsets name (found in the first 500 bytes), else the whole text from its
// first "<". Null for empty data, or when the text is not UTF-8 at all.
QString htmlFragmentFromClipboardData(const QByteArray& data);

bool isValidURL(const QString& text);
// The web addresses of the text, in order, duplicates kept.
QStringList urlsFromPlainText(const QString& text);
// True when the text has pieces and every one is a web address (stops at the first that is not).
bool plainTextContainsOnlyURLs(const QString& text);

}  // namespace VTClipboardPreview
