// The Ask About Document panel offscreen, against a scripted language model: sending, display
// modes, copying, the safe formatted response, layout and the self-drawn views.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>

#include "app/analysis/VTDocumentIntelligenceAvailability.h"
#include "app/analysis/VTDocumentIntelligencePanelController.h"
#include "app/analysis/VTDocumentIntelligenceViews.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/preview/VTMenuValidation.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/LanguageModel.h"
#include "platform/ui/Pasteboard.h"
#include "tests/support/TimeBounds.h"

namespace {

using platform::LanguageModelAvailability;
using platform::ScriptedLanguageModel;
using Controller = VTDocumentIntelligencePanelController;

// Runs events until the condition holds. The limit is the larger of `ms` and the shared bound, so
// a small `ms` does not shorten the wait. A condition that already holds returns true without
// running any events.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Waits for what must happen: generous, whatever the caller's figure.
        if (timer.elapsed() > std::max<int64_t>(ms, testsupport::kEndsWithinMillis)) return false;
        // Handles events for at most 10 ms a turn, so the condition and the clock are looked at
        // again soon even when events keep coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Shown while there is no response text; the tests compare against it to tell "nothing drawn yet"
// from an answer.
const QString kPlaceholder = "Summaries and answers appear here, just above your question.";

// Supplies the document text and the selection from plain members, so a panel can be tested
// without a document or a preview. An unset selection stands for nothing selected.
class PanelUnderTest : public Controller {
  public:
    QString text = "Some document text.";
    std::optional<QString> selection;
    QString documentPlainText() const override { return text; }
    std::optional<QString> selectionPlainText() const override { return selection; }
};

// Gives each test its own scripted model, installed for the whole process before the test builds a
// panel. The test keeps a share of it, so it can queue replies and read the requests that arrived.
class DocumentIntelligencePanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model = std::make_shared<ScriptedLanguageModel>();
        platform::setLanguageModel(model);
    }
    // The model is process-wide, so it is taken out again; a later test that expects no model
    // would otherwise find this one.
    void TearDown() override { platform::setLanguageModel(nullptr); }
    QString status(const Controller& c) const { return c.statusLabel()->text(); }
    // Reads the text as displayed: formatted "**Bold**" comes back as "Bold", while Markdown
    // source keeps its asterisks.
    QString shown(const Controller& c) const { return c.responseView()->toPlainText(); }
    bool waitForStatus(const Controller& c, const QString& text) {
        return waitUntil([&] { return status(c) == text; });
    }
    std::shared_ptr<ScriptedLanguageModel> model;
};

// Sends the press and the release directly to the widget. sendEvent returns after the handlers
// have run and does not take ownership, so the events can live on the stack and the caller can
// check the result at once.
void pressReturn(QWidget* widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
    QCoreApplication::sendEvent(widget, &press);
    QCoreApplication::sendEvent(widget, &release);
}

// Follows a question from the Return key to the finished answer, checking the controls before,
// during and after the request.
TEST_F(DocumentIntelligencePanelTest, ReturnSendsTheQuestionOnceAndTheAnswerStreamsIn) {
    // Partials are cumulative: the second repeats the first and adds to it, so the panel must
    // replace its text and not append, or it would end with "TheThe answer".
    model->enqueue({{"The", "The answer"}, "", std::nullopt, 30, false});
    PanelUnderTest panel;
    EXPECT_EQ(shown(panel), kPlaceholder);
    EXPECT_FALSE(panel.responseCopyButton()->isEnabled());
    EXPECT_EQ(panel.responseCopyButton()->toolTip(), "Copy response");

    panel.questionField()->setText("What is it?");
    pressReturn(panel.questionField());
    // No events have run since the key press, so this state is set by the send itself, before the
    // model answers.
    EXPECT_EQ(status(panel), "Starting…");
    EXPECT_TRUE(panel.isRunning());
    for (QWidget* w : {static_cast<QWidget*>(panel.questionField()), static_cast<QWidget*>(panel.outlineButton()),
                       panel.displayModeControl()})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(panel.cancelButton()->isEnabled());
    EXPECT_EQ(shown(panel), kPlaceholder);  // while waiting for the first words

    ASSERT_TRUE(waitForStatus(panel, "Done."));
    // One press of Return must give one request, even though the key release was delivered too.
    EXPECT_EQ(model->requests().size(), 1u);
    EXPECT_TRUE(model->requests()[0]->prompt.contains("Question: What is it?"));
    EXPECT_EQ(panel.responseMarkdown(), "The answer");
    EXPECT_EQ(shown(panel), "The answer");
    EXPECT_FALSE(panel.isRunning());
    EXPECT_TRUE(panel.questionField()->isEnabled());
    EXPECT_FALSE(panel.cancelButton()->isEnabled());
    EXPECT_TRUE(panel.responseCopyButton()->isEnabled());
    // The tooltip names the copy format once there is a response; before that it said just "Copy
    // response".
    EXPECT_EQ(panel.responseCopyButton()->toolTip(), "Copy response as RTF");
}

// Tries three requests that lack their input. The first two are refused by the panel at once; the
// third is answered later, so its status has to be awaited.
TEST_F(DocumentIntelligencePanelTest, RequestsThatCannotStartSayWhy) {
    PanelUnderTest panel;
    // The selection is still unset, so the request ends with a status message.
    panel.runSummarizeSelection();
    EXPECT_EQ(status(panel), "Select text in the preview first.");
    panel.text.clear();
    panel.runOutline();
    EXPECT_EQ(status(panel), "No document text to analyze.");
    EXPECT_FALSE(panel.isRunning());
    // An empty question is sent, and the service answers it.
    panel.text = "text";
    panel.runAskQuestion();
    ASSERT_TRUE(waitForStatus(panel, "Enter a question first."));
    EXPECT_TRUE(panel.questionField()->isEnabled());
    // Covers all three attempts: none of them reached the model.
    EXPECT_TRUE(model->requests().empty());
}

// Cancels between two partials and checks that the first stays on screen and nothing later
// replaces it.
TEST_F(DocumentIntelligencePanelTest, CancelKeepsThePartialAnswer) {
    model->enqueue({{"Partial", "Partial and more"}, "", std::nullopt, 60, false});
    // Set before the panel is built, because a new panel takes its display mode from this default.
    platform::UserDefaults::standardUserDefaults().setBool(true, Controller::kShowMarkdownSourceKey);
    PanelUnderTest panel;
    panel.selection = QString("picked");
    panel.runSummarizeSelection();
    // Stops at the first of the two partials, so the cancel falls in the middle of a running
    // answer.
    ASSERT_TRUE(waitUntil([&] { return panel.responseMarkdown() == "Partial"; }));
    // A report already on its way when the user cancels is dropped.
    panel.documentIntelligenceDidUpdatePartialResponse("Partial and late");
    panel.cancelRequest();
    EXPECT_EQ(status(panel), "Cancelled.");
    EXPECT_FALSE(panel.isRunning());
    QElapsedTimer quiet;
    // Something that must not happen cannot be waited for, so events run for a fixed 200 ms,
    // giving the second partial time to arrive if the cancel had not stopped it.
    quiet.start();
    while (quiet.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(panel.responseMarkdown(), "Partial");
    EXPECT_EQ(shown(panel), "Partial");
    EXPECT_EQ(status(panel), "Cancelled.");
}

// The same answer is shown and copied in both display modes, then a second panel is opened to see
// that the mode was kept.
TEST_F(DocumentIntelligencePanelTest, TheDisplayModePersistsAndDecidesCopying) {
    model->enqueue({{"**Bold** point"}, "", std::nullopt, 0, false});
    {
        // The inner scope destroys this panel before the next one is built, so the mode can pass
        // between them through the user defaults and not through a live object.
        PanelUnderTest panel;
        EXPECT_EQ(panel.selectedDisplayMode(), 0);
        panel.runKeyPoints();
        ASSERT_TRUE(waitForStatus(panel, "Done."));
        EXPECT_EQ(shown(panel), "Bold point");

        panel.copyResponseToPasteboard();
        EXPECT_EQ(status(panel), "Copied RTF.");
        auto& pasteboard = platform::GeneralPasteboard::shared();
        // A formatted copy puts both RTF and HTML on the pasteboard, so the receiving program can
        // take either.
        EXPECT_TRUE(pasteboard.rtf().startsWith("{\\rtf"));
        EXPECT_TRUE(pasteboard.html().contains("<strong>Bold</strong>"));

        // Switching the mode redraws the response already held; no second request is made.
        panel.selectDisplayMode(1);
        EXPECT_TRUE(platform::UserDefaults::standardUserDefaults().boolForKey(Controller::kShowMarkdownSourceKey));
        EXPECT_EQ(shown(panel), "**Bold** point");
        EXPECT_EQ(panel.responseCopyButton()->toolTip(), "Copy response as Markdown");
        panel.copyResponseToPasteboard();
        EXPECT_EQ(status(panel), "Copied Markdown.");
        // In source mode the pasteboard gets the Markdown exactly as the model wrote it.
        EXPECT_EQ(pasteboard.string(), "**Bold** point");
    }
    PanelUnderTest next;  // a new panel opens in the chosen mode, with an empty response
    EXPECT_EQ(next.selectedDisplayMode(), 1);
    EXPECT_TRUE(next.showMarkdownSource());
    EXPECT_EQ(shown(next), kPlaceholder);
}

// Formatted partials are drawn by a delayed refresh, so several in quick succession cost one
// redraw. The final text does not wait for it.
TEST_F(DocumentIntelligencePanelTest, FormattedPartialsRedrawOnceAfterABurst) {
    PanelUnderTest panel;
    // Disables the controls as a running request does, without asking the model.
    panel.setControlsEnabled(false);
    panel.updateResponseWithMarkdown("one", false);
    panel.updateResponseWithMarkdown("one two", false);
    // Both partials now share one pending refresh and the view has not changed. When it runs it
    // draws the latest text, "one two", and "one" is never seen.
    EXPECT_TRUE(panel.hasPendingDisplayRefresh());
    EXPECT_EQ(shown(panel), kPlaceholder);
    ASSERT_TRUE(waitUntil([&] { return !panel.hasPendingDisplayRefresh(); }));
    EXPECT_EQ(shown(panel), "one two");
    // The true marks the final text: it is drawn within the call and leaves no refresh pending
    // that could draw over it later.
    panel.updateResponseWithMarkdown("final", true);
    EXPECT_FALSE(panel.hasPendingDisplayRefresh());
    EXPECT_EQ(shown(panel), "final");
}

// Feeds the panel an answer with raw HTML tags and a Markdown image, and checks both what is
// displayed and what the text document tried to load.
TEST_F(DocumentIntelligencePanelTest, AnAnswersHTMLIsShownAsTextAndFetchesNothing) {
    const QString answer = "See <img src=\"http://127.0.0.1:9/x\"> and <script>alert(1)</script>\n\n"
                           "![pic](http://127.0.0.1:9/y.png) <link rel=stylesheet href=\"file:///etc/passwd\">";
    model->enqueue({{answer}, "", std::nullopt, 0, false});
    PanelUnderTest panel;
    panel.runSummarizeDocument();
    ASSERT_TRUE(waitForStatus(panel, "Done."));
    const QString text = shown(panel);
    // The tags have to be readable as text, which shows they were escaped and not interpreted or
    // dropped.
    EXPECT_TRUE(text.contains("<img src=")) << text.toStdString();
    EXPECT_TRUE(text.contains("http://127.0.0.1:9/x"));
    EXPECT_TRUE(text.contains("<script>alert(1)</script>"));
    // The answer has two ways to an image, the raw tag and the Markdown form. Neither may leave an
    // img element in the HTML given to the view.
    EXPECT_FALSE(Controller::responseHTMLForMarkdown(answer).contains("<img"));
    auto* document = qobject_cast<VTDocumentIntelligenceResponseDocument*>(panel.responseView()->document());
    ASSERT_TRUE(document);
    // Zero refusals means nothing was even requested, so the formatted answer holds no reference
    // to a resource.
    EXPECT_EQ(document->refusedResourceRequests(), 0);

    // Even markup that did get in is never fetched.
    document->setHtml("<p><img src=\"http://127.0.0.1:9/z.png\"></p>");
    // QTextDocument asks for an image when it lays the text out, so a width is set and the size
    // read to force that here.
    document->setTextWidth(300);
    (void)document->size();  // lays the image out
    // At least one, because layout may ask for the same image more than once.
    EXPECT_GE(document->refusedResourceRequests(), 1);
}

// An answer as hostile as a document (quotes nested a hundred thousand deep, on which the
// converter recurses once a quote) is converted apart and under the render's limits: the
// panel shows why it is not formatted, and a plain answer is formatted after it.
TEST_F(DocumentIntelligencePanelTest, AHostileAnswerEndsWithTheConversionsReason) {
    // Replies are used in the order queued: the nested quotes go to the first request and the
    // plain answer to the second.
    model->enqueue({{QString(100'000, u'>') + " deep"}, "", std::nullopt, 0, false});
    model->enqueue({{"A **plain** answer."}, "", std::nullopt, 0, false});
    PanelUnderTest panel;
    panel.runSummarizeDocument();
    // The status is still "Done." because the model did finish; the failed conversion is reported
    // in the response area instead.
    ASSERT_TRUE(waitForStatus(panel, "Done."));
    const QString said = shown(panel);
    // The failure output is cut to 300 characters, since the answer itself runs to more than
    // 100,000.
    EXPECT_TRUE(said.contains("This document is too large or too complex to preview.")) << said.left(300).toStdString();
    EXPECT_TRUE(said.contains("The Markdown processor could not convert it.")) << said.left(300).toStdString();
    // Uses the same panel again, so a failed conversion must not block the next one.
    panel.runSummarizeDocument();
    ASSERT_TRUE(waitUntil([&] { return shown(panel) == "A plain answer."; })) << shown(panel).left(300).toStdString();
}

// Checks the panel's place beside the document window, then the exact geometry of its bands at a
// normal and at a very low height.
TEST_F(DocumentIntelligencePanelTest, LayoutKeepsTheBandsAndTheResponseBetweenThem) {
    PanelUnderTest panel;
    QWidget documentWindow;
    documentWindow.setGeometry(600, 200, 800, 600);
    documentWindow.show();
    panel.presentLeftOfWindow(&documentWindow);
    QWidget* root = panel.panelContentView();
    // The size is awaited because showing and resizing a window may take some rounds of events.
    ASSERT_TRUE(waitUntil([&] { return root->size() == QSize(360, 540); }));
    EXPECT_EQ(panel.panel()->windowTitle(), "Ask About Document");
    EXPECT_EQ(panel.panel()->minimumSize(), QSize(300, 380));
    // QRect::right() is left + width - 1, so 1 is added to reach the true edge, then the 8 pixel
    // gap. With the document frame at x = 600, the panel's right() must be 591.
    EXPECT_EQ(panel.panel()->frameGeometry().right() + 1 + 8, documentWindow.frameGeometry().left());
    // One size of the content view and the rectangles expected at it. Each rectangle is in its own
    // parent's coordinates, so the capsule and the outline button can both have y = 64.
    struct Row {
        QSize size;
        QRect composer, toolbar, response, capsule, outline, keyPoints;
    };
    // At height 540 the response starts 12 below the 102 high toolbar and ends at the composer:
    // 114 + 310 = 424. At height 300 that gap would leave 184 - 114 = 70, so the response starts
    // at 104 and is 80 high. The two buttons share the width less an 8 gap: (336 - 8) / 2 = 164
    // and (276 - 8) / 2 = 134.
    const Row rows[] = {
        {{360, 540}, {0, 424, 360, 116}, {0, 0, 360, 102}, {12, 114, 336, 310}, {12, 64, 336, 40},
         {12, 64, 164, 26}, {184, 64, 164, 26}},
        {{300, 300}, {0, 184, 300, 116}, {0, 0, 300, 102}, {12, 104, 276, 80}, {12, 64, 276, 40},
         {12, 64, 134, 26}, {154, 64, 134, 26}},
    };
    for (const Row& r : rows) {
        // Adds the height to failure messages, which tells the two rows apart.
        SCOPED_TRACE(r.size.height());
        // Resizes the content view itself, because 300 is below the window's minimum height of
        // 380.
        root->resize(r.size);
        panel.layoutPanelSubviews();
        EXPECT_EQ(panel.composerView()->geometry(), r.composer);
        EXPECT_EQ(panel.toolbarView()->geometry(), r.toolbar);
        EXPECT_EQ(panel.responseContainerView()->geometry(), r.response);
        EXPECT_EQ(panel.composerInputBackground()->geometry(), r.capsule);
        EXPECT_EQ(panel.outlineButton()->geometry(), r.outline);
        EXPECT_EQ(panel.keyPointsButton()->geometry(), r.keyPoints);
    }
    // Still laid out for the last row, where the capsule is 276 wide and 40 high. The button
    // starts at x = 240 and leaves 4 pixels above, below and to its right.
    EXPECT_EQ(panel.askButton()->geometry(), QRect(276 - 36, 4, 32, 32));
}

// Draws the button into an image and reads single pixels: one inside the circle, one outside, and
// the inside one again when disabled.
TEST(DocumentIntelligenceViews, TheSendButtonDrawsACentredCircleFadedWhenDisabled) {
    VTDocumentIntelligenceSendButton button;
    button.resize(100, 40);
    // The diameter is one less than the height, 39 of 40. Exact centring in a width of 100 would
    // give x = 30.5; the expected position is the whole pixel 30.
    EXPECT_EQ(button.circleRect(), QRectF(30, 0, 39, 39));
    button.setImage(VTDocumentIntelligenceArrowSymbol(28));
    // The image starts transparent and the window background is left out of the render, so an
    // alpha of 0 means the button painted nothing there. Each call draws afresh and so sees the
    // current enabled state.
    auto pixelAt = [&](int x, int y) {
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(x, y);
    };
    const QColor circle = VTDocumentIntelligencePalette::sendButtonCircle();
    const QColor inside = pixelAt(36, 20);  // left of the symbol
    EXPECT_NEAR(inside.red(), circle.red(), 2);
    EXPECT_NEAR(inside.green(), circle.green(), 2);
    EXPECT_EQ(pixelAt(5, 20).alpha(), 0);  // outside the circle
    button.setEnabled(false);
    // Disabled drawing has 45 percent opacity: 0.45 * 255 = 114.75, cut to 114, with 3 either way
    // for rounding.
    EXPECT_NEAR(pixelAt(36, 20).alpha(), int(0.45 * 255), 3);
}

// Changes the application palette to dark and then to light, and checks that the colours and an
// open panel follow each time.
TEST(DocumentIntelligenceViews, TheDarkTestFollowsTheApplicationPalette) {
    const QPalette original = QApplication::palette();
    auto platformModel = std::make_shared<ScriptedLanguageModel>();
    platform::setLanguageModel(platformModel);
    PanelUnderTest panel;
    int changes = 0;
    // The view has one handler, and the panel already uses it to refresh its colours. The test
    // wraps it: it counts the change and then calls the original, without which the toolbar
    // colours checked below would not be updated.
    auto refresh = panel.panelContentView()->onEffectiveAppearanceChanged();
    panel.panelContentView()->setOnEffectiveAppearanceChanged([&] {
        ++changes;
        refresh();
    });
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    // Lets posted palette change events reach the widgets before the checks.
    QCoreApplication::processEvents();
    EXPECT_TRUE(VTDocumentIntelligenceUsesDarkAppearance());
    // A single palette change may be reported more than once, so the exact number is not fixed.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(VTDocumentIntelligencePalette::panelBackground(), QColor::fromRgbF(0.13f, 0.13f, 0.13f));
    EXPECT_EQ(VTDocumentIntelligencePalette::cssTextColor(), "rgb(235, 235, 232)");
    EXPECT_EQ(panel.toolbarView()->palette().color(QPalette::Window), VTDocumentIntelligencePalette::panelBackground());
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QApplication::setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_FALSE(VTDocumentIntelligenceUsesDarkAppearance());
    EXPECT_EQ(VTDocumentIntelligencePalette::cssTextColor(), "rgb(36, 36, 34)");
    // The toolbar must come back from dark as well, which shows that the panel refreshes on every
    // switch made here and not just the first.
    EXPECT_EQ(panel.toolbarView()->palette().color(QPalette::Window), VTDocumentIntelligencePalette::panelBackground());
    // The palette and the model belong to the whole process, and this test has no fixture to put
    // them back.
    QApplication::setPalette(original);
    platform::setLanguageModel(nullptr);
}

// ---- The document's side ----

TEST(DocumentIntelligenceDocumentTest, PlainTextLeavesCommentsMetadataAndMarkupOut) {
    // Input and expected output. Extra dashes and line breaks belong to the comment; "<!-->" does
    // not close itself, so "a<!-->b-->c" gives "ac"; a comment that is never closed stays as text.
    const std::pair<QString, QString> comments[] = {
        {"a<!-- x -->b", "ab"},
        {"a<!--- x\n y ---->b<!--c-->d", "abd"},
        {"a<!-->b-->c", "ac"},
        {"a<!-- open", "a<!-- open"},
        {"<!-- one --> and <!-- two -->", " and "},
    };
    for (const auto& [input, expected] : comments)
        EXPECT_EQ(VTDocumentIntelligenceDocument::removeHTMLComments(input), expected) << input.toStdString();

    MarkdownDocument document;
    EXPECT_EQ(VTDocumentIntelligenceDocument::plainTextForDocumentIntelligence(document), "");
    // Has one of each thing that must go: metadata, a comment and bold marks. The heading and the
    // words themselves must remain.
    document.setText("---\ntitle: Notes\n---\n\n# Heading\n\n<!-- hidden -->Some **bold** text.\n");
    const QString plain = VTDocumentIntelligenceDocument::plainTextForDocumentIntelligence(document);
    EXPECT_TRUE(plain.contains("Heading"));
    EXPECT_TRUE(plain.contains("Some bold text."));
    EXPECT_FALSE(plain.contains("title"));
    EXPECT_FALSE(plain.contains("hidden"));
    EXPECT_FALSE(plain.contains("**"));
    // With no selection to read, the result is nullopt and not an empty string, which callers can
    // tell apart.
    EXPECT_EQ(VTDocumentIntelligenceDocument::selectedPlainTextForDocumentIntelligence(document), std::nullopt);
}

// Takes one document through no model, a model turned off and a model available, checking the menu
// state, the alert and the panel at each stage.
TEST(DocumentIntelligenceDocumentTest, OpeningFollowsTheAvailability) {
    MarkdownDocument document;
    document.setText("Some text.");
    QStringList alerts;
    // Collects alerts as "title|text" instead of showing them. The callback refers to a local
    // list, so it has to be removed before the test returns.
    VTDocumentIntelligenceDocument::setAlertPresenterForTesting(
        [&](const QString& title, const QString& text) { alerts << title + "|" + text; });

    // This computer: no model, so the items are hidden and the command does nothing.
    VTMenuValidation::State state = VTMenuValidation::stateForDocument(&document, nullptr);
    EXPECT_FALSE(state.intelligenceMenuVisible);
    EXPECT_TRUE(*VTMenuValidation::validate("showDocumentIntelligencePanel:", 0, state).hidden);
    // True means the command was recognised, even though it opened nothing and raised no alert.
    EXPECT_TRUE(VTDocumentIntelligenceDocument::performCommand(document, "showDocumentIntelligencePanel"));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(VTDocumentIntelligenceDocument::documentIntelligencePanel(document));

    // Turned off: shown but not usable, and the alert says why.
    auto model = std::make_shared<ScriptedLanguageModel>();
    model->setAvailability(LanguageModelAvailability::notEnabled);
    platform::setLanguageModel(model);
    // The state is a snapshot, so it is taken again after the model has changed.
    state = VTMenuValidation::stateForDocument(&document, nullptr);
    EXPECT_TRUE(state.intelligenceMenuVisible);
    EXPECT_TRUE(state.hasIntelligenceText);
    EXPECT_FALSE(*VTMenuValidation::validate("showDocumentIntelligencePanel:", 0, state).hidden);
    VTDocumentIntelligenceDocument::showDocumentIntelligencePanel(document);
    // Compares the whole list, so exactly one alert must have been raised so far, with none left
    // from the first stage.
    EXPECT_EQ(alerts, QStringList{"On-Device Language Model Unavailable|Turn on the on-device language model to use "
                                  "Ask About Document."});
    EXPECT_FALSE(VTDocumentIntelligenceDocument::documentIntelligencePanel(document));

    // Available, but a document without a window has nowhere to show it; an HTML one never.
    model->setAvailability(LanguageModelAvailability::available);
    // The model is available now, so the HTML flag alone is what keeps the panel from being made.
    document.kind().isHTML = true;
    VTDocumentIntelligenceDocument::showDocumentIntelligencePanel(document);
    EXPECT_FALSE(VTDocumentIntelligenceDocument::documentIntelligencePanel(document));
    document.kind().isHTML = false;
    VTDocumentIntelligenceDocument::showDocumentIntelligencePanel(document);
    // The same call succeeds once the flag is cleared, and the document now keeps the controller.
    Controller* controller = VTDocumentIntelligenceDocument::documentIntelligencePanel(document);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->targetDocument(), &document);
    EXPECT_EQ(controller->documentPlainText(), "Some text.");
    // A QPointer becomes null when its object is destroyed, so it can be tested after the raw
    // pointer has gone stale.
    QPointer<Controller> alive(controller);
    VTDocumentIntelligenceDocument::documentIntelligencePanelDidClose(document);
    EXPECT_FALSE(VTDocumentIntelligenceDocument::documentIntelligencePanel(document));
    // The document lets go of the controller at once, but its deletion is deferred. No event loop
    // returns here to carry it out, so the deferred deletes are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    VTDocumentIntelligenceDocument::setAlertPresenterForTesting({});
    platform::setLanguageModel(nullptr);
}

// Closes the panel window during a request and checks that the request is cancelled and the
// controller is deleted.
TEST_F(DocumentIntelligencePanelTest, ClosingThePanelCancelsAndLetsTheDocumentDropIt) {
    model->enqueue({{}, "", std::nullopt, 0, true});
    MarkdownDocument document;
    document.setText("Words to summarise.");
    // On the heap and not deleted by the test, because closing the panel ends in a deferred delete
    // of the controller.
    auto* controller = new Controller(&document);
    controller->setTargetDocument(&document);
    QPointer<Controller> alive(controller);
    QWidget window;
    window.setGeometry(500, 100, 600, 400);
    window.show();
    controller->presentLeftOfWindow(&window);
    controller->runSummarizeDocument();
    // The request must have reached the model before the close, or there would be no first entry
    // to look at below.
    ASSERT_TRUE(waitUntil([&] { return !model->requests().empty(); }));
    controller->panel()->close();
    // Checked without running events, so the cancel must happen during the close itself and not
    // when the controller is later destroyed.
    EXPECT_TRUE(model->requests()[0]->cancelled);
    EXPECT_FALSE(VTDocumentIntelligenceDocument::documentIntelligencePanel(document));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(alive);
    EXPECT_FALSE(VTDocumentIntelligenceDocument::documentIntelligencePanel(document));
}

}  // namespace
