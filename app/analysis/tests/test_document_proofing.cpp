// A document's proofing: the page's checks and their cache, word actions, proofing mode,
// keyword highlighting and word repetition, with a recording script runner.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPlainTextEdit>

#include "app/analysis/SpellingLanguage.h"
#include "app/analysis/VTDocumentProofing.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTCurrentElement.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTProofingSwitches.h"
#include "app/preview/VTPageBridge.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/SpellChecker.h"
#include "app/analysis/tests/AnalysisTestEvents.h"

namespace {

using platform::defaults;

using analysistest::drain;

// Stands in for the window around one document. Scripts sent through the first runner are recorded
// and answered at once from answers, with an empty string for a script that has no entry; those
// sent through the second are recorded in safeScripts. Refreshes are counted instead of carried
// out. proofing is obtained from the document, and the fixture does not delete it.
struct Fixture {
    MarkdownDocument doc;
    VTDocumentProofing* proofing = VTDocumentProofing::forDocument(&doc);
    QStringList scripts, safeScripts;
    QHash<QString, QString> answers;
    int refreshes = 0;
    Fixture() {
        // The default locale holds for the whole process. Setting it makes the language of the
        // checks en_US on any computer, and the destructor sets the C locale again for the tests
        // that follow.
        QLocale::setDefault(QLocale("en_US"));
        proofing->setScriptRunner(
            {[this](const QString& s, std::function<void(const QString&)> done) {
                 scripts << s;
                 // A caller that needs no result may pass an empty function, and calling that
                 // would throw.
                 if (done) done(answers.value(s));
             },
             [this](const QString& s) { safeScripts << s; }});
        proofing->setPreviewRefresher([this](QObject*) { ++refreshes; });
        // Takes the waiting time out of reprocessing, so a test just has to call drain() before it
        // counts refreshes.
        proofing->setReprocessDelayMs(0);
    }
    ~Fixture() { QLocale::setDefault(QLocale::c()); }
    QJsonObject checks(const QString& text) {
        return QJsonDocument::fromJson(proofing->spellingAndGrammarCheckString(text).toUtf8()).object();
    }
};

TEST(DocumentProofing, SpellingAndGrammarResultsAreShapedAndComputedOnce) {
    Fixture f;
    const QString json = f.proofing->spellingAndGrammarCheckString("Ths is a tset.");
    const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
    const QJsonArray spelling = o.value("spelling").toArray();
    ASSERT_EQ(spelling.size(), 2);
    QJsonObject first = spelling[0].toObject(), second = spelling[1].toObject();
    // The suggestions depend on the dictionary, so they are taken out before the exact comparison;
    // for the second word it is enough that test is among them.
    first.remove("suggestions");
    EXPECT_EQ(first, (QJsonObject{{"word", "Ths"}, {"start", 0}, {"end", 3}}));
    EXPECT_TRUE(second.value("suggestions").toArray().contains(QJsonValue("test")));
    second.remove("suggestions");
    // end is the position after the last letter: tset covers 9 to 12 and ends at 13.
    EXPECT_EQ(second, (QJsonObject{{"word", "tset"}, {"start", 9}, {"end", 13}}));
    const QJsonObject counts = o.value("counts").toObject();
    EXPECT_EQ(counts.value("s").toInt(), 2);
    // The number of grammar findings is left open and only has to add up with the two spelling
    // mistakes to the total.
    EXPECT_EQ(counts.value("total").toInt(), counts.value("g").toInt() + 2);
    EXPECT_EQ(o.value("language").toString(), "en_US");

    // Asked again, over the real bridge too: the same text, computed once.
    VTPageBridge bridge(&f.doc, nullptr);
    const QString again = bridge.call("checkSpellingAndGrammar", R"(["Ths is a tset."])");
    // The bridge returns JSON, so the result, itself JSON text, arrives as a quoted string. The
    // brackets make an array of it, since a document's top level is parsed as an array or an
    // object, and element 0 is then the unquoted text.
    EXPECT_EQ(QJsonDocument::fromJson(("[" + again + "]").toUtf8()).array().at(0).toString(), json);
    // Still 1 after the second request, which shows that the bridge was served from the cache the
    // direct call had filled.
    EXPECT_EQ(f.proofing->checksComputed(), 1);
    EXPECT_EQ(bridge.call("spellingCached", "[]"), "\"true\"");
}

TEST(DocumentProofing, GrammarRecordsLieInTheFlawedSentenceCountedFromTheStart) {
    Fixture f;
    const QString text = "The cat sat on the mat. The dog the ran quickly.";
    const QVariantList records = f.proofing->getGrammarForString(text, "en_US");
    ASSERT_FALSE(records.isEmpty());
    for (const QVariant& r : records) {
        const QVariantMap m = r.toMap();
        // The first sentence has 23 characters and a blank follows it, so the flawed one starts at
        // 24. A position counted from the start of its own sentence would come out too small here.
        EXPECT_GE(m.value("location").toInt(), 24);
        // Cutting the text at the record's own location and length must give the string it quotes,
        // which ties the three values together.
        EXPECT_EQ(text.mid(m.value("location").toInt(), m.value("length").toInt()), m.value("string").toString());
        EXPECT_EQ(m.value("correction").toString(), "");
        EXPECT_FALSE(m.value("description").toString().isEmpty());
    }
    EXPECT_TRUE(f.proofing->getGrammarForString("The cat sat on the mat.", "en_US").isEmpty());
}

// Learning changes what counts as a mistake, so cached results whose text holds the word are out
// of date. The word is found in two of the three texts, once as C++ and once as c++, and the count
// falls from 3 to 1.
TEST(DocumentProofing, LearningDropsCachedTextsWithTheWordLiterallyIgnoringDoesNot) {
    Fixture f;
    f.checks("I write C++ code.");
    f.checks("We like c++ too.");
    f.checks("Nothing here at all.");
    ASSERT_EQ(f.proofing->spellCacheCount(), 3);
    // Ignoring leaves the cache.
    VTCurrentElement::of(f.doc).setCurrentElement({{"type", "spelling"}, {"text", "Zorblax"}});
    f.proofing->ignoreSpellingWord();
    EXPECT_EQ(f.proofing->spellCacheCount(), 3);
    EXPECT_EQ(f.proofing->ignoredSpellingWords(), QStringList{"Zorblax"});
    // The action uses up the current element, which is why the test sets one before each of the
    // following actions.
    EXPECT_TRUE(VTCurrentElement::of(f.doc).currentElement().isEmpty());
    // "c++" is text, not a pattern; any letter case.
    VTCurrentElement::of(f.doc).setCurrentElement({{"type", "spelling"}, {"text", "C++"}});
    f.proofing->learnSpellingWord();
    EXPECT_EQ(f.proofing->spellCacheCount(), 1);
    // One refresh for ignoring and one for learning: the page is processed anew even where the
    // cache was left alone.
    EXPECT_EQ(f.refreshes, 2);
    // Taking a word back does not need an element of the type spelling. It also matters beyond
    // this test, as the learned words belong to the shared checker and would otherwise still be
    // there for the next fixture.
    VTCurrentElement::of(f.doc).setCurrentElement({{"type", "other"}, {"text", "C++"}});
    f.proofing->unlearnSpellingWord();
    EXPECT_FALSE(platform::SpellChecker::shared().hasLearnedWord("C++"));
    VTCurrentElement::of(f.doc).setCurrentElement({{"type", "other"}, {"text", "Zorblax"}});
    f.proofing->unignoreSpellingWord();
    EXPECT_TRUE(f.proofing->ignoredSpellingWords().isEmpty());
    // Without a word nothing happens.
    f.proofing->learnSpellingWord();
    // Unlearning and unignoring brought the count to 4. The last learnSpellingWord() finds the
    // element already cleared, so it changes nothing and does not refresh.
    EXPECT_EQ(f.refreshes, 4);
}

// A word learned while its list cannot be saved holds for the session, and the window says so.
TEST(DocumentProofing, ALearnedWordThatCannotBeSavedSaysSo) {
    Fixture f;
    const QString folder = QFileInfo(platform::SpellChecker::personalWordListPath()).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // A plain file under the folder's name keeps the folder from being created again, so saving
    // the list fails while the learned word stays in memory.
    testsupport::writeFile(folder, "a file where the word list's folder should be");
    VTCurrentElement::of(f.doc).setCurrentElement({{"type", "spelling"}, {"text", "Quuxplorn"}});
    f.proofing->learnSpellingWord();
    EXPECT_TRUE(platform::SpellChecker::shared().hasLearnedWord("Quuxplorn"));
    const VTDocumentStatus& status = VTDocumentStatus::of(f.doc);
    EXPECT_EQ(status.fullStatusMessage().toStdString(),
              "\u201cQuuxplorn\u201d is learned for this session only: the personal word list could not be saved");
    // The short message names the word and the consequence; the verbose one also names the file
    // that could not be written.
    EXPECT_TRUE(status.statusMessageVerbose().contains("personal-words.txt")) << status.statusMessageVerbose().toStdString();
    // The obstacle has to go before the word is unlearned, so that the list can be saved again and
    // later tests do not meet the blocked path.
    ASSERT_TRUE(QFile::remove(folder));
    VTCurrentElement::of(f.doc).setCurrentElement({{"type", "spelling"}, {"text", "Quuxplorn"}});
    f.proofing->unlearnSpellingWord();
    EXPECT_FALSE(platform::SpellChecker::shared().hasLearnedWord("Quuxplorn"));
}

// Text that is no JSON, or JSON of another type such as an array or a string, leaves the element
// set before it in place. The truncated brace counts as no JSON.
TEST(DocumentProofing, CurrentElementIgnoresTextThatIsNotAnObject) {
    Fixture f;
    f.proofing->setCurrentElement(R"({"type":"spelling","text":"tset"})");
    for (const char* junk : {"[1,2]", "not json", "\"text\"", "{"}) {
        f.proofing->setCurrentElement(junk);
        EXPECT_EQ(VTCurrentElement::of(f.doc).currentElement().value("text").toString(), "tset") << junk;
    }
    f.proofing->setCurrentElement("");
    EXPECT_TRUE(VTCurrentElement::of(f.doc).currentElement().isEmpty());
}

// Grammar checking does not run without spelling, so the check switches spelling on, stores the
// grammar switch in the defaults and then tells the page both states in the order spelling,
// grammar.
TEST(DocumentProofing, GrammarSwitchTurnsSpellingOnAndTellsThePage) {
    Fixture f;
    VTProofingSwitches::of(f.doc).setSpellingShowing(false);
    VTProofingSwitches::of(f.doc).setGrammarShowing(true);
    f.proofing->runSpellingAndGrammarCheck();
    EXPECT_TRUE(VTProofingSwitches::of(f.doc).spellingShowing());
    EXPECT_TRUE(defaults().boolForKey("shouldCheckGrammar"));
    EXPECT_EQ(f.safeScripts.last(), "Vantry.spellcheck.toggle(true,true)");
    // Commands are accepted with and without the closing colon. The navigation goes through the
    // runner that can return a result, while the toggle above used the other one.
    f.proofing->performCommand("nextSpellingError:", {});
    f.proofing->performCommand("prevSpellingError", {});
    EXPECT_EQ(f.scripts, (QStringList{"Vantry.spellcheck.nextError()", "Vantry.spellcheck.prevError()"}));
}

// The main menu's checkable items flip the switch themselves; grammar needs spelling.
TEST(DocumentProofing, MenuSwitchesFlipSpellingAndGrammarAndTellThePage) {
    Fixture f;
    VTProofingSwitches::of(f.doc).setSpellingShowing(false);
    VTProofingSwitches::of(f.doc).setGrammarShowing(false);
    // The steps build on one another, starting with both switches off. Turning spelling off in the
    // third step takes grammar with it, turning grammar on in the fourth brings spelling back, and
    // turning grammar off in the fifth leaves spelling alone.
    const struct {
        const char* command;
        bool spelling, grammar;
        const char* script;
    } steps[] = {
        {"vt_toggleSpellingFromMenu:", true, false, "Vantry.spellcheck.toggle(true,false)"},
        {"vt_toggleGrammarFromMenu:", true, true, "Vantry.spellcheck.toggle(true,true)"},
        {"vt_toggleSpellingFromMenu:", false, false, "Vantry.spellcheck.toggle(false,false)"},
        {"vt_toggleGrammarFromMenu", true, true, "Vantry.spellcheck.toggle(true,true)"},
        {"vt_toggleGrammarFromMenu:", true, false, "Vantry.spellcheck.toggle(true,false)"},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(f.proofing->performCommand(step.command, {})) << step.command;
        EXPECT_EQ(VTProofingSwitches::of(f.doc).spellingShowing(), step.spelling) << step.script;
        EXPECT_EQ(VTProofingSwitches::of(f.doc).grammarShowing(), step.grammar) << step.script;
        EXPECT_EQ(f.safeScripts.last(), step.script);
    }
}

TEST(DocumentProofing, ProofingModeLocksUpdatesAndAsksBeforeLosingAnnotations) {
    Fixture f;
    QList<std::function<void(int)>> sheets;
    // Keeps the sheet's callback instead of showing a sheet, so that the test can answer it later
    // and with the button it chooses.
    f.proofing->setAlertPresenter([&](std::function<void(int)> done) { sheets << done; });
    f.proofing->toggleProofing();
    EXPECT_TRUE(VTDocumentSettings::of(f.doc).proofing());
    // While proofing is on the page must not reload, because that would discard the annotations
    // the user has made in it.
    EXPECT_FALSE(f.doc.flags().shouldReload());
    EXPECT_TRUE(f.proofing->proofingMenuEnabled());
    EXPECT_TRUE(defaults().boolForKey("isProofing"));
    // The page holds annotations: the sheet; "Continue Proofing" keeps everything.
    f.answers.insert("Vantry.hasProofingChanges", "true");
    f.proofing->toggleProofing();
    ASSERT_EQ(sheets.size(), 1);
    // The same callback is answered twice: 1000 changes nothing, so the document is still in
    // proofing mode when 1001 ends it.
    sheets[0](1000);
    EXPECT_TRUE(VTDocumentSettings::of(f.doc).proofing());
    EXPECT_FALSE(f.doc.flags().shouldReload());
    sheets[0](1001);
    EXPECT_FALSE(VTDocumentSettings::of(f.doc).proofing());
    EXPECT_TRUE(f.doc.flags().shouldReload());
    EXPECT_FALSE(f.proofing->proofingMenuEnabled());
    // No answer, or "false": ends at once.
    for (const char* answer : {"", "false"}) {
        // The first toggle switches proofing on and does not ask the page, even though its stored
        // answer is still "true" in the first round. The question is put just before proofing
        // ends, so the answer is replaced between the two toggles.
        f.proofing->toggleProofing();
        f.answers.insert("Vantry.hasProofingChanges", answer);
        f.proofing->toggleProofing();
        EXPECT_FALSE(VTDocumentSettings::of(f.doc).proofing()) << answer;
    }
    EXPECT_EQ(sheets.size(), 1);
    // Three times on and three times off make six; asking and choosing to continue add none.
    EXPECT_EQ(f.refreshes, 6);

    MarkdownDocument html;
    // Proofing mode is refused for an HTML document, and enabling the menu items directly does not
    // get round that.
    html.kind().isHTML = true;
    VTDocumentProofing* p = VTDocumentProofing::forDocument(&html);
    p->toggleProofing();
    p->enableProofingMenuItems(true);
    EXPECT_FALSE(VTDocumentSettings::of(html).proofing());
    EXPECT_FALSE(p->proofingMenuEnabled());
}

TEST(DocumentProofing, HighlighterSendsTheListsAndSwitchesOff) {
    Fixture f;
    defaults().setObject("very\nreally", "avoidWords");
    defaults().setObject("utilize", "alternateWords");
    defaults().removeObjectForKey("highlightWords");
    f.answers.insert("document.querySelectorAll('#wrapper .vttemp').length", "4");
    // Switching the temporary kind off empties its list in the script below, yet the key vttemp
    // stays there, and the number of its matches is still asked for at the end.
    f.proofing->setKindFlag(VTDocumentProofing::Temporary, false);
    f.proofing->runJavaScriptHighlighter();
    drain();
    // QJsonObject writes its keys in alphabetical order, so the whole script can be compared as
    // one string.
    const QString lists = R"({"vtalt":["utilize"],"vtavoid":["very","really"],"vthighlight":[""],"vttemp":[]})";
    // The order matters: old marks are taken off before new ones are set, and the matches are
    // counted last, when the marks are in place.
    EXPECT_EQ(f.scripts, (QStringList{"Vantry.document.unhighlightAvoid(false)",
                                      "Vantry.config.shouldHighlight = true;",
                                      "Vantry.document.highlightAvoid(" + lists + ",{type: false, latin: true})",
                                      "document.querySelectorAll('#wrapper .vttemp').length"}));
    EXPECT_TRUE(f.proofing->highlightMenuItemOn());
    EXPECT_TRUE(defaults().boolForKey("autoHighlight"));
    EXPECT_TRUE(f.proofing->toggleButtonOn(VTDocumentProofing::Avoid));
    EXPECT_FALSE(f.proofing->toggleButtonOn(VTDocumentProofing::Temporary));
    EXPECT_EQ(f.proofing->customMatchesCount(), "4");

    f.scripts.clear();
    // The same call switches highlighting off when it is on. No words are sent this time; the
    // marks are removed, the page's switch is cleared and the count is asked for again.
    f.proofing->runJavaScriptHighlighter();
    drain();
    EXPECT_EQ(f.scripts, (QStringList{"Vantry.document.unhighlightAvoid(false)",
                                      "Vantry.config.shouldHighlight = false;",
                                      "document.querySelectorAll('#wrapper .vttemp').length"}));
    EXPECT_FALSE(defaults().boolForKey("autoHighlight"));
    EXPECT_FALSE(f.proofing->toggleButtonOn(VTDocumentProofing::Avoid));
}

TEST(DocumentProofing, NewDocumentsAreHighlightedOnceWhenTheirPageIsReady) {
    Fixture f;
    int drawerOpens = 0;
    // Counts the openings alone, so a drawer that is closed does not disturb the number.
    f.proofing->setDrawerHost([&](QWidget*, bool open, int) { drawerOpens += open ? 1 : 0; });
    f.proofing->setHighlightNewDocuments(true);
    VTPageBridge bridge(&f.doc, nullptr);
    // A page that reports itself not ready must not get scripts, and the request for highlighting
    // has to survive until it is ready.
    bridge.pushState(R"({"ready":false})");
    drain();
    EXPECT_TRUE(f.scripts.isEmpty());
    bridge.pushState(R"({"ready":true})");
    bridge.pushState(R"({"ready":true})");
    drain();
    // One run; the panel opened after it finds highlighting on and sends nothing more.
    EXPECT_EQ(f.scripts.filter("{type: false").size(), 1);
    EXPECT_TRUE(f.proofing->tempKeywordsPanelOpen());
    EXPECT_EQ(drawerOpens, 1);
    // The wish is used up by the first ready page, which is why the second ready report did not
    // start another run.
    EXPECT_FALSE(f.proofing->highlightNewDocuments());
    // A page ready again (loaded anew) gets the marks again only when it has none.
    f.scripts.clear();
    bridge.pushState(R"({"ready":true})");
    drain();
    ASSERT_EQ(f.scripts.size(), 1);
    // The condition is tested in the page itself, so a page that still has its marks is not marked
    // twice.
    EXPECT_TRUE(f.scripts.first().startsWith("if(!document.querySelector('#wrapper span.vthl'))"))
        << f.scripts.first().toStdString();
}

TEST(DocumentProofing, PageTogglesNeedHighlightingOn) {
    Fixture f;
    defaults().setBool(false, "autoHighlight");
    f.proofing->toggleOtherHighlights("vtpassive");
    // With highlighting off the toggle is ignored altogether: no script goes out, and the stored
    // state of the kind stays on, as the next check shows.
    EXPECT_TRUE(f.scripts.isEmpty());
    EXPECT_TRUE(f.proofing->checkHighlight("vtpassive"));
    defaults().setBool(true, "autoHighlight");
    // The first call switches vtpassive off and the second on again, vtdoublewords is switched off
    // once, and the unknown kind sends nothing. That makes three scripts for four calls, and in
    // the states below vtdoublewords is the one that is false.
    f.proofing->toggleOtherHighlights("vtpassive");
    f.proofing->toggleOtherHighlights("vtpassive");
    f.proofing->toggleOtherHighlights("vtdoublewords");
    f.proofing->toggleOtherHighlights("vtnothing");
    EXPECT_EQ(f.scripts, (QStringList{"Vantry.document.unhighlightAvoid(\"vtpassive\")",
                                      "Vantry.document.highlightAvoid([],{type: \"vtpassive\", latin: true})",
                                      "Vantry.document.unhighlightAvoid(\"vtdoublewords\")"}));
    EXPECT_EQ(f.proofing->JSShouldCheckHighlightTypes(),
              R"({"vtalt":true,"vtavoid":true,"vtdoublewords":false,"vthighlight":true,"vtpassive":true,"vttemp":true})");
    EXPECT_FALSE(f.proofing->checkHighlight("vtnothing"));
}

TEST(DocumentProofing, HighlightWordsAreTrimmedHorizontallyOnly) {
    Fixture f;
    struct Case {
        // The blank and the tab before alpha go, but newlines separate the words and are not
        // trimmed: the one at the end of the second text still makes a third entry.
        const char* stored;
        QJsonArray words;
    } cases[] = {{" \talpha\nbeta", {"alpha", "beta"}}, {"alpha\nbeta\n", {"alpha", "beta", ""}}, {"", {}}};
    for (const Case& c : cases) {
        defaults().setObject(QString(c.stored), "highlightWords");
        const QJsonObject lists = QJsonDocument::fromJson(f.proofing->getJSONKeywords().toUtf8()).object();
        EXPECT_EQ(lists.value("vthighlight").toArray(), c.words) << c.stored;
    }
}

TEST(DocumentProofing, CountsAndNavigation) {
    Fixture f;
    f.proofing->updateHighlightCount(R"({"type":"avoid","value":"7"})");
    // A kind that is not known is dropped, so no count is kept for it.
    f.proofing->updateHighlightCount(R"({"type":"bogus","value":"9"})");
    EXPECT_EQ(f.proofing->highlightCount("avoid"), "7");
    EXPECT_EQ(f.proofing->highlightCount("bogus"), "");
    f.proofing->clearHighlightCounts();
    EXPECT_EQ(f.proofing->highlightCount("avoid"), "");
    // The tag names the kind, 203 for custom and 201 for avoid, and Shift turns the direction to
    // prev. With the tag 0 the kind is taken from the text: it is trimmed, and its quote and
    // backslash are escaped, as the bare quote would end the script's string too early.
    f.proofing->scrollToHighlight(203, QString(), Qt::ShiftModifier);
    f.proofing->scrollToHighlight(201, QString(), Qt::NoModifier);
    f.proofing->scrollToHighlight(0, " my\"kind\\\n", Qt::NoModifier);
    EXPECT_EQ(f.scripts, (QStringList{R"(Vantry.highlightNav.navigate("custom","prev"))",
                                      R"(Vantry.highlightNav.navigate("avoid","next"))",
                                      R"(Vantry.highlightNav.navigate("my\"kind\\","next"))"}));
}

TEST(DocumentProofing, KeywordsPanelSwitchesHighlightingForItsTime) {
    Fixture f;
    QList<std::pair<bool, int>> drawer;
    f.proofing->setDrawerHost([&](QWidget*, bool open, int height) { drawer.append({open, height}); });
    // Opening the panel switches highlighting on for as long as it is open, and a second call with
    // the same argument closes it. The state found at opening has to be remembered, because
    // closing goes back to it.
    f.proofing->showTempKeywordsPanel(1);
    drain();
    EXPECT_TRUE(f.proofing->tempKeywordsPanelOpen());
    EXPECT_TRUE(f.proofing->highlightMenuItemOn());
    EXPECT_EQ(f.proofing->customMatchesCount(), "0");
    f.proofing->tempKeywordsPanel()->keywordField()->setPlainText("alpha\nbeta");
    // Ending the editing stores the words and marks the page again with them; the count follows as
    // the last script, so it belongs to the new words.
    f.proofing->endKeywordEditing();
    drain();
    EXPECT_EQ(defaults().stringForKey("tempWords"), "alpha\nbeta");
    EXPECT_TRUE(f.scripts.last().startsWith("document.querySelectorAll('#wrapper .vttemp')"));
    EXPECT_TRUE(f.scripts.filter("\"vttemp\":[\"alpha\",\"beta\"]").size() >= 1);
    f.proofing->showTempKeywordsPanel(1);
    drain();
    EXPECT_FALSE(f.proofing->tempKeywordsPanelOpen());
    EXPECT_EQ(drawer, (QList<std::pair<bool, int>>{{true, 136}, {false, 118}}));
    // Highlighting was off before the panel: off again, but the keywords stay.
    EXPECT_FALSE(defaults().boolForKey("autoHighlight"));
    EXPECT_EQ(f.scripts.last(), "Vantry.document.unhighlightAvoid(false)");
    // Closing the panel removes the marks but not the words, which remain until clearTempWords()
    // empties the stored list.
    EXPECT_EQ(f.proofing->syncedPanelTempWordsForHighlighting(), "alpha\nbeta");
    f.proofing->clearTempWords();
    EXPECT_EQ(defaults().stringForKey("tempWords"), "");
    f.proofing->applyPanelTempKeywordsFromSavedState(QString("saved"));
    EXPECT_EQ(f.proofing->tempKeywordsPanel()->keywordField()->toPlainText(), "saved");
}

TEST(DocumentProofing, RepetitionIgnoreListsReprocessAndListTemporaryWords) {
    Fixture f;
    defaults().removeObjectForKey("repetitionIgnoreWords");
    EXPECT_EQ(f.proofing->getTempIgnoredWords(), "<li></li>");
    VTPageBridge bridge(&f.doc, nullptr);
    bridge.call("temporarilyIgnoreRepeatedWord", R"(["alpha"])");
    bridge.call("temporarilyIgnoreRepeatedWord", R"(["beta"])");
    // The second alpha is not listed twice, but it still counts as a change and causes a refresh.
    bridge.call("temporarilyIgnoreRepeatedWord", R"(["alpha"])");
    EXPECT_EQ(f.proofing->getTempIgnoredWords(), "<li>alpha</li><li>beta</li>");
    // The bridge finds the method by this exact spelling, so the name must stay the same on both
    // sides.
    bridge.call("uningoreRepeatedWord", R"(["alpha"])");
    EXPECT_EQ(f.proofing->temporaryIgnoreWords(), QStringList{"beta"});
    // This list is kept in the defaults, one word to a line, apart from the temporary words, which
    // are read from the proofing object. Here too a word is stored once.
    f.proofing->addIgnoreWord("gamma");
    f.proofing->addIgnoreWord("gamma");
    EXPECT_EQ(defaults().stringForKey("repetitionIgnoreWords"), "gamma");
    f.proofing->removeIgnoreWord("");
    drain();
    // Every change reprocesses, a word already listed too; an empty word does nothing.
    EXPECT_EQ(f.refreshes, 6);
    VTCurrentElement::of(f.doc).setCurrentElement({{"type", "repeatWord"}, {"text", "delta"}});
    // The command takes its word from the current element and clears it afterwards, just as the
    // spelling actions do.
    f.proofing->performCommand("addIgnoreWordFromSelectedItem", {});
    EXPECT_EQ(defaults().stringForKey("repetitionIgnoreWords"), "gamma\ndelta");
    EXPECT_TRUE(VTCurrentElement::of(f.doc).currentElement().isEmpty());
}

TEST(DocumentProofing, RepeatedWordItemsAreCountedSortedAndThresholded) {
    Fixture f;
    defaults().removeObjectForKey("repetitionIgnoreWords");
    f.doc.setText("Intro line. A cat, a dog, a cat, a dog, a cat, a dog, a bird, a bird, a bird, "
                  "a cat, a fish, a fish.");
    defaults().setInteger(3, "minimumRepeats");
    // Items are sorted by falling count and then by name, so bird stands before dog at 3 each.
    // fish, with 2, is below the minimum, and the article a is left out although it occurs more
    // often than cat.
    EXPECT_EQ(f.proofing->computeRepeatedWordItems(),
              (QList<VTRepeatedWordItem>{{"cat", 4, false}, {"bird", 3, false}, {"dog", 3, false}}));
    defaults().setInteger(4, "minimumRepeats");
    EXPECT_EQ(f.proofing->computeRepeatedWordItems(), (QList<VTRepeatedWordItem>{{"cat", 4, false}}));
    // With a minimum of 1 the words of "Intro line", which occur once, are still not listed, so
    // four items remain. An ignored word is not removed from the list: fish keeps its count and is
    // marked with true.
    defaults().setInteger(1, "minimumRepeats");
    f.proofing->addTemporaryIgnoreWord("fish");
    const auto items = f.proofing->computeRepeatedWordItems();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items.last(), (VTRepeatedWordItem{"fish", 2, true}));
    // The defaults outlast the fixture, so the minimum is set back to 3 for later tests.
    defaults().setInteger(3, "minimumRepeats");
}

TEST(DocumentProofing, RepetitionSwitchFlipsTheDocumentAndRefreshes) {
    Fixture f;
    VTPageBridge bridge(&f.doc, nullptr);
    bridge.call("toggleWordRep", "[]");
    EXPECT_TRUE(f.doc.highlightRepeats());
    // The scope 7 is out of range and ends as 2. A change of scope also has the page read its
    // configuration again.
    f.proofing->toggleWordRepetitionScope(7);
    EXPECT_EQ(f.proofing->highlightRepeatsScope(), 2);
    EXPECT_EQ(f.scripts.last(), "Vantry.config.update()");
    bridge.call("toggleWordRep", "[]");
    EXPECT_FALSE(f.doc.highlightRepeats());
    f.proofing->toggleWordRepetitionScope(0);
    EXPECT_EQ(f.proofing->highlightRepeatsScope(), 2);  // only while on
    // Two switches and the one accepted scope change; the scope call made while highlighting was
    // off adds no refresh.
    EXPECT_EQ(f.refreshes, 3);
}

}  // namespace
