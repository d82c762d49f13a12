// The typography style generator over its real page and page script in a headless web view.
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "app/styles/VTTypographyStyleGeneratorController.h"
#include "app/styles/tests/StylesTestSupport.h"
#include "platform/core/SystemLog.h"
#include "platform/ui/WebView.h"
#include "tests/support/TimeBounds.h"

using namespace stylestest;

namespace {

// Fixture that keeps one generator, the log lines it causes, the codes its sheets end with, and
// the alert count from which a save is judged. A test normally calls ready(), then beginSheet(),
// then saveAndWait(), since the latter two use the generator that ready() creates.
class Generator : public StylesTest {
  protected:
    void SetUp() override {
        StylesTest::SetUp();
        // The sink captures this fixture, so it has to be taken out again before the fixture is
        // destroyed. It is set before any generator exists, so messages logged during construction
        // are recorded too.
        platform::setSystemLogSink([this](const QString& line) { logLines << line; });
    }
    void TearDown() override {
        // The generator goes first, while the sink and the base fixture's set-up are still in
        // place for whatever its destruction does. Resetting an empty pointer is harmless when a
        // test made no generator.
        generator.reset();
        platform::setSystemLogSink(nullptr);
        StylesTest::TearDown();
    }
    // A generator whose first theme has been initialised.
    VTTypographyStyleGeneratorController& ready() {
        // The spy can be attached once construction has returned, so this relies on
        // themeInitialized being emitted later from the event loop. EXPECT is used instead of
        // ASSERT because a fatal assertion needs a function returning void. On a timeout the
        // collected log becomes the failure message.
        generator = std::make_unique<VTTypographyStyleGeneratorController>();
        QSignalSpy initialised(generator.get(),
                               &VTTypographyStyleGeneratorController::themeInitialized);
        EXPECT_TRUE(initialised.wait(testsupport::kEndsWithinMillis)) << logLines.join("\n").toStdString();
        EXPECT_TRUE(waitForUpdate());
        return *generator;
    }
    bool waitForUpdate() {
        // The spy is new on each call and wait() counts only signals emitted while it runs. An
        // update that was delivered before this call does not satisfy it.
        QSignalSpy updated(generator.get(), &VTTypographyStyleGeneratorController::configUpdated);
        return updated.wait(10000);
    }
    QVariant page(const QString& script) {
        QVariant answer;
        bool done = false;
        // The script's result comes back through a callback, so the call is made to look
        // synchronous by waiting for the done flag. If the wait gives up, the answer is an invalid
        // QVariant.
        generator->previewWebView()->runJavaScript(script, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        testsupport::waitUntil([&] { return done; });
        return answer;
    }
    // Ends the sheet the generator was begun as, recording the code.
    void beginSheet() {
        // The tests expect code 1 after a completed save and 0 after cancel(). Codes are appended,
        // so a sheet that ended twice would show up as two entries.
        generator->beginSheetForWindow(nullptr, [this](int code) { codes << code; });
    }
    void saveAndWait() {
        generator->saveStyle();
        // Either outcome ends the wait: a sheet code, or one more alert than alertsBefore. A
        // failing save therefore need not use up the ten seconds. Before the call, codes has to be
        // empty and alertsBefore has to equal the present alert count, or the wait ends at once.
        testsupport::waitUntil([&] { return !codes.isEmpty() || prompter->alerts.size() > alertsBefore; },
                               std::chrono::seconds(10));
    }

    std::unique_ptr<VTTypographyStyleGeneratorController> generator;
    QStringList logLines;
    QList<int> codes;
    size_t alertsBefore = 0;
};

}  // namespace

TEST_F(Generator, ThemesLoadAndTheFirstIsInitialised) {
    ready();
    EXPECT_EQ(generator->availableThemes(),
              QStringList({"Classic", "Modern", "Editorial", "Compact", "Night"}));
    EXPECT_EQ(generator->themePopUp->count(), 5);
    EXPECT_EQ(generator->titleField->text(), "Classic");
    EXPECT_EQ(generator->currentConfig().value("baseFontSize").toString(), "16px");
    EXPECT_EQ(generator->fontSizeField->text(), "16");
    EXPECT_EQ(generator->lineHeightField->text(), "1.45");
    EXPECT_TRUE(page("document.getElementById('typography-styles').textContent")
                    .toString()
                    .contains("font-size: 16px;"));
    EXPECT_TRUE(logLines.contains("Typography.js bundle injected successfully"));
    // The page's own script tag was taken out; the generator put the script in.
    EXPECT_EQ(page("document.querySelectorAll('script').length").toInt(), 0);

    generator->themePopUp->setCurrentIndex(2);
    // Index 2 is "Editorial" in the list checked above. The spy's wait() wants a signal that
    // arrives after themeChanged() has returned, so the test also relies on a theme being
    // initialised asynchronously.
    QSignalSpy initialised(generator.get(), &VTTypographyStyleGeneratorController::themeInitialized);
    generator->themeChanged();
    ASSERT_TRUE(initialised.wait(10000));
    EXPECT_EQ(generator->titleField->text(), "Editorial");
    EXPECT_EQ(generator->fontSizeField->text(), "18");
    EXPECT_EQ(generator->scaleRatioField->text(), "2.40");
}

TEST_F(Generator, NamesReachThePageIntact) {
    ready();
    QSignalSpy initialised(generator.get(), &VTTypographyStyleGeneratorController::themeInitialized);
    // The name holds a single quote, one backslash, a closing script tag and a template
    // placeholder. Pasted unescaped into script source, these could end a string, begin an escape,
    // close the element or be interpolated. It is not one of the five listed themes, yet it has to
    // come back unchanged in both config and title.
    generator->initializeTheme("Bob's Theme \\ </script> ${x}");
    ASSERT_TRUE(initialised.wait(10000));
    EXPECT_EQ(generator->currentConfig().value("theme").toString(), "Bob's Theme \\ </script> ${x}");
    EXPECT_EQ(generator->titleField->text(), "Bob's Theme \\ </script> ${x}");
}

TEST_F(Generator, NumericFieldsKeepToTheirSteppers) {
    ready();
    // The rows run in order on one generator. Font size 100 is clamped to 72, 9.6 is rounded to 10
    // and 2 is raised to 8. "1.5x" keeps its leading number and is shown with two decimals, and -1
    // becomes 0.00.
    const struct {
        QLineEdit* field;
        const char* typed;
        const char* shown;
        const char* key;
        // Sizes in pixels are stored as strings with their unit, such as "72px", while line height
        // and paragraph spacing are stored as plain numbers.
        QVariant stored;
    } cases[] = {
        {generator->fontSizeField, "100", "72", "baseFontSize", "72px"},
        {generator->fontSizeField, "9.6", "10", "baseFontSize", "10px"},
        {generator->fontSizeField, "2", "8", "baseFontSize", "8px"},
        {generator->lineHeightField, "1.5x", "1.50", "baseLineHeight", 1.5},
        {generator->wrapperPaddingField, "250", "200", "wrapperPadding", "200px"},
        {generator->paragraphSpacingField, "-1", "0.00", "paragraphSpacing", 0.0},
    };
    for (const auto& c : cases) {
        c.field->setText(c.typed);
        generator->numericFieldChanged(c.field);
        EXPECT_EQ(c.field->text(), c.shown) << c.typed;
        EXPECT_EQ(generator->currentConfig().value(c.key), c.stored) << c.typed;
    }
    generator->fontSizeStepper->stepDown();  // the stepper moves from the clamped 8
    // The third row left the font size at its minimum of 8, so a step down has nowhere to go. This
    // also shows that the stepper follows typed values.
    EXPECT_EQ(generator->fontSizeField->text(), "8");
    ASSERT_TRUE(waitForUpdate());
    EXPECT_TRUE(page("document.getElementById('typography-styles').textContent")
                    .toString()
                    .contains("font-size: 8px;"));
}

TEST_F(Generator, ColoursWeightsAndTypefacesEnterTheConfig) {
    using G = VTTypographyStyleGeneratorController;
    EXPECT_EQ(G::cssColorStringFromColor(QColor::fromRgbF(1, 0, 0)), "#FF0000");
    EXPECT_EQ(G::cssColorStringFromColor(QColor::fromRgbF(1, 0, 0, 0.5)), "rgba(255, 0, 0, 0.50)");
    // 0.999 times 255 is 254.7, which is cut to 254, or FE, and not rounded up to FF. Opaque
    // colours come out in hex and translucent ones as rgba with two decimals, and an invalid
    // colour counts as black.
    EXPECT_EQ(G::cssColorStringFromColor(QColor::fromRgbF(0.999, 0, 0)), "#FE0000");
    EXPECT_EQ(G::cssColorStringFromColor(QColor()), "#000000");
    ready();
    generator->h3ColorWell->setColor(QColor(0, 128, 0));
    // The colour well passed in decides which config key is set, here h3Color.
    generator->headlineColorChanged(generator->h3ColorWell);
    EXPECT_EQ(generator->currentConfig().value("h3Color").toString(), "#008000");
    generator->headerWeightPopUp->setCurrentIndex(5);
    generator->headerWeightChanged();
    EXPECT_EQ(generator->currentConfig().value("headerWeight").toString(), "600");
    EXPECT_EQ(generator->headerFontPopUp->itemText(0), "System UI");
    generator->headerFontPopUp->setCurrentIndex(2);
    generator->headerFontChanged();
    EXPECT_EQ(generator->currentConfig().value("headerFontFamily").toList(),
              QVariantList({"Georgia", "serif"}));
    ASSERT_TRUE(waitForUpdate());
    const QString css = page("window.typographyConfig.getCSS()").toString();
    // The config holds the font family as a list. In the CSS the font name is quoted and the
    // generic family is not.
    EXPECT_TRUE(css.contains("font-family: \"Georgia\", serif;")) << css.toStdString();
    EXPECT_TRUE(css.contains("h3 { font-size: 1.516em; color: #008000; }")) << css.toStdString();
}

TEST_F(Generator, SavingMakesACustomStyleAndNeverWritesOverAnotherStylesFile) {
    // Another style's file already has the name this title sanitises to.
    const VTStyleEntry other = addCustomStyle("Other", "other{}", "Untitled Style.css");
    ready();
    beginSheet();
    // An empty title falls back to "Untitled Style". No style has that name, so the name is kept
    // as it is, but the file name belongs to "Other" and the new file gets the suffix 2.
    generator->titleField->clear();
    saveAndWait();
    ASSERT_EQ(codes, QList<int>({1}));
    const VTStyleEntry saved = styles().orderedEntries().last();
    EXPECT_EQ(saved.name(), "Untitled Style");
    EXPECT_EQ(QFileInfo(saved.path()).fileName(), "Untitled Style 2.css");
    EXPECT_TRUE(testsupport::readFile(saved.path()).contains("font-size: 16px;"));
    EXPECT_EQ(testsupport::readFile(other.path()), "other{}");
}

TEST_F(Generator, ANameClashAsksToOverwriteOrKeepBoth) {
    addCustomStyle("Serif", "old{}");
    addCustomStyle("Serif 2", "old2{}");
    ready();
    beginSheet();
    generator->titleField->setText("Serif");
    // The answer is queued before saving and is an index into the alert's buttons, whose order is
    // checked below. "Serif 2" is taken as well, so keeping both has to go on to "Serif 3".
    prompter->answer(1);  // Keep Both
    saveAndWait();
    EXPECT_EQ(prompter->alerts.back().messageText, "Duplicate Filename");
    EXPECT_EQ(prompter->alerts.back().buttons, QStringList({"Overwrite", "Keep Both", "Cancel"}));
    EXPECT_EQ(styles().orderedEntries().last().name(), "Serif 3");

    const VTStyleEntry serif = styles().customEntries().first();
    const qsizetype count = styles().count();
    // The earlier 1 has to be cleared, or the wait below would end before the second save had
    // finished. The title field still says "Serif", so the same clash comes up again.
    codes.clear();
    generator->beginSheetForWindow(nullptr, [this](int code) { codes << code; });
    prompter->answer(0);  // Overwrite
    generator->saveStyle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !codes.isEmpty(); }));
    // Overwriting adds no entry: the existing style keeps its identifier and path, and just the
    // contents of its file change.
    EXPECT_EQ(styles().count(), count);
    EXPECT_TRUE(testsupport::readFile(serif.path()).contains("font-size: 16px;"));
    EXPECT_EQ(styles().styleEntryWithIdentifier(serif.identifier()).path(), serif.path());

    // Two alerts have been shown by now, so the count is taken afresh to wait for the third. A
    // cancelled alert ends no sheet, which is why the wait is on the alert and not on a code.
    alertsBefore = prompter->alerts.size();
    prompter->answer(2);  // Cancel: nothing happens, the generator stays
    codes.clear();
    generator->beginSheetForWindow(nullptr, [this](int code) { codes << code; });
    generator->saveStyle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return prompter->alerts.size() > alertsBefore; }));
    EXPECT_TRUE(codes.isEmpty());
    generator->cancel();
    // No wait is needed here, because cancel() reports its code before it returns.
    EXPECT_EQ(codes, QList<int>({0}));
}

TEST_F(Generator, SaveBeforeThePageScriptIsInPlaceExplains) {
    generator = std::make_unique<VTTypographyStyleGeneratorController>();
    // ready() is left out on purpose: saving straight after construction gives the event loop no
    // chance to load the page.
    generator->saveStyle();
    ASSERT_TRUE(testsupport::waitUntil([&] { return !prompter->alerts.empty(); }));
    EXPECT_EQ(prompter->alerts[0].messageText, "Error generating CSS");
    EXPECT_FALSE(prompter->alerts[0].informativeText.isEmpty());
    EXPECT_EQ(styles().customEntries().size(), 0);
}

// A title longer than a file name may be still saves: the file gets a shortened name, the style
// its title (as long as a menu shows).
TEST_F(Generator, ALongTitleStillSaves) {
    ready();
    beginSheet();
    generator->titleField->setText(QString(300, u'T'));
    saveAndWait();
    ASSERT_EQ(codes, QList<int>({1})) << (prompter->alerts.empty() ? std::string()
                                                                   : prompter->alerts.back().informativeText.toStdString());
    const VTStyleEntry saved = styles().orderedEntries().last();
    // Two separate limits apply to the 300 characters: the style name is cut to 255, and the file
    // name to 200 before ".css" is added.
    EXPECT_EQ(saved.name(), QString(255, u'T'));
    EXPECT_EQ(QFileInfo(saved.path()).fileName(), QString(200, u'T') + ".css");
    EXPECT_TRUE(testsupport::readFile(saved.path()).contains("font-size: 16px;"));
}
