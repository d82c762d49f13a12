// The screenplay front door: its results, its installation at start-up into the processor
// front end and the render pipeline, and its log lines.
#include <gtest/gtest.h>

#include "app/importers/Fountain/FountainProcessing.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/tests/ProcessorTestSupport.h"
#include "tests/support/QtPrinters.h"

namespace {
const QString kEmptyArticle = QStringLiteral("<article>\n<section>\n</section>\n</article>\n");
}

TEST(FountainFrontDoor, Renders) {
    // A null string still gives the full article and section wrapper, with nothing inside.
    EXPECT_EQ(Screenplay::stringWithProcessedFountain(QString()), kEmptyArticle);

    // The blank line after the author ends the title page. The three keys come out as the classes
    // title, credit and authors inside one div, and the scene heading follows it.
    const QString html = Screenplay::stringWithProcessedFountain(QStringLiteral(
        "Title: Harbour Lights\nCredit: written by\nAuthor: Mara Quill\n\nINT. HOUSE - DAY\n\n"
        "He enters."));
    EXPECT_EQ(html, QStringLiteral(
                        "<article>\n<section>\n<div id='script-title'><p class='title'>Harbour "
                        "Lights<br></p><p class='credit'>written by<br></p><p class='authors'>Mara "
                        "Quill<br></p></div><p class='scene-heading'>INT. HOUSE - DAY</p>\n"
                        "<p class='action'>He enters.</p>\n</section>\n</article>\n"));
}

// Every line before the first blank one reaches the preview: a title's second line, and the
// words of a script whose opening lines only look like a title page.
TEST(FountainFrontDoor, TitlePageBlockKeepsEveryLine) {
    // The second line has no key of its own, so it continues the title's value and gets its own
    // line break.
    const QString title = Screenplay::stringWithProcessedFountain(
        QStringLiteral("Title: Harbour Lights\nPart Two\n\nHe enters."));
    EXPECT_TRUE(title.contains(QStringLiteral("<p class='title'>Harbour Lights<br>Part Two<br></p>")))
        << title.toStdString();
    // The first line has no key, so the block is not read as a title page even though "Night: rain
    // falls" has the shape of one. Both lines become a single action paragraph that keeps its
    // newline.
    const QString opening = Screenplay::stringWithProcessedFountain(
        QStringLiteral("A quiet street.\nNight: rain falls\n\nHe waits."));
    EXPECT_TRUE(opening.contains(QStringLiteral("<p class='action'>A quiet street.\nNight: rain falls</p>")))
        << opening.toStdString();
}

TEST(FountainFrontDoor, TextPassesUnitForUnit) {
    // An unpaired high surrogate has no valid UTF-8 form, so a conversion by way of UTF-8 would
    // replace it. Finding it unchanged between its two words shows that the text travels as UTF-16
    // in both directions.
    const QString text = QString(QChar(0xFEFF)) + QStringLiteral("He ") + QChar(0xD800) +
                         QStringLiteral(" waits.");
    const QString html = Screenplay::stringWithProcessedFountain(text);
    EXPECT_TRUE(html.contains(QStringLiteral("He ") + QChar(0xD800) + QStringLiteral(" waits.")))
        << html.toStdString();
}

TEST(FountainFrontDoor, StartUpInstallsItIntoTheFrontEndAndThePipeline) {
    // Runs the registered steps, among them the one that installs the screenplay renderer; both
    // lookups below depend on it.
    MultiMarkdown::VTInstallProcessorServices();
    EXPECT_EQ(processing::frontEndServices()->stringWithProcessedFountain(QString()), kEmptyArticle);
    EXPECT_EQ(VTPipelineSourceServices::current().stringWithProcessedFountain(
                  QStringLiteral("He waits.")),
              QStringLiteral("<article>\n<section>\n<p class='action'>He waits.</p>\n</section>\n"
                             "</article>\n"));

    // A document processed with "FOUNTAIN" set goes through the real front end to the
    // screenplay renderer, never to a Markdown processor.
    VTProcessingEnvironment environment{{QStringLiteral("FOUNTAIN"), QStringLiteral("TRUE")}};
    // The input tells the two renderers apart: Markdown would pass the raw b tags through, while
    // here they are escaped. Emphasis still works, and the "#" line becomes a section whose id
    // joins a number and the heading's words.
    const QString html = MultiMarkdown::processMultiMarkdown(
        QStringLiteral("INT. HOUSE - DAY\n\n*Hello* <b>x</b>\n\n# Not a heading"), false, false,
        environment, true, nullptr);
    EXPECT_EQ(html, QStringLiteral(
                        "<article>\n<section>\n<p class='scene-heading'>INT. HOUSE - DAY</p>\n"
                        "<p class='action'><em>Hello</em> &lt;b&gt;x&lt;/b&gt;</p>\n"
                        "<h1 id=\"fountain-section-1-not-a-heading\" class=\"fountain-section\" "
                        "tabindex=\"-1\">Not a heading</h1>\n</section>\n</article>\n"));
}

TEST(FountainFrontDoor, LogLinesReachTheApplicationsLogger) {
    proctest::LogCapture log;
    MultiMarkdown::VTInstallProcessorServices();
    // A lone "#" is a section heading without text, which makes the module report an error.
    // Finding that line in the capture proves that the module's log sink is connected.
    Screenplay::stringWithProcessedFountain(QStringLiteral("He waits.\n\n#"));
    EXPECT_TRUE(log.contains(QStringLiteral("Error in the Section Heading")));

    // The three calls vary one condition at a time: default off, default on, then default on with
    // the logger limited to Info.
    proctest::setSetting(QStringLiteral("debugMode"), false);
    Screenplay::logger(QStringLiteral("screenplay detail one"));
    EXPECT_FALSE(log.contains(QStringLiteral("screenplay detail one")));
    proctest::setSetting(QStringLiteral("debugMode"), true);
    Screenplay::logger(QStringLiteral("screenplay detail two"));
    EXPECT_TRUE(log.contains(QStringLiteral("screenplay detail two")));
    // The default is still on here, so the message is dropped by the logger's level alone.
    platform::log::configure(true, platform::log::Level::Info);
    Screenplay::logger(QStringLiteral("screenplay detail three"));
    EXPECT_FALSE(log.contains(QStringLiteral("screenplay detail three")));
}
