/*
 * Estimates syllables of English words with two separate rule sets. ruleSyllableCount looks in the
 * caller's cache, then in a short list of exceptions, then counts affixes and vowel groups and
 * corrects the sum with subtracting and adding patterns. SyllableCounter lowercases the word,
 * counts its vowel groups and corrects them with a long suffix table, without a cache. In both,
 * every pattern that matches counts, so overlapping patterns add up and a change to one can shift
 * words that others were balancing. The tables are built on first use and kept for the life of the
 * process.
 */
#include "app/analysis/VTSyllables.h"

#include <QHash>
#include <QStringList>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "platform/core/Regex.h"

namespace VTSyllables {

// Words never change their count, so entries are kept; a cap keeps a stream of distinct
// tokens (hashes, random identifiers) from growing it without end.
class Cache {
  public:
    // Readers share the lock, so lookups do not wait for each other. The count is returned by
    // value because an insert could move or clear the entry once the lock is gone.
    std::optional<int> find(const QString& word) const {
        std::shared_lock lock(mutex_);
        const auto it = map_.constFind(word);
        if (it == map_.constEnd()) return std::nullopt;
        return *it;
    }
    void insert(const QString& word, int count) {
        std::unique_lock lock(mutex_);
        // A full map is emptied at once rather than by age; lost words are simply counted again.
        // Two threads may miss on the same word and both insert it, which is harmless because they
        // compute the same number.
        if (map_.size() >= kLimit) map_.clear();
        map_.insert(word, count);
    }
    qsizetype size() const {
        std::shared_lock lock(mutex_);
        return map_.size();
    }

  private:
    static constexpr qsizetype kLimit = 500000;
    mutable std::shared_mutex mutex_;
    QHash<QString, int> map_;
};

Cache& analyzerCache() {
    // Never deleted, so the cache can still be used while other static objects are being destroyed
    // at exit.
    static Cache* c = new Cache;
    return *c;
}

Cache& readingMetricsCache() {
    static Cache* c = new Cache;
    return *c;
}

qsizetype cacheSize(Cache& cache) { return cache.size(); }
bool cacheContains(Cache& cache, const QString& word) { return cache.find(word).has_value(); }

namespace {

// With the default options a pattern is compiled without the case-insensitive flag; in RuleTables
// only vowelGroups is given it.
std::vector<platform::Regex> compile(const QStringList& patterns, uint32_t options = 0) {
    std::vector<platform::Regex> out;
    out.reserve(patterns.size());
    for (const QString& p : patterns) out.emplace_back(p, options);
    return out;
}

struct RuleTables {
    // Fixed counts that replace the rules. The lookup uses the word exactly as passed, including
    // its case.
    QHash<QString, int> problemWords{{"forever", 3}, {"poetry", 3}, {"shoreline", 2},
                                     {"simile", 3},  {"wandered", 2}, {"you", 1}};
    // Each match is worth one syllable and is cut from the word before its vowels are counted, so
    // "ing" is not counted a second time as a vowel group.
    std::vector<platform::Regex> affixes = compile(
        {"^un", "^fore", "ly$", "less$", "ful$", "ers?$", "ings?$"});
    platform::Regex vowelGroups{QStringLiteral("[aeiouy]+"), platform::RegexCaseInsensitive};
    // Vowel groups that are not a syllable of their own, largely a silent "e" at the end: "make"
    // has the groups "a" and "e", and "ake" matches the ninth-row kind of pattern, vowel,
    // consonant, "e", which leaves 1.
    std::vector<platform::Regex> subtract = compile(
        {"cial", "tia", "cius", "cious", "giu", "ion", "iou", "sia$", "[^aeiuoyt]{2}ed$", ".ely$",
         "[cg]h?e[rsd]?$", "rved?$", "[aeiouy][dt]es?$", "[aeiouy][^aeiouydt]e[rsd]?$",
         "[aeiouy]rse$"});
    // Syllables that vowel groups miss: "radio" has the groups "a" and "io", and "io" adds one for
    // 3; "prism" has one group, and "ism" adds one for 2. Some entries offset the subtract table:
    // in "nation", "ion" takes one away and "io" gives it back, so the two groups stay 2.
    std::vector<platform::Regex> add = compile(
        {"ia", "riet", "dien", "iu", "io", "ii", "[aeiouym]bl$", "[aeiou]{3}", "^mc", "ism$",
         "([^aeiouy])\\1l$", "[^l]lien", "^coa[dglx].", "[^gq]ua[^auieo]", "dnt$", "uity$",
         "ie(r|st)$"});
};

const RuleTables& rules() {
    // Compiling the patterns is costly, so one table serves all calls; initialising a local static
    // is thread-safe in C++.
    static const RuleTables* t = new RuleTables;
    return *t;
}

// Letters from "a" to "я" ignoring case: Latin, accented Latin, Greek and Cyrillic.
QString keepLettersToYa(const QString& word) {
    // Drops digits, spaces and apostrophes and keeps the case of what remains: "Don't" becomes
    // "Dont".
    QString out;
    out.reserve(word.size());
    for (const QChar c : word) {
        const char16_t lower = c.toLower().unicode();
        if (lower >= 0x61 && lower <= 0x44F) out.append(c);
    }
    return out;
}

}  // namespace

// Worked example: "unfolding" matches "un" and "ing", which gives 2 and leaves "fold"; its one
// vowel group makes 3, and no correction matches.
int ruleSyllableCount(const QString& word, Cache& cache) {
    if (word.isEmpty()) return 0;
    // The key is the word as passed, not its cleaned form, so "don't" and "dont" are separate
    // entries.
    if (const auto hit = cache.find(word)) return *hit;
    const QString cleaned = keepLettersToYa(word);
    // A token such as "123" has no syllables; it returns before the insert and takes no room in
    // the cache.
    if (cleaned.isEmpty()) return 0;
    const RuleTables& t = rules();
    if (const auto it = t.problemWords.constFind(word); it != t.problemWords.constEnd())
        return *it;

    qsizetype count = 0;
    QString working = cleaned;
    for (const platform::Regex& r : t.affixes) {
        count += r.countMatches(cleaned);
        working = r.replaceAll(working, QString());
    }
    count += t.vowelGroups.countMatches(working);
    // Corrections look at the word without its affixes, the same string the vowel groups were
    // counted in.
    for (const platform::Regex& r : t.subtract) count -= r.countMatches(working);
    for (const platform::Regex& r : t.add) count += r.countMatches(working);
    // A word with letters has at least one syllable. In "ice" two groups meet two subtract
    // patterns, "ce" and "ice", which gives 0 and is raised to 1.
    const int result = count < 1 ? 1 : int(count);
    cache.insert(word, result);
    return result;
}

}  // namespace VTSyllables

namespace {

std::vector<platform::Regex> VTSyllables_compile(const QStringList& patterns) {
    std::vector<platform::Regex> out;
    for (const QString& p : patterns) out.emplace_back(p);
    return out;
}

struct SuffixTables {
    platform::Regex nonLetters{QStringLiteral("[^a-z]")};
    // Used as a separator: what lies between the consonant runs are the vowel groups. "y" counts
    // as a vowel.
    platform::Regex consonantRuns{QStringLiteral("[^aeiouy]+")};
    // Each match takes one syllable away. The leading "." in many entries demands a letter before
    // the ending, so ".ace$" matches "face" but not "ace" itself. Entries here can cancel one
    // below: "priest" has one group, loses one here and gets it back from "iest", which gives 1.
    std::vector<platform::Regex> first = VTSyllables_compile({
        QStringLiteral("cial"),
        QStringLiteral("tia"),
        QStringLiteral("cius"),
        QStringLiteral("cious"),
        QStringLiteral("uiet"),
        QStringLiteral("gious"),
        QStringLiteral("geous"),
        QStringLiteral("priest"),
        QStringLiteral("giu"),
        QStringLiteral("dge"),
        QStringLiteral("ion"),
        QStringLiteral("iou"),
        QStringLiteral("sia$"),
        QStringLiteral(".che$"),
        QStringLiteral(".ched$"),
        QStringLiteral(".abe$"),
        QStringLiteral(".ace$"),
        QStringLiteral(".ade$"),
        QStringLiteral(".age$"),
        QStringLiteral(".aged$"),
        QStringLiteral(".ake$"),
        QStringLiteral(".ale$"),
        QStringLiteral(".aled$"),
        QStringLiteral(".ales$"),
        QStringLiteral(".ane$"),
        QStringLiteral(".ame$"),
        QStringLiteral(".ape$"),
        QStringLiteral(".are$"),
        QStringLiteral(".ase$"),
        QStringLiteral(".ashed$"),
        QStringLiteral(".asque$"),
        QStringLiteral(".ate$"),
        QStringLiteral(".ave$"),
        QStringLiteral(".azed$"),
        QStringLiteral(".awe$"),
        QStringLiteral(".aze$"),
        QStringLiteral(".aped$"),
        QStringLiteral(".athe$"),
        QStringLiteral(".athes$"),
        QStringLiteral(".ece$"),
        QStringLiteral(".ese$"),
        QStringLiteral(".esque$"),
        QStringLiteral(".esques$"),
        QStringLiteral(".eze$"),
        QStringLiteral(".gue$"),
        QStringLiteral(".ibe$"),
        QStringLiteral(".ice$"),
        QStringLiteral(".ide$"),
        QStringLiteral(".ife$"),
        QStringLiteral(".ike$"),
        QStringLiteral(".ile$"),
        QStringLiteral(".ime$"),
        QStringLiteral(".ine$"),
        QStringLiteral(".ipe$"),
        QStringLiteral(".iped$"),
        QStringLiteral(".ire$"),
        QStringLiteral(".ise$"),
        QStringLiteral(".ished$"),
        QStringLiteral(".ite$"),
        QStringLiteral(".ive$"),
        QStringLiteral(".ize$"),
        QStringLiteral(".obe$"),
        QStringLiteral(".ode$"),
        QStringLiteral(".oke$"),
        QStringLiteral(".ole$"),
        QStringLiteral(".ome$"),
        QStringLiteral(".one$"),
        QStringLiteral(".ope$"),
        QStringLiteral(".oque$"),
        QStringLiteral(".ore$"),
        QStringLiteral(".ose$"),
        QStringLiteral(".osque$"),
        QStringLiteral(".osques$"),
        QStringLiteral(".ote$"),
        QStringLiteral(".ove$"),
        QStringLiteral(".pped$"),
        QStringLiteral(".sse$"),
        QStringLiteral(".ssed$"),
        QStringLiteral(".ste$"),
        QStringLiteral(".ube$"),
        QStringLiteral(".uce$"),
        QStringLiteral(".ude$"),
        QStringLiteral(".uge$"),
        QStringLiteral(".uke$"),
        QStringLiteral(".ule$"),
        QStringLiteral(".ules$"),
        QStringLiteral(".uled$"),
        QStringLiteral(".ume$"),
        QStringLiteral(".une$"),
        QStringLiteral(".upe$"),
        QStringLiteral(".ure$"),
        QStringLiteral(".use$"),
        QStringLiteral(".ushed$"),
        QStringLiteral(".ute$"),
        QStringLiteral(".ved$"),
        QStringLiteral(".we$"),
        QStringLiteral(".wes$"),
        QStringLiteral(".wed$"),
        QStringLiteral(".yse$"),
        QStringLiteral(".yze$"),
        QStringLiteral(".rse$"),
        QStringLiteral(".red$"),
        QStringLiteral(".rce$"),
        QStringLiteral(".rde$"),
        QStringLiteral(".ily$"),
        QStringLiteral(".ne$"),
        QStringLiteral(".ely$"),
        QStringLiteral(".des$"),
        QStringLiteral(".gged$"),
        QStringLiteral(".kes$"),
        QStringLiteral(".ced$"),
        QStringLiteral(".ked$"),
        QStringLiteral(".med$"),
        QStringLiteral(".mes$"),
        QStringLiteral(".ned$"),
        QStringLiteral(".sed$"),
        QStringLiteral(".nce$"),
        QStringLiteral(".rles$"),
        QStringLiteral(".nes$"),
        QStringLiteral(".pes$"),
        QStringLiteral(".tes$"),
        QStringLiteral(".res$"),
        QStringLiteral(".ves$"),
        QStringLiteral("ere$")
    });
    // Each match adds one syllable. "quiet" has the single group "uie" and loses one to "uiet"
    // above, then gains one from "iet" and one from the three vowels in a row, which gives 2.
    std::vector<platform::Regex> second = VTSyllables_compile({
        QStringLiteral("ia"),
        QStringLiteral("riet"),
        QStringLiteral("dien"),
        QStringLiteral("ien"),
        QStringLiteral("iet"),
        QStringLiteral("iu"),
        QStringLiteral("iest"),
        QStringLiteral("io"),
        QStringLiteral("ii"),
        QStringLiteral("ily"),
        QStringLiteral(".oala$"),
        QStringLiteral(".iara$"),
        QStringLiteral(".ying$"),
        QStringLiteral(".earest"),
        QStringLiteral(".arer"),
        QStringLiteral(".aress"),
        QStringLiteral(".eate$"),
        QStringLiteral(".eation$"),
        QStringLiteral("[aeiouym]bl$"),
        QStringLiteral("[aeiou]{3}"),
        QStringLiteral("^mc"),
        QStringLiteral("ism"),
        QStringLiteral("^mc"),
        QStringLiteral("asm"),
        QStringLiteral("([^aeiouy])\\1l$"),
        QStringLiteral("[^l]lien"),
        QStringLiteral("^coa[dglx]."),
        QStringLiteral("[^gq]ua[^auieo]"),
        QStringLiteral("dnt$")
    });
    // Whole words that the suffix patterns miss for want of a letter before the ending: "ace" has
    // two groups and is brought to 1 here.
    QStringList minusOne{"abe", "ace", "ade", "age", "ale", "are", "use", "ate"};
};

}  // namespace

// The patterns are lowercase, so the word is lowercased first and then reduced to a to z; accented
// letters are dropped with digits and punctuation. A sum of 0 becomes 1, also for a word with no
// letters.
int SyllableCounter::SyllableCountForWord(const QString& word) {
    static const SuffixTables* t = new SuffixTables;
    const QString cleaned = t->nonLetters.replaceAll(word.toLower(), QString());
    qsizetype count = 0;
    for (const QString& piece : t->consonantRuns.split(cleaned))
        if (!piece.isEmpty()) ++count;
    for (const platform::Regex& r : t->first) count -= r.countMatches(cleaned);
    for (const platform::Regex& r : t->second) count += r.countMatches(cleaned);
    if (t->minusOne.contains(word.toLower())) --count;
    return count == 0 ? 1 : int(count);
}

int SyllableCounter::SyllableCountForWords(const QString& text) {
    int total = 0;
    // The split keeps empty pieces and each of them counts as 1, so two adjacent spaces add one to
    // the total, and an empty text gives 1.
    for (const QString& piece : text.split(u' ')) total += SyllableCountForWord(piece);
    return total;
}
