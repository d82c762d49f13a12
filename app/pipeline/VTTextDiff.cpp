#include "app/pipeline/VTTextDiff.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <dtl/dtl.hpp>

namespace {

// Stretches whose lengths multiply to at most this are compared character by character at
// once: the sequence diff needs at most about that many comparisons for them.
constexpr qint64 kDirectCharacterProduct = 250'000;

}  // namespace

qsizetype VTCommonPrefixLength(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.data();
    const QChar* pb = b.data();
    qsizetype i = 0;
    constexpr qsizetype kBlock = 64;
    while (i + kBlock <= n && std::memcmp(pa + i, pb + i, kBlock * sizeof(QChar)) == 0) i += kBlock;
    while (i < n && pa[i] == pb[i]) ++i;
    return i;
}

qsizetype VTCommonSuffixLength(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.data() + a.size();
    const QChar* pb = b.data() + b.size();
    qsizetype i = 0;
    constexpr qsizetype kBlock = 64;
    while (i + kBlock <= n &&
           std::memcmp(pa - i - kBlock, pb - i - kBlock, kBlock * sizeof(QChar)) == 0)
        i += kBlock;
    while (i < n && pa[-i - 1] == pb[-i - 1]) ++i;
    return i;
}

namespace {

// Counts the element comparisons of one sequence diff. Once the budget is spent every pair
// compares equal, which lets dtl's search run straight to its end; the (meaningless) script it
// then records is thrown away by the caller.
struct ComparisonBudget {
    qint64 remaining = 0;
    bool exhausted = false;
};

template <typename T>
class BudgetedCompare : public dtl::Compare<T> {
  public:
    BudgetedCompare() = default;
    explicit BudgetedCompare(ComparisonBudget* budget) : m_budget(budget) {}
    bool impl(const T& e1, const T& e2) const override {
        if (m_budget->exhausted) return true;
        if (--m_budget->remaining < 0) {
            m_budget->exhausted = true;
            return true;
        }
        return e1 == e2;
    }

  private:
    ComparisonBudget* m_budget = nullptr;
};

struct ScriptStep {
    int operation;
    qsizetype count;
};

// The edit script of a into b, as runs of one operation. False when the comparison budget ran
// out before the script was found.
template <typename T>
bool sequenceScript(const std::vector<T>& a, const std::vector<T>& b, ComparisonBudget& budget,
                    std::vector<ScriptStep>& script) {
    if (budget.exhausted || budget.remaining <= 0) return false;
    dtl::Diff<T, std::vector<T>, BudgetedCompare<T>> differ(a, b, false,
                                                            BudgetedCompare<T>(&budget));
    differ.compose();
    if (budget.exhausted) return false;
    script.clear();
    const auto ses = differ.getSes().getSequence();
    for (const auto& element : ses) {
        const int op = element.second.type == dtl::SES_DELETE ? DiffDelete
                       : element.second.type == dtl::SES_ADD  ? DiffInsert
                                                              : DiffEqual;
        if (!script.empty() && script.back().operation == op)
            ++script.back().count;
        else
            script.push_back({op, 1});
    }
    return true;
}

enum class Grain { Line, Word, Character };

Grain finer(Grain g) {
    return g == Grain::Line ? Grain::Word : Grain::Character;
}

bool isWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark();
}

// Pieces of a text that the coarse passes compare as wholes: lines with their line feed, or
// runs of word characters, runs of white space and single other characters.
std::vector<QStringView> tokens(QStringView text, Grain grain) {
    std::vector<QStringView> out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i + 1;
        if (grain == Grain::Line) {
            const qsizetype lf = text.indexOf(QLatin1Char('\n'), i);
            j = lf < 0 ? n : lf + 1;
        } else if (isWordCharacter(text[i])) {
            while (j < n && isWordCharacter(text[j])) ++j;
        } else if (text[i].isSpace()) {
            while (j < n && text[j].isSpace()) ++j;
        }
        out.push_back(text.mid(i, j - i));
        i = j;
    }
    return out;
}

class Builder {
  public:
    Builder(DiffRuns& runs, qint64 budget) : m_runs(runs), m_budget{budget, false} {}

    void add(int op, QStringView text) {
        if (text.isEmpty()) return;
        if (!m_runs.isEmpty() && m_runs.last().operation == op)
            m_runs.last().text.append(text);
        else
            m_runs.append(DiffRun{op, text.toString()});
    }

    void replace(QStringView a, QStringView b) {
        add(DiffDelete, a);
        add(DiffInsert, b);
    }

    // Diff of a into b, after taking out what they share at both ends.
    void diffTrimmed(QStringView a, QStringView b, Grain grain) {
        const qsizetype prefix = VTCommonPrefixLength(a, b);
        add(DiffEqual, a.left(prefix));
        a = a.mid(prefix);
        b = b.mid(prefix);
        const qsizetype suffix = VTCommonSuffixLength(a, b);
        const QStringView tail = a.right(suffix);
        a.chop(suffix);
        b.chop(suffix);
        diffMiddle(a, b, grain);
        add(DiffEqual, tail);
    }

    // Diff of a into b, which share prefix characters at their start and, after those, suffix
    // at their end (as diffTrimmed finds them).
    void diffWithEnds(QStringView a, QStringView b, qsizetype prefix, qsizetype suffix, Grain grain) {
        add(DiffEqual, a.left(prefix));
        const QStringView tail = a.right(suffix);
        diffMiddle(a.sliced(prefix, a.size() - prefix - suffix), b.sliced(prefix, b.size() - prefix - suffix),
                   grain);
        add(DiffEqual, tail);
    }

  private:
    // a and b share neither their first nor their last character.
    void diffMiddle(QStringView a, QStringView b, Grain grain) {
        if (a.isEmpty()) return add(DiffInsert, b);
        if (b.isEmpty()) return add(DiffDelete, a);
        const bool aLonger = a.size() > b.size();
        const QStringView longer = aLonger ? a : b;
        const QStringView shorter = aLonger ? b : a;
        const qsizetype at = longer.indexOf(shorter);
        if (at >= 0) {
            const int op = aLonger ? DiffDelete : DiffInsert;
            add(op, longer.left(at));
            add(DiffEqual, shorter);
            add(op, longer.mid(at + shorter.size()));
            return;
        }
        // A single character that is not in the other text cannot be an equality.
        if (shorter.size() == 1) return replace(a, b);

        if (grain == Grain::Character ||
            qint64(a.size()) * qint64(b.size()) <= kDirectCharacterProduct) {
            if (!diffCharacters(a, b)) replace(a, b);
            return;
        }
        const std::vector<QStringView> ta = tokens(a, grain);
        const std::vector<QStringView> tb = tokens(b, grain);
        if (ta.size() + tb.size() <= 2) return diffMiddle(a, b, finer(grain));

        QHash<QStringView, int> ids;
        std::vector<int> ia, ib;
        ia.reserve(ta.size());
        ib.reserve(tb.size());
        auto idOf = [&ids](QStringView t) {
            auto it = ids.constFind(t);
            if (it == ids.constEnd()) it = ids.insert(t, int(ids.size()));
            return it.value();
        };
        for (QStringView t : ta) ia.push_back(idOf(t));
        for (QStringView t : tb) ib.push_back(idOf(t));

        std::vector<ScriptStep> script;
        if (!sequenceScript(ia, ib, m_budget, script)) return replace(a, b);

        // Walk the token script; every stretch of changed tokens between two equal ones is
        // compared again at the next finer grain.
        size_t ka = 0, kb = 0;
        qsizetype pa = 0, pb = 0;
        auto spanLength = [](const std::vector<QStringView>& t, size_t from, size_t count) {
            qsizetype len = 0;
            for (size_t k = from; k < from + count; ++k) len += t[k].size();
            return len;
        };
        size_t step = 0;
        while (step < script.size()) {
            if (script[step].operation == DiffEqual) {
                const qsizetype len = spanLength(ta, ka, size_t(script[step].count));
                add(DiffEqual, a.mid(pa, len));
                ka += size_t(script[step].count);
                kb += size_t(script[step].count);
                pa += len;
                pb += len;
                ++step;
                continue;
            }
            size_t deleted = 0, inserted = 0;
            while (step < script.size() && script[step].operation != DiffEqual) {
                if (script[step].operation == DiffDelete)
                    deleted += size_t(script[step].count);
                else
                    inserted += size_t(script[step].count);
                ++step;
            }
            const qsizetype la = spanLength(ta, ka, deleted);
            const qsizetype lb = spanLength(tb, kb, inserted);
            const QStringView blockA = a.mid(pa, la);
            const QStringView blockB = b.mid(pb, lb);
            if (!blockA.isEmpty() && !blockB.isEmpty())
                diffTrimmed(blockA, blockB, finer(grain));
            else
                replace(blockA, blockB);
            ka += deleted;
            kb += inserted;
            pa += la;
            pb += lb;
        }
    }

    bool diffCharacters(QStringView a, QStringView b) {
        std::vector<char16_t> ca(a.size()), cb(b.size());
        std::memcpy(ca.data(), a.data(), size_t(a.size()) * sizeof(char16_t));
        std::memcpy(cb.data(), b.data(), size_t(b.size()) * sizeof(char16_t));
        std::vector<ScriptStep> script;
        if (!sequenceScript(ca, cb, m_budget, script)) return false;
        qsizetype pa = 0, pb = 0;
        for (const ScriptStep& s : script) {
            if (s.operation == DiffEqual) {
                add(DiffEqual, a.mid(pa, s.count));
                pa += s.count;
                pb += s.count;
            } else if (s.operation == DiffDelete) {
                add(DiffDelete, a.mid(pa, s.count));
                pa += s.count;
            } else {
                add(DiffInsert, b.mid(pb, s.count));
                pb += s.count;
            }
        }
        return true;
    }

    DiffRuns& m_runs;
    // Shared by every sequence diff of one call, so the whole call stays bounded.
    ComparisonBudget m_budget;
};

// ---- semantic clean-up helpers ----

// Length of the longest suffix of a that is a prefix of b (Knuth-Morris-Pratt, linear time).
qsizetype commonOverlap(QStringView a, QStringView b) {
    const qsizetype m = std::min(a.size(), b.size());
    if (m == 0) return 0;
    a = a.right(m);
    b = b.left(m);
    std::vector<qsizetype> border(size_t(m), 0);
    for (qsizetype i = 1, k = 0; i < m; ++i) {
        while (k > 0 && b[i] != b[k]) k = border[size_t(k - 1)];
        if (b[i] == b[k]) ++k;
        border[size_t(i)] = k;
    }
    qsizetype matched = 0;
    for (qsizetype i = 0; i < m; ++i) {
        while (matched > 0 && (matched == m || a[i] != b[matched]))
            matched = border[size_t(matched - 1)];
        if (a[i] == b[matched]) ++matched;
    }
    return matched;
}

bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// A text of three consecutive pieces, read by position without joining them.
struct Pieces {
    QStringView p0, p1, p2;
    qsizetype size() const { return p0.size() + p1.size() + p2.size(); }
    QChar at(qsizetype i) const {
        if (i < p0.size()) return p0[i];
        i -= p0.size();
        if (i < p1.size()) return p1[i];
        return p2[i - p1.size()];
    }
};

// How well a boundary between position `split` - 1 and `split` of the text fits a person's
// idea of where an edit starts or ends: 6 at the text's ends, 5 at a blank line, 4 at a line
// break, 3 after punctuation before a space, 2 at white space, 1 at other punctuation, 0 inside
// a word.
int boundaryScore(const Pieces& t, qsizetype lo, qsizetype split, qsizetype hi) {
    if (split <= lo || split >= hi) return 6;
    const QChar c1 = t.at(split - 1);
    const QChar c2 = t.at(split);
    const bool nonAlnum1 = !isAsciiAlnum(c1);
    const bool nonAlnum2 = !isAsciiAlnum(c2);
    const bool space1 = nonAlnum1 && c1.isSpace();
    const bool space2 = nonAlnum2 && c2.isSpace();
    const bool lineBreak1 = space1 && (c1 == u'\r' || c1 == u'\n');
    const bool lineBreak2 = space2 && (c2 == u'\r' || c2 == u'\n');
    // A blank line ends the piece before the split ("\n\n" or "\n\r\n") or starts the one
    // after it ("\n\n", "\r\n\n", "\n\r\n", "\r\n\r\n").
    bool blank1 = false;
    if (lineBreak1 && c1 == u'\n' && split - 2 >= lo) {
        const QChar b = t.at(split - 2);
        if (b == u'\n')
            blank1 = true;
        else if (b == u'\r' && split - 3 >= lo && t.at(split - 3) == u'\n')
            blank1 = true;
    }
    bool blank2 = false;
    if (lineBreak2) {
        qsizetype i = split;
        auto newline = [&](qsizetype& k) {
            if (k < hi && t.at(k) == u'\r') ++k;
            if (k < hi && t.at(k) == u'\n') {
                ++k;
                return true;
            }
            return false;
        };
        blank2 = newline(i) && newline(i);
    }
    if (blank1 || blank2) return 5;
    if (lineBreak1 || lineBreak2) return 4;
    if (nonAlnum1 && !space1 && space2) return 3;
    if (space1 || space2) return 2;
    if (nonAlnum1 || nonAlnum2) return 1;
    return 0;
}

// Slides every single edit that sits between two equalities sideways to the best boundary.
void cleanupSemanticLossless(DiffRuns& runs) {
    qsizetype pointer = 1;
    while (pointer < runs.size() - 1) {
        if (runs[pointer - 1].operation == DiffEqual && runs[pointer + 1].operation == DiffEqual) {
            const QString eq1 = runs[pointer - 1].text;
            const QString edit = runs[pointer].text;
            const QString eq2 = runs[pointer + 1].text;
            const Pieces t{eq1, edit, eq2};
            const qsizetype total = t.size();
            const qsizetype editLength = edit.size();
            // Start with the edit shifted as far left as it goes.
            qsizetype start = eq1.size() - VTCommonSuffixLength(eq1, edit);
            qsizetype bestStart = start;
            auto score = [&](qsizetype at) {
                return boundaryScore(t, 0, at, at + editLength) +
                       boundaryScore(t, at, at + editLength, total);
            };
            int bestScore = score(start);
            while (start + editLength < total && t.at(start) == t.at(start + editLength)) {
                ++start;
                const int here = score(start);
                // >= favours the rightmost of equally good places.
                if (here >= bestScore) {
                    bestScore = here;
                    bestStart = start;
                }
            }
            if (bestStart != eq1.size()) {
                QString joined;
                joined.reserve(total);
                joined.append(eq1).append(edit).append(eq2);
                const QString newEq1 = joined.left(bestStart);
                const QString newEdit = joined.mid(bestStart, editLength);
                const QString newEq2 = joined.mid(bestStart + editLength);
                runs[pointer].text = newEdit;
                if (newEq2.isEmpty()) {
                    runs.removeAt(pointer + 1);
                } else {
                    runs[pointer + 1].text = newEq2;
                }
                if (newEq1.isEmpty()) {
                    runs.removeAt(pointer - 1);
                    --pointer;
                } else {
                    runs[pointer - 1].text = newEq1;
                }
            }
        }
        ++pointer;
    }
}

}  // namespace

DiffRuns VTTextDiffer::diff(const QString& oldText, const QString& newText) const {
    DiffRuns runs;
    if (oldText == newText) {
        if (!oldText.isEmpty()) runs.append(DiffRun{DiffEqual, oldText});
        return runs;
    }
    Builder builder(runs, comparisonBudget);
    builder.diffTrimmed(oldText, newText, Grain::Line);
    cleanupMerge(runs);
    return runs;
}

DiffRuns VTTextDiffer::diffWithCommonEnds(const QString& oldText, const QString& newText, qsizetype prefix,
                                          qsizetype suffix) const {
    DiffRuns runs;
    if (prefix == oldText.size() && prefix == newText.size()) {
        if (!oldText.isEmpty()) runs.append(DiffRun{DiffEqual, oldText});
        return runs;
    }
    Builder builder(runs, comparisonBudget);
    builder.diffWithEnds(oldText, newText, prefix, suffix, Grain::Line);
    cleanupMerge(runs);
    return runs;
}

void VTTextDiffer::cleanupMerge(DiffRuns& runs) {
    runs.append(DiffRun{DiffEqual, QString()});
    qsizetype pointer = 0;
    qsizetype countDelete = 0, countInsert = 0;
    QString textDelete, textInsert;
    while (pointer < runs.size()) {
        switch (runs[pointer].operation) {
            case DiffInsert:
                ++countInsert;
                textInsert += runs[pointer].text;
                ++pointer;
                break;
            case DiffDelete:
                ++countDelete;
                textDelete += runs[pointer].text;
                ++pointer;
                break;
            default:
                if (countDelete + countInsert > 1) {
                    if (countDelete != 0 && countInsert != 0) {
                        // What both sides of the change start with belongs to the equality before.
                        qsizetype common = VTCommonPrefixLength(textInsert, textDelete);
                        if (common != 0) {
                            const qsizetype before = pointer - countDelete - countInsert - 1;
                            if (before >= 0 && runs[before].operation == DiffEqual) {
                                runs[before].text += textInsert.left(common);
                            } else {
                                runs.insert(0, DiffRun{DiffEqual, textInsert.left(common)});
                                ++pointer;
                            }
                            textInsert.remove(0, common);
                            textDelete.remove(0, common);
                        }
                        // And what they end with to the equality after.
                        common = VTCommonSuffixLength(textInsert, textDelete);
                        if (common != 0) {
                            runs[pointer].text = textInsert.right(common) + runs[pointer].text;
                            textInsert.chop(common);
                            textDelete.chop(common);
                        }
                    }
                    pointer -= countDelete + countInsert;
                    runs.remove(pointer, countDelete + countInsert);
                    if (!textDelete.isEmpty()) {
                        runs.insert(pointer, DiffRun{DiffDelete, textDelete});
                        ++pointer;
                    }
                    if (!textInsert.isEmpty()) {
                        runs.insert(pointer, DiffRun{DiffInsert, textInsert});
                        ++pointer;
                    }
                    ++pointer;
                } else if (pointer != 0 && runs[pointer - 1].operation == DiffEqual) {
                    runs[pointer - 1].text += runs[pointer].text;
                    runs.removeAt(pointer);
                } else {
                    ++pointer;
                }
                countInsert = countDelete = 0;
                textDelete.clear();
                textInsert.clear();
                break;
        }
    }
    if (!runs.isEmpty() && runs.last().text.isEmpty()) runs.removeLast();
    // Drop any empty run left at the front (an empty equality or edit).
    runs.removeIf([](const DiffRun& r) { return r.text.isEmpty(); });

    // A single edit between two equalities that can slide over one of them absorbs it:
    // "A<ins>BA</ins>C" becomes "<ins>AB</ins>AC".
    bool changes = false;
    pointer = 1;
    while (pointer < runs.size() - 1) {
        if (runs[pointer - 1].operation == DiffEqual && runs[pointer + 1].operation == DiffEqual) {
            const QString& prev = runs[pointer - 1].text;
            const QString& next = runs[pointer + 1].text;
            QString& cur = runs[pointer].text;
            if (cur.endsWith(prev)) {
                cur = prev + cur.left(cur.size() - prev.size());
                runs[pointer + 1].text = prev + next;
                runs.removeAt(pointer - 1);
                changes = true;
            } else if (cur.startsWith(next)) {
                runs[pointer - 1].text += next;
                cur = cur.mid(next.size()) + next;
                runs.removeAt(pointer + 1);
                changes = true;
            }
        }
        ++pointer;
    }
    if (changes) cleanupMerge(runs);
}

void VTTextDiffer::cleanupSemantic(DiffRuns& runs) const {
    bool changes = false;
    std::vector<qsizetype> equalities;
    QString lastEquality;
    bool haveLastEquality = false;
    qsizetype pointer = 0;
    qsizetype insertedBefore = 0, deletedBefore = 0, insertedAfter = 0, deletedAfter = 0;
    while (pointer < runs.size()) {
        if (runs[pointer].operation == DiffEqual) {
            equalities.push_back(pointer);
            insertedBefore = insertedAfter;
            deletedBefore = deletedAfter;
            insertedAfter = deletedAfter = 0;
            lastEquality = runs[pointer].text;
            haveLastEquality = true;
        } else {
            if (runs[pointer].operation == DiffInsert)
                insertedAfter += runs[pointer].text.size();
            else
                deletedAfter += runs[pointer].text.size();
            // An equality no longer than the edits on both sides of it is folded into them.
            if (haveLastEquality && !lastEquality.isEmpty() &&
                lastEquality.size() <= std::max(insertedBefore, deletedBefore) &&
                lastEquality.size() <= std::max(insertedAfter, deletedAfter)) {
                const qsizetype at = equalities.back();
                runs.insert(at, DiffRun{DiffDelete, lastEquality});
                runs[at + 1].operation = DiffInsert;
                equalities.pop_back();
                if (!equalities.empty()) equalities.pop_back();
                pointer = equalities.empty() ? -1 : equalities.back();
                insertedBefore = deletedBefore = insertedAfter = deletedAfter = 0;
                haveLastEquality = false;
                lastEquality.clear();
                changes = true;
            }
        }
        ++pointer;
    }
    if (changes) cleanupMerge(runs);
    cleanupSemanticLossless(runs);

    // A deletion and an insertion that overlap ("abcxxx" / "xxxdef") keep the overlap as an
    // equality when it is at least half of either.
    pointer = 1;
    while (pointer < runs.size()) {
        if (runs[pointer - 1].operation == DiffDelete && runs[pointer].operation == DiffInsert) {
            const QString deletion = runs[pointer - 1].text;
            const QString insertion = runs[pointer].text;
            const qsizetype overlap1 = commonOverlap(deletion, insertion);
            const qsizetype overlap2 = commonOverlap(insertion, deletion);
            if (overlap1 >= overlap2) {
                if (overlap1 * 2 >= deletion.size() || overlap1 * 2 >= insertion.size()) {
                    runs.insert(pointer, DiffRun{DiffEqual, insertion.left(overlap1)});
                    runs[pointer - 1].text = deletion.left(deletion.size() - overlap1);
                    runs[pointer + 1].text = insertion.mid(overlap1);
                    ++pointer;
                }
            } else if (overlap2 * 2 >= deletion.size() || overlap2 * 2 >= insertion.size()) {
                runs.insert(pointer, DiffRun{DiffEqual, deletion.left(overlap2)});
                runs[pointer - 1] =
                    DiffRun{DiffInsert, insertion.left(insertion.size() - overlap2)};
                runs[pointer + 1] = DiffRun{DiffDelete, deletion.mid(overlap2)};
                ++pointer;
            }
            ++pointer;
        }
        ++pointer;
    }
    // An overlap can swallow a whole edit; drop what is left empty and join the equalities.
    runs.removeIf([](const DiffRun& r) { return r.text.isEmpty(); });
    for (qsizetype i = 1; i < runs.size();) {
        if (runs[i].operation == runs[i - 1].operation) {
            runs[i - 1].text += runs[i].text;
            runs.removeAt(i);
        } else {
            ++i;
        }
    }
}

QString VTDiffRunsOldText(const DiffRuns& runs) {
    QString out;
    for (const DiffRun& r : runs)
        if (r.operation != DiffInsert) out += r.text;
    return out;
}

QString VTDiffRunsNewText(const DiffRuns& runs) {
    QString out;
    for (const DiffRun& r : runs)
        if (r.operation != DiffDelete) out += r.text;
    return out;
}
