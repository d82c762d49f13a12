/*
 * Builds whole preview and export pages and checks their text. The fixture lays out a small
 * resource folder and a home folder, and the tests vary settings, environment, sender and
 * front-end services before calling the page builder. Many go through pageForRuleHTML(), where a
 * rule supplies finished HTML, so that the page around it can be tested without a Markdown
 * processor. Services are process-wide: they must be installed before the builder is called, and
 * the fixture resets them after the test.
 */
#include "app/processing/PageAssembly.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/processing/FrontEndServices.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/PrintStyles.h"
#include "app/document/ProcessingSender.h"
#include "tests/support/QtPrinters.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using namespace MultiMarkdown;

namespace {

void set(const char* key, const QVariant& value) {
    platform::UserDefaults::standardUserDefaults().setObject(value, QString::fromLatin1(key));
}

// Cache-busting numbers differ from page to page.
QString withoutCacheBusting(const QString& page) {
    // The closing quote is part of the match, so the number is replaced just where it ends an
    // attribute: ?12345" becomes ?N".
    static const platform::Regex number(QStringLiteral("\\?\\d{5,6}\""));
    return number.replaceAll(page, QStringLiteral("?N\""));
}

class FakeSender : public VTProcessingSender {
  public:
    // Empty unless a test fills choice, so by default the document makes no processor choice of
    // its own.
    QVariantMap perDocumentProcessors() const override { return choice; }
    QVariantMap choice;
    QString origDoc() const override { return QStringLiteral("/docs/file.md"); }
};

// A rule set whose "Run Processor" rule turns every text into the given HTML.
class HTMLRule : public processing::TessaryController {
  public:
    explicit HTMLRule(QString html) : m_html(std::move(html)) {}
    bool hasEnabledRulesForPhase(const QString& phase) override { return phase == u"Process"; }
    std::optional<QString> processFileAtPath(const QString&, const QString&,
                                             const QString&) override {
        // Tells the builder that the returned text is finished HTML. Without this call it would be
        // taken as Markdown and converted, as the Rewrite rule further down shows.
        setProcessorRun(true);
        return m_html;
    }

  private:
    QString m_html;
};

// Provides the folders, the sender and the helpers that pick single parts out of a page. Tests
// that need service hooks put them in extraServices.
class PageAssembly : public ::testing::Test {
  protected:
    void SetUp() override {
        resources = testsupport::scratchDir("resources");
        // The alpine style has to exist because it is the one the builder falls back to when a
        // chosen style cannot be used.
        testsupport::writeFile(resources + "/styles/alpine.css", "body{}");
        testsupport::writeFile(resources + "/tocstyle.css", "#generated-toc{}");
        testsupport::writeFile(resources + "/head.min.js", "");
        qputenv("VANTRY_RESOURCES_DIR", resources.toUtf8());
        home = testsupport::scratchDir("home");
        // Paths that begin with a tilde resolve against this folder, so tests can use them without
        // touching the real home.
        qputenv("HOME", home.toUtf8());
        set("defaultProcessor", "CommonMark (GFM)");
        environment["LANGUAGE"] = "en";
    }
    void TearDown() override { processing::resetFrontEndServices(); }

    // The builder's [body, page] for HTML that a rule made (so no processor runs).
    QStringList pageForRuleHTML(const QString& html, const QString& css = QString(),
                                bool customProcessor = false) {
        // Starts from a copy of extraServices, so hooks that a test placed there stay in force
        // beside the rule.
        processing::FrontEndServices services = extraServices;
        services.tessaryController = std::make_shared<HTMLRule>(html);
        processing::setFrontEndServices(services);
        // The text is a mere filler, since the rule returns its own HTML whatever it is given.
        return previewWithProcessedMultiMarkdown("ignored", customProcessor, false, false, css, "",
                                                 "T", environment, &sender);
    }
    QString bodyClassesOf(const QString& page) {
        const auto m = platform::Regex("<body class=\"([^\"]*)\">").firstMatch(page);
        return m ? m->captured(page, 1) : QStringLiteral("(none)");
    }
    QString primaryCSSOf(const QString& page) {
        // The primary style is either a link or an inlined style element. Inlined CSS spans lines,
        // so the dot must match line breaks, and the shortest match keeps later style elements
        // out.
        const auto m = platform::Regex(
                           "(?s)(<link [^>]*id=\"primaryCSS\"[^>]*>\n|<style "
                           "id=\"primaryCSS\".*?</style>\n)")
                           .firstMatch(page);
        return m ? withoutCacheBusting(m->captured(page, 1)) : QStringLiteral("(none)");
    }

    QString resources;
    QString home;
    VTProcessingEnvironment environment;
    FakeSender sender;
    // Takes effect through pageForRuleHTML(). A test that calls the builder directly has to
    // install it itself.
    processing::FrontEndServices extraServices;
};

// Fixes the start and the end of the page word for word and then checks what lies between them by
// its first and last parts. With no stylesheet path the primary link points to about:blank.
TEST_F(PageAssembly, PageFollowsTheTemplateLineByLine) {
    const QStringList result =
        previewWithProcessedMultiMarkdown("# Hello\n", false, false, false, QString(),
                                          "<script>go()</script>", "A title", environment, nullptr);
    ASSERT_EQ(result.size(), 2);
    EXPECT_EQ(result[0], "<h1>Hello</h1>\n");
    const QString page = withoutCacheBusting(result[1]);
    const QString head =
        "<!DOCTYPE html>  \n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "  <meta charset=\"utf-8\" />\n"
        "  <meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\" />\n"
        "  <title>A title</title>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" "
        "/>\n"
        "  <link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" "
        "href=\"about:blank\">\n"
        "<link rel=\"stylesheet\" id=\"vttocstyle\" type=\"text/css\" href=\"" +
        resources + "/tocstyle.css?N\">";
    EXPECT_TRUE(page.startsWith(head)) << page.toStdString();
    // The style and script elements in their order, then the rest of the page.
    const QString tail = "<script src=\"" + resources +
                         "/head.min.js?N\"></script>\n"
                         "\n"
                         "<style>#wrapper { max-width:auto; margin:0 auto; }</style>\n"
                         "\n"
                         "</head>\n"
                         "<body class=\"normal showDiffMarkers vtcodescroll\">\n"
                         "        <div id=\"wrapper\">\n"
                         "            <h1>Hello</h1>\n"
                         "\n"
                         "<!-- ##END VANTRY WRAPPER## -->\n"
                         "    </div><div id=\"generated-toc\" class=\"generate_from_h1 "
                         "generate_for_page\" style=\"display:none\"></div>\n"
                         "\n"
                         "<script>go()</script></body>\n"
                         "</html>";
    EXPECT_TRUE(page.endsWith(tail)) << page.toStdString();
    // What remains after cutting off the fixed start and end: the table of contents styles, the
    // diff marker styles and, last, the print styles.
    const QString middle = page.mid(head.size(), page.size() - head.size() - tail.size());
    EXPECT_TRUE(middle.startsWith("<style id=\"vttocwrapper\">" + getTOCStyles() +
                                  "</style><style id=\"vt-diff-marker-css\">"))
        << middle.toStdString();
    EXPECT_TRUE(middle.endsWith(printStylesForCSSPath(QString()) + "\n")) << middle.toStdString();
}

// Both values reach the page from outside. A quote could end the lang attribute and a closing tag
// could end the title, so both must arrive as entities.
TEST_F(PageAssembly, HostileTitleAndLanguageAreEscaped) {
    environment["LANGUAGE"] = "en\"><script>x()</script>";
    const QString page = previewWithProcessedMultiMarkdown("text", false, false, false, QString(),
                                                           "", "</title><script>alert(1)</script>",
                                                           environment, nullptr)[1];
    EXPECT_TRUE(page.contains("<html lang=\"en&quot;&gt;&lt;script&gt;x()&lt;/script&gt;\">"));
    EXPECT_TRUE(
        page.contains("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"));
    // The page's own script element carries a src attribute, and no extra script is passed here,
    // so a bare script tag could come from the two hostile values alone.
    EXPECT_FALSE(page.contains("<script>"));
}

TEST_F(PageAssembly, BodyClassesFollowSettingsEnvironmentAndDocument) {
    // One page and the class list expected for it. asProof is handed to the builder, and dims is
    // what the front-end service answers when asked whether links are dimmed.
    struct Case {
        QVariantMap settings;
        VTProcessingEnvironment env;
        bool asProof;
        bool dims;
        QString classes;
    };
    // The class list is compared as one string, so its order counts too. Code scrolls by default:
    // codeCanWrap drops that class, while alwaysWrapCode keeps it and adds its own. An OUTLINE of
    // NONE adds nothing, DECIMAL adds the general class, and APA adds the general class and one of
    // its own.
    const QList<Case> cases = {
        {{}, {}, false, false, "normal showDiffMarkers vtcodescroll"},
        {{{"showEditMarker", false}, {"allowPageBreakInCode", false}, {"codeCanWrap", true}},
         {},
         false,
         false,
         "normal hideEditMarker nocodebreak"},
        // A set showDiffs wins over showEditMarker; page-break rules replace footnote breaks.
        {{{"showDiffs", false},
          {"showEditMarker", true},
          {"breakBeforeFootnotes", true},
          {"hrIsPageBreak", true}},
         {{"OUTLINE", "NONE"}},
         false,
         false,
         "normal hideEditMarker vtcodescroll"},
        {{{"inverseColors", true},
          {"showDiffs", true},
          {"hrefAfterLinkTextforPrint", true},
          {"suppressPrintLinks", true},
          {"breakBeforeFootnotes", true},
          {"codeIsPoetry", true},
          {"autoHighlight", true},
          {"showComments", true},
          {"showPageBreaksInPreview", true},
          {"breakAfterTOC", true},
          {"autoHyphenate", true},
          {"alwaysWrapCode", true},
          {"allowPageBreakInCode", false}},
         {{"HIGHLIGHTREPEATS", "TRUE"},
          {"FIRSTLOAD", "TRUE"},
          {"VANTRY_IMAGE_PREVIEW", "YES"},
          {"OUTLINE", "APA"}},
         true,
         true,
         "inverted showDiffMarkers hrefafterlinktext suppressprintlinks breakfootnotes poetry "
         "highlightavoid vtshowcomments vtdimlinks proofing vthighlightrepeats firstload "
         "vtimagepreview vtoutlinestyle vtoutlinestyle-apa nocodebreak showpagebreaks "
         "breakAfterTOC autoHyphenate vtcodescroll alwayswrapcode"},
        {{{"additionalCSS", "p { color: red }"}},
         {{"OUTLINE", "DECIMAL"}},
         false,
         false,
         "normal showDiffMarkers vtoutlinestyle vtcodescroll vt-has-additional-css"},
    };
    for (const Case& c : cases) {
        // Clears the keys of every case, not just those of the previous one, so that a case starts
        // from the registered defaults wherever it stands in the list.
        for (const Case& other : cases)
            for (const QString& key : other.settings.keys())
                platform::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        for (auto it = c.settings.cbegin(); it != c.settings.cend(); ++it)
            set(it.key().toLatin1().constData(), it.value());
        processing::FrontEndServices services;
        // Has to be installed anew for each case, as the answer is tied to the current one.
        services.documentDimsLinks = [&c](VTProcessingSender*) { return c.dims; };
        processing::setFrontEndServices(services);
        VTProcessingEnvironment env = c.env;
        const QString page = previewWithProcessedMultiMarkdown("x", false, false, c.asProof,
                                                               QString(), "", "t", env, &sender)[1];
        EXPECT_EQ(bodyClassesOf(page), c.classes);
    }
}

// A style in the resource folder is linked instead of inlined, and its file name in lower case
// gives two body classes: Grump.css yields grump and vtstyle--grump.
TEST_F(PageAssembly, BuiltInStyleIsLinkedAndNamesTheBody) {
    const QString grump = testsupport::writeFile(resources + "/styles/Grump.css", "h1{}");
    const QString page = pageForRuleHTML("<p>x</p>", grump)[1];
    EXPECT_EQ(
        primaryCSSOf(page),
        "<link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" href=\"" + grump + "?N\">\n");
    EXPECT_TRUE(bodyClassesOf(page).endsWith(" grump vtstyle--grump"));
}

// Whatever is wrong with the chosen path, the page must show the alpine style, name alpine in the
// body classes, and carry none of the rejected file's text.
TEST_F(PageAssembly, StylesFallBackToAlpine) {
    const QString alpineLink =
        "<link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" href=\"" + resources +
        "/styles/alpine.css?N\">\n";
    struct Case {
        QString path;
        QByteArray contents;  // null: no file
    };
    // Null contents leave the file missing, while an empty string writes an empty file. The two
    // reach the fallback for different reasons, so both are listed.
    QList<Case> cases = {
        {resources + "/styles/Missing.css", QByteArray()},  // built-in style that is gone
        {home + "/Empty.css", ""},                          // custom style without text
        {home + "/Gone.css", QByteArray()},
        {home + "/notes.txt", "secret"},  // a style line naming any other file
        {home + "/Settings.plist", "<plist/>"},
        {home + "/noextension", "p{}"},
    };
    // A pipe named like a stylesheet would block a read for ever.
    const QString pipe = home + "/pipe.css";
    // Must succeed, or the case would merely repeat the one for a missing file. Its contents stay
    // null below, because writing to a pipe without a reader would block the test itself.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    cases.append({pipe, QByteArray()});
    for (const Case& c : cases) {
        if (!c.contents.isNull()) testsupport::writeFile(c.path, c.contents);
        const QString page = pageForRuleHTML("<p>x</p>", c.path)[1];
        EXPECT_EQ(primaryCSSOf(page), alpineLink) << c.path.toStdString();
        EXPECT_TRUE(bodyClassesOf(page).endsWith(" alpine vtstyle--alpine"))
            << c.path.toStdString();
        // Each string contains the empty string, so checking for empty contents would fail on a
        // correct page.
        if (!c.contents.isEmpty()) {
            EXPECT_FALSE(page.contains(QString::fromUtf8(c.contents)));
        }
    }
}

// A stylesheet outside the resource folder is put into the page as text. The extension is matched
// in any letter case, and the sass and scss files come through as written.
TEST_F(PageAssembly, CustomStylesheetsAreInlined) {
    for (const QString name : {"Mine.css", "Sassy.SCSS", "Old.sass"}) {
        const QString path = testsupport::writeFile(home + "/" + name, "h1 { color: teal }");
        const QString page = pageForRuleHTML("<p>x</p>", path)[1];
        EXPECT_EQ(primaryCSSOf(page),
                  "<style id=\"primaryCSS\" type=\"text/css\">\nh1 { color: teal }\n</style>\n")
            << name.toStdString();
    }
}

TEST_F(PageAssembly, StyleListCacheIsPreferredToTheFile) {
    // Offers a built-in entry and a custom one, with different text for each, so the page reveals
    // which entry was picked.
    class Styles : public processing::StyleManager {
      public:
        QVariantList orderedEntries() override {
            // With path set to home/sub, the second entry reads home/sub/../Cached.css. It matches
            // the requested home/Cached.css once the path has been cleaned as text; nothing here
            // creates sub, so resolving it on disk would not work.
            return {QVariantMap{{"identifier", "b"}, {"path", path}, {"isBuiltin", true}},
                    QVariantMap{{"identifier", "c"}, {"path", path + "/../Cached.css"}}};
        }
        QString cssContentsForEntryIdentifier(const QString& id) override {
            return id == u"c" ? QStringLiteral("compiled{}") : QStringLiteral("builtin{}");
        }
        QString path;
    };
    auto styles = std::make_shared<Styles>();
    // The file's own text differs from the cached text, so raw{} in the page would mean that the
    // file was read after all.
    const QString path = testsupport::writeFile(home + "/Cached.css", "raw{}");
    styles->path = home + "/sub";
    extraServices.styleManager = styles;
    EXPECT_EQ(primaryCSSOf(pageForRuleHTML("<p>x</p>", path)[1]),
              "<style id=\"primaryCSS\" type=\"text/css\">\ncompiled{}\n</style>\n");
}

// Underscores, commas, spaces, hyphens and exclamation marks are dropped from the class name.
TEST_F(PageAssembly, StyleFileNamesAreCleanedAndEscaped) {
    const QString fancy =
        testsupport::writeFile(resources + "/styles/My_Fancy, Style-Name!.css", "p{}");
    EXPECT_TRUE(bodyClassesOf(pageForRuleHTML("<p>x</p>", fancy)[1])
                    .endsWith(" myfancystylename vtstyle--myfancystylename"));

    // Quotes, angle brackets and ampersands survive that cleaning and must therefore be escaped.
    // In the link the quote and brackets become percent codes and the ampersand an entity; in the
    // class attribute all of them become entities.
    const QString hostile = testsupport::writeFile(resources + "/styles/a\"b<i>&.css", "p{}");
    const QString page = pageForRuleHTML("<p>x</p>", hostile)[1];
    EXPECT_EQ(primaryCSSOf(page),
              "<link rel=\"stylesheet\" id=\"primaryCSS\" type=\"text/css\" href=\"" + resources +
                  "/styles/a%22b%3Ci%3E&amp;.css?N\">\n");
    EXPECT_TRUE(
        page.contains("<body class=\"normal showDiffMarkers vtcodescroll "
                      "a&quot;b&lt;i&gt;&amp; vtstyle--a&quot;b&lt;i&gt;&amp;\">"));
}

TEST_F(PageAssembly, TOCPauseAndPageBreakMarkersInTheBody) {
    // The comment form and both brace forms give this same element.
    const QString manualBreak =
        "\n<div class=\"vtpagebreak manualbreak\" data-manual-page-break=\"1\" title=\"Page break "
        "created with user break syntax\" data-description=\"PAGE (Manual)\" "
        "style=\"page-break-after:always\"><span style=\"display:none\">&nbsp;</span></div>\n";
    // Words after TOC in a comment are copied as classes, while a range in braces is split, so 2–4
    // gives min-2 max-4 with a dash character, an ndash entity or a plain hyphen. An opener that
    // never becomes a marker must not swallow the marker after it: in "<!-- x <!-- BREAK -->" the
    // first part stays. A pause without digits is left alone, and three braces lose just the inner
    // two.
    const QList<std::pair<QString, QString>> cases = {
        {"<!--TOC-->", "\n<div class=\"vtrelocated-toc\"></div>\n"},
        {"<!-- TOC max2 -->", "\n<div class=\"vtrelocated-toc max2\"></div>\n"},
        {"<!--- toc min2 max-3 --->", "\n<div class=\"vtrelocated-toc min2 max-3\"></div>\n"},
        {"{{TOC:2\u20134}}", "\n<div class=\"vtrelocated-toc min-2 max-4\"></div>\n"},
        {"{{TOC:1&ndash;3}}", "\n<div class=\"vtrelocated-toc min-1 max-3\"></div>\n"},
        {"<!-- PAUSE: 12 -->", "<span class=\"vtpause\" data-duration=\"12\"></span>"},
        {"<!-- BREAK -->", manualBreak},
        {"{pagebreak /}", manualBreak},
        {"{::PageBreak /}", manualBreak},
        // Markers next to, inside and around each other.
        {"<!-- PAUSE: 1 --><!-- BREAK -->{::pagebreak /}<!--TOC-->",
         "<span class=\"vtpause\" data-duration=\"1\"></span>" + manualBreak + manualBreak +
             "\n<div class=\"vtrelocated-toc\"></div>\n"},
        {"<!-- x <!-- BREAK -->", "<!-- x " + manualBreak},
        {"<!-- break <!-- PAUSE: 1 -->",
         "<!-- break <span class=\"vtpause\" data-duration=\"1\"></span>"},
        {"{pagebreak /}{pagebreak /}", manualBreak + manualBreak},
        {"{{{TOC:1-2}}}", "{\n<div class=\"vtrelocated-toc min-1 max-2\"></div>\n}"},
        {"<!-- TOC max2 --- <!-- PAUSE: x -->", "<!-- TOC max2 --- <!-- PAUSE: x -->"},
        // A "!" that opens no comment, alone and before a marker.
        {"Wow! a <!x> b!", "Wow! a <!x> b!"},
        {"Wow!<!-- PAUSE: 2 -->", "Wow!<span class=\"vtpause\" data-duration=\"2\"></span>"},
    };
    // Runs each marker once after a paragraph and once as the entire body, because a marker at the
    // very start has no text before it to be matched against.
    for (const auto& [marker, expected] : cases) {
        EXPECT_EQ(pageForRuleHTML("<p>a</p>" + marker)[0], "<p>a</p>" + expected)
            << marker.toStdString();
        EXPECT_EQ(pageForRuleHTML(marker)[0], expected) << marker.toStdString();
    }
}

// breakAfterTOC alone changes nothing in the body; the extra element appears once
// showPageBreaksInPreview is on as well. It has to follow both the comment form and the brace
// form.
TEST_F(PageAssembly, PageBreakAfterRelocatedTOCWhenBothSettingsAreOn) {
    const QString autoBreak =
        "\n<div class=\"vtpagebreak manualbreak\" data-manual-page-break=\"1\" title=\"Page break "
        "created automatically after Table of Contents\" data-description=\"PAGE (TOC)\" "
        "style=\"page-break-after:always\"><span style=\"display:none\">&nbsp;</span></div>\n";
    set("breakAfterTOC", true);
    EXPECT_EQ(pageForRuleHTML("<!--TOC-->")[0], "\n<div class=\"vtrelocated-toc\"></div>\n");
    set("showPageBreaksInPreview", true);
    EXPECT_EQ(pageForRuleHTML("<!--TOC-->")[0],
              "\n<div class=\"vtrelocated-toc\"></div>\n" + autoBreak);
    EXPECT_EQ(pageForRuleHTML("{{TOC:2-3}}")[0],
              "\n<div class=\"vtrelocated-toc min-2 max-3\"></div>\n" + autoBreak);
}

// Style elements and links whose rel includes stylesheet move to the head in their original order.
// The icon link stays, and the empty paragraph and the trailing line break around the body are
// gone.
TEST_F(PageAssembly, BodyStylesheetsMoveToTheHead) {
    const QStringList result = pageForRuleHTML(
        "<p> </p><link rel=\"alternate stylesheet\" href=\"alt.css\"><style>p{}</style>\n"
        "<link rel=\"icon\" href=\"i.png\"><p>text</p>\n");
    EXPECT_EQ(result[0], "<link rel=\"icon\" href=\"i.png\"><p>text</p>");
    const qsizetype headEnd = result[1].indexOf("</head>");
    // indexOf gives -1 when the text is missing, so a position above zero shows that both elements
    // follow the script in one block.
    EXPECT_GT(result[1].indexOf("</script>\n\n<link rel=\"alternate stylesheet\" "
                                "href=\"alt.css\">\n<style>p{}</style>\n"),
              0);
    EXPECT_LT(result[1].indexOf("alt.css"), headEnd);
}

// The markdown attribute is removed whatever its value, and heading ids go when noLabels is on.
// That setting is still on for the last check, so the id that remains there shows that a custom
// processor's HTML is passed over entirely.
TEST_F(PageAssembly, HeadingIdsAndMarkdownAttributes) {
    const QString html = "<h2 id=\"intro\" markdown=\"1\">Intro</h2><div markdown=\"0\">x</div>";
    EXPECT_EQ(pageForRuleHTML(html)[0], "<h2 id=\"intro\">Intro</h2><div>x</div>");
    set("noLabels", true);
    EXPECT_EQ(pageForRuleHTML(html)[0], "<h2>Intro</h2><div>x</div>");
    // The user's own processor's HTML is left as it made it.
    EXPECT_EQ(pageForRuleHTML(html, QString(), true)[0], html);
}

// The number is written with a px unit. Without limitTextWidth the page carries max-width:auto, as
// the template test shows.
TEST_F(PageAssembly, WrapperWidthFollowsTheSetting) {
    set("limitTextWidth", true);
    set("limitTextWidthPixels", 640);
    EXPECT_TRUE(pageForRuleHTML("<p>x</p>")[1].contains(
        "\n<style>#wrapper { max-width:640px; margin:0 auto; }</style>\n"));
}

// File includes are expanded twice, in the source text before conversion and again in the
// resulting HTML, with code includes between them. The log keeps the order and the flag that tells
// the two file passes apart.
TEST_F(PageAssembly, IncludesAreExpandedUnlessAlreadyDone) {
    QStringList calls;
    extraServices.insertIncludedFiles = [&calls](VTProcessingSender*, const QString& text,
                                                 bool willProcess) {
        // The flag is logged as 1 or 0, and the text is trimmed because the converted HTML ends
        // with a line break.
        calls << QStringLiteral("files %1: %2").arg(willProcess).arg(text.trimmed());
        return text;
    };
    extraServices.insertIncludedCode = [&calls](VTProcessingSender*, const QString& text) {
        calls << "code: " + text;
        return text;
    };
    // No rule is installed here, so a real conversion runs and the second file pass sees its HTML.
    processing::setFrontEndServices(extraServices);
    previewWithProcessedMultiMarkdown("Hi", false, false, false, QString(), "", "t", environment,
                                      &sender);
    EXPECT_EQ(calls, QStringList({"files 1: Hi", "code: Hi", "files 0: <p>Hi</p>"}));
    calls.clear();
    // Says that the caller has expanded the includes already, which must stop all three calls and
    // not just the first.
    environment["VANTRY_INCLUDES_PREPROCESSED"] = "YES";
    previewWithProcessedMultiMarkdown("Hi", false, false, false, QString(), "", "t", environment,
                                      &sender);
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PageAssembly, RulesWithoutAProcessorRunFeedTheConversion) {
    // Returns changed text without reporting a processor run, so the builder must still convert
    // it.
    class Rewrite : public processing::TessaryController {
      public:
        bool hasEnabledRulesForPhase(const QString&) override { return true; }
        std::optional<QString> processFileAtPath(const QString&, const QString& text,
                                                 const QString&) override {
            return text + "\n\n*ruled*\n";
        }
    };
    processing::FrontEndServices services;
    services.tessaryController = std::make_shared<Rewrite>();
    processing::setFrontEndServices(services);
    EXPECT_EQ(previewWithProcessedMultiMarkdown("# Hi", false, false, false, QString(), "", "t",
                                                environment, &sender)[0],
              "<h1>Hi</h1>\n<p><em>ruled</em></p>\n");
}

// Accepts two or three dashes, optional spaces and any letter case, but the word has to end after
// MORE, so MOREOVER stays a comment. Unlike the other manual breaks, this element carries no
// data-manual-page-break attribute.
TEST(PageTransforms, WordPressMoreComments) {
    const QString element =
        "\n<div class=\"vtpagebreak manualbreak\" title=\"WordPress page break\" "
        "data-description=\"PAGE (Manual)\" style=\"page-break-after:always\"><span "
        "style=\"display:none\">&nbsp;</span></div>\n";
    EXPECT_EQ(pageBreakForWPMoreComment("a<!--more-->b<!--- MORE --->c"),
              "a" + element + "b" + element + "c");
    EXPECT_EQ(pageBreakForWPMoreComment("<!-- MOREOVER -->"), "<!-- MOREOVER -->");
    EXPECT_EQ(pageBreakForWPMoreComment(""), "");
}

// Dots are kept, so GitHub.Dark becomes github.dark, while tabs and line breaks are removed like
// spaces.
TEST(PageTransforms, ClassNames) {
    const QList<std::pair<QString, QString>> cases = {
        {"Alpine", "alpine"},
        {"My_Fancy, Style-Name!", "myfancystylename"},
        {"tabs\tand\nlines", "tabsandlines"},
        {"GitHub.Dark", "github.dark"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(sanitizeClassName(name), expected);
}

// An empty path and a missing file are refused. A built-in style and a readable file are granted
// even without a sender, and the tilde path depends on the home folder that the fixture sets.
TEST_F(PageAssembly, StylesheetAccess) {
    const QString builtIn = resources + "/styles/alpine.css";
    const QString outside =
        testsupport::writeFile(testsupport::scratchDir("outside") + "/o.css", "");
    EXPECT_FALSE(VTEnsurePreviewCSSAccess("", &sender));
    EXPECT_FALSE(VTEnsurePreviewCSSAccess(home + "/none.css", &sender));
    EXPECT_TRUE(VTEnsurePreviewCSSAccess(builtIn, nullptr));
    testsupport::writeFile(home + "/t.css", "");
    EXPECT_TRUE(VTEnsurePreviewCSSAccess("~/t.css", nullptr));
    EXPECT_TRUE(VTEnsurePreviewCSSAccess(outside, &sender));  // readable here: granted at once
    // The document's own style counts even before its file exists.
    extraServices.matchesActiveOrPinnedPreviewCSSPath = [](VTProcessingSender*, const QString& p) {
        return p.endsWith(u"/pinned.css");
    };
    processing::setFrontEndServices(extraServices);
    // Neither of these two files exists, so the answer rests on the hook alone.
    EXPECT_TRUE(VTEnsurePreviewCSSAccess(home + "/pinned.css", &sender));
    EXPECT_FALSE(VTEnsurePreviewCSSAccess(home + "/other.css", &sender));
}

// This overload takes the CSS as text instead of a path, has no argument for extra scripts, and
// returns the page as a single string instead of a body and page pair.
TEST_F(PageAssembly, OlderPageBuilderTemplate) {
    set("limitTextWidth", true);
    set("limitTextWidthPixels", 500);
    set("mathNumberEquations", true);
    set("includeKatexInExport", true);
    // For a .scriv folder the base becomes the folder that holds it, so /books/Novel.scriv/ gives
    // /books/.
    environment["BASE"] = "/books/Novel.scriv/";
    environment["CRITIC"] = "TRUE";
    const QString page = previewWithProcessedMultiMarkdown("Hello", false, false, "p{}", "Doc",
                                                           environment, &sender);
    // The given CSS appears twice, in the main style element with the critic styles after it, and
    // again ahead of the table of contents styles.
    const QString expected =
        "<!DOCTYPE html>  \n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "  <meta charset=\"utf-8\" />\n"
        "  <meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\" />\n"
        "  <title>Doc</title>\n"
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />\n"
        "  <style id=\"vtstylesheet\">\n"
        "p{}" +
        criticStyles() +
        "\n</style>\n"
        "  <style id=\"vttocwrapper\">p{}" +
        getTOCStyles() + "</style>\n" + printStyles() +
        "\n"
        "<style>#wrapper { max-width:500px; margin:0 auto }</style>\n"
        "\n"
        "\n";
    // Has to hold before the text after this start is examined below, since that position is
    // counted from its length.
    ASSERT_TRUE(page.startsWith(expected)) << page.toStdString();
    const QString tail =
        "\n  <base href=\"/books/\">\n"
        "</head>\n"
        "<body class=\"normal showDiffMarkers vtkatex-number-equations "
        "vtkatex-number-equations-left critic\">\n"
        "  <div id=\"wrapper\">\n"
        "<p>Hello</p>\n"
        "\n"
        "<!-- ##END VANTRY WRAPPER## -->\n"
        "    </div>\n"
        "</body>\n"
        "</html>";
    EXPECT_TRUE(page.endsWith(tail)) << page.toStdString();
    EXPECT_TRUE(page.mid(expected.size()).startsWith("<style id=\"vt-diff-marker-css\">"));
    // FOUNTAIN leaves out the print styles. It stays set for the checks that follow, as does
    // CRITIC, which is why the critic class still ends the list there.
    environment["FOUNTAIN"] = "TRUE";
    EXPECT_FALSE(previewWithProcessedMultiMarkdown("x", false, false, "", "", environment, nullptr)
                     .contains("vtprintstyles"));
    set("mathNumberEquationsSide", 1);
    EXPECT_TRUE(previewWithProcessedMultiMarkdown("x", false, false, "", "", environment, nullptr)
                    .contains(" vtkatex-number-equations-right critic\">"));
    // A null text gives a null string back, so a caller can tell it from a page with an empty
    // body.
    EXPECT_TRUE(
        previewWithProcessedMultiMarkdown(QString(), false, false, "", "", environment, nullptr)
            .isNull());
}

// The base here is not a .scriv folder, so the whole value is kept, closing slash included, and
// must be escaped like the title and the language.
TEST_F(PageAssembly, OlderPageBuilderEscapesTitleLanguageAndBase) {
    environment["LANGUAGE"] = "\"><b>";
    environment["BASE"] = "/a\"><script>x()</script>/";
    const QString page =
        previewWithProcessedMultiMarkdown("x", false, false, "", "<i>t</i>", environment, nullptr);
    EXPECT_TRUE(page.contains("<html lang=\"&quot;&gt;&lt;b&gt;\">"));
    EXPECT_TRUE(page.contains("<title>&lt;i&gt;t&lt;/i&gt;</title>"));
    EXPECT_TRUE(page.contains("<base href=\"/a&quot;&gt;&lt;script&gt;x()&lt;/script&gt;/\">"));
}

// The Creator line is added when the default processor is MultiMarkdown, although a custom
// processor does the actual work.
TEST_F(PageAssembly, ExportDocumentAddsCreatorForMultiMarkdown) {
    // The user's processor echoes what it is given, so the text it received can be seen.
    const QString echo = testsupport::writeFile(home + "/echo.sh", "#!/bin/sh\ncat\n");
    // Without the execute permission the script could not be started.
    QFile::setPermissions(echo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    set("useCustomMarkdownProcessor", true);
    set("customMarkdownProcessor", echo);
    sender.choice = {{"processor", "true"}};
    set("defaultProcessor", "MultiMarkdown");
    // Text without metadata gets a new block, closed by a blank line. Existing metadata gets the
    // line on top with no blank line between, since a blank line would end the block and turn the
    // title into body text.
    EXPECT_EQ(documentWithProcessedMultiMarkdown("Hello\n", false, false, environment, &sender),
              "Creator: Vantry.app\n\nHello\n");
    EXPECT_EQ(documentWithProcessedMultiMarkdown("Title: T\n\nHello\n", false, false, environment,
                                                 &sender),
              "Creator: Vantry.app\nTitle: T\n\nHello\n");
    // Not with the document's own custom switch, nor for another default processor.
    EXPECT_EQ(documentWithProcessedMultiMarkdown("Hello\n", true, false, environment, &sender),
              "Hello\n");
    set("defaultProcessor", "CommonMark (GFM)");
    EXPECT_EQ(documentWithProcessedMultiMarkdown("Hello\n", false, false, environment, &sender),
              "Hello\n");
}

// Code and comments must come out whole, with no VTCODEBLOCK or VTHTMLCOMMENT text left in the
// result. An ordinary comment is kept, while a BREAK comment becomes a page break.
TEST_F(PageAssembly, DingusConversion) {
    const QString text = "# A\n\n```\nx < y\n```\n\n<!-- note -->\n\n<!-- BREAK -->\n";
    const QString common = processMarkdownForDingus(text, "CommonMark (GFM)", nullptr);
    EXPECT_TRUE(common.startsWith("<h1>A</h1>\n")) << common.toStdString();
    EXPECT_TRUE(common.contains("x &lt; y")) << common.toStdString();
    EXPECT_TRUE(common.contains("<!-- note -->")) << common.toStdString();
    EXPECT_TRUE(common.contains("data-manual-page-break=\"1\"")) << common.toStdString();
    EXPECT_FALSE(common.contains("VTCODEBLOCK")) << common.toStdString();
    EXPECT_FALSE(common.contains("VTHTMLCOMMENT")) << common.toStdString();

    EXPECT_TRUE(processMarkdownForDingus("*a*", "Discount", nullptr).contains("<em>a</em>"));
    const QString mmd = processMarkdownForDingus("*a*", "MultiMarkdown", nullptr);
    EXPECT_TRUE(mmd.contains("<em>a</em>")) << mmd.toStdString();
    // An unknown processor name gives the same result as MultiMarkdown.
    EXPECT_EQ(processMarkdownForDingus("*a*", "Unheard Of", nullptr), mmd);
    EXPECT_EQ(processMarkdownForDingus("", "Discount", nullptr), "");
    // A null text must give an empty string that is not null, unlike the older page builder.
    EXPECT_FALSE(processMarkdownForDingus(QString(), "Discount", nullptr).isNull());
}

}  // namespace

// A "Set Style" rule's stylesheet is the one the page shows, not the document's own.
TEST_F(PageAssembly, RuleChosenStylesheetReachesThePage) {
    // Chooses its stylesheet first and then leaves the rest to HTMLRule, which reports the
    // processor run and returns the HTML.
    class StyleRule : public HTMLRule {
      public:
        explicit StyleRule(QString css) : HTMLRule("<p>x</p>"), m_css(std::move(css)) {}
        std::optional<QString> processFileAtPath(const QString& p, const QString& c,
                                                 const QString& ph) override {
            setCssURL(QUrl::fromLocalFile(m_css));
            return HTMLRule::processFileAtPath(p, c, ph);
        }

      private:
        QString m_css;
    };
    // The file lies outside the resource folder, so its text is inlined and the colour can be
    // looked for in the page.
    const QString css = testsupport::writeFile(testsupport::scratchDir("styles") + "/rule.css",
                                               "h1{color:rebeccapurple}");
    // pageForRuleHTML() would install a plain HTMLRule, so the services are put together by hand
    // here.
    processing::FrontEndServices services = extraServices;
    services.tessaryController = std::make_shared<StyleRule>(css);
    processing::setFrontEndServices(services);
    // The stylesheet argument is empty, which leaves the rule as the one source for the style that
    // is expected.
    const QStringList out = previewWithProcessedMultiMarkdown(
        "ignored", false, false, false, QString(), "", "T", environment, &sender);
    ASSERT_EQ(out.size(), 2);
    EXPECT_TRUE(primaryCSSOf(out[1]).contains("rebeccapurple"))
        << primaryCSSOf(out[1]).toStdString();
}
