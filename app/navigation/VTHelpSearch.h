#pragma once
// The help book's search: its prebuilt index ("search.json": "var tipuesearch = " and a JSON
// object with "pages"), an approximate substring locate (Bitap) that picks the candidates, and
// an abbreviation score that ranks them. Pure functions plus one index object; no UI.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace vthelpsearch {

// Every run of non-word characters becomes one space, then the ends are trimmed.
QString wordsOnly(const QString& s);

// The position of the best approximate match of `pattern` in `text` near `location`, or -1.
// threshold 0 asks for a perfect match, 1 accepts anything; distance is how far from
// `location` a match may lie (each `distance` characters away costs as much as a full miss).
int bitapLocate(const QString& text, const QString& pattern, int location = 0, double threshold = 0.5,
                int distance = 200);

// How well `abbreviation` matches as an abbreviation within `text`, from 0 to 1. Characters
// that `text` lacks lower the score (by `fuzziness`) instead of making it 0.
double abbreviationScore(const QString& text, const QString& abbreviation, double fuzziness = 0.2);

// The Porter stem of a word. Unset (the default) gives the word unchanged.
using Stemmer = std::function<QString(const QString& word)>;
void setStemmer(Stemmer stemmer);
QString stem(const QString& word);

struct Entry {
    QString title;
    QString link;
    QString tags;    // words-only form; empty for sections
    QString text;    // words-only form; empty for sections
    QString parent;  // the page's title, for a section; empty for a page
    bool isSection = false;
    QString titleWords;  // words-only form of the title, lower case
    QString textWords;   // lower case
};

struct Result {
    double count = 0;
    QString title;
    QString link;
    QString text;
    QString tags;
};

// Parses an index file's text. A missing "pages" array gives nullopt with `error` set.
std::optional<QList<Entry>> parseIndex(const QString& fileText, QString* error);

// Ranked results for a query, best first; nullopt when the query is not searched or nothing
// matches.
std::optional<QList<Result>> search(const QList<Entry>& entries, const QString& query);

// The result list as the page shows it (scores, links and titles HTML-escaped).
QString resultListHTML(const QList<Result>& results);

}  // namespace vthelpsearch
