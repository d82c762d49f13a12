#pragma once
// Words of a text with the sentence each belongs to and a rough lexical class, in place of a
// linguistic tagger: words and sentences come from ICU's break rules; the class comes from
// short English closed-class lists (pronouns, determiners, conjunctions, particles,
// interjections), numbers from the break rules, anything else is "OtherWord". Punctuation and
// white space are never tokens, and names of several words are not joined.
#include <QString>
#include <functional>

class LexicalTagger {
  public:
    enum class Tag { Pronoun, Determiner, Conjunction, Particle, Interjection, Number, OtherWord };

    struct Token {
        qsizetype start = 0;
        qsizetype length = 0;
        Tag tag = Tag::OtherWord;
        qsizetype sentenceStart = 0;
        qsizetype sentenceLength = 0;
        qsizetype end() const { return start + length; }
    };

    // Calls fn for every word in text order; fn returns false to stop.
    static void enumerate(const QString& text, const std::function<bool(const Token&)>& fn);
    // The class of one word (case-insensitive for the lists).
    static Tag tagForWord(const QString& word, bool isNumber = false);
    static QString tagName(Tag tag);
};
