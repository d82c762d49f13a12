/*
 * Reduces one word to its stem by cutting and rewriting endings in place. A Stem holds the word's
 * bytes and is run once: the steps ask ends() about an ending, which sets j, measure the part
 * before it with m() or vowelInStem(), then move k or call setTo(). Between steps k alone tells
 * where the word ends, as the bytes past it may be stale until run() cuts them off. The steps
 * build on each other's results, so their order is fixed.
 */
#include "app/analysis/PorterStemmer.h"

#include <QStringDecoder>
#include <cstring>
#include <string>

namespace {

// The word being stemmed: b[0..k] is the current word, j marks the end of a stem found by
// ends().
class Stem {
  public:
    explicit Stem(std::string bytes) : b(std::move(bytes)), k(int(b.size()) - 1) {}

    std::string run() {
        if (k <= 1) return b;
        step1ab();
        // step1ab can leave a single byte: "ies" becomes "i", with k at 0, and the rest is then
        // skipped.
        if (k > 0) {
            step1c();
            step2();
            step3();
            step4();
            step5();
        }
        return b.substr(0, size_t(k + 1));
    }

  private:
    std::string b;
    int k;
    int j = 0;

    // "y" takes its kind from the letter before: a vowel after a consonant, as in "sky", a
    // consonant after a vowel, as in "toy", and a consonant at the start of the word.
    bool cons(int i) const {
        switch (b[size_t(i)]) {
            case 'a': case 'e': case 'i': case 'o': case 'u': return false;
            case 'y': return i == 0 ? true : !cons(i - 1);
            default: return true;
        }
    }
    // The number of vowel-consonant sequences in b[0..j].
    int m() const {
        // Leading consonants and a trailing run of vowels add nothing. "planet" with j at its end:
        // "pl" is skipped, "a" and "n" make 1, "e" and "t" make 2. An empty stem, j at -1, gives
        // 0.
        int n = 0, i = 0;
        for (;;) {
            if (i > j) return n;
            if (!cons(i)) break;
            ++i;
        }
        ++i;
        for (;;) {
            for (;;) {
                if (i > j) return n;
                if (cons(i)) break;
                ++i;
            }
            ++i;
            ++n;
            for (;;) {
                if (i > j) return n;
                if (!cons(i)) break;
                ++i;
            }
            ++i;
        }
    }
    bool vowelInStem() const {
        for (int i = 0; i <= j; ++i)
            if (!cons(i)) return true;
        return false;
    }
    bool doubleConsonant(int i) const {
        return i >= 1 && b[size_t(i)] == b[size_t(i - 1)] && cons(i);
    }
    // consonant-vowel-consonant ending at i, the last not w, x or y.
    bool cvc(int i) const {
        if (i < 2 || !cons(i) || cons(i - 1) || !cons(i - 2)) return false;
        const char c = b[size_t(i)];
        return c != 'w' && c != 'x' && c != 'y';
    }
    // j moves only on a match, so a failed test keeps the stem of the last one that succeeded.
    // When the ending is the whole word, j becomes -1.
    bool ends(const char* s) {
        const int len = int(std::strlen(s));
        if (len > k + 1) return false;
        if (b.compare(size_t(k - len + 1), size_t(len), s) != 0) return false;
        j = k - len;
        return true;
    }
    void setTo(const char* s) {
        const int len = int(std::strlen(s));
        b.replace(size_t(j + 1), size_t(k - j), s);
        k = j + len;
        b.resize(size_t(k + 1));
    }
    void r(const char* s) {
        if (m() > 0) setTo(s);
    }

    void step1ab() {
        if (b[size_t(k)] == 's') {
            if (ends("sses"))
                k -= 2;
            else if (ends("ies"))
                setTo("i");
            else if (b[size_t(k - 1)] != 's')
                --k;
        }
        // "eed" is tested first and settles the matter even when it changes nothing: "feed" has m
        // 0 and stays, where the "ed" test would cut it to "fe".
        if (ends("eed")) {
            if (m() > 0) --k;
        } else if ((ends("ed") || ends("ing")) && vowelInStem()) {
            k = j;
            if (ends("at"))
                setTo("ate");
            else if (ends("bl"))
                setTo("ble");
            else if (ends("iz"))
                setTo("ize");
            else if (doubleConsonant(k)) {
                // "stopped" gives "stopp", then "stop"; "falling" gives "fall" and gets its second
                // "l" back.
                --k;
                const char c = b[size_t(k)];
                if (c == 'l' || c == 's' || c == 'z') ++k;
            } else if (m() == 1 && cvc(k)) {
                // With j at k, setTo() replaces nothing and appends: "filing" is cut to "fil",
                // which has m 1 and ends consonant-vowel-consonant, and becomes "file".
                j = k;
                setTo("e");
            }
        }
    }
    void step1c() {
        if (ends("y") && vowelInStem()) b[size_t(k)] = 'i';
    }
    struct Rule {
        const char* from;
        const char* to;
    };
    // The first rule whose ending the word has applies (when its stem is long enough).
    void apply(std::initializer_list<Rule> rules) {
        // A match ends the search even when r() then refuses, so a longer ending must stand before
        // a shorter one it contains: "rational" matches "ational" with stem "r", m 0, and "tional"
        // is not tried.
        for (const Rule& rule : rules)
            if (ends(rule.from)) {
                r(rule.to);
                return;
            }
    }
    void step2() {
        if (k < 1) return;
        // Branches on the last letter but one, so a rule works only under the case for that letter
        // of its ending.
        switch (b[size_t(k - 1)]) {
            case 'a': apply({{"ational", "ate"}, {"tional", "tion"}}); break;
            case 'c': apply({{"enci", "ence"}, {"anci", "ance"}}); break;
            case 'e': apply({{"izer", "ize"}}); break;
            case 'l': apply({{"bli", "ble"}, {"alli", "al"}, {"entli", "ent"}, {"eli", "e"}, {"ousli", "ous"}}); break;
            case 'o': apply({{"ization", "ize"}, {"ation", "ate"}, {"ator", "ate"}}); break;
            case 's': apply({{"alism", "al"}, {"iveness", "ive"}, {"fulness", "ful"}, {"ousness", "ous"}}); break;
            case 't': apply({{"aliti", "al"}, {"iviti", "ive"}, {"biliti", "ble"}}); break;
            case 'g': apply({{"logi", "log"}}); break;
            default: break;
        }
    }
    void step3() {
        switch (b[size_t(k)]) {
            case 'e': apply({{"icate", "ic"}, {"ative", ""}, {"alize", "al"}}); break;
            case 'i': apply({{"iciti", "ic"}}); break;
            case 'l': apply({{"ical", "ic"}, {"ful", ""}}); break;
            case 's': apply({{"ness", ""}}); break;
            default: break;
        }
    }
    void step4() {
        if (k < 1) return;
        auto any = [this](std::initializer_list<const char*> endings) {
            for (const char* e : endings)
                if (ends(e)) return true;
            return false;
        };
        bool found = false;
        switch (b[size_t(k - 1)]) {
            case 'a': found = any({"al"}); break;
            case 'c': found = any({"ance", "ence"}); break;
            case 'e': found = any({"er"}); break;
            case 'i': found = any({"ic"}); break;
            case 'l': found = any({"able", "ible"}); break;
            // "ement" comes before "ment" and "ent" so that "replacement" is measured as "replac",
            // m 2.
            case 'n': found = any({"ant", "ement", "ment", "ent"}); break;
            case 'o':
                // The test of j keeps the word "ion" itself, where j is -1, from reading before
                // the start.
                if (ends("ion") && j >= 0 && (b[size_t(j)] == 's' || b[size_t(j)] == 't'))
                    found = true;
                else
                    found = ends("ou");
                break;
            case 's': found = any({"ism"}); break;
            case 't': found = any({"ate", "iti"}); break;
            case 'u': found = any({"ous"}); break;
            case 'v': found = any({"ive"}); break;
            case 'z': found = any({"ize"}); break;
            default: break;
        }
        if (found && m() > 1) k = j;
    }
    void step5() {
        // Now the whole word is measured. "rate" has m 1 and "rat" ends consonant-vowel-consonant,
        // so it keeps its "e"; "cease" loses it.
        j = k;
        if (b[size_t(k)] == 'e') {
            const int a = m();
            if (a > 1 || (a == 1 && !cvc(k - 1))) --k;
        }
        if (b[size_t(k)] == 'l' && doubleConsonant(k) && m() > 1) --k;
    }
};

}  // namespace

std::optional<QString> PorterStemmer::stemFromString(const QString& word) {
    QByteArray bytes = word.toUtf8();
    // The cut may split a character, and so may step1ab, which compares bytes, not characters; the
    // decoder then reports an error.
    if (bytes.size() > 255) bytes.truncate(255);
    if (bytes.isEmpty()) return QString();
    const std::string stemmed = Stem(bytes.toStdString()).run();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString out = decoder.decode(QByteArrayView(stemmed.data(), qsizetype(stemmed.size())));
    if (decoder.hasError()) return std::nullopt;
    return out;
}

std::optional<QString> VTStem(const QString& word) {
    return PorterStemmer::stemFromString(word);
}
