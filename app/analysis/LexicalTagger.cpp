/*
 * Gives each word of a text a coarse word class by looking it up in a fixed English word list,
 * without regard to its neighbours. The walk takes word segments in text order, skips those that
 * are not word-like, and hands the callback a token with its tag and the bounds of its sentence.
 * The list is built on first use and shared by later calls.
 */
#include "app/analysis/LexicalTagger.h"

#include <QHash>
#include <QList>

#include "platform/core/TextBreaks.h"

namespace {

// The table is allocated once and never freed, so it stays valid even during exit. Inserting
// replaces, so a word put in two lists would take the tag of the later one.
const QHash<QString, LexicalTagger::Tag>& closedClasses() {
    static const QHash<QString, LexicalTagger::Tag>* table = [] {
        auto* t = new QHash<QString, LexicalTagger::Tag>;
        auto add = [t](LexicalTagger::Tag tag, std::initializer_list<const char*> words) {
            for (const char* w : words) t->insert(QString::fromLatin1(w), tag);
        };
        using T = LexicalTagger::Tag;
        add(T::Pronoun, {"i", "me", "my", "mine", "myself", "you", "your", "yours", "yourself",
                         "yourselves", "he", "him", "his", "himself", "she", "her", "hers",
                         "herself", "it", "its", "itself", "we", "us", "our", "ours", "ourselves",
                         "they", "them", "their", "theirs", "themselves", "who", "whom", "whose",
                         "which", "what", "someone", "somebody", "something", "anyone",
                         "anybody", "anything", "everyone", "everybody", "everything", "nobody",
                         "nothing", "one"});
        add(T::Determiner, {"a", "an", "the", "this", "that", "these", "those", "each", "every",
                            "either", "neither", "some", "any", "no", "all", "both", "few",
                            "many", "much", "several", "another", "such"});
        add(T::Conjunction, {"and", "or", "but", "nor", "so", "yet", "for", "because",
                             "although", "though", "while", "whereas", "if", "unless", "since",
                             "than", "whether"});
        add(T::Particle, {"to", "not", "up", "off", "out"});
        add(T::Interjection, {"oh", "ah", "wow", "hey", "ouch", "oops", "hmm", "alas", "hello",
                              "hi", "yes", "yeah", "ok", "okay", "bravo"});
        return t;
    }();
    return *table;
}

}  // namespace

// The number flag wins over the list. Words are lowered first, so "The" finds "the", and new
// entries must be in lower case.
LexicalTagger::Tag LexicalTagger::tagForWord(const QString& word, bool isNumber) {
    if (isNumber) return Tag::Number;
    return closedClasses().value(word.toLower(), Tag::OtherWord);
}

QString LexicalTagger::tagName(Tag tag) {
    switch (tag) {
        case Tag::Pronoun: return QStringLiteral("Pronoun");
        case Tag::Determiner: return QStringLiteral("Determiner");
        case Tag::Conjunction: return QStringLiteral("Conjunction");
        case Tag::Particle: return QStringLiteral("Particle");
        case Tag::Interjection: return QStringLiteral("Interjection");
        case Tag::Number: return QStringLiteral("Number");
        case Tag::OtherWord: break;
    }
    return QStringLiteral("OtherWord");
}

void LexicalTagger::enumerate(const QString& text, const std::function<bool(const Token&)>& fn) {
    if (text.isEmpty()) return;
    const QList<qsizetype> sentences =
        platform::TextBreaks::boundaries(text, platform::TextBreaks::Unit::Sentence);
    // Only moves forward, as segments come in order. In "Hi. Go on." the boundaries are 0, 4 and
    // 10: "Go" starts at 4, so s becomes 1 and the sentence runs from 4 for 6 units. The last
    // boundary is never taken as a start.
    qsizetype s = 0;  // index of the sentence's starting boundary
    platform::TextBreaks::enumerate(
        text, platform::TextBreaks::Unit::Word, [&](const platform::TextBreaks::Segment& seg) {
            if (!seg.isWordLike()) return true;
            while (s + 1 < sentences.size() - 1 && sentences[s + 1] <= seg.start) ++s;
            Token token;
            token.start = seg.start;
            token.length = seg.length;
            const bool number = seg.ruleStatus >= 100 && seg.ruleStatus < 200;
            token.tag = tagForWord(text.mid(seg.start, seg.length), number);
            token.sentenceStart = sentences.value(s);
            // Without a next boundary the sentence runs to the end of the text.
            token.sentenceLength = sentences.value(s + 1, text.size()) - token.sentenceStart;
            return fn(token);
        });
}
