// The string utilities a render runs on the whole document text (directive comments, TOC
// markers, page breaks, slash comments, blockquote joining, Bear wiki links, Highland and iA
// Writer syntax) and on the page HTML (heading ids, head and body insertions), over generated
// Markdown of 1 MB and 4 MB: MB/s per size, so a linear utility shows the same rate at both.
// The "hostile" cases are 1 MB texts built to make naive scanning quadratic.
#include "app/processing/BearWikiLinks.h"
#include "app/processing/Blockquotes.h"
#include "app/processing/CSSHelpers.h"
#include "app/processing/Directives.h"
#include "app/processing/HighlandIAWriter.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "app/processing/Titles.h"

#include <QString>
#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

using namespace VTNSString;

// The last chunk may run past the target by less than its own length, which is why that much extra
// is reserved: the text then grows without being moved.
QString makeDocument(qsizetype targetSize) {
    const QString prose =
        "Some *prose* with **bold**, `code`, a [link](https://example.org/page.html), a wiki link "
        "[[Other Note/Section]] and a +highlight+ in it. It goes on for a while, as prose does, "
        "with \"quotes\" -- dashes and ellipses...\n\n";
    // The Python fence repeats markers that also stand outside it (a slash comment, `+++`, a TOC
    // marker), so the utilities meet them both as syntax and as code. The two quoted paragraphs
    // split by a blank line are input for the blockquote joining.
    const QStringList pieces = {
        "<!--\nTitle: Benchmark\nAuthor: Someone\nsource:clipboard\n-->\n\n",
        "# Heading {#h}\n\n{{TOC:2-3}}\n\n",
        prose,
        "> A quoted paragraph\n> over two lines.\n\n> And its second paragraph.\n- a list item\n\n",
        "> [!NOTE] A callout\n> with text\n\n",
        prose,
        "<!-- Processor: MultiMarkdown -->\n<!-- a plain comment -->\n\n",
        "```python\n// not a comment\n+++\n{{TOC}}\n<!-- format: fountain -->\n```\n\n",
        "+++\n\n// A slash comment\n\n",
        prose,
        "/src/main.py\n/images/logo.png (Logo)\n/data/table.csv\n\n",
        "Highland page\n\n===\n{{header: a header}}\n\n",
        prose,
        "<h2 id=\"what-is-this?\">What</h2>\n\n",
    };
    const QString chunk = pieces.join(QString());
    QString doc;
    doc.reserve(targetSize + chunk.size());
    while (doc.size() < targetSize) doc += chunk;
    return doc;
}

// `kind` indexes `pieces` unchecked, so it must be 0 to 5; the registrations at the end pass these
// numbers.
QString makeHostile(int kind) {
    const qsizetype size = 1 << 20;
    // Most pieces open something that the text never closes. With "[[a|b", five characters long, 1
    // MB holds about 209,700 openers; a search for the missing "]]" from each one to the end would
    // take some 10^11 steps.
    const QString pieces[] = {"[[a|b", "<!-- a ", "```x\n", "+a ", "`a``a```a", "font-family: a,"};
    QString s;
    while (s.size() < size) s += pieces[kind];
    return s;
}

using Utility = QString (*)(const QString&);

// The three queries read the text and their answers are dropped; only the last call changes it.
QString fountainAndFormat(const QString& t) {
    benchmark::DoNotOptimize(vt_containsFountainFormatComment(t));
    benchmark::DoNotOptimize(vt_streamingPreviewFormatValue(t));
    benchmark::DoNotOptimize(vt_streamingPreviewSourceValue(t));
    return stringByNormalizingCompactSourceComments(t);
}

// Wraps the text in a minimal page, so that the two insertions have one head and one body to find.
// The Markdown goes in unescaped, and its `<h2>` with a question mark in the id gives
// `fixHeaderID` something to work on.
QString pageHTML(const QString& t) {
    QString html = "<html><head></head><body>" + t + "</body>\n</html>";
    html = fixHeaderID(html);
    html = insertHeadString(html, "<style>x{}</style>");
    return insertPostString(html, "<script></script>");
}

// A text without a title gives an empty string, which brings the optional result to the signature
// the templates need.
QString title(const QString& t) {
    return stringByGuessingTitleWithMaxLength(t, 60).value_or(QString());
}

// Every per-render utility, one after the other.
QString chain(const QString& t) {
    // Each step reads the output of the one before, so an early step that changes the length also
    // changes the work of the later ones.
    QString s = stringByJoiningLooseBlockquoteParagraphs(t);
    s = stringByRemovingIAWriterAnnotations(s);
    s = convertIASyntax(s);
    s = convertHighlandMarkdown(s);
    // Asked before the metadata comments are stripped, while the format and source comments are
    // still in the text.
    s = fountainAndFormat(s);
    s = stringByStrippingMetadataHTMLComments(s);
    s = normalizeTOCMarkers(s);
    s = stringByConvertingPlusPageBreaks(s);
    s = stringByConvertingSlashComments(s);
    s = stringByConvertingBearWikiLinks(s);
    // Last, because it adds HTML around the text that the Markdown steps above are not meant to
    // see.
    return pageHTML(s);
}

// The utility is a template argument, so one body serves all of them. The document is made before
// the loop and is not timed.
template <Utility fn>
void BM_Utility(benchmark::State& state) {
    const QString doc = makeDocument(qsizetype(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(fn(doc));
    // Bytes of UTF-16 text, counted as characters (1 MB = 2^20 characters).
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

// Here the argument picks the kind of text, not a size; every kind is about 1 MB long.
template <Utility fn>
void BM_Hostile(benchmark::State& state) {
    const QString doc = makeHostile(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fn(doc));
    state.SetBytesProcessed(int64_t(state.iterations()) * doc.size());
}

// `#fn` turns the function name into the name of the result row. The macro ends without a
// semicolon, so each use supplies it.
#define VT_UTILITY(fn)                  \
    BENCHMARK_TEMPLATE(BM_Utility, fn)  \
        ->Name(#fn)                     \
        ->Arg(1)                        \
        ->Arg(4)                        \
        ->Unit(benchmark::kMillisecond) \
        ->MinTime(0.5)

VT_UTILITY(chain);
VT_UTILITY(stringByJoiningLooseBlockquoteParagraphs);
VT_UTILITY(stringByStrippingMetadataHTMLComments);
VT_UTILITY(fountainAndFormat);
// Measured only on its own: `chain` does not call it, nor `toSystemFonts` or `title`.
VT_UTILITY(stringByStrippingFountainFormatComments);
VT_UTILITY(normalizeTOCMarkers);
VT_UTILITY(stringByConvertingPlusPageBreaks);
VT_UTILITY(stringByConvertingSlashComments);
VT_UTILITY(stringByConvertingBearWikiLinks);
VT_UTILITY(convertHighlandMarkdown);
VT_UTILITY(convertIASyntax);
VT_UTILITY(stringByRemovingIAWriterAnnotations);
VT_UTILITY(pageHTML);
// The generated document has no font-family, so this shows the cost of scanning text with nothing
// to replace; the hostile case 5 is full of them.
VT_UTILITY(toSystemFonts);
VT_UTILITY(title);

// Args: 0 "[[a|b", 1 "<!-- a ", 2 "```x\n", 3 "+a ", 4 backtick runs, 5 "font-family: a,".
BENCHMARK_TEMPLATE(BM_Hostile, stringByConvertingBearWikiLinks)
    ->Name("hostile/bearWikiLinks")
    ->Arg(0)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Hostile, stringByStrippingMetadataHTMLComments)
    ->Name("hostile/metadataComments")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Hostile, fountainAndFormat)
    ->Name("hostile/fountainAndFormat")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
// A fence that opens with an info string and finds no bare closing line: the case for a utility
// that has to leave markers in code alone.
BENCHMARK_TEMPLATE(BM_Hostile, normalizeTOCMarkers)
    ->Name("hostile/tocMarkers")
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Hostile, convertHighlandMarkdown)
    ->Name("hostile/highland")
    ->Arg(3)
    ->Unit(benchmark::kMillisecond);
// The value goes on after each comma and no semicolon or brace ever ends it.
BENCHMARK_TEMPLATE(BM_Hostile, toSystemFonts)
    ->Name("hostile/systemFonts")
    ->Arg(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
