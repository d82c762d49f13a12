// The string utilities for tables, links, Markdown cleaning, hashtags and Bear syntax, wiki
// links, HTML clean-up and additional-CSS scoping, over generated inputs of 1 MB and 4 MB:
// MB/s per size (characters of input per second), so a linear utility shows the same rate at
// both.
#include <benchmark/benchmark.h>

#include "app/processing/CSSScoping.h"
#include "app/processing/TextCleaning.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/Hashtags.h"
#include "app/processing/LinkRewriting.h"
#include "app/processing/Tables.h"
#include "app/processing/WikiLinks.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <memory>

using namespace VTNSString;

namespace {

// Typed as qsizetype, so sizes are computed in that width rather than in int.
constexpr qsizetype kMB = 1024 * 1024;

// The piece repeated up to the size.
QString repeatedTo(const QString& piece, qsizetype size) {
    // Stops at the first whole piece that reaches the size, so the result runs over by less than
    // one piece, and the reserve covers that. The piece must not be empty, or the loop would not
    // end.
    QString out;
    out.reserve(size + piece.size());
    while (out.size() < size) out += piece;
    return out;
}

// A note-taking document of about 1 MB: headings, paragraphs with tags, links, wiki links,
// code, tables, quoted text, entities and the odd control character.
QString document(qsizetype size) {
    // Real tags stand beside look-alikes: a colour value, a `#` in quotes, and `#` and `[[` inside
    // code. Each section defines the label [1] again, so a large document holds over a thousand
    // definitions of one label. The \x01 is followed by an escape on purpose: a hex digit right
    // after it would be read as part of it.
    const QString section = QStringLiteral(
        "# Section heading\n\n"
        "A paragraph with #tag and #two words# plus a [link](https://example.com/page) and "
        "[[Some Note]] and [[#A Heading]], some `inline code` and “quotes” &amp; &#169;.\n"
        "Another line with color: #fff in prose, \"a #quoted string\", and don't #stop.\n\n"
        "- item one with ::highlight:: and -strike-\n- item two [ref][1]\n\n"
        "| Name | Value |\n|---|---|\n| a | 1 |\n| bb | 22 |\n\n"
        "```js\nconst x = \"#notatag\"; // [[not a link]]\n```\n\n"
        "    indented #code line\n\n"
        "[1]: https://example.com/ref \"Title\"\n\x01\n");
    return repeatedTo(section, size);
}

QString html(qsizetype size) {
    // One block serves all the HTML benches, so every utility finds something to handle in each
    // block and otherwise passes over the targets of the others.
    const QString block = QStringLiteral(
        "<p>Text <img src=\"img/a.png?v=1234\" onclick=\"x()\"> and "
        "<a href=\"javascript:alert(1)\">link</a> &ldquo;q&rdquo;</p>\n"
        "<script>alert(1)</script>\n<!-- vantry: include [a.md]{/x/a.md} -->\n\n"
        "<p>::marked:: and <mark>m</mark></p>\n<span class=\"vtsyntaxerror vtmissingfile\" "
        "data-original-filename=\"x\" data-error=\"Missing file, click to create\">x</span>\n");
    return repeatedTo(block, size);
}

QString css(qsizetype size) {
    // Covers a selector list, a comment between rules, rules nested in @media, and a quoted URL
    // with braces, where a scan for the next closing brace would end the @font-face block too
    // early.
    const QString block = QStringLiteral(
        "p, li { color: red }\n.note > a:hover { x: y }\n/* c */\n"
        "@media print { .poetry p { x: y } body { margin: 0 } }\n"
        "@font-face { font-family: X; src: url('a{b}.woff'); }\n");
    return repeatedTo(block, size);
}

QString csv(qsizetype size) {
    // The header comes once and every row has its own name. Row 600 reads "Person 600,60,Town
    // number 100", as 600 % 90 = 60 and 600 % 500 = 100.
    QString out = QStringLiteral("Name,Age,City\n");
    for (int i = 0; out.size() < size; ++i)
        out += QStringLiteral("Person %1,%2,Town number %3\n").arg(i).arg(i % 90).arg(i % 500);
    return out;
}

// Grants any folder at once by returning its own path as a URL, and ignores the flag. Nothing is
// held, so giving access back has nothing to do.
class GrantingAccess : public VTWikiLinkFolderAccess {
  public:
    QUrl URLByEnsuringAccessToDirectoryAtPath(const QString& path, bool) override {
        return QUrl::fromLocalFile(path);
    }
    void stopAccessForURL(const QUrl&) override {}
};

using Input = QString (*)(qsizetype);

// The shared body of nearly all benches here: the input is made once before the loop, `fn` must
// not depend on an earlier call, and the rate counts the real input length in characters.
void run(benchmark::State& state, Input make, QString (*fn)(const QString&)) {
    const QString input = make(state.range(0) * kMB);
    for (auto _ : state) benchmark::DoNotOptimize(fn(input));
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
}

// This and the next two wrappers fix the extra arguments, so the function fits the one-argument
// type that `run` takes.
QString hashtags(const QString& s) {
    return convertHashTags(s, QStringLiteral("vthashtag"));
}
QString scopeCSS(const QString& s) {
    // Start 0 and the full length: the whole text is scoped, not a part of it.
    return VTScopeCSSRulesToPreviewWrapper(s, 0, s.size());
}
QString csvTable(const QString& s) {
    return markdownTableWithCaption(s, QStringLiteral("C"));
}

// The benches from here on differ only in the generator and the utility; each pairs a utility with
// the input that holds its syntax.
void BM_ConvertHashTags(benchmark::State& s) {
    run(s, document, hashtags);
}
void BM_ConvertBearSyntax(benchmark::State& s) {
    run(s, document, convertBearSyntax);
}
// Takes the HTML input, unlike the bench before it, as this step works on the page rather than on
// the Markdown.
void BM_PostConvertBearSyntax(benchmark::State& s) {
    run(s, html, postConvertBearSyntax);
}
void BM_FixMarkTag(benchmark::State& s) {
    run(s, html, fixMarkTag);
}
void BM_RemoveMissingFileSpans(benchmark::State& s) {
    run(s, html, removeMissingFileSpans);
}
void BM_RemoveGremlins(benchmark::State& s) {
    run(s, document, stringByRemovingControlCharactersAndGremlins);
}
void BM_ConvertHTMLEntities(benchmark::State& s) {
    run(s, document, stringByConvertingHTMLEntities);
}
void BM_StripScripts(benchmark::State& s) {
    run(s, html, stripScripts);
}
void BM_StripVantryComments(benchmark::State& s) {
    run(s, html, stripVantryComments);
}
void BM_RemoveQueryStrings(benchmark::State& s) {
    run(s, html, removeQueryStrings);
}
void BM_ScopeAdditionalCSS(benchmark::State& s) {
    run(s, css, scopeCSS);
}
// Many small tables, one of two rows per section, with other text in between.
void BM_CleanMarkdownTables(benchmark::State& s) {
    run(s, document, stringByCleaningMarkdownTables);
}
// The opposite of the bench before: a single table that grows with the input, so any cost per
// table that is worse than linear in its rows shows up here.
void BM_MarkdownTableFromCSV(benchmark::State& s) {
    run(s, csv, csvTable);
}
// The inline link is the same in every section, so this measures many links to one address, not
// many addresses.
void BM_InlineToReferenceLinks(benchmark::State& s) {
    run(s, document, stringByConvertingInlineMarkdownLinksToReferenceLinks);
}
void BM_ReferenceToInlineLinks(benchmark::State& s) {
    run(s, document, stringByConvertingReferenceMarkdownLinksToInlineLinks);
}
void BM_CleanMarkdown(benchmark::State& s) {
    run(s, document, stringByCleaningMarkdown);
}
void BM_ReverseCriticMarkup(benchmark::State& s) {
    run(s, html, stringByReversingCriticMarkupRendering);
}

// Does not use `run`, because the utility needs a real folder to look in. The folder is made anew
// for each call of the bench, outside the timed loop, and removed when the function returns.
void BM_WikiLinksToLocalLinks(benchmark::State& state) {
    QTemporaryDir dir;
    for (int i = 0; i < 200; ++i) {
        QFile f(dir.filePath(QStringLiteral("Note %1.md").arg(i)));
        if (f.open(QIODevice::WriteOnly)) f.write("x");
    }
    // The text links to "Some Note" with a space while the file has a hyphen, so a lookup by the
    // exact name alone does not find it.
    QFile f(dir.filePath(QStringLiteral("Some-Note.md")));
    if (f.open(QIODevice::WriteOnly)) f.write("x");
    // Set through a free function and so shared by the whole process; it must be in place before
    // the first conversion.
    setWikiLinkFolderAccess(std::make_shared<GrantingAccess>());
    const QString input = document(state.range(0) * kMB);
    for (auto _ : state)
        benchmark::DoNotOptimize(stringByConvertingWikiLinksToLocalLinksWithDefaultExtension(
            input, QStringLiteral("md"), dir.path()));
    state.SetBytesProcessed(int64_t(state.iterations()) * input.size());
    // Cleared again so that benches run later do not inherit the granting object.
    setWikiLinkFolderAccess(nullptr);
}

}  // namespace

// The arguments are multiples of `kMB`: 4 stands for 4,194,304 characters, and a linear utility
// needs about four times as long for it as for 1.
BENCHMARK(BM_ConvertHashTags)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBearSyntax)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostConvertBearSyntax)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixMarkTag)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveMissingFileSpans)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
// Its time also depends on the 201 files made in the folder, not on the text alone.
BENCHMARK(BM_WikiLinksToLocalLinks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveGremlins)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertHTMLEntities)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripScripts)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripVantryComments)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveQueryStrings)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeAdditionalCSS)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanMarkdownTables)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownTableFromCSV)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InlineToReferenceLinks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceToInlineLinks)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanMarkdown)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverseCriticMarkup)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
