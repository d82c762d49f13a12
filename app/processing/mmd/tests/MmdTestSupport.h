#pragma once
// Rendering helpers of the MultiMarkdown layer's tests, with the flags the built-in processor
// passes (snippet and notes; smart typography where a case asks for it).
#include <QString>

#include "app/processing/mmd/MarkdownToString.h"
#include "app/processing/tests/QtPrinters.h"

namespace mmdtest {

inline constexpr unsigned long kPreview = mmd::EXT_SNIPPET | mmd::EXT_NOTES;

inline QString html(const QString& text, unsigned long flags = kPreview) {
    return QString::fromUtf8(mmd::markdown_to_string(text.toUtf8(), flags, mmd::HTML_FORMAT));
}

struct Case {
    const char* text;
    const char* expected;
};

}  // namespace mmdtest
