#pragma once
// Shortening a text to a drawn width, for titles and labels.
#include <QFont>
#include <QString>

namespace VTNSString {

// The text when it fits maxWidth points drawn in the font; otherwise the longest start that
// fits beside "…", its last character replaced by "…". Never splits a surrogate pair.
QString truncateWithEllipsis(const QString& text, float maxWidth, const QFont& font);

}  // namespace VTNSString
