// Reading highlights written into a thesis: a passage of a footnote's text is prose like any
// other and gets its mark; the footnote's label and a link's reference stay untouched.
#include <gtest/gtest.h>

#include "app/reading/VTHighlightInjection.h"

namespace {

using VTHighlightInjection::Highlight;
using VTHighlightInjection::Plan;

TEST(WriterHighlights, AFootnotesTextTakesItsMark) {
    struct Row {
        const char* source;
        QList<Highlight> highlights;
        const char* result;
        int injected, skipped;
    };
    const Row rows[] = {
        {"The claim holds.[^1]\n\n[^1]: As shown by earlier work.\n", {{"earlier work", "check", ""}},
         "The claim holds.[^1]\n\n[^1]: As shown by {==earlier work==}{>>check<<}.\n", 1, 0},
        {"Text.[^note]\r\n\r\n[^note]: A long note here.\r\n", {{"long note", "", ""}},
         "Text.[^note]\r\n\r\n[^note]: A {==long note==} here.\r\n", 1, 0},
        // A link's reference definition is an address, not text.
        {"See [the site][s].\n\n[s]: http://example.com/page\n", {{"example.com/page", "", ""}},
         "See [the site][s].\n\n[s]: http://example.com/page\n", 0, 1},
    };
    for (const Row& row : rows) {
        const Plan p = VTHighlightInjection::plan(QString::fromUtf8(row.source), row.highlights);
        EXPECT_EQ(p.text.toStdString(), row.result) << row.source;
        EXPECT_EQ(p.injected, row.injected) << row.source;
        EXPECT_EQ(p.skipped, row.skipped) << row.source;
    }
}

}  // namespace
