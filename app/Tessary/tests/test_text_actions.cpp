// The actions that rewrite the text: metadata, find and replace, title, headers, TOC, inserts
// and self-links, and the text variables they expand.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "app/Tessary/tests/TessaryRunSupport.h"
#include "platform/core/Regex.h"

using tessarytest::action;
using T = VTTessaryTransformer;

namespace {

// One action on one text. The name appears only in the failure message, and both texts are read as
// UTF-8 and compared exactly, line feeds included.
struct Case {
    const char* name;
    quint64 type;
    QVariantMap parameters;
    const char* input;
    const char* expected;
};

// Applies each action alone to its own input, so no case depends on another; the context is the
// same for the whole table.
void runTable(const QList<Case>& cases, const QVariantMap& context = {}) {
    for (const Case& c : cases) {
        const QString out =
            T::applyActions({action(c.type, c.parameters)}, QString::fromUtf8(c.input), context);
        EXPECT_EQ(out, QString::fromUtf8(c.expected)) << c.name;
    }
}

// The key is in lower case on purpose: it has to find "Title: Old" too, and the rewritten line
// takes the key as given here, "title: New".
const QVariantMap setTitle{{"key", "title"}, {"value", "New"}};

}  // namespace

// The form already in the text decides where the value goes: before the closing line of a YAML
// block, inside a comment block, after single comments or the Pandoc lines, or in a new comment on
// top when there is no metadata.
TEST(TessaryTextActions, SetMetadataFindsEveryForm) {
    runTable({
        {"yaml rewrite", 4, setTitle, "---\nTitle: Old\n---\nBody", "---\ntitle: New\n---\nBody"},
        {"yaml append", 4, setTitle, "---\nauthor: A\n---\nBody", "---\nauthor: A\ntitle: New\n---\nBody"},
        {"none", 4, setTitle, "Hello", "<!-- title: New -->\n\nHello"},
        {"pandoc", 4, setTitle, "% T\n% A\n\nBody", "% T\n% A\n<!-- title: New -->\n\nBody"},
        {"comment after", 4, setTitle, "<!-- author: A -->\n\nBody",
         "<!-- author: A -->\n<!-- title: New -->\n\nBody"},
        {"comment block", 4, setTitle, "<!--\nauthor: A\n-->\nBody", "<!--\nauthor: A\ntitle: New\n-->\nBody"},
        {"comment rewrite", 4, setTitle, "<!-- title: Old -->", "<!-- title: New -->"},
        {"vantry comment", 4, setTitle, "<!-- vantry: x -->\n<!-- title: Old -->",
         "<!-- vantry: x -->\n<!-- title: New -->"},
        {"mmd literal value", 4, {{"key", "Title"}, {"value", "$1 \\ x"}}, "Title: X\nAuthor: Y\n\nBody",
         "Title: $1 \\ x\nAuthor: Y\n\nBody"},
        {"blank key", 4, {{"key", "  "}, {"value", "v"}}, "Hello", "Hello"},
        {"no value", 4, {{"key", "title"}}, "Hello", "Hello"},
    });
}

// The blank line ends MultiMarkdown metadata, so a "title: gone" below it is body text and stays.
// Deleting the last YAML key leaves the two fence lines in place.
TEST(TessaryTextActions, DeleteStripAndConvertMetadata) {
    // Strip takes a leading comment only if a blank line follows: "<!-- a: 1 -->\nBody" is kept,
    // with two line feeds it goes. Converting YAML drops list items and leaves "tags: " empty;
    // converting back turns spaces in keys into underscores and needs the metadata at the very
    // start, so one leading line feed prevents it.
    runTable({
        // Key lines go only inside the metadata; the body keeps its words.
        {"delete mmd", 5, {{"key", "title"}}, "Title: X\nA: 1\n\nSee title: here\ntitle: gone",
         "A: 1\n\nSee title: here\ntitle: gone"},
        {"delete yaml", 5, {{"key", "title"}}, "---\ntitle: X\n---\nBody", "---\n---\nBody"},
        {"delete comment", 5, {{"key", "title"}}, "<!-- title: X -->\nBody", "Body"},
        {"strip yaml", 21, {}, "---\na: 1\n---\n\n\nBody", "Body"},
        {"strip comment kept", 21, {}, "<!-- a: 1 -->\nBody", "<!-- a: 1 -->\nBody"},
        {"strip comment block", 21, {}, "<!-- a: 1 -->\n\nBody", "Body"},
        {"yaml to mmd", 22, {}, "---\ntitle: \"Q\"\ntags:\n  - x\n---\nBody", "title: \"Q\"\ntags: \n\nBody"},
        {"mmd to yaml", 23, {}, "Base Header Level: 2\nTitle: T\n\nBody",
         "---\nBase_Header_Level: 2\nTitle: T\n---\nBody"},
        {"mmd to yaml not at start", 23, {}, "\nTitle: T\n\nBody", "\nTitle: T\n\nBody"},
        {"set then delete", 5, {{"key", "k"}}, "<!-- k: v -->\n\nBody", "\nBody"},
    });
    // The second text only sets the form. "Note: x" reads as MultiMarkdown, where a line needs a
    // key, so the bare "foo" gets "inserted"; plain text gets a YAML block and a Pandoc title gets
    // a percent line.
    EXPECT_EQ(T::formatContentForMetadata("foo", "Note: x"), "inserted: foo\n");
    EXPECT_EQ(T::formatContentForMetadata("foo", "Hello"), "---\nfoo\n---\n\n");
    EXPECT_EQ(T::formatContentForMetadata("foo", "% T"), "% foo\n");
}

// Without isRegex, slashes around the search make it a regular expression; with isRegex false they
// are plain characters. A search without capitals ignores case, one with a capital does not:
// "/Colou?r/" skips "color" and takes "Colour". Only the first match is replaced unless allMatches
// is set.
TEST(TessaryTextActions, FindAndReplace) {
    // Takes extra by value and adds the two texts last, so they win over entries of the same name.
    const auto fr = [](const char* search, const char* replace, QVariantMap extra = {}) {
        extra.insert("search", QString::fromUtf8(search));
        extra.insert("replace", QString::fromUtf8(replace));
        return extra;
    };
    // Escapes in the replacement are resolved before the groups. Two backslashes before $1 shrink
    // to one, which then makes the dollar literal, giving "$1"; a single one is used up at once,
    // so $1 becomes the group and gives "word!". Replaced text is not searched again, so "a" to
    // "aa" on "aaa" ends at six letters.
    runTable({
        {"regex first, smart case", 6, fr("/colou?r/", "hue"), "Color and colour", "hue and colour"},
        {"regex case-sensitive", 6, fr("/Colou?r/", "hue"), "color Colour", "color hue"},
        {"explicit literal", 6, fr("/x/", "y", {{"isRegex", false}}), "a /x/ x", "a y x"},
        {"literal smart case", 6, fr("apple", "pear"), "APPLE", "pear"},
        {"literal exact", 6, fr("Apple", "pear"), "APPLE", "APPLE"},
        {"literal all no rescan", 6, fr("a", "aa", {{"allMatches", true}}), "aaa", "aaaaaa"},
        {"regex all lines", 6, fr("/^#/", "##", {{"allMatches", true}}), "# A\ntext\n# B", "## A\ntext\n## B"},
        {"groups", 6, fr("/(\\w+)@(\\w+)/", "$2 at $1"), "ann@home", "home at ann"},
        {"escaped dollar", 6, fr("/(\\w+)/", "\\\\$1"), "word", "$1"},
        {"escape gives group", 6, fr("/(\\w+)/", "\\$1!"), "word", "word!"},
        {"variables", 6, fr("X", "[%title]: \\n"), "---\ntitle: T\n---\nX", "---\ntitle: T\n---\nT: \n"},
        {"empty search", 6, fr("", "z"), "abc", "abc"},
    });
}

TEST(TessaryTextActions, FindAndReplaceFailuresKeepTheTextWithOneLine) {
    tessarytest::OutputCapture output;
    const QString text = "abc";
    // The pattern between the slashes opens a group and a class and closes neither. The text comes
    // back unchanged and the failure shows only in the output.
    EXPECT_EQ(T::applyActions({action(6, {{"search", "/([/"}, {"replace", "x"}})}, text, {}), text);
    ASSERT_EQ(output.lines().size(), 1);
    EXPECT_TRUE(output.lines()[0].message.startsWith("Search and Replace: invalid regex '/([/': "));
    EXPECT_EQ(output.lines()[0].type, 3u);

    // Cleared before each further case, so each count covers one run.
    output.clear();
    // A list where a string is expected is refused in the same way, not turned into text.
    EXPECT_EQ(T::applyActions({action(6, {{"search", QVariantList{1, 2}}, {"replace", "x"}})}, text, {}),
              text);
    EXPECT_EQ(output.count("Search and Replace failed: ", 3), 1);

    // A pattern that backtracks without end is given up: nothing replaced, one line.
    output.clear();
    // (a+)+ can split the run of 40 letters in 2^39 ways, and each fails at the '!', where the
    // text does not end. The "aa" at the end could match, yet it stays too: the result is the
    // whole text or nothing, not a partial replacement.
    const QString hostile = QString(40, u'a') + u'!' + QStringLiteral(" aa");
    const QString out = T::applyActions(
        {action(6, {{"search", "/(a+)+$|aa/"}, {"replace", "X"}, {"allMatches", true}})}, hostile, {});
    EXPECT_EQ(out, hostile);
    EXPECT_EQ(output.count("took too long", 3), 1);
}

// A title goes below a YAML block but above MultiMarkdown or Pandoc metadata. From metadata only
// the lower-case key "title" counts: "Title: Hello" alone adds no header, and with both present
// the value "Notes" is used.
TEST(TessaryTextActions, TitleHeadersAndTOC) {
    // The title comes from the file name: the extension goes, '-' and '_' become spaces,
    // "ProjectAlpha" is split at its inner capital and the words are capitalised.
    const QVariantMap context{{"filePath", "/n/meeting-notes_ProjectAlpha.md"}};
    // A positive amount raises headers and a negative one lowers them, held within levels 1 and 6:
    // by -2, "# A" becomes "### A" while "###### C" stays. Normalizing lets a header go at most
    // one level below the one before it, so levels 1, 4, 2, 5 become 1, 2, 2, 3. TOC levels out of
    // range are dropped from the marker.
    runTable({
        {"title from file", 7, {}, "Body", "# Meeting Notes Project Alpha\nBody"},
        {"title from yaml", 7, {{"titleSource", "Metadata"}}, "---\ntitle: Hello\n---\nBody",
         "---\ntitle: Hello\n---\n# Hello\nBody"},
        {"capital key ignored", 7, {{"titleSource", "Metadata"}}, "---\nTitle: Hello\n---\nBody",
         "---\nTitle: Hello\n---\nBody"},
        {"before mmd", 7, {{"titleSource", "Metadata"}}, "Title: X\ntitle: Notes\n\nBody",
         "# Notes\nTitle: X\ntitle: Notes\n\nBody"},
        {"pandoc", 7, {{"titleSource", "Metadata"}}, "% title: Report\n\nBody", "# Report\n% title: Report\n\nBody"},
        {"shift up", 8, {{"amount", 1}}, "# A\n## B\n###### C", "# A\n# B\n##### C"},
        {"shift down", 8, {{"amount", -2}}, "# A\n## B\n###### C", "### A\n#### B\n###### C"},
        {"shift hashtag", 8, {{"amount", -1}}, "##tag", "###tag"},
        {"normalize skips", 9, {}, "# A\n#### B\n## C\n##### D", "# A\n## B\n## C\n### D"},
        {"normalize up", 9, {}, "## A\n# B\n### C", "## A\n# B\n## C"},
        {"normalize setext", 9, {}, "Title\n=====", "Title\n====="},
        {"normalize crlf", 9, {}, "a\r\nb\rc", "a\nb\nc"},
        {"toc 2-4", 10, {{"minLevels", 2}, {"maxLevels", 4}}, "Body", "\n<!--TOC min2 max4-->\n\nBody"},
        {"toc out of range", 10, {{"minLevels", 0}, {"maxLevels", 9}}, "Body", "\n<!--TOC-->\n\nBody"},
        {"toc at end", 10, {{"insertAt", "end"}}, "Body", "Body\n<!--TOC-->\n\n"},
    }, context);
    EXPECT_EQ(T::applyActions({action(7)}, "Body", {}), "Body");  // no file path
}

TEST(TessaryTextActions, InsertPositions) {
    // The lines end at offsets 4, 9 and 13. "top" is 13, the start of the body, and "metadata" is
    // 9, just before the closing fence.
    EXPECT_EQ(T::insertionIndexForString("---\na: 1\n---\nBody", "top", {}), 13);
    EXPECT_EQ(T::insertionIndexForString("---\na: 1\n---\nBody", "metadata", {}), 9);
    // The two title lines end at 8, and the blank line after them is passed as well, which gives
    // 9.
    EXPECT_EQ(T::insertionIndexForString("% T\n% A\n\nBody", "top", {}), 9);
    // "h1" stands for the first header, whatever its level: "Intro" ends at 6 and "## Sub" at 13.
    // With no header to find, the next check falls back to 0.
    EXPECT_EQ(T::insertionIndexForString("Intro\n## Sub\ntext", "h1", {}), 13);
    EXPECT_EQ(T::insertionIndexForString("Intro\ntext", "h2", {}), 0);
    // Text without a position goes to the end, a style to the top. Only bare addresses are wrapped
    // as links; those in parentheses, link definitions or attributes keep their form, as a wrap
    // would break them.
    runTable({
        {"pandoc metadata", 12, {{"insertText", "x: 1"}, {"insertAt", "metadata"}}, "% T\n% A\n\nBody",
         "% T\n% A\n% x: 1\n\nBody"},
        {"mmd metadata", 12, {{"insertText", "c: 3"}, {"insertAt", "metadata"}}, "A: 1\nB: 2\n\nBody",
         "A: 1\nB: 2\nc: 3\n\nBody"},
        {"variables", 12, {{"insertText", "Written by [%author]"}}, "author: Ann\n\nBody",
         "author: Ann\n\nBody\nWritten by Ann\n"},
        {"css", 14, {{"insertCSS", "p{}"}}, "Body", "<style>p{}</style>\nBody"},
        {"js", 17, {{"insertJS", "go()"}}, "Body", "Body<script>go()</script>\n"},
        {"js url empty", 16, {{"url", ""}}, "Body", "Body"},
        {"js url", 16, {{"url", "https://x/y.js"}}, "B", "B<script src=\"https://x/y.js\" type=\"text/javascript\"></script>\n"},
        {"self-link", 18, {}, "see https://a.com/x?q=1 and (https://b.com) <https://c.com>",
         "see <https://a.com/x?q=1> and (https://b.com) <<https://c.com>>"},
        {"self-link refs", 18, {}, "[a]: https://a.com\n<a href=\"https://b.com\">x</a>",
         "[a]: https://a.com\n<a href=\"https://b.com\">x</a>"},
    });
}

// Before the Process phase the file is not read: only a marker goes in, with a path relative to
// the folder of the document, so from book to notes it is "../notes/ch1.md". The type picks the
// brackets.
TEST(TessaryTextActions, InsertFileByPhase) {
    tessarytest::OutputCapture output;
    const QString root = testsupport::scratchDir("insert");
    QDir().mkpath(root + "/notes");
    QDir().mkpath(root + "/book");
    QFile f(root + "/notes/ch1.md");
    f.open(QIODevice::WriteOnly);
    f.write("Chapter");
    f.close();
    // The extension is in capitals to show that the code block gets it in lower case, "py".
    QFile py(root + "/book/x.PY");
    py.open(QIODevice::WriteOnly);
    py.write("print(1)");
    py.close();
    const QVariantMap preprocess{{"filePath", root + "/book/main.md"}};
    EXPECT_EQ(T::applyActions({action(11, {{"path", root + "/notes/ch1.md"}})}, "Body", preprocess),
              "Body\n<<[../notes/ch1.md]\n");
    EXPECT_EQ(T::applyActions({action(11, {{"path", root + "/notes/ch1.md"}, {"type", "Raw"}})}, "B",
                              preprocess),
              "B\n<<{../notes/ch1.md}\n");
    // Here a missing file leaves the text alone, whereas in the Process phase a comment in the
    // text names it.
    EXPECT_EQ(T::applyActions({action(11, {{"path", root + "/missing.md"}})}, "B", preprocess), "B");

    // The Process phase reads the file; relative paths from the document's folder.
    QVariantMap process = preprocess;
    process.insert("phase", "Process");
    EXPECT_EQ(T::applyActions({action(11, {{"path", "x.PY"}, {"type", "Source Code"}})}, "B", process),
              "B```py\nprint(1)\n```");
    EXPECT_EQ(T::applyActions({action(11, {{"path", "nope.md"}})}, "B", process),
              "B<!-- Could not read file: nope.md -->\n");
    // 31 characters reach just past the first slash of the path; the rest depends on where the
    // scratch folder lies.
    EXPECT_EQ(T::applyActions({action(13, {{"file", root + "/nope.css"}})}, "Body", {}).left(31),
              "<!-- Could not read CSS file: /");
}

TEST(TessaryTextActions, VariablesAndSnippets) {
    // Collects values from the YAML block, from the comment and from the context, where filePath
    // becomes VANTRY_PATH.
    const QVariantMap lookup =
        T::variableLookupForText("---\nTitle: Notes\n---\n<!-- Author: Ann -->", {{"filePath", "/d/a.md"}});
    // Keys match in any case. A name with a space and an empty one are no variables and stay as
    // written.
    EXPECT_EQ(T::stringByReplacingMetadataKeysInString("[%title] by [%Author] at [%VANTRY_PATH] [%a b] [%]",
                                                       lookup),
              "Notes by Ann at /d/a.md [%a b] [%]");
    // The environment serves as a further source: "Foo-Bar" is reduced to "foobar" and looked up
    // with the prefix MD_. The variable stays set for the rest of the process.
    qputenv("MD_foobar", "env value");
    EXPECT_EQ(T::stringByReplacingMetadataKeysInString("[%Foo-Bar]", T::variableLookupForText("", {})),
              "env value");
    EXPECT_TRUE(T::isHTMLSnippet("\n\n  <div class=x>Hi</div>"));
    EXPECT_TRUE(T::isHTMLSnippet("Hello <b>you</b>"));
    EXPECT_FALSE(T::isHTMLSnippet("# Title\n<div>"));
    // A space after '<' means that no tag starts there, so a comparison is not taken for HTML.
    EXPECT_FALSE(T::isHTMLSnippet("a < b > c"));
    EXPECT_EQ(T::applyActions({}, "same", {}), "same");
    EXPECT_EQ(T::applyActions({action(20), action(26, {{"ruleID", "x"}})}, "same", {}), "same");
}
