#pragma once
// Whether a text (a page or its source) holds an image, figure, picture, SVG, video, audio,
// canvas, frame, object or embed tag: the sign that a page with little text is not blank.
#include <QString>

#include "platform/core/Regex.h"

// "<" and one of the media tag names in any case, ending at a word boundary.
const platform::Regex& VTMediaTagPattern();
// What VTMediaTagPattern finds anywhere in the text, found by a scan rather than the pattern
// (a case-insensitive pattern costs hundreds of milliseconds over a large page, on every render).
bool VTHoldsMediaTag(const QString& text);
