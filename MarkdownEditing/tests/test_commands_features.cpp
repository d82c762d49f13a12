// The two vocabularies: editing commands with their built-in chords, features with their
// built-in defaults.
#include <gtest/gtest.h>

#include <QSet>

#include "MarkdownEditing/MarkdownEditingCommand.h"
#include "MarkdownEditing/MarkdownEditingFeature.h"
#include "Printers.h"

using namespace MarkdownEditing;

// Pins names, order, counts and defaults of both lists, so adding, moving or renaming an entry
// shows up here. Raw text is the link between a value and its stored name: one function writes it,
// and its counterpart reads it back as an optional. The chord list depends on the command order as
// well.
TEST(MarkdownEditingFeature, ExactlyTenFeaturesAreOffByDefault) {
    QStringList off;
    for (MarkdownEditingFeature f : allMarkdownEditingFeatures())
        if (!isEnabledByDefault(f)) off.append(rawValue(f));
    EXPECT_EQ(off, (QStringList{"bracePairing", "highlightWrap", "strikethroughWrap", "softTabs",
                                "tableEditing", "wikiCompletion", "syntaxHighlighting",
                                "showInvisibles", "highlightGremlins", "lineNumbers"}));
    // The list above misses a new feature that is on by default; the total catches it.
    EXPECT_EQ(allMarkdownEditingFeatures().size(), 52);
    EXPECT_EQ(rawValue(allMarkdownEditingFeatures().first()), "characterPairing");
    EXPECT_EQ(rawValue(allMarkdownEditingFeatures().last()), "codeSpellingExclusion");
}

TEST(MarkdownEditingCommand, RawValuesRoundTripAndStayDistinctFromFeatures) {
    EXPECT_EQ(allMarkdownEditingCommands().size(), 27);
    QSet<QString> names;
    for (MarkdownEditingCommand c : allMarkdownEditingCommands()) {
        names.insert(rawValue(c));
        EXPECT_EQ(markdownEditingCommandFromRawValue(rawValue(c)), c);
    }
    // A set drops duplicates, so 27 names for 27 commands means that no two share one.
    EXPECT_EQ(names.size(), 27);
    for (MarkdownEditingFeature f : allMarkdownEditingFeatures())
        EXPECT_EQ(markdownEditingFeatureFromRawValue(rawValue(f)), f);

    EXPECT_EQ(markdownEditingCommandFromRawValue("bold"), MarkdownEditingCommand::bold);
    // Names are matched exactly: another case, a leading space or an empty text gives no value.
    for (const char* bad : {"Bold", " bold", ""}) {
        EXPECT_FALSE(markdownEditingCommandFromRawValue(bad)) << bad;
        EXPECT_FALSE(markdownEditingFeatureFromRawValue(bad)) << bad;
    }
    // Both lists contain this name, so the lookup function called decides which type comes back.
    EXPECT_EQ(markdownEditingCommandFromRawValue("markTaskDone"),
              MarkdownEditingCommand::markTaskDone);
    EXPECT_EQ(markdownEditingFeatureFromRawValue("markTaskDone"),
              MarkdownEditingFeature::markTaskDone);
    // A command hashes like its raw text, not like its position in the list.
    EXPECT_EQ(qHash(MarkdownEditingCommand::htmlComment), qHash(QString("htmlComment")));
}

TEST(MarkdownEditingCommand, BuiltInChordsInDisplayForm) {
    QStringList shown;
    for (MarkdownEditingCommand c : allMarkdownEditingCommands()) {
        QStringList chords;
        for (const MarkdownKeyChord& chord : defaultShortcuts(c))
            chords.append(chord.displayString());
        // Chords of one command are joined by a space, so an entry such as F6 ⌃⌘R is one command
        // with two chords.
        shown.append(chords.join(' '));
    }
    // Entries are matched by position in the command list. Modifiers appear in the order control,
    // option, shift, command.
    const QStringList expected = {
        "⌘B",  "⌘I",  "⌘K",   "⇧⌘K",     "⌘/",  "⌘]",  "⌘[",  "⌃⌘→",  "⌃⌘←",
        "⌘↩",  "⇧⌘↩", "⇧⌘L",  "⌃⇧L",     "⌥⌘= ⌥⇧⌘=",   "⌥⌘-", "⇧⌘>", "⇧⌘<",
        "⌥⌘T", "⌘D",  "⌃⌘↑",  "⌃⌘↓",     "⌥⌘→", "⌥⌘←", "⌥⌘↑", "⌥⌘↓", "F6 ⌃⌘R",
        "F7 ⌃⌘F"};
    EXPECT_EQ(shown, expected);
    // Function keys are the only built-in chords without modifiers, and every chord is
    // acceptable, so the built-in list survives a round trip through the defaults text form.
    for (MarkdownEditingCommand c : allMarkdownEditingCommands()) {
        const auto& chords = defaultShortcuts(c);
        // Writing the chords as text and parsing them must give the same chords in the same order,
        // for commands with two chords as well.
        EXPECT_EQ(MarkdownKeyChord::parseList(MarkdownKeyChord::listText(chords)), chords)
            << rawValue(c).toStdString();
    }
}
