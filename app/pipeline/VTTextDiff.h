#pragma once
// Character diff of two texts as ordered delete / insert / equal runs, with a semantic clean-up
// that turns a minimal but choppy edit script into one a person would write. The sequence diff
// itself is dtl's O(NP) algorithm; large inputs are compared line by line and word by word first
// so that the character diff only ever runs on the small changed stretches, and every call of
// the sequence diff is bounded so that two very different texts cannot stall a render.
#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

enum DiffOperation : int { DiffDelete = 1, DiffInsert = 2, DiffEqual = 3 };

// One run of a diff. A list of runs turns the old text into the new text: the old text is the
// concatenation of the equal and delete runs, the new text that of the equal and insert runs.
struct DiffRun {
    int operation = DiffEqual;
    QString text;

    bool operator==(const DiffRun& other) const = default;
};

using DiffRuns = QList<DiffRun>;

class VTTextDiffer {
  public:
    // The character diff of oldText into newText (UTF-16 code units). Runs are never empty and
    // no two neighbours share an operation; within a change the delete run comes first. When a
    // stretch is too costly to compare finely it is reported as one delete and one insert run.
    DiffRuns diff(const QString& oldText, const QString& newText) const;

    // The same diff, told what the texts share at their ends: prefix and suffix as
    // VTCommonPrefixLength of the texts and VTCommonSuffixLength of what follows it give them
    // (a caller that needed them already need not have them found again).
    DiffRuns diffWithCommonEnds(const QString& oldText, const QString& newText, qsizetype prefix,
                                qsizetype suffix) const;

    // Semantic clean-up: drops equalities that are no longer than the edits around them, shifts
    // the remaining edits to word and line boundaries, and splits overlapping delete/insert
    // pairs. The runs still turn the old text into the new text.
    void cleanupSemantic(DiffRuns& runs) const;

    // Joins neighbouring runs of one kind, factors common prefixes and suffixes of a change out
    // into the equalities around it, and drops empty runs.
    static void cleanupMerge(DiffRuns& runs);

    // Upper bound on the element comparisons of one diff() call; once it is spent, every
    // stretch not yet compared is reported as a plain replacement.
    qint64 comparisonBudget = 500'000;
};

// Lengths of the common start and the common end of two texts.
qsizetype VTCommonPrefixLength(QStringView a, QStringView b);
qsizetype VTCommonSuffixLength(QStringView a, QStringView b);

// The old and the new text a run list describes.
QString VTDiffRunsOldText(const DiffRuns& runs);
QString VTDiffRunsNewText(const DiffRuns& runs);
