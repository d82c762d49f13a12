#pragma once
// Carries a position in the Markdown source over to a position in the rendered wrapper HTML.
// The two texts share no link, so the mapping starts from a proportional estimate and then
// looks for text both have in common: the inserted text of the change itself, else the words
// around the change. All functions are pure and safe to call from any thread; positions and
// lengths are UTF-16 code units.
#include "app/pipeline/VTTextDiff.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Entry i is the position in the input text from which character i of an output text came.
// The maps of a page are built on every render and are as long as the page, so entries are 32
// bits and the storage is not zero-filled before it is written.
class VTPositionMap {
  public:
    using value_type = quint32;
    using const_iterator = const quint32*;

    VTPositionMap() = default;
    VTPositionMap(std::initializer_list<quint32> entries) {
        allocate(entries.size());
        std::copy(entries.begin(), entries.end(), m_data.get());
        m_size = entries.size();
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    quint32 operator[](size_t i) const { return m_data[i]; }
    quint32 back() const { return m_data[m_size - 1]; }
    const quint32* begin() const { return m_data.get(); }
    const quint32* end() const { return m_data.get() + m_size; }
    void clear() { m_size = 0; }

    // Room for n entries, written through data(); then truncate() to what was written.
    quint32* allocate(size_t n) {
        if (n > m_capacity) {
            m_data.reset(new quint32[n]);
            m_capacity = n;
        }
        m_size = n;
        return m_data.get();
    }
    quint32* data() { return m_data.get(); }
    void truncate(size_t n) { m_size = std::min(n, m_size); }

    bool operator==(const VTPositionMap& other) const {
        return m_size == other.m_size && std::equal(begin(), end(), other.begin());
    }

  private:
    std::unique_ptr<quint32[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// A position map whose entries never fall, held as runs of consecutive entries (an entry one
// past the one before it continues a run): a page text's characters come mostly in runs from
// consecutive wrapper characters, so it holds 8 bytes a run where a plain map holds 4 a
// character. Reading an entry or finding one searches the runs (a logarithm of their number).
class VTRunPositionMap {
  public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    quint32 operator[](size_t i) const;
    quint32 back() const { return m_next - 1; }
    // The first entry not below value (size() when none).
    size_t lowerBound(quint32 value) const;
    // Appends entries, each plus shift.
    void append(quint32 value) {
        if (m_size > 0 && value == m_next) {
            ++m_size;
            ++m_next;
            return;
        }
        m_runs.push_back(Run{quint32(m_size), value});
        ++m_size;
        m_next = value + 1;
    }
    void append(const quint32* entries, size_t n, qint64 shift = 0);
    // Appends entries [from, to) of another map, each plus shift.
    void append(const VTRunPositionMap& other, size_t from, size_t to, qint64 shift = 0);
    // Writes entries [from, from + n), each plus shift.
    void copyTo(size_t from, size_t n, quint32* out, qint64 shift = 0) const;
    // Keeps the first n entries.
    void truncate(size_t n);
    // Entries [from, to) replaced by n entries, those after them moved by shiftAfter.
    void replace(size_t from, size_t to, const quint32* entries, size_t n, qint64 shiftAfter);
    void replace(size_t from, size_t to, const VTRunPositionMap& entries, qint64 shiftAfter);
    void clear() {
        m_runs.clear();
        m_size = 0;
    }
    // Lets go of the room past the runs it holds.
    void shrink();
    size_t bytes() const { return m_runs.capacity() * sizeof(Run); }
    size_t runs() const { return m_runs.size(); }

  private:
    struct Run {
        quint32 index;  // of its first entry
        quint32 value;  // that entry
    };
    // The run entry i stands in (i below size()).
    size_t runOf(size_t i) const;
    size_t runEnd(size_t r) const { return r + 1 < m_runs.size() ? m_runs[r + 1].index : m_size; }
    template <typename AppendMiddle>
    void splice(size_t from, size_t to, qint64 shiftAfter, AppendMiddle&& appendMiddle);

    std::vector<Run> m_runs;
    size_t m_size = 0;
    quint32 m_next = 0;  // the entry that continues the last run
};

struct VTRange {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    bool operator==(const VTRange& other) const = default;
};

// Marks the change position inside a context text (a private-use character).
inline constexpr char16_t VTCaretCharacter = 0xE000;


// The page text a wrapper is searched in (its compact HTML with comments skipped, entities
// as one space, tags removed and a line feed for a block tag), mapped to wrapper positions; where
// that compact HTML starts and where its footnote section begins (-1: none) in the wrapper;
// compactStart is -1 for a wrapper without compact HTML. With reuseThreadResult, the calling
// thread's previous page text (and skeleton) is brought up to date for this wrapper, remaking
// only what lies between the start and the end both wrappers share; the result is the same
// either way.
struct VTWrapperPageText {
    QString text;
    VTPositionMap map;
    qsizetype compactStart = -1;
    qsizetype footnotes = -1;
    // The skeleton (VTAlphanumericSkeleton) of the text before the footnotes, with its map.
    QString skeleton;
    VTPositionMap skeletonMap;
};
// checkpointSpacing: compact characters between two places the work can restart from (0: the
// default; tests ask for close ones). Without withSkeleton, the skeleton is left empty (and
// the thread's is not brought up to date until it is asked for).
VTWrapperPageText VTWrapperPageTextOf(const QString& wrapperHTML, bool reuseThreadResult,
                                      qsizetype checkpointSpacing = 0, bool withSkeleton = true);

// Wrapper characters that the calling thread's last page text (VTWrapperPageTextOf, or a
// mapping through the thread's page text) compacted anew; the rest was taken over.
qsizetype VTWrapperPageTextLastRemade();

// Places of the page text that the calling thread's last search for a change's inserted text
// looked at, and characters it compared there (tests compare).
qsizetype VTInsertedTextSearchLastSteps();

namespace vtpagetext {
struct WrapperPageText;
}

// The page text (see VTWrapperPageTextOf) of the last wrapper one document's renders mapped,
// kept with the document: the next render brings it up to date for its own wrapper, remaking
// only what differs, instead of making it whole (a render thread of its own leaves when the
// queue idles, and with it whatever the thread kept). One render of a document runs at a time;
// a lock covers a build beside it all the same.
class VTKeptWrapperPageText {
  public:
    VTKeptWrapperPageText();
    ~VTKeptWrapperPageText();
    VTKeptWrapperPageText(const VTKeptWrapperPageText&) = delete;
    VTKeptWrapperPageText& operator=(const VTKeptWrapperPageText&) = delete;

    // The page text brought up to this wrapper, and its skeleton made if it never was (later
    // changes are noted for the search that needs the skeleton). Like a mapping, it may leave
    // the text unmade past the footnote section's start, which no mapping reads.
    void bringUpTo(const QString& wrapperHTML);
    // Whether it is the page text of this wrapper's very characters, its skeleton made.
    bool holds(const QString& wrapperHTML) const;
    // What bringUpTo and the mappings made, the rest made now, as VTWrapperPageTextOf gives it
    // (tests compare).
    VTWrapperPageText snapshot() const;
    // Lets go of the page-sized buffers.
    void clear();
    // Lets go of the space an update remakes a stretch in (as large as the text after the
    // change), which the next update makes anew, and of the room past what the page text and
    // the skeleton hold.
    void releaseScratch();
    // Bytes of the buffers it holds now (tests compare).
    qsizetype heldBytes() const;

    // For the mapping, under lock().
    std::mutex& lock() const { return m_lock; }
    vtpagetext::WrapperPageText& state() { return *m_state; }

  private:
    mutable std::mutex m_lock;
    std::unique_ptr<vtpagetext::WrapperPageText> m_state;
};

// The space the page texts are made and brought up to date in is lent to one piece of work at a
// time and kept between them; this lets go of what none holds now (once the window is idle after
// a large text's work). Any thread.
void VTReleaseIdlePageTextScratch();
// Bytes of that space kept now (tests compare).
qsizetype VTIdlePageTextScratchBytes();

// Position in wrapperHTML for a position in sourceText; runs is the diff that produced
// sourceText (may be empty). 0 for an empty wrapper. The page text is made from what `kept`
// holds when given, else from what the calling thread mapped last.
qsizetype VTHTMLIndexForSourceIndex(const QString& wrapperHTML, const QString& sourceText,
                                    const DiffRuns& runs, qsizetype sourceIndex,
                                    VTKeptWrapperPageText* kept = nullptr);

// The comment ranges (VTHTMLCommentRanges) of a source, as the mappings from it find them: kept
// with the page text (`kept` when given, else the calling thread's), so that the change points
// taken in a source and the mappings of them find its comments once.
QList<VTRange> VTSourceCommentRanges(const QString& source, VTKeptWrapperPageText* kept = nullptr);

// Where the words around a change are found in the skeleton (see VTAlphanumericSkeleton) of a
// page text: before the caret L, after it R, as skeletons too. Windows of them, from 64
// characters down, are looked for: first across the caret, then after it, then before it; a
// window found once, or nearest to centre (within tolerance, but for the first kind) and close
// enough to it, gives the caret's position in the skeleton. None when no window tells.
// eachWindowSearched searches the whole skeleton for every window (the same answer, the long
// way: tests compare).
std::optional<qsizetype> VTSkeletonContextMatch(QStringView skeleton, QStringView L, QStringView R,
                                                qsizetype centre, qsizetype tolerance,
                                                bool eachWindowSearched = false);

// The HTML without comments, without ` id="..."` attributes and without the ">" and the white
// space between one tag and the next; map (when given) receives the input position of every
// output character. An empty input is returned as it is, with an empty map.
QString VTCompactHTMLWithIndexMap(const QString& html, VTPositionMap* map);

// map[index]; the fallback length past the map's end; min(index, fallback) for an empty map.
qsizetype VTMappedIndex(qsizetype index, const VTPositionMap& map, qsizetype fallbackLength);

// Ranges of the text's "<!-- ... -->" comments, in order; an unclosed one ends the scan.
QList<VTRange> VTHTMLCommentRanges(const QString& text);
qsizetype VTLengthOutsideComments(const QString& text);
// The position counted without the comments before it (inside a comment: the comment's start).
qsizetype VTIndexOutsideComments(const QString& text, qsizetype position);
// True when index is below the text's length and inside one of the ranges.
bool VTIndexInRanges(const QString& text, qsizetype index, const QList<VTRange>& ranges);

// Number of ASCII letters and digits.
qsizetype VTAlphanumericCount(QStringView text);

// The plain words of a Markdown text: links reduced to their text, images without alternative
// text, heading marks and emphasis characters removed, white space collapsed and trimmed.
QString VTAnchorPlainText(const QString& markdown);

// The text's letters and digits, every run of other characters between two of them written as
// one space. map (optional) receives each output character's input position. When caret is
// given, that character is dropped and *caretPosition receives the output position at which
// the next kept character is written (the output length when none follows), or nullopt when
// the caret does not occur.
QString VTAlphanumericSkeleton(QStringView text, VTPositionMap* map = nullptr,
                               std::optional<QChar> caret = std::nullopt,
                               std::optional<qsizetype>* caretPosition = nullptr);
