// Documents written for MultiMarkdown, rendered with the preview's flags: each row is a small
// input and the HTML MultiMarkdown writes for it, compared with the layer's after folding white
// space and character references.
#include <gtest/gtest.h>

#include "app/processing/HTMLGuards.h"
#include "app/processing/mmd/tests/MmdTestSupport.h"
#include "platform/core/UserDefaults.h"

using namespace mmdtest;

namespace {

// Default for the rows here. With EXT_SMART set, the quotes in the expected HTML have to be
// written curled, so a row that expects straight ones is stating an exception; rows about plain
// text pass kPreview instead.
constexpr unsigned long kSmart = kPreview | mmd::EXT_SMART;

// Both sides go through folded(), so expected HTML can be written without line breaks between tags
// and with literal characters for references. Folding also decodes "&lt;", so a row cannot tell an
// escaped bracket from a real one. A space between text and a tag still counts: "b <a" and "b<a"
// differ.
void expectRows(std::initializer_list<Case> rows, unsigned long flags = kSmart) {
    for (const Case& c : rows) {
        const QString text = QString::fromUtf8(c.text);
        // EXPECT_EQ does not stop the loop, so one run reports all the failing rows. The message
        // prints the HTML before folding, because the folded form no longer shows where the line
        // breaks and references were.
        EXPECT_EQ(folded(html(text, flags)), folded(QString::fromUtf8(c.expected)))
            << c.text << "\n"
            << html(text, flags).toStdString();
    }
}

// "1" as the first reference to note 1, or as a later one (without the id).
std::string ref(int n, bool first = true) {
    // ref(2, false) gives an anchor to "#fn:2" with the text "2" and no id. The attribute order
    // (href, id, title, class) is part of the comparison, since folding leaves attributes as they
    // are.
    const std::string s = std::to_string(n);
    return "<a href=\"#fn:" + s + "\"" + (first ? " id=\"fnref:" + s + "\"" : std::string()) +
           " title=\"see footnote\" class=\"footnote\">" + s + "</a>";
}

// The way back from a note: back("cn", 1) links to "#cnref:1", the id that the first reference to
// citation 1 carries. A kind other than "fn" or "cn" takes the glossary class, so a misspelt kind
// shows up only as a failing row.
std::string back(const char* kind, int n) {
    const std::string cls = std::string(kind) == "fn"   ? "reversefootnote"
                            : std::string(kind) == "cn" ? "reversecitation"
                                                        : "reverseglossary";
    // The space before the arrow belongs to the link text. Folding keeps it because it stands
    // between a tag and a character, not between two tags. U+FE0E after the arrow asks for its
    // text form rather than an emoji.
    return "<a href=\"#" + std::string(kind) + "ref:" + std::to_string(n) +
           "\" title=\"return to body\" class=\"" + cls + "\"> \u21a9\ufe0e</a>";
}

// The items are put in as given, so the caller writes the "<li>" elements with their ids, in the
// order of the note numbers.
std::string list(const char* cls, const std::string& items) {
    return "<div class=\"" + std::string(cls) + "\"><hr /><ol>" + items + "</ol></div>";
}

}  // namespace

// Covers where the back link goes for each kind of note ending: in the last paragraph if there is
// one to hold it, in a paragraph of its own if there is not.
TEST(MmdAsMultiMarkdownWrites, NotesLinkBackAfterASpaceWithTheTextArrow) {
    const std::string fn1 = "<p>a" + ref(1) + "</p>";
    const std::string footnote =
        fn1 + list("footnotes", "<li id=\"fn:1\"><p>b " + back("fn", 1) + "</p></li>");
    // A note made of code alone has no paragraph to take the link, so one is added after the
    // block, and no space comes before the link there. The newline inside the code folds to one
    // space on both sides of the comparison.
    const std::string codeNote =
        fn1 + list("footnotes", "<li id=\"fn:1\"><pre><code>code\n</code></pre><p>" +
                                    back("fn", 1) + "</p></li>");
    // The link follows "b", ahead of the list, rather than going into the last item "y".
    const std::string listNote =
        fn1 + list("footnotes", "<li id=\"fn:1\"><p>b " + back("fn", 1) +
                                    "</p><ul><li>x</li><li>y</li></ul></li>");
    // A citation shows its number in parentheses, where a footnote shows the bare number, so ref()
    // cannot be used for it.
    const std::string citation =
        "<p>a <a href=\"#cn:1\" id=\"cnref:1\" title=\"see citation\" "
        "class=\"citation\">(1)</a></p>" +
        list("citations", "<li id=\"cn:1\"><p>K " + back("cn", 1) + "</p></li>");
    // A glossary reference shows the term itself. Its list entry puts the term and a colon in
    // front of the definition's paragraph, outside the "<p>".
    const std::string glossary =
        "<p>a <a href=\"#gn:1\" id=\"gnref:1\" title=\"see glossary\" "
        "class=\"glossary\">g</a></p>" +
        list("glossary", "<li id=\"gn:1\"> g: <p>G " + back("gn", 1) + "</p></li>");
    // Case holds bare pointers, so the strings behind c_str() have to live until expectRows
    // returns. That is why the expected texts are named locals.
    expectRows({
        {"a[^1]\n\n[^1]: b", footnote.c_str()},
        {"a[^1]\n\n[^1]:\n\n        code", codeNote.c_str()},
        // A note that ends in a list keeps the link in its last paragraph.
        {"a[^1]\n\n[^1]: b\n\n    - x\n    - y", listNote.c_str()},
        {"a [#k]\n\n[#k]: K", citation.c_str()},
        {"a [?g]\n\n[?g]: G", glossary.c_str()},
    });
}

// A label without a definition becomes the text of its own note, with the Markdown in it rendered.
// An empty or blank label has no text to give and stays as typed.
TEST(MmdAsMultiMarkdownWrites, UndefinedFootnotesAreInlineNotes) {
    const std::string one =
        "<p>a" + ref(1) + " x</p>" +
        list("footnotes", "<li id=\"fn:1\"><p>foo " + back("fn", 1) + "</p></li>");
    // Notes are numbered by where they are referenced, and inline and defined ones share the
    // count: the inline "foo *bar*" is 1 and the defined "[^1]" becomes 2, whatever its label
    // says.
    const std::string two =
        "<p>a" + ref(1) + " b" + ref(2) + "</p>" +
        list("footnotes", "<li id=\"fn:1\"><p>foo <em>bar</em> " + back("fn", 1) +
                              "</p></li><li id=\"fn:2\"><p>one " + back("fn", 2) + "</p></li>");
    expectRows({
        {"a[^foo] x", one.c_str()},
        {"a[^foo *bar*] b[^1]\n\n[^1]: one", two.c_str()},
        {"a[^] and [^ ]", "<p>a[^] and [^ ]</p>"},
    });
    // Without notes the text stays.
    expectRows({{"a[^foo]", "<p>a[^foo]</p>"}}, mmd::EXT_SNIPPET | mmd::EXT_SMART);
}

// The metadata's language decides both the note titles and the quote marks. The metadata lines
// themselves leave nothing in the output.
TEST(MmdAsMultiMarkdownWrites, LanguageTranslatesNoteTitlesAndPicksQuotes) {
    // Spelled out by hand because ref() and back() write the English titles, and here both the
    // reference and the link back are translated.
    const std::string german =
        "<p>a<a href=\"#fn:1\" id=\"fnref:1\" title=\"Siehe Fußnote\" class=\"footnote\">1</a> "
        "‚foo‘ „foo“</p>" +
        list("footnotes",
             "<li id=\"fn:1\"><p>b <a href=\"#fnref:1\" title=\"Zum Haupttext\" "
             "class=\"reversefootnote\"> \u21a9\ufe0e</a></p></li>");
    // The key and the code are read without regard to case, and what follows "-" or "_" does not
    // matter: "DE-at" and "de_CH" give the quotes of "de". Folding turns no-break spaces into
    // plain ones, so the French rows check that a space stands inside the quotes but not which
    // kind.
    expectRows({
        {"language: de\n\na[^1] 'foo' \"foo\"\n\n[^1]: b", german.c_str()},
        {"Language: DE-at\n\n'foo' \"foo\"", "<p>‚foo‘ „foo“</p>"},
        {"language: de_CH\n\n'foo' \"foo\"", "<p>‚foo‘ „foo“</p>"},
        {"language: fr-_x\n\n'foo'", "<p>‹\u00a0foo\u00a0›</p>"},
        {"language: nl\n\n'foo' \"foo\"", "<p>‘foo’ „foo”</p>"},
        {"language: fr\n\n'foo' \"foo\"", "<p>‹\u00a0foo\u00a0› «\u00a0foo\u00a0»</p>"},
        {"language: es\n\n'foo' \"foo\"", "<p>‘foo’ «foo»</p>"},
        {"language: sv\n\n'foo' \"foo\"", "<p>’foo’ ”foo”</p>"},
        {"language: en\n\n'foo' \"foo\"", "<p>‘foo’ “foo”</p>"},
        // Quotes named on their own win.
        {"language: de\nquotes language: english\n\n'foo' \"foo\"", "<p>‘foo’ “foo”</p>"},
    });
}

// The number stands in the link itself, in the form the front end's footnote formatting reads
// (wrapped in <sup>, as later MultiMarkdown releases write it, that formatting would not find it).
TEST(MmdAsMultiMarkdownWrites, FootnoteNumberIsTheLinkTextTheFrontEndFormats) {
    // Taken without folding, since the front end works on the HTML as written. The check below
    // therefore needs ref(1) to match character for character.
    const QString out = html("a[^1]\n\n[^1]: b", kSmart);
    EXPECT_TRUE(out.startsWith(QString::fromStdString("<p>a" + ref(1) + "</p>")))
        << out.toStdString();
    // The setting lives in defaults shared with other code in this process. It is set just before
    // the formatting call and removed just after it, so later tests do not run with brackets on.
    platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setBool(true, "footnoteBrackets");
    const QString formatted = MultiMarkdown::formatFootnotesInHTML(out);
    defaults.removeObjectForKey("footnoteBrackets");
    // The brackets go inside the link, around the number: "1" turns into "[1]" and the class
    // stays.
    EXPECT_TRUE(formatted.contains("class=\"footnote\">[1]</a>")) << formatted.toStdString();
}

// With three asterisks at both ends, strong is the outer element. When the closing runs come
// apart, their order decides the nesting: in "***a** b*" the "**" closes first, so strong is the
// inner one.
TEST(MmdAsMultiMarkdownWrites, StrongEmphasisOutsideEmphasis) {
    expectRows({
        {"***y***", "<p><strong><em>y</em></strong></p>"},
        {"a ***b c*** d", "<p>a <strong><em>b c</em></strong> d</p>"},
        {"***a** b*", "<p><em><strong>a</strong> b</em></p>"},
        {"**a *b***", "<p><strong>a <em>b</em></strong></p>"},
    });
}

// An id may occur once in an HTML document, and the link back needs one target. So later
// references keep the href to the note but drop the id, and the note has a single link back.
TEST(MmdAsMultiMarkdownWrites, OnlyTheFirstReferenceCarriesTheBackLinkTarget) {
    const std::string notes =
        "<p>a" + ref(1) + " b" + ref(1, false) + " c" + ref(1, false) + "</p>" +
        list("footnotes", "<li id=\"fn:1\"><p>n " + back("fn", 1) + "</p></li>");
    // The text in the first brackets is a locator and goes before the number: "[p. 2][#k]" for
    // citation 1 gives "(p. 2, 1)".
    const std::string citations =
        "<p><a href=\"#cn:1\" id=\"cnref:1\" title=\"see citation\" class=\"citation\">(1)</a> "
        "<a href=\"#cn:1\" title=\"see citation\" class=\"citation\">(p. 2, 1)</a></p>" +
        list("citations", "<li id=\"cn:1\"><p>K " + back("cn", 1) + "</p></li>");
    // "[?G]" finds the term defined as "g": case is ignored in the lookup, the reference keeps its
    // own spelling, and the list shows the spelling of the definition.
    const std::string glossary =
        "<p><a href=\"#gn:1\" id=\"gnref:1\" title=\"see glossary\" class=\"glossary\">g</a> "
        "<a href=\"#gn:1\" title=\"see glossary\" class=\"glossary\">G</a></p>" +
        list("glossary", "<li id=\"gn:1\"> g: <p>Term " + back("gn", 1) + "</p></li>");
    expectRows({
        {"a[^1] b[^1] c[^1]\n\n[^1]: n", notes.c_str()},
        {"[#k] [p. 2][#k]\n\n[#k]: K", citations.c_str()},
        {"[?g] [?G]\n\n[?g]: Term", glossary.c_str()},
    });
}

// The first use in running text writes the long form with the short one in parentheses, and later
// uses write only the "abbr" element. Plain words count as uses too, without brackets around them.
TEST(MmdAsMultiMarkdownWrites, AbbreviationsWrittenOutAtTheirFirstUse) {
    // A glossary term defined in place works the same way: the bare "x" later in the sentence
    // becomes a second reference, without the id.
    const std::string glossary =
        "<p>a <a href=\"#gn:1\" id=\"gnref:1\" title=\"see glossary\" class=\"glossary\">x</a> "
        "and <a href=\"#gn:1\" title=\"see glossary\" class=\"glossary\">x</a>.</p>" +
        list("glossary", "<li id=\"gn:1\"> x: <p>X " + back("gn", 1) + "</p></li>");
    // The heading comes first in the document, yet the paragraph still gets the long form, so a
    // heading does not use up the first use. The heading's id stays "foo" for the same reason:
    // nothing is expanded in it.
    const std::string inNote =
        "<h1 id=\"foo\">foo</h1><p>FOO (<abbr title=\"FOO\">foo</abbr>)" + ref(1) + "</p>" +
        list("footnotes", "<li id=\"fn:1\"><p>foo " + back("fn", 1) + "</p></li>");
    expectRows({
        {"foo foo\n\n[>foo]: FOO",
         "<p>FOO (<abbr title=\"FOO\">foo</abbr>) <abbr title=\"FOO\">foo</abbr></p>"},
        {"[>foo] and foo\n\n*[foo]: FOO",
         "<p>FOO (<abbr title=\"FOO\">foo</abbr>) and <abbr title=\"FOO\">foo</abbr></p>"},
        // Not in headings or notes, nor joined to a word by a hyphen.
        {"# foo\n\nfoo[^1]\n\n[^1]: foo\n\n[>foo]: FOO", inNote.c_str()},
        {"foo-bar bar-foo foo\n\n[>foo]: FOO",
         "<p>foo-bar bar-foo FOO (<abbr title=\"FOO\">foo</abbr>)</p>"},
        // Labels are matched before apostrophes are curled.
        {"[>ba'r] ba'r\n\n[>ba'r]: BA'R",
         "<p>BA'R (<abbr title=\"BA'R\">ba’r</abbr>) <abbr title=\"BA'R\">ba’r</abbr></p>"},
        // Defined where used.
        {"A [>(baz) BAZ] and baz.",
         "<p>A BAZ (<abbr title=\"BAZ\">baz</abbr>) and <abbr title=\"BAZ\">baz</abbr>.</p>"},
        {"a [?(x) X] and x.", glossary.c_str()},
    });
}

// Sizes in pixels lose their unit, as in width="40px" giving width="40", while a style value is
// copied with its units. An image alone in its paragraph becomes a figure captioned with its alt
// text; one within a sentence stays a plain image. An image given by reference also takes its
// label as id.
TEST(MmdAsMultiMarkdownWrites, InlineLinkAndImageAttributes) {
    expectRows({
        {"![a](http://x/ \"t\" width=\"40px\")",
         "<figure><img src=\"http://x/\" alt=\"a\" title=\"t\" width=\"40\" />"
         "<figcaption>a</figcaption></figure>"},
        {"A [link](http://y/ class=z height=3px) and ![i](<a b.png> 'T' style=\"w: 4px\").",
         "<p>A <a href=\"http://y/\" class=\"z\" height=\"3\">link</a> and "
         "<img src=\"a%20b.png\" alt=\"i\" title=\"T\" style=\"w: 4px\" />.</p>"},
        // Code keeps them; a title with more after it that is no attribute is no link.
        {"`[c](d e=f)` and [n](u \"t\" bad)", "<p><code>[c](d e=f)</code> and [n](u “t” bad)</p>"},
        // On an indented line after a definition.
        {"![x][id]\n\n[id]: img.png \"Title\"\n    width=40px height=30px",
         "<figure><img src=\"img.png\" alt=\"x\" id=\"id\" title=\"Title\" width=\"40\" "
         "height=\"30\" /><figcaption>x</figcaption></figure>"},
    });
}

TEST(MmdAsMultiMarkdownWrites, InlineAndSpecialCitations) {
    // The link text is passed in because it varies with the locator, while the number fixes the
    // target: cite(1, false, "(p. 2, 1)") still points to "#cn:1".
    auto cite = [](int n, bool first, const char* text) {
        const std::string s = std::to_string(n);
        return "<a href=\"#cn:" + s + "\"" + (first ? " id=\"cnref:" + s + "\"" : std::string()) +
               " title=\"see citation\" class=\"citation\">" + text + "</a>";
    };
    // Traced by form: "[#key]", "[#key;]" and "[][#key]" each give "(1)", "[#key][]" gives
    // "(1)[]", and "[p. 2][#key]" gives "(p. 2, 1)". "[Not Cited][#other]" writes nothing in the
    // paragraph, hence the bare " and " at its end, but its source still takes number 2 in the
    // list.
    const std::string forms =
        "<p>" + cite(1, true, "(1)") + " " + cite(1, false, "(1)") + " " + cite(1, false, "(1)") +
        " " + cite(1, false, "(1)") + "[] " + cite(1, false, "(p. 2, 1)") + " and </p>" +
        list("citations", "<li id=\"cn:1\"><p>Key. " + back("cn", 1) +
                              "</p></li><li id=\"cn:2\"><p>Other. " + back("cn", 2) + "</p></li>");
    // The citation's text stands in the reference itself, so it needs no definition. Its Markdown
    // is rendered in the list, not where it is cited.
    const std::string free =
        "<p>See " + cite(1, true, "(1)") + ".</p>" +
        list("citations", "<li id=\"cn:1\"><p>Doe. <em>Book</em>. " + back("cn", 1) + "</p></li>");
    // Backslashes are doubled for C++: the expected locator is \[p\], with its backslashes still
    // in the output.
    const std::string escaped =
        "<p>" + cite(1, true, "(\\[p\\], 1)") + "</p>" +
        list("citations", "<li id=\"cn:1\"><p>Key. " + back("cn", 1) + "</p></li>");
    expectRows({
        // "[#key;]", an empty locator, "[#key][]" keeping its "[]", and a source listed but
        // not cited.
        {"[#key] [#key;] [][#key] [#key][] [p. 2][#key] and [Not Cited][#other]\n\n"
         "[#key]: Key.\n[#other]: Other.",
         forms.c_str()},
        {"See [#Doe. *Book*.].", free.c_str()},
        {"[\\[p\\]][#key]\n\n[#key]: Key.", escaped.c_str()},
        {"[#undefined] stays", "<p>[#undefined] stays</p>"},
    });
}

TEST(MmdAsMultiMarkdownWrites, GlossaryTermsLinkedWhereTheyStand) {
    // Only whole words outside links are taken: "bars" stays text, and the "bar" inside a link
    // stays as it is, since links cannot nest. The "bar" within the definition is not linked
    // either.
    const std::string out =
        "<p>The <a href=\"#gn:1\" id=\"gnref:1\" title=\"see glossary\" class=\"glossary\">bar"
        "</a> and <a href=\"#gn:1\" title=\"see glossary\" class=\"glossary\">bar</a>, not "
        "bars or <a href=\"/u\">bar</a>.</p>" +
        list("glossary", "<li id=\"gn:1\"> bar: <p>BAR, a bar " + back("gn", 1) + "</p></li>");
    // A hyphen and a space are one in a term: defined either way, it is found either way.
    auto linked = [&](const char* first, const char* second, const char* term) {
        // The two link texts show the spelling used in the sentence, and "term" the spelling shown
        // in the list, so a row can check them apart.
        return "<p><a href=\"#gn:1\" id=\"gnref:1\" title=\"see glossary\" class=\"glossary\">" +
               std::string(first) + "</a> and <a href=\"#gn:1\" title=\"see glossary\" " +
               "class=\"glossary\">" + second + "</a></p>" +
               list("glossary", "<li id=\"gn:1\"> " + std::string(term) + ": <p>Def " +
                                    back("gn", 1) + "</p></li>");
    };
    const std::string spaced = linked("foo bar", "foo-bar", "foo bar");
    const std::string hyphened = linked("foo-bar", "foo bar", "foo-bar");
    const std::string inlineSpaced = linked("foo bar", "foo-bar", "foo bar");
    // The reference differs from the definition in both case and hyphen. "Foo-Bar" is kept in the
    // text, while the list shows "foo bar" as defined.
    const std::string referenced = linked("Foo-Bar", "foo bar", "foo bar");
    // In the "foo-bar-baz" row a further hyphen joins the term to another word, so nothing
    // matches. A term that is defined but not referenced gets no glossary list.
    expectRows({
        {"The [?bar] and bar, not bars or [bar](/u).\n\n[?bar]: BAR, a bar", out.c_str()},
        {"[?foo bar] and foo-bar\n\n[?foo bar]: Def", spaced.c_str()},
        {"[?foo-bar] and foo bar\n\n[?foo-bar]: Def", hyphened.c_str()},
        {"[?(foo bar) Def] and foo-bar", inlineSpaced.c_str()},
        {"[?Foo-Bar] and foo bar\n\n[?foo bar]: Def", referenced.c_str()},
        {"foo-bar-baz and foo bar-baz\n\n[?foo bar]: Def", "<p>foo-bar-baz and foo bar-baz</p>"},
        // A malformed definition line stays text, and what it would define stays undefined.
        {"[?foo] stays\n\n[?foo]:\n", "<p>[?foo] stays</p><p>[?foo]:</p>"},
        {"[?foo] stays\n\n[?foo] : Def\n", "<p>[?foo] stays</p><p>[?foo] : Def</p>"},
        {"[?]: Def\n\n[? ]: Def\n", "<p>[?]: Def</p><p>[? ]: Def</p>"},
        {"> [?]: Def\n", "<blockquote><p>[?]: Def</p></blockquote>"},
    });
}

TEST(MmdAsMultiMarkdownWrites, TableCaptionsAndExtendedColumns) {
    // The part shared by the tables below, starting after the opening "<table>" so that a caption
    // or an id can be put in front. The offset used for the first extended column depends on this
    // string beginning with "<colgroup>".
    const char* rows =
        "<colgroup><col/><col/></colgroup><thead><tr><th>a</th><th>b</th></tr></thead>"
        "<tbody><tr><td>1</td><td>2</td></tr></tbody></table>";
    // The second bracket of the caption line becomes the table's id, and the caption element comes
    // before the columns although its line stands below the table.
    const std::string labelled = std::string(
                                     "<table id=\"lab\"><caption style=\"caption-side: "
                                     "bottom;\">Cap</caption>") +
                                 rows;
    // A bracketed line above the table is no caption: it becomes an ordinary paragraph and the
    // table gets neither caption nor id.
    const std::string above = std::string("<p>[Cap]</p><table>") + rows;
    // An extended column's "col" has the class "extended".
    const std::string extendedSecond =
        "<table>" + std::string(rows).replace(std::string(rows).find("<col/></colgroup>"), 6,
                                              "<col class=\"extended\"/>");
    // Offset 10 is the length of "<colgroup>" and 6 that of "<col/>", so this replaces the first
    // column. The string above finds its place by the "</colgroup>" that follows the last column.
    const std::string extendedFirst =
        "<table>" + std::string(rows).replace(10, 6, "<col class=\"extended\"/>");
    expectRows({
        {"| a | b |\n|---|---|\n| 1 | 2 |\n[Cap][lab]", labelled.c_str()},
        {"[Cap]\n| a | b |\n|---|---|\n| 1 | 2 |", above.c_str()},
        {"| a | b |\n|---|---+|\n| 1 | 2 |", extendedSecond.c_str()},
        {"a | b\n---+ | ---\n1 | 2", extendedFirst.c_str()},
    });
}

// A single number is the deepest level listed and a pair is a range. The headings themselves are
// written in full whatever the table of contents leaves out.
TEST(MmdAsMultiMarkdownWrites, TableOfContentsRequests) {
    // The blank line at the start ends the paragraph of the request that is put in front, so the
    // request stands on its own.
    const char* headings = "\n\n# One\n\n## Two\n\n### Three";
    const char* written =
        "<h1 id=\"one\">One</h1><h2 id=\"two\">Two</h2><h3 id=\"three\">Three</h3>";
    const std::string all = std::string(
                                "<div class=\"TOC\"><ul><li><a href=\"#one\">One</a><ul><li>"
                                "<a href=\"#two\">Two</a><ul><li><a href=\"#three\">Three"
                                "</a></li></ul></li></ul></li></ul></div>") +
                            written;
    const std::string upTo2 = std::string(
                                  "<div class=\"TOC\"><ul><li><a href=\"#one\">One</a><ul>"
                                  "<li><a href=\"#two\">Two</a></li></ul></li></ul></div>") +
                              written;
    // With level 1 left out, the list starts directly at "Two", without an empty outer item for
    // "One".
    const std::string from2 = std::string(
                                  "<div class=\"TOC\"><ul><li><a href=\"#two\">Two</a><ul>"
                                  "<li><a href=\"#three\">Three</a></li></ul></li></ul>"
                                  "</div>") +
                              written;
    // The order here matches the indexes in the rows below. The array also keeps the joined
    // strings alive while Case points into them.
    const std::string texts[] = {
        std::string("{{TOC}}") + headings, std::string("{{TOC:2}}") + headings,
        std::string("{{TOC:2-3}}") + headings, std::string("{{TOC:7}}") + headings};
    // Headings go from level 1 to 6, so 7 names none and the request stays as text.
    const std::string other = std::string("<p>{{TOC:7}}</p>") + written;
    // One table of contents, where it is first asked for.
    const std::string once = std::string("{{TOC:1}}") + headings + "\n\n{{TOC}}";
    // "{{TOC:1}}" comes first and sets the depth, so only "One" is listed. The full "{{TOC}}" at
    // the end leaves nothing in the output, not even its own text.
    const std::string onceWritten = std::string(
                                        "<div class=\"TOC\"><ul><li><a href=\"#one\">One"
                                        "</a></li></ul></div>") +
                                    written;
    expectRows({
        {texts[0].c_str(), all.c_str()},
        {texts[1].c_str(), upTo2.c_str()},
        {texts[2].c_str(), from2.c_str()},
        {texts[3].c_str(), other.c_str()},
        {once.c_str(), onceWritten.c_str()},
    });
}

// The "{=format}" has to follow the code span directly: after a space, or with no span before it,
// it is plain text, and so are braces without "=". Source for another format is dropped whole; the
// two spaces left around the dropped LaTeX span fold into one.
TEST(MmdAsMultiMarkdownWrites, RawSourceForHtmlOnly) {
    expectRows({
        {"A `*foo*`{=html} b", "<p>A *foo* b</p>"},
        {"{=x} and `a` {=y} b `<b>z</b>`{=html}", "<p>{=x} and <code>a</code> {=y} b <b>z</b></p>"},
        {"{=x} and `a` b", "<p>{=x} and <code>a</code> b</p>"},
        {"A `<b>x</b>`{=html}, *`<i>q</i>`{=html}*.", "<p>A <b>x</b>, <em><i>q</i></em>.</p>"},
        {"A `\\emph{x}`{=latex} and `y`{=odt}z.", "<p>A and z.</p>"},
        {"```{=html}\n<div>raw *x*</div>\n```\n\n```{=latex}\n\\begin{x}\n```\n\nafter",
         "<div>raw *x*</div><p>after</p>"},
        {"`code`{not raw}", "<p><code>code</code>{not raw}</p>"},
    });
    // Raw HTML that is to be left out stays out.
    expectRows({{"a `<b>x</b>`{=html}", "<p>a </p>"}}, kSmart | mmd::EXT_FILTER_HTML);
}

TEST(MmdAsMultiMarkdownWrites, HeaderAndFooterFromTheMetadata) {
    // The footer goes after the body but before the list of footnotes. The expected string here is
    // a temporary, which lives until the end of the whole expectRows statement, so its c_str()
    // stays valid during the call.
    expectRows({
        {"Title: x\nMMD Header: # Head *x*\nMMD Footer: The [end](/e).\n\nBody[^1].\n\n[^1]: N.",
         ("<h1 id=\"headx\">Head <em>x</em></h1><p>Body" + ref(1) +
          ".</p><p>The <a href=\"/e\">end</a>.</p>" +
          list("footnotes", "<li id=\"fn:1\"><p>N. " + back("fn", 1) + "</p></li>"))
             .c_str()},
        {"MMD Footer: *end*\n\nBody", "<p>Body</p><p><em>end</em></p>"},
    });
}

TEST(MmdAsMultiMarkdownWrites, SmartTypography) {
    // In "``code`` and ``more''" the first pair of backticks meets another pair before any "''",
    // so it is a code span, and the search goes on after it to "``more''". In the inch row no
    // double quote is open at the first 5", so the mark goes back to straight; the quotes closing
    // "5" and "a 6" each have an opener and stay curled, though a digit stands before them too.
    expectRows({
        {"``foo'' and ``a *b* c''", "<p>“foo” and “a <em>b</em> c”</p>"},
        {"``code`` and ``more''", "<p><code>code</code> and “more”</p>"},
        {"`foo`'s and '' here, it's", "<p><code>foo</code>’s and '' here, it’s</p>"},
        {"5\" long, \"5\" and \"a 6\"", "<p>5\" long, “5” and “a 6”</p>"},
        {"pages 1-2, 2024-05-01, a-b and -3", "<p>pages 1–2, 2024–05–01, a-b and -3</p>"},
        {"Wait. . . and... now", "<p>Wait… and… now</p>"},
        // Quotes in the info string: no fence that would take in the rest of the text.
        {"```\"quoted\" text\n\nRest *of* it.",
         "<p>```“quoted” text</p><p>Rest <em>of</em> it.</p>"},
        {"```js\n\"x\"\n```", "<pre><code class=\"js\">\"x\"\n</code></pre>"},
        // So for a longer run, one indented, or one after runs that open no fence.
        {"`````\"quoted\" text\n\nRest *of* it.", "<p>`````“quoted” text</p><p>Rest <em>of</em> it.</p>"},
        {"a ```` b\n\n   ~~~~'q' t\n\nRest", "<p>a ```` b</p><p>~~~~’q’ t</p><p>Rest</p>"},
        {"x``````\n``````\"q\"\n\nRest", "<p>x``````\n``````“q”</p><p>Rest</p>"},
    });
    // Without smart typography all of it stays as written.
    expectRows({{"``foo'' 1-2 . . .", "<p>``foo'' 1-2 . . .</p>"}}, kPreview);
}

TEST(MmdAsMultiMarkdownWrites, SmallerCases) {
    // A fence left open runs to the end of the text, so the closed and the unclosed input give the
    // same block, with the three backticks as its content.
    const std::string fences = "<pre><code>```\nx\n</code></pre>";
    const std::string listNote =
        "<p>a" + ref(1) + "</p>" +
        list("footnotes", "<li id=\"fn:1\"><p>b " + back("fn", 1) + "</p><ol><li>c</li></ol></li>");
    // With a closing caret the superscript takes everything between the two, "2." included;
    // without one it ends with the word. "[[foo]][bar]" resolves to a heading's id or to a link
    // definition, and keeps the inner brackets as text. The last row's address ends in a single
    // backslash, which is left out of the href.
    expectRows({
        // A shorter fence does not close a longer one.
        {"````\n```\nx", fences.c_str()},
        {"````\n```\nx\n````", fences.c_str()},
        // Superscripts between two carets, and at the start of a line.
        {"x^2.^ and\n^test", "<p>x<sup>2.</sup> and\n<sup>test</sup></p>"},
        // A chain of subscripts, as in a chemical formula, keeps every one of them.
        {"CH~3~CH~2~CH~2~CH~3~ and x~2~",
         "<p>CH<sub>3</sub>CH<sub>2</sub>CH<sub>2</sub>CH<sub>3</sub> and x<sub>2</sub></p>"},
        // A comment that starts a line ends at its "-->"; the rest of the line is Markdown.
        {"<!-- foo\nbar --> after *this*\n\ntext",
         "<!-- foo\nbar --><p>after <em>this</em></p><p>text</p>"},
        {"<!-- one --> two", "<!-- one --><p>two</p>"},
        {"a <!-- inline --> b", "<p>a <!-- inline --> b</p>"},
        // A bracketed text inside the link text of a cross-reference.
        {"[[foo]][bar]\n\n# bar", "<p><a href=\"#bar\">[foo]</a></p><h1 id=\"bar\">bar</h1>"},
        {"[[foo]][bar]\n\n[bar]: /b", "<p><a href=\"/b\">[foo]</a></p>"},
        {"a[^1]\n\n[^1]: b\n\n    1. c", listNote.c_str()},
        {"[foo]\n\n[foo]: http://x/\\", "<p><a href=\"http://x/\">foo</a></p>"},
    });
}

TEST(MmdAsMultiMarkdownWrites, CriticMarkup) {
    // With EXT_CRITIC the changes are shown, not applied: a substitution becomes a deletion
    // followed directly by an insertion. In "{++a {++b++} c" there is one closer for two openers,
    // so the outer mark takes it and the inner opener stays as text. A closer inside a code span
    // does not count.
    expectRows(
        {
            // The marks keep the spaces inside them.
            {"a{++ foo ++}b {-- x--}", "<p>a<ins> foo </ins>b <del> x</del></p>"},
            // Not read inside code spans and math.
            {"`{++x++}` and $y{--z--}$ and {++w++}",
             "<p><code>{++x++}</code> and <span class=\"math\">\\(y{--z--}\\)</span> and "
             "<ins>w</ins></p>"},
            // Marks inside marks.
            {"{==hi {>>note<<} there==} and {++a {--b--} c++} and {~~x {++y++}~>z~~}",
             "<p><mark>hi <span class=\"critic comment\">note</span> there</mark> and "
             "<ins>a <del>b</del> c</ins> and <del>x <ins>y</ins></del><ins>z</ins></p>"},
            // Emphasis pairs inside a mark or around it, never across its edge.
            {"*a {++b* c++} _d {--e_--} **f {==g** h==} i {>>j*<<} {~~*k~>l*~~}",
             "<p>*a <ins>b* c</ins> _d <del>e_</del> **f <mark>g** h</mark> i "
             "<span class=\"critic comment\">j*</span> <del>*k</del><ins>l*</ins></p>"},
            {"{++*a*++} *{==b==}* {--__c__ d_--} *x {++y++} z* {++`m*`++}",
             "<p><ins><em>a</em></ins> <em><mark>b</mark></em> <del><strong>c</strong> d_</del> "
             "<em>x <ins>y</ins> z</em> <ins><code>m*</code></ins></p>"},
            // A mark of one kind inside another of the same kind: the outer one holds it.
            {"{++a{++ b++}++} and {==c {==d==} e==}",
             "<p><ins>a<ins> b</ins></ins> and <mark>c <mark>d</mark> e</mark></p>"},
            {"{~~a {~~b~>c~~} d~>e~~} and {>>f {>>g<<}<<}",
             "<p><del>a <del>b</del><ins>c</ins> d</del><ins>e</ins> and "
             "<span class=\"critic comment\">f <span class=\"critic comment\">g</span></span></p>"},
            // One left open takes the nearest closer, as before; nothing is lost.
            {"{++a {++b++} c", "<p><ins>a {++b</ins> c</p>"},
            {"{++a `b++}` c++}", "<p><ins>a <code>b++}</code> c</ins></p>"},
        },
        kSmart | mmd::EXT_CRITIC);
    // Accepting keeps the content of insertions without the element and drops deletions with all
    // they hold. Dropping "{--b--}" leaves two spaces, which fold into one.
    expectRows({{"{++a {--b--} c++} `{++x++}`", "<p>a c <code>{++x++}</code></p>"},
                {"{++a{++ b++}++} and {--c{-- d--}--}", "<p>a b and</p>"}},
               kSmart | mmd::EXT_CRITIC_ACCEPT);
    // Rejecting is the reverse: an insertion goes together with the one nested in it, and both
    // nested deletions give back their text.
    expectRows({{"{++a{++ b++}++} and {--c{-- d--}--}", "<p>and c d</p>"}},
               kSmart | mmd::EXT_CRITIC_REJECT);
}
