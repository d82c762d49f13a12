// Repeated-word marking by scope, with the text kept whole where it must be.
#include <gtest/gtest.h>

#include "app/analysis/VTWordRepetition.h"
#include "platform/core/UserDefaults.h"

namespace {

using VTWordRepetition::Context;

QString cat(const char* word = "cat") {
    return VTWordRepetition::repeatElement("cat", word);
}

class WordRepetition : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& d = platform::UserDefaults::standardUserDefaults();
        d.setInteger(3, "minimumRepeats");
        d.removeObjectForKey("repetitionIgnoreWords");
    }
};

TEST_F(WordRepetition, WholeDocumentMarksEveryOccurrenceOutsideShieldedText) {
    struct Case {
        QString in, out;
    } cases[] = {
        {"Cats sit. A cat ran; the cat hid.",
         "Cats sit. A " + cat() + " ran; the " + cat() + " hid."},
        // Each keeps its spelling; the stem names the class.
        {"Cat one. A Cat, (cats) and \"CAT\".",
         "Cat one. A " + cat("Cat") + ", (" + cat("cats") + ") and \"" + cat("CAT") + "\"."},
        // Held blocks' placeholders, tags, code spans and URLs are never touched.
        {"Dogs nap. <!--VTCODEBLOCK-0--> A dog ran. <!--VTCODEBLOCK-1--> The dog hid. <!--VTCODEBLOCK-2-->",
         "Dogs nap. <!--VTCODEBLOCK-0--> A " + VTWordRepetition::repeatElement("dog", "dog") +
             " ran. <!--VTCODEBLOCK-1--> The " + VTWordRepetition::repeatElement("dog", "dog") +
             " hid. <!--VTCODEBLOCK-2-->"},
        {"See `a cat` and https://x.org/cat or <span class=\"cat\">the cat</span> -cat",
         "See `a cat` and https://x.org/cat or <span class=\"cat\">the " + cat() + "</span> -" + cat()},
        // Stop words and words after a digit or a closing bracket stay.
        {"The the the. 3cat 3cat 3cat", "The the the. 3cat 3cat 3cat"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto out = VTWordRepetition::highlightRepeatedWords(c.in, false, Context{});
        ASSERT_TRUE(out.has_value()) << c.in.toStdString();
        EXPECT_EQ(*out, c.out) << c.in.toStdString();
    }
}

TEST_F(WordRepetition, IgnoreListsKeepWordsAndStemsOut) {
    const QString text = "Cats sit. A cat ran; the cats hid.";
    Context temporary;
    temporary.temporaryIgnoreWords = {"cat"};  // the stem: every inflection stays
    EXPECT_EQ(VTWordRepetition::highlightRepeatedWords(text, false, temporary), text);
    platform::UserDefaults::standardUserDefaults().setObject("cats", "repetitionIgnoreWords");
    // "cats" is listed: those words are not counted, so "cat" alone is below the minimum.
    EXPECT_EQ(VTWordRepetition::highlightRepeatedWords(text, false, Context{}), text);
}

TEST_F(WordRepetition, ParagraphAndSentenceScopes) {
    const QString para = "A cat. The cat. One cat.\n\n\nNo dog here.";
    EXPECT_EQ(VTWordRepetition::highlightForScope(para, 1, Context{}),
              "\nA " + cat() + ". The " + cat() + ". One " + cat() + ".\n\nNo dog here.\n");
    // A cat in each of three sentences is not repeated within any of them.
    const QString sentences = "A cat, a cat, a cat.  \n Dogs nap; one cat.";
    EXPECT_EQ(VTWordRepetition::highlightForScope(sentences, 2, Context{}),
              "A " + cat() + ", a " + cat() + ", a " + cat() + ".  \n Dogs nap; one cat.");
}

TEST_F(WordRepetition, SwitchedOffOrTooLargeGivesNone) {
    Context off;
    off.isOn = [] { return false; };
    for (int scope : {0, 1, 2})
        EXPECT_FALSE(VTWordRepetition::highlightForScope("A cat, a cat, a cat.", scope, off)) << scope;
    Context big;
    big.fileSize = VTWordRepetition::kMaxScopedFileSize + 1;
    EXPECT_FALSE(VTWordRepetition::highlightForScope("A cat, a cat, a cat.", 1, big));
    EXPECT_FALSE(VTWordRepetition::highlightForScope("A cat, a cat, a cat.", 2, big));
    EXPECT_TRUE(VTWordRepetition::highlightForScope("A cat, a cat, a cat.", 0, big));
}

TEST_F(WordRepetition, ReportsProgressFromZeroToAll) {
    QList<QVariantMap> reports;
    Context context;
    context.progress = [&](const QVariantMap& m) { reports << m; };
    VTWordRepetition::highlightRepeatedWords("A cat, a cat, a cat, a dog.", false, context);
    ASSERT_GE(reports.size(), 2);
    EXPECT_EQ(reports.first(), (QVariantMap{{"bar", "2"}, {"amount", "0"}}));
    EXPECT_EQ(reports.last(), (QVariantMap{{"bar", "both"}, {"amount", "100"}}));
}

}  // namespace
