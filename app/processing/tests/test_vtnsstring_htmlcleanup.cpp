/*
 * Exercises the functions that clean up text and HTML: decoding entities and escapes, dropping
 * control characters, scripts, include markers and query strings, and making file names. Further
 * tests cover merging phrase lists and filling in dictionary variables. The functions are called
 * independently of one another, mostly through tables whose name column labels a failure. Many
 * cases fix what must stay untouched, since a text that matches no rule has to come back as it
 * was.
 */
#include "app/processing/HTMLCleanup.h"

#include <gtest/gtest.h>

#include "tests/support/QtPrinters.h"

using namespace VTNSString;

namespace {
struct Case {
    const char* name;
    QString text, expected;
};

// Takes a code point, so a value above U+FFFF gives a string of two units. Lone surrogates are
// built from a QChar instead, as they are no valid code point.
QString ch(char32_t cp) {
    return QString::fromUcs4(&cp, 1);
}
}  // namespace

TEST(HTMLCleanup, EntitiesDecode) {
    // Numeric entities are read after "&amp;" is decoded, so "&amp;#65;" becomes "&#65;" and then
    // "A". Named ones are not read twice: "&amp;lt;" stops at "&lt;". Zero, surrogates, values
    // above 0x10FFFF and numbers too long to hold stay as written, while "&#65abc;" uses its
    // leading digits.
    const QList<Case> cases = {
        {"named, case respected", "&Alpha;&alpha;", ch(0x391) + ch(0x3B1)},
        {"unknown case stays", "&AMP;", "&AMP;"},
        {"decimal and hexadecimal", "&#65;&#x41;", "AA"},
        {"upper-case X is no hexadecimal", "&#X41;", "&#X41;"},
        {"beyond the BMP", "&#x1F600;", ch(0x1F600)},
        {"numeric after named", "&amp;#65;", "A"},
        {"a decoded ampersand starts nothing new", "&amp;lt;", "&lt;"},
        {"no-break space and quotes", "&nbsp;&ldquo;x&rdquo; &lsquo;y&rsquo;", " \"x\" 'y'"},
        {"table samples", "&hellip;&mdash;&times;&there4;&frac12;&lang;",
         ch(0x2026) + ch(0x2014) + ch(0xD7) + ch(0x2234) + ch(0xBD) + ch(0x27E8)},
        {"leading decimal digits", "&#65abc;", "A"},
        {"letters only", "&#abc;", "&#abc;"},
        {"zero", "&#0;&#x0;&#000;", "&#0;&#x0;&#000;"},
        {"surrogates", "&#xD800;&#57343;", "&#xD800;&#57343;"},
        {"beyond Unicode", "&#x110000;&#1114112;", "&#x110000;&#1114112;"},
        {"overflow", "&#99999999999999999999;&#xFFFFFFFFFFFFFFFFFF;",
         "&#99999999999999999999;&#xFFFFFFFFFFFFFFFFFF;"},
        {"largest code point", "&#x10FFFF;", ch(0x10FFFF)},
        {"unterminated", "&amp &#65", "&amp &#65"},
        {"no entities", "a & b", "a & b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByConvertingHTMLEntities(c.text), c.expected) << c.name;
}

TEST(HTMLCleanup, GremlinsGo) {
    const QString clean = "tab\tline\nreturn\r" + ch(0xA0) + ch(0x1F600);
    // The check below compares pointers, not text, so it holds only while the function hands back
    // the shared data of its argument.
    const QString same = stringByRemovingControlCharactersAndGremlins(clean);
    EXPECT_EQ(same.constData(), clean.constData());  // no copy when there is nothing to do
    EXPECT_EQ(stringByRemovingControlCharactersAndGremlins("a" + ch(0x0B) + "b"), "ab");
    // U+0000 is added as a QChar because a zero inside a literal would end the string. The removed
    // range stops at U+009F; the no-break space at U+00A0 was kept above.
    EXPECT_EQ(
        stringByRemovingControlCharactersAndGremlins(QString(QChar(0)) + "x" + ch(0x1F) + ch(0x7F) +
                                                     ch(0x85) + ch(0x9F) + "y" + ch(0x0C)),
        "xy");
    const QString lone = QString(QChar(0xD800));
    EXPECT_EQ(stringByRemovingControlCharactersAndGremlins(lone + ch(0x01)), lone);
    // The escape stands last in the literal because a hex escape takes in all hex digits that
    // follow, and "a" and "b" are such digits. With 400000 removals, moving the rest of the text
    // for each one would be quadratic.
    const QString big = QString("ab\x01").repeated(400000);
    EXPECT_EQ(stringByRemovingControlCharactersAndGremlins(big), QString("ab").repeated(400000));
}

TEST(HTMLCleanup, ScriptsAndHandlersAreStripped) {
    // A script element leaves a comment in its place, while frames, objects and embeds vanish
    // without one. Attributes beginning with "on" go whatever their case. A link address is judged
    // after entities are decoded and white space and case are ignored, and the whole attribute is
    // dropped, so "&#106;avascript:" gives a bare "<a>". An embed has no end tag, so the paragraph
    // after it must not be taken for its content.
    const QList<Case> cases = {
        {"script element", "<p>Hi</p><script>alert(1)</script><p>x</p>",
         "<p>Hi</p><!-- vantry: script removed --><p>x</p>"},
        {"click and load handlers", "<img src=\"a.png\" onclick=\"a()\" onload=\"b()\">",
         "<img src=\"a.png\">"},
        {"every on attribute", "<div ONMOUSEOVER=\"x()\" onerror=\"y\" title=\"on\">t</div>",
         "<div title=\"on\">t</div>"},
        {"javascript URL", "<a href=\" JaVa\tScRiPt:alert(1)\">x</a>", "<a>x</a>"},
        {"entity-encoded javascript URL", "<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"data HTML URL", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a>", "<a>x</a>"},
        {"data image URL stays", "<img src=\"data:image/png;base64,AAAA\">",
         "<img src=\"data:image/png;base64,AAAA\">"},
        {"content after an embed stays", "<embed src=\"a\"><p>after</p>", "<p>after</p>"},
        {"frames and plug-ins",
         "<iframe src=\"x\"></iframe><object data=\"y\"></object><embed src=\"z\">ok", "ok"},
        {"script inside SVG", "<svg><script>x()</script><circle r=\"1\"></circle></svg>",
         "<svg><!-- vantry: script removed --><circle r=\"1\"></circle></svg>"},
        {"unclosed script", "<p>a</p><script>alert(1)", "<p>a</p><!-- vantry: script removed -->"},
        {"text and entities stay", "Hello <b>world</b> &amp; &lt;you&gt;",
         "Hello <b>world</b> &amp; &lt;you&gt;"},
        {"handler-like text stays", "<p>onclick=alert(1)</p>", "<p>onclick=alert(1)</p>"},
    };
    for (const Case& c : cases) EXPECT_EQ(stripScripts(c.text), c.expected) << c.name;

    // A whole page is checked piece by piece, which leaves open how the parts between those pieces
    // are written out.
    const QString page = stripScripts(
        "<!DOCTYPE html><html><head><title>T</title><script src=\"x.js\"></script></head>"
        "<body onload=\"x()\"><p>a</p></body></html>");
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
    EXPECT_TRUE(page.contains("<title>T</title>"));
    EXPECT_TRUE(page.contains("<body><p>a</p></body>"));
    EXPECT_FALSE(page.contains("onload"));
    EXPECT_FALSE(page.contains("x.js"));

    // Nothing that could run survives a tangle.
    const QString tangled = stripScripts(
        "<scr<script>ipt>alert(1)</script><<script>script>x</script><img src=x onerror=alert(1)//");
    EXPECT_FALSE(tangled.contains("<script", Qt::CaseInsensitive));
    EXPECT_FALSE(tangled.contains("onerror"));
    EXPECT_EQ(stripScripts(""), "");
}

TEST(HTMLCleanup, IncludeMarkersGo) {
    // A marker goes together with the one or two line ends after it, so the text between keeps
    // just its own. The "vantry:" prefix is optional and case is ignored. A marker with no line
    // end after it stays, as the last check shows.
    EXPECT_EQ(stripVantryComments("<!-- vantry: include [a.md]{/x/a.md} -->\n\ntext\n"
                                  "<!-- vantry: end include [a.md] -->\n\nafter"),
              "text\nafter");
    EXPECT_EQ(stripVantryComments("<!-- include [n] -->\nx<!-- END INCLUDE [n] -->\n"), "x");
    EXPECT_EQ(stripVantryComments("<!-- other [n] -->\n"), "<!-- other [n] -->\n");
    EXPECT_EQ(stripVantryComments("<!-- include [n] -->"), "<!-- include [n] -->");
}

TEST(HTMLCleanup, UnicodeEscapesDecode) {
    const QList<Case> cases = {
        {"lower u", "caf\\u00e9", QString::fromUtf8("café")},
        {"upper U", "caf\\U00E9", QString::fromUtf8("café")},
        {"surrogate pair", "\\uD83D\\uDE00", ch(0x1F600)},
        {"fewer digits", "\\u41!", "A!"},
        {"quotes", "say \"hi\"", "say \"hi\""},
        {"format escapes", "a\\nb\\tc\\\\d", "a\nb\tc\\d"},
        {"octal", "\\101\\60", "A0"},
        {"escaped backslash-r-backslash-n", "a\\\\r\\\\nb", "a\nb"},
        {"no hex digits", "C:\\users", "C:\\users"},
        {"U+0000 stays written", "\\u0000 and \\0", "\\u0000 and \\0"},
        {"other escapes give the character", "\\q\\'", "q'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringByDecodingUnicodeEscapes(c.text), c.expected) << c.name;
    // A null string reports failure, here for a quote that is already escaped and for a backslash
    // at the end. A comparison with "" could not show this, because Qt treats null and empty
    // strings as equal.
    EXPECT_TRUE(stringByDecodingUnicodeEscapes("x\\\"y").isNull());
    EXPECT_TRUE(stringByDecodingUnicodeEscapes("end\\").isNull());
    EXPECT_EQ(stringByDecodingUnicodeEscapes(""), "");
}

TEST(HTMLCleanup, QueryStrings) {
    // Just the "v" parameter of a local image is dropped; in "b.jpeg?x=1&v=22" the query before it
    // stays.
    const QList<Case> local = {
        {"cache query", "<img src=\"a.png?v=123\">", "<img src=\"a.png\">"},
        {"after another query", "<img src='b.jpeg?x=1&v=22'>", "<img src='b.jpeg?x=1'>"},
        {"remote image kept", "<img src=\"http://x/a.png?v=1\">",
         "<img src=\"http://x/a.png?v=1\">"},
        {"not an image", "<script src=\"a.js?v=1\">", "<script src=\"a.js?v=1\">"},
    };
    for (const Case& c : local) EXPECT_EQ(removeQueryStrings(c.text), c.expected) << c.name;
    // Here the query goes up to the next blank, whatever the file type. A question mark that
    // follows a blank is ordinary text.
    EXPECT_EQ(removeAllQueryStrings("see a.html?x=1&y=2 now and b?c"), "see a.html now and b");
    EXPECT_EQ(removeAllQueryStrings("a ?x"), "a ?x");
}

TEST(HTMLCleanup, FileNames) {
    // Blanks and dots are trimmed from both ends, and each reserved character becomes one
    // underscore, so 26 of them give 26. A colon is allowed. A name with nothing left after
    // trimming becomes "Untitled", but an empty one stays empty.
    const QList<Case> cases = {
        {"reserved characters and ends", "  ..My/Report: 2024?.  ", "My_Report: 2024_"},
        {"only dots", "....", "Untitled"},
        {"every reserved character", "a/\\\"'|&#*?<>[]{}()!@$%+=`~^b",
         "a" + QString(26, u'_') + "b"},
        {"control characters", "a" + ch(0x01) + "b" + ch(0x7F) + "c", "a_b_c"},
        {"unicode stays", QString::fromUtf8("Über Straße"), QString::fromUtf8("Über Straße")},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(sanitizedForUnixFilename(c.text), c.expected) << c.name;
    EXPECT_EQ(sanitizedForUnixFilename(QString(300, u'x')), QString(200, u'x'));
    // A pair that would be cut in half is left out whole.
    const QString name = QString(199, u'x') + ch(0x1F600) + "tail";
    // 199 bytes plus the 4 of the emoji make 203. The name ends there: "tail" is dropped as well,
    // although its first letter would fit.
    EXPECT_EQ(sanitizedForUnixFilename(name), QString(199, u'x'));
    // A name Linux can store: at most 200 bytes, cut between characters.
    const QString japanese = QString::fromUtf8("日本語の長い題名").repeated(30);
    // These characters take 3 bytes each in UTF-8, so 66 of them make 198 bytes and one more would
    // make 201.
    EXPECT_EQ(sanitizedForUnixFilename(japanese), japanese.left(66));
    // 100 bytes plus 25 emoji of 4 bytes each fill the 200 exactly.
    EXPECT_EQ(sanitizedForUnixFilename(QString(100, u'x') + ch(0x1F600).repeated(40)),
              QString(100, u'x') + ch(0x1F600).repeated(25));
}

TEST(HTMLCleanup, PhraseListsMerge) {
    // Sorting ignores case, or "D" would come before "a". The shared "a" appears once and the
    // empty line is dropped. In the next check "x" stays twice: repeats within the first list are
    // kept.
    EXPECT_EQ(mergePhraseListWith("b\nD\n\na", "a\nc"), "a\nb\nc\nD");
    EXPECT_EQ(mergePhraseListWith("b\r\nx\r\nx", "a"), "a\nb\nx\nx");
    EXPECT_EQ(mergePhraseListWith("", "a\nc"), "a\nc");
    EXPECT_EQ(mergePhraseListWith("b", ""), "b");
    EXPECT_EQ(mergePhraseListWith("", ""), "");
    EXPECT_EQ(mergePhraseListWith("\n\nq\n\n", "p"), "p\nq");
}

TEST(HTMLCleanup, DictionaryVariables) {
    // Values go in literally, so "$1" and the backslash must not be read as a replacement pattern.
    // The dot in the key is literal too, which leaves "$axb" alone. A name needs no word end:
    // "$titles" gives the title plus "s". The empty key must be skipped, or it would match a bare
    // "$" such as the last one in "$n$".
    const QVariantMap values = {{"title", "My $1 \\ Doc"}, {"a.b", "X"}, {"n", 3}, {"", "never"}};
    EXPECT_EQ(replaceStringsInDictionary("T: $title, $titles; $a.b $axb; $n$", values),
              "T: My $1 \\ Doc, My $1 \\ Docs; X $axb; 3$");
    EXPECT_EQ(replaceStringsInDictionary("none", {}), "none");
}
