#pragma once
// The fenced code blocks the render holds out of a document, found by one forward scan instead
// of the back-referencing pattern below (slow on a page with thousands of blocks). The scan gives
// the pattern's matches, groups included; the rare closing followed by a "lang=" attribute is
// left to the pattern itself.
#include <QList>
#include <QString>

#include "platform/core/Regex.h"

namespace vtscan {

// Groups: 1 indentation and opening fence, 2 indentation, 3 what follows the fence on its
// line, 4 the language in it, 5 the code, 6 a "lang=" attribute after the closing fence, 7 its
// value.
const platform::Regex& fencedCodeBlockPattern();

// Every match of fencedCodeBlockPattern in text, as a search from the start finds them.
QList<platform::RegexMatch> fencedCodeBlocks(const QString& text);

}  // namespace vtscan
