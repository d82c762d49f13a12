#pragma once
// Wiki links of notes from the Bear application ("[[Note]]", "[[Note/Heading]]",
// "[[Note|label]]") made into Markdown links to Bear's own URL scheme, so that following one in
// the preview opens the note in Bear.
#include <QString>
#include <optional>

namespace VTNSString {

// Every wiki link outside code spans (embeds "![[...]]" excepted) becomes "[label](bear://...)".
QString stringByConvertingBearWikiLinks(const QString& text);

// "\/" and "\|" unescaped.
QString vt_bearUnescapedWikiTarget(const QString& target);
// Percent-encoded so that only ASCII letters and digits stay; "" for text that is not valid
// UTF-16 (a broken surrogate).
QString vt_bearURLComponent(const QString& text);
// The Bear URL that opens the note (and heading) the raw target names, with Bear's create
// action as the error callback; none when the note title is empty.
std::optional<QString> vt_bearURLForWikiTarget(const QString& rawTarget);

}  // namespace VTNSString
