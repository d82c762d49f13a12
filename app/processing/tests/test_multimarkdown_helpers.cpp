/*
 * Checks the MultiMarkdown helpers with tables of input and expected text, and with fake services
 * where a helper hands its work on. The plain tests call text functions directly. The fixture
 * tests write user defaults and install hooks, both shared by the whole process, and then read
 * back what the hooks returned or recorded. A hook must be installed before the helper that uses
 * it is called, and the fixture's teardown removes hooks and defaults so that no test sees
 * another's setup.
 */
#include "app/processing/MultiMarkdownHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include "app/processing/FrontEndServices.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace MultiMarkdown;

namespace {

struct Case {
    QString input, expected;
};

class MultiMarkdownHelpers : public ::testing::Test {
  protected:
    // Clears every key of the persistent domain, not just those a test set. The loop runs over the
    // list from keys(), so removing entries does not disturb it.
    void TearDown() override {
        for (const QString& key : defaults().persistentDomain().keys())
            defaults().removeObjectForKey(key);
        MultiMarkdownHelperServices::reset();
        processing::resetFrontEndServices();
    }
    static platform::UserDefaults& defaults() {
        return platform::UserDefaults::standardUserDefaults();
    }
    // Creates a real file with the owner's execute bit set, to contrast with the /nonexistent
    // paths. The tests compare only its path and do not run it.
    static QString executable(const QString& name) {
        const QString path =
            testsupport::writeFile(QDir(testsupport::scratchDir()).filePath(name), "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
};

}  // namespace

TEST(MultiMarkdownText, TrueOrFalse) {
    // Three outcomes: "true", "false", or empty for undecided. Case is ignored and a longer word
    // such as "nothing" still counts as no. A match may start on a later line ("x\nno"), a leading
    // space prevents it, and no wins over yes when both occur.
    const QList<Case> cases = {
        {"No", "false"}, {"NONE", "false"}, {"0", "false"},     {"nothing", "false"},
        {"YES", "true"}, {"10", "true"},    {"true", "true"},   {"", ""},
        {"maybe", ""},   {" yes", ""},      {"x\nno", "false"}, {"yes\nno", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stringToTrueOrFalse(c.input), c.expected) << c.input.toStdString();
}

TEST(MultiMarkdownText, IndentedCodeBlocks) {
    // Four spaces under a list item continue it and are kept, while eight directly under it are
    // code and go. After a paragraph, indented lines go even without a blank line between. Blank
    // lines around removed code stay, so "para", blank, code, blank, code, blank, "para" keeps
    // three blank lines. CRLF becomes LF.
    const QList<Case> cases = {
        {"- item\n    continued\n        deeper\nafter",
         "- item\n    continued\n        deeper\nafter"},
        {"- item\n        code\n        more\n\n        still\ntext", "- item\n\ntext"},
        {"para\n    code\n    more\n\npara", "para\n\npara"},
        {"para\n\n    code\n\n\tcode\n\npara", "para\n\n\n\npara"},
        {"> quote\n    nested\n  two", "> quote\n    nested\n  two"},
        {"para\r\n    code\r\nend", "para\nend"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removeIndentedCodeBlocks(c.input), c.expected) << c.input.toStdString();
}

TEST(MultiMarkdownText, PreCodeAndPlainText) {
    // Entities are decoded after the wrapper is taken off, so the result is the code as it was
    // typed.
    EXPECT_EQ(
        removePreCode("<pre class=\"x\"><code class=\"lang\">a &lt; b &amp;&amp; c</code></pre>"),
        QString("a < b && c"));
    EXPECT_EQ(removePreCode("no code"), QString("no code"));

    // A link keeps its text, but an image vanishes whole and leaves the two spaces around it. A
    // link definition goes with its line, whereas a footnote definition loses only its marker. An
    // address in angle brackets moves into parentheses instead of being dropped like an HTML tag.
    const QList<Case> plain = {
        {"See [the site](http://x.com) now", "See the site now"},
        {"An ![img](a.png) here", "An  here"},
        {"Use `code` here", "Use code here"},
        {"<b>bold</b> and <i>it</i>", "bold and it"},
        {"Note[^1] end\n[^1]: the note", "Note end\nthe note"},
        {"<!-- hidden --> text", " text"},
        {"[id]: http://x.com\nBody", "Body"},
        {"a <http://x.com> b<br/>c", "a (http://x.com) bc"},
        {"Text\n\n    code line\n\nMore", "Text\n\n\nMore"},
        {"~~~\ncode\n~~~\nafter", "\nafter"},
        {"<script type=\"text/x-mathjax-config\">\nMathJax\n</script>x", "x"},
    };
    for (const Case& c : plain)
        EXPECT_EQ(stripMarkdownImagesAndLinks(c.input), c.expected) << c.input.toStdString();
}

TEST(MultiMarkdownText, BadInputStaysFast) {
    // At least 1,048,576 characters of openers that mostly never close. A pattern that scans ahead
    // from each one would take quadratic time.
    QString line;
    while (line.size() < (1 << 20)) line += QStringLiteral("[unclosed ![x]( `tick <b>bold</b> [^");
    // A lone low surrogate is invalid UTF-16, which a regular expression engine may refuse. It
    // must pass through unchanged and the link after it must still be reduced to its text.
    const QString broken = QStringLiteral("a") + QChar(0xDC00) + QStringLiteral(" [b](c)");
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(stripMarkdownImagesAndLinks(line).isEmpty());
    // One line without indentation has nothing to remove.
    EXPECT_EQ(removeIndentedCodeBlocks(line), line);
    EXPECT_EQ(stripMarkdownImagesAndLinks(broken), QStringLiteral("a") + QChar(0xDC00) + " b");
    EXPECT_LT(timer.elapsed(), testsupport::kEndsWithinMillis);
}

TEST(MultiMarkdownText, CriticStyles) {
    const QString css = criticStyles();
    EXPECT_TRUE(
        css.startsWith(".critic mark.crit,.critic del.crit,.critic ins.crit{-moz-border-radius: "
                       "3px;-webkit-border-radius: 3px;border-radius: 3px}.critic mark.crit{"));
    // The brace in front pins that rules follow each other without a separator.
    EXPECT_TRUE(css.contains("}.critic ins.crit.criticbreak span{line-height: 1.5em}"));
    EXPECT_TRUE(css.endsWith(
        ".critic .criticcomment.inline:hover{z-index: 10;position: relative;cursor: pointer}"));
    // One opening and one closing brace for each of the eleven rules.
    EXPECT_EQ(css.count(u'{'), 11);
    EXPECT_EQ(css.count(u'}'), 11);
}

TEST(MultiMarkdownText, OPMLToMultiMarkdown) {
    // The %1 slot lets a case add another outline after "Second".
    const QString opml = QStringLiteral(
        "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><head><title>Skip me</title></head>\n"
        "<body>\n  <outline text=\"A &amp; B\" _note=\"note A\">\n"
        "    <outline text=\"Child\" _note=\"note B\"/>\n  </outline>\n"
        "  <outline text=\"Second\"/>\n  %1</body></opml>");
    // Nesting depth sets the number of # marks, the note becomes the body text, and the title in
    // the head is not copied.
    EXPECT_EQ(convertOPMLtoMMD(opml.arg(QString())),
              QString("\n\n# A & B #\n\nnote A\n\n## Child ##\n\nnote B\n\n# Second #\n\n\n\n"));
    // The metadata outline is recognised whatever its case. It comes last in the source but is
    // written first, one key, colon, tab and value per line, and gets no heading.
    EXPECT_EQ(convertOPMLtoMMD(
                  opml.arg("<outline text=\"METADATA\"><outline text=\"Title\" _note=\"My doc\"/>"
                           "<outline text=\"Author\" _note=\"Me\"/></outline>")),
              QString("Title:\tMy doc\nAuthor:\tMe\n\n\n# A & B #\n\nnote A\n\n## Child ##\n\n"
                      "note B\n\n# Second #\n\n\n\n"));
    // The unclosed outline makes the XML malformed, so the whole result is empty although an
    // outline had already been read.
    EXPECT_EQ(convertOPMLtoMMD("<opml><body><outline text=\"x\"></body></opml>"), QString(""));
    EXPECT_EQ(convertOPMLtoMMD("not xml"), QString(""));
    EXPECT_EQ(convertOPMLtoMMD("<opml><head/></opml>"), QString(""));
    EXPECT_EQ(convertOPMLtoMMD(QString()), QString(""));
}

TEST_F(MultiMarkdownHelpers, ProcessorPaths) {
    processing::FrontEndServices front;
    front.resourcesFolder = [] { return QStringLiteral("/app/resources"); };
    processing::setFrontEndServices(front);
    const QString custom = executable("my mmd");
    defaults().setObject(QString(custom).replace(" ", "\\ "), "customMarkdownProcessor");

    EXPECT_EQ(mmdDirectory(true, {}), QString("/app/resources/multimarkdown"));
    EXPECT_EQ(mmdDirectory(true, {{"processor", "true"}}), custom);
    // The same environment has no effect once the first argument is false; the user default
    // decides instead.
    EXPECT_EQ(mmdDirectory(false, {{"processor", "true"}}),
              QString("/app/resources/multimarkdown"));
    defaults().setBool(true, "useCustomMarkdownProcessor");
    EXPECT_EQ(mmdDirectory(false, {}), custom);
    defaults().setObject(QStringLiteral("/nonexistent/mmd"), "customMarkdownProcessor");
    // A custom path with no file behind it falls back to the bundled processor, even with the
    // preference on.
    EXPECT_EQ(mmdDirectory(false, {}), QString("/app/resources/multimarkdown"));

    MultiMarkdownHelperServices services;
    const QString preprocessor = executable("pre");
    // Captures a local by reference, which holds because the hook is called only in this body and
    // teardown removes it.
    services.processorExtraction = [&](const QString& text) {
        return text.contains("yes") ? QVariantMap{{"preprocessor", preprocessor}}
                                    : QVariantMap{{"preprocessor", "/nonexistent/pre"}};
    };
    MultiMarkdownHelperServices::install(services);
    EXPECT_EQ(cpDirectory("yes"), preprocessor);
    // Unlike the processor, a missing preprocessor has no bundled substitute, so the path is
    // empty.
    EXPECT_EQ(cpDirectory("no"), QString(""));
}

TEST_F(MultiMarkdownHelpers, ConversionsGoThroughTheFrontEnd) {
    // Unavailable until the processors install themselves.
    EXPECT_EQ(convertMarkdownToOPML("# A", 0), QString(""));
    // Without hooks, a conversion yields no value, while the two helpers below return their input
    // unchanged.
    EXPECT_FALSE(stringWithProcessedMultiMarkdown("x", false, false, {}, nullptr).has_value());
    EXPECT_EQ(convertGithubCheckboxes("<li>[ ] a</li>"), QString("<li>[ ] a</li>"));
    EXPECT_EQ(highlightAvoidWords("text"), QString("text"));

    processing::FrontEndServices front;
    // The marker shows the order of the steps: in "out:b|normalized" it lies inside the converted
    // text, so normalizing ran first.
    front.normalizeSyntax = [](const QString& text) { return text + "|normalized"; };
    processing::setFrontEndServices(front);
    QList<int> formats;
    QStringList arguments;
    bool snippet = false;
    MultiMarkdownHelperServices services;
    services.markdownToString = [&](const QByteArray& source, unsigned long extensions,
                                    int format) {
        formats.append(format);
        EXPECT_EQ(extensions, 4u);
        return std::optional<QByteArray>("out:" + source);
    };
    // Builds its answer from the arguments, so "tv+pre" proves that the text, the environment and
    // the custom flag all arrived.
    services.processMultiMarkdown = [&](const QString& text, bool, bool custom,
                                        const VTProcessingEnvironment& env, bool snippetOnly,
                                        MarkdownDocument*) {
        snippet = snippetOnly;
        return std::optional<QString>(text + env.value("K") + (custom ? "+pre" : ""));
    };
    services.runRubyScript = [&](const QString& script, const QStringList& args,
                                 const QString& input) {
        arguments = args;
        return script + ":" + input;
    };
    services.convertGithubCheckboxes = [](const QString& html, const QString& owner) {
        return html + "|" + (owner.isNull() ? "no owner" : owner);
    };
    MultiMarkdownHelperServices::install(services);

    EXPECT_EQ(convertMarkdownToOPML("# Ü", 4), QString("out:# Ü|normalized"));
    EXPECT_EQ(convertMarkdownToRTF("b", 4), QString("out:b|normalized"));
    // In call order: the OPML conversion passes format 5, the RTF one 7.
    EXPECT_EQ(formats, (QList<int>{5, 7}));
    EXPECT_EQ(stringWithProcessedMultiMarkdown("t", false, true, {{"K", "v"}}, nullptr),
              QString("tv+pre"));
    EXPECT_TRUE(snippet);
    // Null text gives no value even with the hook installed.
    EXPECT_FALSE(
        stringWithProcessedMultiMarkdown(QString(), false, false, {}, nullptr).has_value());
    // With no owner configured the hook receives a null string, not an empty one.
    EXPECT_EQ(convertGithubCheckboxes("h"), QString("h|no owner"));

    // Three of the word lists are set and highlightWords is left out. Arguments are positional, so
    // collecting ends at that gap and "later" is not passed.
    defaults().setObject(QStringLiteral("very"), "avoidWords");
    defaults().setObject(QStringLiteral("really"), "alternateWords");
    defaults().setObject(QStringLiteral("later"), "tempWords");
    EXPECT_EQ(highlightAvoidWords("text"), QString("avoidwords.rb:text"));
    EXPECT_EQ(arguments, (QStringList{"very", "really"}));  // stops at unset highlightWords
}

TEST(MultiMarkdownText, MetadataAndArguments) {
    // The lookup ignores case: "author" finds "Author".
    EXPECT_EQ(extractMetadata("Title: Doc\nAuthor: Me\n\nBody", "author", 0), QString("Me"));
    EXPECT_FALSE(extractMetadata("Title: Doc\n\nBody", "author", 0).has_value());
    EXPECT_FALSE(extractMetadata("No metadata here", "title", 0).has_value());

    struct Args {
        QString setting;
        QStringList preprocessor, processor;
    };
    const QList<Args> cases = {
        {"-a  b\\ c", {"-a", "", "b\\ c"}, {"-a", "", "b c"}},
        {"", {""}, {""}},
        {"--x\t--y ", {"--x", "--y", ""}, {"--x", "--y", ""}},
    };
    for (const Args& c : cases) {
        EXPECT_EQ(customCommandArguments(c.setting, true), c.preprocessor)
            << c.setting.toStdString();
        EXPECT_EQ(customCommandArguments(c.setting, false), c.processor) << c.setting.toStdString();
    }
}
