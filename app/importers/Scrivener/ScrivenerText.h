#pragma once
// String utilities of the Scrivener import: relative link targets of converted documents made
// absolute against a base folder, and an RTF file read as rich text.
#include <QString>
#include <optional>

#include "platform/core/RTFReader.h"

namespace NSStringScrivener {

// A path that begins with "../" steps, resolved against the base; steps above the root stop
// there.
QString stringByResolvingDotDotRelativeTo(const QString& path, const QString& base);
// Every "../" target after "](" or ": " resolved against the base. A target ends at white
// space, ")" or the end of the line, so a title after it stays.
QString stringByResolvingDotDotLinksRelativeTo(const QString& text, const QString& base);
// Relative inline link targets prefixed with the base; anchors ("#..."), absolute paths, "~"
// and targets with a scheme stay as written.
QString stringByAbsolutizingRelativeMarkdownLinksRelativeTo(const QString& text, const QString& base);

// The RTF (or RTFD) file read by our reader; none when it cannot be read.
std::optional<platform::RTFReadResult> attributedStringFromRTF(const QString& path);

}  // namespace NSStringScrivener
