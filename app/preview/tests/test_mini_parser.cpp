/*
 * Parsed markup is turned into compact strings and compared with expected pictures of the tree.
 * Markup goes through MPHTMLDocument and then shape(), and a parse that gives no document becomes
 * a plain string, so it fails as a mismatch rather than a crash. The later tests look beneath the
 * tree, at attributes and selectors, at the character feed, at decoding of raw bytes, and at the
 * time taken by very long broken markup.
 */
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "app/preview/MPHTMLParser.h"
#include "tests/support/TimeBounds.h"

namespace {

// A compact picture of a tree: elements as name(children...), text nodes quoted.
QString shape(const MPHTMLNode* node) {
    // The node must not be null: a null pointer fails this cast and falls through to the
    // stringValue() call below.
    if (auto* e = dynamic_cast<const MPHTMLElement*>(node)) {
        QStringList parts;
        // One recursion per level, so this suits shallow trees; the test with huge inputs calls
        // stringValue() instead.
        for (const auto& c : e->children()) parts << shape(c.get());
        // Several top-level nodes sit under a root with an empty name, which is why
        // "<br/><p>x</p>" prints as "(br(),p('x'))".
        return e->elementName() + "(" + parts.join(",") + ")";
    }
    return "'" + node->stringValue() + "'";
}

QString parse(const QString& html, int flags = MPHTMLDocument::AutoClose) {
    auto doc = MPHTMLDocument::initWithDocumentString(html, flags);
    return doc ? shape(doc->rootElement()) : QStringLiteral("(no document)");
}

}  // namespace

TEST(MiniParser, BuildsTheTreeByItsOwnForgivingRules) {
    // With flags 1 a br closes itself, so text after it stays a sibling; with flags 0 the br takes
    // that text in, giving div(br('x')). Attributes are not part of the picture, so img with src
    // and alt still prints as img().
    struct Case {
        const char* html;
        int flags;
        const char* tree;
    } cases[] = {
        {"<p>Hello <b>world</b></p>", 1, "p('Hello ',b('world'))"},
        {"<div>a<br>bc<img src=\"x.png\" alt=\"y\">de</br></div>", 1, "div('a',br(),'bc',img(),'de')"},
        {"<head><link rel=\"s\">text<meta></head>", 1, "head(link('text'),meta())"},
        {"<br/><p>x</p>", 1, "(br(),p('x'))"},
        {"<p>a < b</p>", 1, "p('a < b')"},
        {"<p>a&nbsp;b &amp; c &lt;d&gt; &#65;&#x42; & lone &bogus; &eacute;</p>", 1,
         "p('a b & c <d> AB & lone &bogus; \u00e9')"},
        {"<p>two</p><p>x</p><p>   </p>", 1, "(p('two'),p('x'),p())"},
        {"<div><p>open", 1, "div(p('open'))"},
        {"<div>a</span>b</div>", 1, "div('a','b')"},
        {"<div><br>x</div>", 0, "div(br('x'))"},
        {"<p>one\n\n   two\t\tthree</p>", 1, "p('one\ntwo\tthree')"},
        {"<!-- note --><?xml x?><!DOCTYPE html><p>after</p>", 1, "p('after')"},
        {"<p>unterminated <!-- comment</p>", 1, "p('unterminated <!-- comment')"},
        {"<a href=\"x\" broken>t</a>", 1, "a('t')"},
        {"<  >< /p>plain", 1, "('< >< /p>plain')"},
    };
    // Both strings are decoded as UTF-8 because the expected trees hold characters outside ASCII.
    for (const Case& c : cases)
        EXPECT_EQ(parse(QString::fromUtf8(c.html), c.flags), QString::fromUtf8(c.tree)) << c.html;
}

TEST(MiniParser, AttributesAndSelectors) {
    auto doc = MPHTMLDocument::initWithDocumentString(
        "<div class=\"Note  main\" id=\"X\" title=\"a &amp; b\" data = \"sp\"><b>t</b><i>u</i><b>v</b></div>", 1);
    ASSERT_TRUE(doc);
    const MPHTMLElement* div = doc->rootElement();
    ASSERT_TRUE(div->attributes());
    const MPHTMLAttributes& a = *div->attributes();
    // The name runs up to the equals sign, so "data = " keeps its trailing space and is listed as
    // "data ".
    EXPECT_EQ(a.attributeNames(), QStringList({"class", "id", "title", "data "}));
    EXPECT_EQ(a.attributeForName("TITLE")->attributeValue(), "a & b");
    // Class and id are compared without regard to case, and the double space in the class value
    // still separates two classes. A bare "div" gives false although the element is a div.
    struct Sel {
        const char* selector;
        bool matches;
    } selectors[] = {{".note", true}, {".main", true}, {"div.MAIN", true}, {".other", false},
                     {"#x", true}, {"#y", false}, {"div", false}};
    for (const Sel& s : selectors) EXPECT_EQ(a.cssMatchesSelector(s.selector), s.matches) << s.selector;
    EXPECT_EQ(div->childElementsWithName("B").size(), 2);
    EXPECT_EQ(div->childElementsMatching([](const MPHTMLElement& e) { return e.stringValue() == "u"; }).size(), 1);
    EXPECT_EQ(div->stringValue(), "tuv");
    EXPECT_EQ(div->childAtIndex(0)->parentNode(), div);
    // The children are at 0 to 2, so 3 is the first index out of range.
    EXPECT_THROW(div->childAtIndex(3), std::out_of_range);
    EXPECT_EQ(doc->rootElement()->parentNode(), nullptr);

    // Two names equal but for case give no attribute list; the element still stands.
    auto clash = MPHTMLDocument::initWithDocumentString("<p class=\"a\" CLASS=\"b\">x</p>", 1);
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->rootElement()->attributes(), nullptr);

    // Editing differs from parsing: a second name equal but for case replaces the first, and the
    // newer spelling "id" is the one kept.
    MPHTMLAttributes edited;
    edited.setValueForAttributeName("1", "Id");
    edited.setValueForAttributeName("2", "id");
    EXPECT_EQ(edited.attributeNames(), QStringList({"id"}));
    edited.removeAttributeForName("ID");
    EXPECT_TRUE(edited.attributeNames().isEmpty());
}

TEST(MiniParser, FeedRaisesItsNamedExceptions) {
    auto feed = StringFeed::initWithString("abc");
    ASSERT_TRUE(feed);
    // This leaves the feed at offset 2 of 3, so one character remains and the getString(5) case
    // below must fail.
    EXPECT_EQ(feed->getString(2), "ab");
    struct Case {
        std::function<void()> misuse;
        const char* name;
        const char* reason;
    } cases[] = {
        {[&] { feed->getString(5); }, "BufferUnderflowException",
         "Less characters are available than the number specified to read."},
        {[&] { feed->restoreOffset(); }, "OffsetStackEmptyException", "Cannot pop from empty stack."},
        {[&] { feed->skipOffset(); }, "OffsetStackEmptyException", "Cannot pop from empty stack."},
        {[&] { feed->setOffset(4); }, "BufferUnderflowException",
         "The given offset exceeds the bounds of the buffer"},
        {[&] { feed->setOffset(3); feed->getCharacter(); }, "BufferUnderflowException",
         "No characters are left to read."},
    };
    // The cases share one feed and run in order. Offset 4 is refused for a text of length 3, while
    // 3, the end itself, is accepted and the failure comes from the read after it.
    for (const Case& c : cases) {
        try {
            c.misuse();
            ADD_FAILURE() << "no exception for " << c.reason;
        } catch (const MPFeedException& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
    // The last case left the feed at its end, so it goes back to the start before the reads below.
    feed->setOffset(0);
    feed->pushCurrentOffset();
    EXPECT_EQ(feed->readUntil("c"), "ab");
    EXPECT_EQ(feed->readUntil("z"), std::nullopt);
    feed->restoreOffset();
    EXPECT_EQ(feed->offset(), 0);
    // The second argument is a stop: "b" comes before "c", so the search gives up. The next line
    // shows that the failed read did not move the offset.
    EXPECT_EQ(feed->readUntil("c", "b"), std::nullopt);
    EXPECT_TRUE(feed->stringFollows("ab"));
    EXPECT_EQ(StringFeed::initWithString(QString()), nullptr);
}

TEST(MiniParser, DecodesUtf8Utf16Utf32ThenWindows1252AndRefusesTheRest) {
    const QString text = QStringLiteral("<p>caf\u00e9</p>");
    struct Case {
        QByteArray bytes;
        const char* tree;
    } cases[] = {
        {text.toUtf8(), "p('caf\u00e9')"},
        {QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
         "p('caf\u00e9')"},
        {QByteArray("<p>\x80 caf\xe9</p>"), "p('\u20ac caf\u00e9')"},
        {QByteArray("\x81"), nullptr},  // no encoding takes a lone 0x81
    };
    // A null tree marks bytes that must be refused, both by the document and by the parser beneath
    // it.
    for (const Case& c : cases) {
        auto doc = MPHTMLDocument::initWithDocumentData(c.bytes);
        if (!c.tree) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_EQ(MPHTMLParser::initWithDocumentData(c.bytes), nullptr);
            continue;
        }
        ASSERT_TRUE(doc) << c.bytes.toHex().toStdString();
        EXPECT_EQ(shape(doc->rootElement()), QString::fromUtf8(c.tree));
    }
    // The UTF-8 text is 12 bytes, a whole number of four-byte units, so length alone cannot rule
    // it out. The first unit, 3C 70 3E 63, is beyond the last Unicode code point in either byte
    // order.
    EXPECT_EQ(StringFeed::initWithStringData(text.toUtf8(), StringFeed::Encoding::UTF32), nullptr);
    // Big-endian UTF-32 whose bytes read as UTF-16 leave a lone surrogate.
    const char32_t units[] = {'<', 'b', '>', 0x1D8D8, '<', '/', 'b', '>'};
    // Highest byte first, 0x1D8D8 becomes 00 01 D8 D8. As UTF-16 that is 0001 then D8D8, followed
    // by 0000, which is no low surrogate, so decoding has to go on to UTF-32.
    QByteArray utf32;
    for (char32_t u : units)
        for (int shift : {24, 16, 8, 0}) utf32.append(char((u >> shift) & 0xFF));
    auto doc = MPHTMLDocument::initWithDocumentData(utf32);
    ASSERT_TRUE(doc);
    EXPECT_EQ(shape(doc->rootElement()), QString::fromUtf8("b('\U0001D8D8')"));
}

TEST(MiniParser, HostileMarkupStaysLinear) {
    struct Case {
        QString unit;
        int repeats;
    } cases[] = {{"<div>", 200000}, {"<", 400000}, {"&", 400000}, {"<!--", 200000},
                 {"<a b=\"", 100000}, {"</x", 200000}, {"<?", 200000}};
    for (const Case& c : cases) {
        testsupport::ThreadCpuTimer t;
        auto doc = MPHTMLDocument::initWithDocumentString(c.unit.repeated(c.repeats), 1);
        ASSERT_TRUE(doc);
        (void)doc->rootElement()->stringValue();
        // Destruction is inside the measured time. With 200000 unclosed divs the tree can be very
        // deep, so freeing it or gathering its text by plain recursion could exhaust the stack.
        doc.reset();
        EXPECT_LT(t.elapsed(), testsupport::kEndsWithinMillis) << c.unit.toStdString();
    }
}
