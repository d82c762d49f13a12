/*
 * Finds character, word and sentence boundaries by lending ICU break iterators to one call at a
 * time. A Lease takes the thread's cached iterator for the unit and locale, points it at the
 * caller's text and detaches it when the call ends. enumerate() walks the segments; segments(),
 * boundaries() and, for text that needs it, characterCount() are built on that walk, while
 * isBoundary(), following() and preceding() ask the iterator directly.
 */
#include "platform/core/TextBreaks.h"

#include <QByteArray>
#include <cstdint>
#include <map>
#include <utility>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/utypes.h>

namespace platform {

namespace {

UBreakIteratorType icuType(TextBreaks::Unit unit) {
    switch (unit) {
        case TextBreaks::Unit::Character:
            return UBRK_CHARACTER;
        case TextBreaks::Unit::Word:
            return UBRK_WORD;
        case TextBreaks::Unit::Sentence:
            return UBRK_SENTENCE;
    }
    return UBRK_CHARACTER;
}

const UChar* uchars(const QString& s) {
    return reinterpret_cast<const UChar*>(s.constData());
}

// Texts beyond ICU's 32-bit lengths are not segmented.
bool fits(const QString& text) {
    return text.size() <= qsizetype(INT32_MAX);
}

// The iterators this thread has opened, one per unit and locale. An iterator keeps a pointer
// to its text, so a call that runs while another call of the same thread holds it (a callback
// that segments again) works on a clone of its own.
struct ThreadIterators {
    struct Entry {
        UBreakIterator* it = nullptr;
        bool busy = false;
    };
    std::map<std::pair<int, QByteArray>, Entry> entries;

    ~ThreadIterators() {
        for (auto& [key, entry] : entries)
            if (entry.it) ubrk_close(entry.it);
    }
};

// One cache per thread, so no lock is needed around an iterator; its iterators are closed when the
// thread ends.
thread_local ThreadIterators t_iterators;

class Lease {
  public:
    Lease(TextBreaks::Unit unit, const QString& locale, const QString& text) {
        if (!fits(text)) return;
        const QByteArray loc = locale.isEmpty() ? QByteArray(uloc_getDefault()) : locale.toUtf8();
        // Map nodes stay where they are when others are added, so m_entry remains valid while a
        // nested call opens an iterator for another unit or locale.
        auto& entry = t_iterators.entries[{int(unit), loc}];
        UErrorCode status = U_ZERO_ERROR;
        if (!entry.it) {
            entry.it = ubrk_open(icuType(unit), loc.constData(), nullptr, 0, &status);
            if (U_FAILURE(status)) {
                if (entry.it) ubrk_close(entry.it);
                // Left null in the map, so the next call for this unit and locale tries to open it
                // again.
                entry.it = nullptr;
                return;
            }
        }
        status = U_ZERO_ERROR;
        if (entry.busy) {
            // The outer call is still stepping through its own text with the cached iterator, and
            // setting another text on that one would break its walk.
            m_it = ubrk_clone(entry.it, &status);
            if (U_FAILURE(status)) {
                if (m_it) ubrk_close(m_it);
                m_it = nullptr;
                return;
            }
            m_temporary = true;
        } else {
            entry.busy = true;
            m_entry = &entry;
            m_it = entry.it;
        }
        status = U_ZERO_ERROR;
        // The text is not copied, so the QString has to stay alive and unchanged for the whole
        // lease, callbacks included.
        ubrk_setText(m_it, uchars(text), int32_t(text.size()), &status);
        if (U_FAILURE(status)) release();
    }
    ~Lease() { release(); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    UBreakIterator* get() const { return m_it; }

  private:
    // Runs twice when setting the text fails, first from the constructor and then from the
    // destructor; the cleared members make the second run do nothing. A clone is closed here,
    // while the cached iterator stays open for later calls.
    void release() {
        if (m_temporary && m_it) ubrk_close(m_it);
        if (m_entry) {
            // Drop the pointer to the text, which may not outlive this call.
            static const UChar empty[1] = {0};
            UErrorCode status = U_ZERO_ERROR;
            ubrk_setText(m_it, empty, 0, &status);
            m_entry->busy = false;
        }
        m_it = nullptr;
        m_entry = nullptr;
        m_temporary = false;
    }

    UBreakIterator* m_it = nullptr;
    ThreadIterators::Entry* m_entry = nullptr;
    bool m_temporary = false;
};

}  // namespace

void TextBreaks::enumerate(const QString& text, Unit unit,
                           const std::function<bool(const Segment&)>& fn,
                           const QString& locale) {
    if (text.isEmpty()) return;
    Lease lease(unit, locale, text);
    UBreakIterator* it = lease.get();
    if (!it) {
        // Not segmentable (too long, or ICU failed): one segment.
        fn(Segment{0, text.size(), 0});
        return;
    }
    int32_t start = ubrk_first(it);
    // Each boundary closes one segment and opens the next: by words, "Hi you" gives start and
    // length (0, 2), (2, 1) and (3, 3).
    for (int32_t end = ubrk_next(it); end != UBRK_DONE; end = ubrk_next(it)) {
        if (!fn(Segment{start, end - start, ubrk_getRuleStatus(it)})) return;
        start = end;
    }
}

QList<TextBreaks::Segment> TextBreaks::segments(const QString& text, Unit unit,
                                                const QString& locale) {
    QList<Segment> out;
    enumerate(
        text, unit,
        [&](const Segment& s) {
            out.append(s);
            return true;
        },
        locale);
    return out;
}

QList<qsizetype> TextBreaks::boundaries(const QString& text, Unit unit, const QString& locale) {
    // The walk reports only segment ends, so the leading 0 is put in by hand: "Hi you" by words
    // gives 0, 2, 3, 6.
    QList<qsizetype> out{0};
    enumerate(
        text, unit,
        [&](const Segment& s) {
            out.append(s.end());
            return true;
        },
        locale);
    return out;
}

qsizetype TextBreaks::characterCount(const QString& text) {
    // Below U+0300 nothing joins a neighbour except "\r\n", so short Latin text needs no
    // iterator.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    bool simple = true;
    qsizetype pairs = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] >= 0x300) {
            simple = false;
            break;
        }
        if (p[i] == u'\n' && i > 0 && p[i - 1] == u'\r') ++pairs;
    }
    // "a\r\nb" has 4 units and one pair, so it counts 3 characters.
    if (simple) return n - pairs;
    qsizetype count = 0;
    enumerate(text, Unit::Character, [&](const Segment&) {
        ++count;
        return true;
    });
    return count;
}

bool TextBreaks::extendsCharacter(char32_t codePoint) {
    switch (u_getIntPropertyValue(UChar32(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
        case U_GCB_EXTEND:
        case U_GCB_ZWJ:
        case U_GCB_SPACING_MARK:
            return true;
        default:
            return false;
    }
}

bool TextBreaks::isBoundary(const QString& text, qsizetype index, Unit unit,
                            const QString& locale) {
    if (index < 0 || index > text.size()) return false;
    // Answered before a lease is taken, so both ends count as boundaries even when the text cannot
    // be segmented.
    if (index == 0 || index == text.size()) return true;
    Lease lease(unit, locale, text);
    // Without an iterator the text counts as one segment, so no index inside it is a boundary.
    // following() and preceding() answer with that segment's end and start for the same reason.
    if (!lease.get()) return false;
    return ubrk_isBoundary(lease.get(), int32_t(index));
}

qsizetype TextBreaks::following(const QString& text, qsizetype index, Unit unit,
                                const QString& locale) {
    if (index >= text.size()) return -1;
    // 0 is itself a boundary, hence the first one after a negative index.
    if (index < 0) return 0;
    Lease lease(unit, locale, text);
    if (!lease.get()) return text.size();
    const int32_t next = ubrk_following(lease.get(), int32_t(index));
    return next == UBRK_DONE ? -1 : next;
}

qsizetype TextBreaks::preceding(const QString& text, qsizetype index, Unit unit,
                                const QString& locale) {
    if (index <= 0) return -1;
    // The length is the last boundary before an index beyond the end.
    if (index > text.size()) return text.size();
    Lease lease(unit, locale, text);
    if (!lease.get()) return 0;
    const int32_t prev = ubrk_preceding(lease.get(), int32_t(index));
    return prev == UBRK_DONE ? -1 : prev;
}

}  // namespace platform
