// Reference and footnote labels: definitions, full, collapsed and shortcut references,
// footnotes, task boxes, fenced code, the caret rule, and agreement with the patterns the
// scanners stand in for.
#include <gtest/gtest.h>

#include <QSet>
#include <random>

#include "MarkdownEditing/ReferenceLabels.h"
#include "Printers.h"
#include "platform/core/Regex.h"

using namespace MarkdownEditing;
using namespace MarkdownEditing::ReferenceLabels;

TEST(ReferenceLabels, DefinitionsKeepTheFirstSpellingOfAKey) {
    const Labels labels = referenceLabels("[Foo]: /a\n[ foo ]: /b\n    [x]: /y\n[Bar  baz]: /c",
                                          -1, false);
    EXPECT_EQ(labels.definitions, (QStringList{"Foo", "Bar baz"}));
    EXPECT_TRUE(labels.usages.isEmpty());
    EXPECT_EQ(definitionLabels("[Foo  Bar]: /x"), QString("foo bar"));
    EXPECT_EQ(definitionLabels("   [a]: x"), QString("a"));
    EXPECT_FALSE(definitionLabels("    [a]: x"));
    EXPECT_FALSE(definitionLabels("[ ]: x"));  // the key is empty
    EXPECT_FALSE(definitionLabels("[a] : x"));
}

TEST(ReferenceLabels, UsagesOfEveryForm) {
    struct Case {
        QString text;
        QStringList usages;
    };
    const Case cases[] = {
        {"[text][Label]", {"Label"}},
        {"[Label][]", {"Label"}},
        {"![alt][img]", {"img"}},
        {"[a](url)", {}},
        {"see [Short] here", {"Short"}},
        {"[one] and [ONE] and [two]", {"one", "two"}},
        {"- [x] done", {}},       // a task box
        {"1. [ ] open", {}},
        {"  * [X] done", {}},
        {"text [x] here", {"x"}},  // a box needs a list marker before it
        {"[^1] note", {}},        // a footnote
        {"[a]: /x [b][c]", {}},   // a definition line yields nothing else
        {"[[page]] link", {}},    // a wiki link is no shortcut
        {"[a][b] then [b]", {"b"}},
        {"[multi\tspace   label]", {"multi space label"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(referenceLabels(c.text, -1, false).usages, c.usages) << c.text.toStdString();
}

TEST(ReferenceLabels, FencedCodeIsSkipped) {
    const QString text =
        "[a]\n"
        "```\n"
        "[b]\n"
        "~~~\n"  // a tilde fence does not close a backtick block
        "[c]\n"
        "```\n"
        "[d]\n"
        "~~~~\n"
        "[e]";  // never closed
    EXPECT_EQ(referenceLabels(text, -1, false).usages, (QStringList{"a", "d"}));
}

TEST(ReferenceLabels, TheCaretRule) {
    const QString text = "[one] [two][three] [^four]";
    // Offsets: [one] 0-4, [two][three] 6-17, [^four] 19-25.
    EXPECT_EQ(referenceLabels(text, 2, false).usages, (QStringList{"three"}));
    EXPECT_EQ(referenceLabels(text, 2, true).usages, (QStringList{"three", "one"}));
    // The caret inside the full reference: its label is left out, and its second bracket,
    // which the shortcut pattern also matches, holds the caret too.
    EXPECT_EQ(referenceLabels(text, 12, false).usages, (QStringList{"one"}));
    EXPECT_EQ(referenceLabels(text, 18, false).usages, (QStringList{"three", "one"}));
    EXPECT_TRUE(footnoteLabels(text, 20, false).usages.isEmpty());
    EXPECT_EQ(footnoteLabels(text, 20, true).usages, (QStringList{"four"}));
}

TEST(ReferenceLabels, Footnotes) {
    const Labels labels =
        footnoteLabels("[^1]: text\n[^ Note ]: more\nSee [^1] and [^note] and [^2].\n[^3]:x", -1,
                       false);
    EXPECT_EQ(labels.definitions, (QStringList{"1", "Note", "3"}));
    EXPECT_EQ(labels.usages, (QStringList{"1", "note", "2"}));
    EXPECT_TRUE(shortcutReferences("[^1]").isEmpty());
}

TEST(ReferenceLabels, ShortcutRangesAndTaskBoxes) {
    const QList<Shortcut> shortcuts = shortcutReferences("a ![Pic  One] b [x] [y](u) [z]:");
    ASSERT_EQ(shortcuts.size(), 2);
    EXPECT_EQ(shortcuts[0], (Shortcut{TextRange(2, 11), "Pic One", "pic one"}));
    EXPECT_EQ(shortcuts[1], (Shortcut{TextRange(16, 3), "x", "x"}));
    EXPECT_TRUE(isTaskCheckbox(TextRange(2, 3), " ", "- [ ] a"));
    EXPECT_TRUE(isTaskCheckbox(TextRange(4, 3), "x", "12) [x] a"));
    EXPECT_FALSE(isTaskCheckbox(TextRange(2, 3), "y", "- [y] a"));
    EXPECT_FALSE(isTaskCheckbox(TextRange(1, 3), "x", "-[x] a"));
    EXPECT_EQ(normalize(" a \u2028 b\u00A0c\n"), "a b c");
}

// The scanners stand in for these patterns (searched left to right, as the platform's regular
// expressions do); on random lines of the characters that matter they must find the same
// labels as a plain pattern search.
namespace {

QStringList shortcutLabelsByPattern(const QString& line) {
    static const platform::Regex shortcut(QStringLiteral("!?\\[([^\\]\\n]+)\\](?![:\\[\\(])"));
    static const platform::Regex task(QStringLiteral("^[\\t ]*([-*+]|\\d+[.)])[\\t ]+$"));
    QStringList out;
    for (const platform::RegexMatch& m : shortcut.allMatches(line)) {
        const QString inner = m.captured(line, 1);
        if (inner.startsWith('^')) continue;
        const QString box = inner.trimmed();
        if ((box.isEmpty() || box == "x" || box == "X") && task.hasMatch(line.left(m.start())))
            continue;
        const QString label = normalize(inner);
        if (label.startsWith('[') || label.isEmpty()) continue;
        out.append(QString::number(m.start()) + ":" + label);
    }
    return out;
}

QStringList usagesByPattern(const QString& line) {
    static const platform::Regex full(QStringLiteral("!?\\[([^\\]\\n]*)\\]\\[([^\\]\\n]*)\\]"));
    QStringList out;
    QSet<QString> keys;
    auto add = [&](const QString& label) {
        if (!label.isEmpty() && !keys.contains(label.toLower())) {
            keys.insert(label.toLower());
            out.append(label);
        }
    };
    for (const platform::RegexMatch& m : full.allMatches(line)) {
        QString label = normalize(m.captured(line, 2));
        if (label.isEmpty()) label = normalize(m.captured(line, 1));
        add(label);
    }
    for (const QString& s : shortcutLabelsByPattern(line)) add(s.section(':', 1));
    return out;
}

QStringList footnotesByPattern(const QString& line) {
    static const platform::Regex usage(QStringLiteral("\\[\\^([^\\]]+)\\](?!:)"));
    QStringList out;
    for (const platform::RegexMatch& m : usage.allMatches(line)) {
        const QString label = normalize(m.captured(line, 1));
        if (!label.isEmpty() && !out.contains(label, Qt::CaseInsensitive)) out.append(label);
    }
    return out;
}

}  // namespace

TEST(ReferenceLabels, ScannersAgreeWithThePatterns) {
    const QString alphabet = "[[]]]!^:( x-1.\t";
    std::mt19937 random(62);
    for (int round = 0; round < 4000; ++round) {
        QString line;
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i) line += alphabet[int(random() % alphabet.size())];
        if (line.startsWith(' ') || line.startsWith('[')) line.prepend('a');  // no definitions
        QStringList scanned;
        for (const Shortcut& s : shortcutReferences(line))
            scanned.append(QString::number(s.range.location) + ":" + s.label);
        ASSERT_EQ(scanned, shortcutLabelsByPattern(line)) << line.toStdString();
        ASSERT_EQ(referenceLabels(line, -1, false).usages, usagesByPattern(line))
            << line.toStdString();
        ASSERT_EQ(footnoteLabels(line, -1, false).usages, footnotesByPattern(line))
            << line.toStdString();
    }
}
