/*
 * Styles the Markdown of a QTextDocument through layout formats, without changing its text. A
 * change runs through three steps in order: contentsWillBeReformatted updates m_text and
 * m_structure and notes the ranges reached elsewhere, Qt redoes the changed blocks through
 * highlightBlock, and reformatAffectedBlocks redoes the noted ones. refresh takes in new settings
 * and the caret, then redoes the whole document or just the old and new focus ranges. These paths
 * meet in computeBlock, which stamps the block with m_generation and leaves markers for later
 * queries. m_text must be current before a structure, focus range or caret font is worked out.
 */
#include "MarkdownEditing/MarkdownPresentationLayer.h"

#include <QFontInfo>
#include <QHash>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

#include "MarkdownEditing/LineHelpers.h"
#include "MarkdownEditing/MarkdownGremlins.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "MarkdownEditing/SystemColors.h"
#include "platform/ui/FixedPitchFont.h"

namespace MarkdownEditing {

namespace {

using MarkdownSyntaxSpans::Kind;
using MarkdownSyntaxSpans::RangeIndex;
using MarkdownSyntaxSpans::Span;
using MarkdownSyntaxSpans::Structure;

// Colour slots of one character: the 16 syntax colours, the invisible colour, the dim colour.
enum Slot : std::int8_t { kNoColor = -1, kInvisibleSlot = 16, kDimSlot = 17 };

// The look of one UTF-16 unit while computeBlock layers its passes. A unit that still equals the
// default at the end gets no format and shows in the document's own font and colour.
struct Attributes {
    std::int8_t color = kNoColor;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool mono = false;
    bool gremlin = false;
    double factor = 1.0;
    friend bool operator==(const Attributes&, const Attributes&) = default;
};

// The numbers index the table in slotColor, so both must change together. Deletions share slot 10
// with strikethrough, and tableRow has no colour because it affects only the font.
int colorSlot(Kind::Tag tag) {
    switch (tag) {
    case Kind::heading: return 0;
    case Kind::emphasis: return 1;
    case Kind::bold: return 2;
    case Kind::italic: return 3;
    case Kind::code: return 4;
    case Kind::link: return 5;
    case Kind::quote: return 6;
    case Kind::list: return 7;
    case Kind::fence: return 8;
    case Kind::comment: return 9;
    case Kind::strikethrough:
    case Kind::criticDeletion: return 10;
    case Kind::highlight: return 11;
    case Kind::wikiLink: return 12;
    case Kind::thematicBreak: return 13;
    case Kind::table: return 14;
    case Kind::criticAddition: return 15;
    case Kind::tableRow: return kNoColor;
    }
    return kNoColor;
}

// slot must be 0 to 17; kNoColor is -1 and has to be filtered out by the caller. The reference
// points into s and lasts no longer than it.
const QColor& slotColor(const MarkdownPresentationLayer::Settings& s, int slot) {
    const MarkdownSyntaxColors& c = s.colors;
    const QColor* table[] = {&c.heading, &c.emphasis, &c.bold, &c.italic, &c.code, &c.link,
                             &c.quote, &c.list, &c.fence, &c.comment, &c.strikethrough,
                             &c.highlight, &c.wiki, &c.rule, &c.table, &c.addition,
                             &s.invisibleColor, &s.dimColor};
    return *table[slot];
}

// The per-block record: the structure generation it was highlighted with and its markers
// (block-relative).
struct BlockData : QTextBlockUserData {
    // applyBlocks without force skips a block whose number equals m_generation. An older number
    // alone does not make a block stale, since it is looked at only inside affected ranges.
    quint64 generation = 0;
    // Block-relative ranges stay right when text is inserted in an earlier block; markers(block)
    // adds the current position on reading.
    QList<MarkdownPresentationLayer::Marker> markers;
};

// pointSizeF is -1 for a font sized in pixels; QFontInfo then supplies the resolved size, so
// heading factors have a usable base.
qreal pointSizeOf(const QFont& font) {
    const qreal size = font.pointSizeF();
    return size > 0 ? size : QFontInfo(font).pointSizeF();
}

// The family is looked up once and kept, because computeBlock asks for it on each monospaced run.
const QString& monospaceFamily() {
    static const QString family = platform::fixedPitchFamily();
    return family;
}

// Old ranges carried over an edit at `position` (removed units replaced by added ones) and
// compared with the new ones: every range that differs is affected (new positions).
template <typename Item, typename RangeOf>
void diffItems(const QList<Item>& before, const QList<Item>& after, RangeOf rangeOf,
               qsizetype position, qsizetype removed, qsizetype added, QList<TextRange>& affected) {
    const qsizetype delta = added - removed;
    std::vector<Item> carried;
    carried.reserve(size_t(before.size()));
    // Copied by value, because rangeOf hands out a writable range that is shifted below. With an
    // edit at 10 replacing 2 units by 5, a range 4 to 8 stays, 20 to 25 becomes 23 to 28, and 8 to
    // 14 is cut by the edit.
    for (Item item : before) {
        TextRange& r = rangeOf(item);
        if (r.end() <= position) {
            carried.push_back(item);
        } else if (r.location >= position + removed) {
            r.location += delta;
            carried.push_back(item);
        } else {
            // A range touched by the edit is reported as the union of its remains and the added
            // text: 8 to 14 in that example gives from 8 and to max(15, 17) = 17. It is not
            // carried, so its new counterpart is reported too.
            const qsizetype from = std::min(r.location, position);
            const qsizetype to = std::max(position + added, r.end() + delta);
            affected.append(TextRange(from, std::max<qsizetype>(0, to - from)));
        }
    }
    size_t i = 0;
    qsizetype j = 0;
    const auto key = [&](Item item) {
        const TextRange r = rangeOf(item);
        return std::pair(r.location, r.length);
    };
    // Walks both lists forward like a merge. Equal items are passed over in pairs and the one with
    // the smaller location and length is reported first. This relies on ordered lists for
    // precision only: an item out of order finds no partner and is reported needlessly, but no
    // difference is lost.
    while (i < carried.size() || j < after.size()) {
        if (i < carried.size() && j < after.size() && carried[i] == after[j]) {
            ++i, ++j;
        } else if (j >= after.size() || (i < carried.size() && key(carried[i]) < key(after[j]))) {
            affected.append(rangeOf(carried[i]));
            ++i;
        } else {
            // The cast serves the signature of rangeOf; the item is only read here.
            affected.append(rangeOf(const_cast<Item&>(after[j])));
            ++j;
        }
    }
}

void diffIndex(const RangeIndex& before, const RangeIndex& after, qsizetype position,
               qsizetype removed, qsizetype added, QList<TextRange>& affected) {
    diffItems(before.ranges, after.ranges, [](TextRange& r) -> TextRange& { return r; }, position,
              removed, added, affected);
}

// Lists the critic spans through criticOrder instead of their storage order, since diffItems pairs
// items by walking both lists forward.
QList<Span> sortedCritic(const Structure& s) {
    QList<Span> out;
    for (size_t i = 0; i < s.criticOrder.size(); ++i) out.append(s.critic[s.criticOrder[i]]);
    return out;
}

}  // namespace

QString MarkdownPresentationLayer::markerKindName(MarkerKind kind) {
    return kind == MarkerKind::invisible ? QStringLiteral("MarkdownEditing.Invisible")
                                         : QStringLiteral("MarkdownEditing.FocusDim");
}

QColor MarkdownPresentationLayer::defaultInvisibleColor() {
    QColor c = systemColor(SystemColor::secondaryLabel);
    c.setAlphaF(0.45f);
    return c;
}

QColor MarkdownPresentationLayer::defaultGremlinBackground() {
    QColor c = systemColor(SystemColor::systemRed);
    c.setAlphaF(0.35f);
    return c;
}

QColor MarkdownPresentationLayer::defaultDimColor() {
    QColor c = systemColor(SystemColor::secondaryLabel);
    c.setAlphaF(0.35f);
    return c;
}

// The null QObject parent selects the base constructor that attaches no document, which leaves
// room to connect a slot ahead of Qt's own; slots run in the order they were connected. document
// must not be null, as it is used straight away.
MarkdownPresentationLayer::MarkdownPresentationLayer(QTextDocument* document)
    : QSyntaxHighlighter(static_cast<QObject*>(nullptr)) {
    m_settings.invisibleColor = defaultInvisibleColor();
    m_settings.gremlinBackground = defaultGremlinBackground();
    m_settings.dimColor = defaultDimColor();
    m_settings.baseFont = document->defaultFont();
    // A document reports its changes only once it has a layout.
    (void)document->documentLayout();
    // The structure must be current before Qt re-highlights the changed blocks, and the blocks
    // the change reached elsewhere follow right after: one connection on each side of Qt's.
    connect(document, &QTextDocument::contentsChange, this,
            &MarkdownPresentationLayer::contentsWillBeReformatted);
    setDocument(document);
    connect(document, &QTextDocument::contentsChange, this,
            &MarkdownPresentationLayer::reformatAffectedBlocks);
    // Qt queues a full pass for a new document and skips every change until it has run; run
    // it now (nothing is switched on yet, so it only records the blocks), and the queued one
    // finds nothing left to do.
    QMetaObject::invokeMethod(this, "_q_delayedRehighlight", Qt::DirectConnection);
    // Later edits are spliced into this copy, so it has to start out equal to the document.
    m_text = QTextEditAdapter::documentText(*document);
}

MarkdownPresentationLayer::~MarkdownPresentationLayer() {
    // Leaving the document clears its formats, a change this object must no longer hear.
    if (QTextDocument* doc = document()) disconnect(doc, nullptr, this, nullptr);
    setDocument(nullptr);
}

// Level 6 and values outside 1 to 5 share the last factor. With a 12 point base font, level 1
// gives 12 * 1.75 = 21 points.
qreal MarkdownPresentationLayer::headingFactor(int level) {
    switch (level) {
    case 1: return 1.75;
    case 2: return 1.45;
    case 3: return 1.28;
    case 4: return 1.15;
    case 5: return 1.08;
    default: return 1.04;
    }
}

// Weight and slant are removed so that bold and italic text comes from the Markdown alone and
// stands out even when the chosen font is bold.
QFont MarkdownPresentationLayer::plainBaseFont() const {
    QFont plain = m_settings.baseFont;
    plain.setBold(false);
    plain.setItalic(false);
    return plain;
}

// A base font that is already fixed-pitch is kept. Otherwise a new font is made from the family
// name, which does not carry the size of plain, so the size is set explicitly in both cases.
QFont MarkdownPresentationLayer::monospaceFont(const QFont& plain, qreal pointSize) {
    QFont mono = plain;
    if (!QFontInfo(plain).fixedPitch()) {
        mono = QFont(monospaceFamily());
        mono.setStyleHint(QFont::Monospace);
    }
    mono.setBold(false);
    mono.setItalic(false);
    mono.setPointSizeF(pointSize);
    return mono;
}

// A text exactly at the limit is still highlighted. The result governs the syntax part alone:
// invisibles, gremlins and focus dimming in computeBlock work without it.
bool MarkdownPresentationLayer::computeActive(qsizetype length) const {
    return m_settings.highlighting && length <= m_settings.characterLimit;
}

std::optional<TextRange> MarkdownPresentationLayer::computeFocus(qsizetype caret) const {
    return FocusModeRanges::range(m_settings.focusMode, m_text, caret);
}

void MarkdownPresentationLayer::applyBaseFont() {
    QTextDocument* doc = document();
    if (!doc) return;
    const QFont plain = plainBaseFont();
    // Setting the default font lays out the whole document again, so an equal font is left alone.
    if (doc->defaultFont() != plain) doc->setDefaultFont(plain);
}

// Called with the current settings and caret. A changed setting, a switch of the active state or a
// pending full pass rebuilds everything; otherwise only a moved focus range costs work. The text
// itself is not read here, as the contentsChange slot keeps m_text up to date.
void MarkdownPresentationLayer::refresh(const Settings& settings, qsizetype caret) {
    QTextDocument* doc = document();
    if (!doc) return;
    const bool changed = !(settings == m_settings);
    // Stored first, because computeActive, computeFocus and applyBaseFont below read m_settings.
    m_settings = settings;
    const bool active = computeActive(m_text.size());
    if (changed || active != m_active || m_pendingFull) {
        m_active = active;
        m_structure = active ? MarkdownSyntaxSpans::structure(m_text) : Structure();
        ++m_generation;
        m_pendingFull = false;
        m_affected.clear();
        // Must precede applyBlocks, since computeBlock dims by m_focusRange.
        m_focusRange = computeFocus(caret);
        applyBaseFont();
        applyBlocks(0, m_text.size() + 1, true);
        return;
    }
    const std::optional<TextRange> focus = computeFocus(caret);
    if (focus == m_focusRange) return;
    const std::optional<TextRange> old = m_focusRange;
    m_focusRange = focus;
    // Both passes run after m_focusRange has changed, so the old blocks become dim and the new
    // ones lose their dimming. They need force, because a caret move does not advance
    // m_generation.
    if (old) applyBlocks(old->location, old->end(), true);
    if (focus) applyBlocks(focus->location, focus->end(), true);
}

// Runs before Qt re-highlights the changed blocks, so that highlightBlock sees the new text and
// structure. It formats nothing itself; work beyond the changed blocks is left in m_affected or
// m_pendingFull.
void MarkdownPresentationLayer::contentsWillBeReformatted(int position, int removed, int added) {
    QTextDocument* doc = document();
    if (!doc) return;
    // The text follows the change by splicing in what was added, in place (a copy of the
    // whole text costs more than the rest of an edit's highlighting); a change that does not
    // fit the length the document reports reads it whole.
    const qsizetype length = doc->characterCount() - 1;
    bool spliced = false;
    if (position >= 0 && removed >= 0 && added >= 0 && position + removed <= m_text.size() &&
        m_text.size() - removed + added == length) {
        QTextCursor cursor(doc);
        cursor.setPosition(position);
        cursor.setPosition(position + added, QTextCursor::KeepAnchor);
        QString inserted = cursor.selectedText();
        if (inserted.size() == added) {
            // selectedText marks block breaks with U+2029, whereas m_text separates lines with
            // line feeds.
            inserted.replace(QChar::ParagraphSeparator, u'\n');
            // Formats marked dirty by a highlighting pass report a change of equal lengths.
            if (removed == added && QStringView(m_text).mid(position, removed) == inserted) return;
            m_text.replace(position, removed, inserted);
            spliced = true;
        }
    }
    if (!spliced) {
        QString text = QTextEditAdapter::documentText(*doc);
        if (text == m_text) return;
        m_text = std::move(text);
    }

    if (m_focusRange) {  // carried over the edit until the next refresh places it afresh
        // An edit before the range shifts it, and one inside stretches it: for 10 to 20, inserting
        // 3 units at 15 gives a length of max(18, 23) - 10 = 13. Text inserted exactly at the
        // start pushes the range along.
        TextRange& f = *m_focusRange;
        const qsizetype delta = added - removed;
        if (f.location >= position + removed) {
            f.location += delta;
        } else if (f.end() > position) {
            f.length = std::max<qsizetype>(0, std::max<qsizetype>(position + added, f.end() + delta) - f.location);
        }
    }

    const bool active = computeActive(m_text.size());
    // Crossing the character limit adds or removes syntax formats everywhere, which no comparison
    // of ranges could express, so reformatAffectedBlocks is told to redo the whole document.
    if (active != m_active) {
        m_active = active;
        m_structure = active ? MarkdownSyntaxSpans::structure(m_text) : Structure();
        ++m_generation;
        m_pendingFull = true;
        return;
    }
    if (!active) return;
    Structure next = MarkdownSyntaxSpans::structure(m_text);
    // An equal structure means that no other block is concerned, and m_generation stays as it is.
    if (next == m_structure) return;
    QList<TextRange> affected;
    // Text typed above a fence shifts its ranges without changing them. The comparison carries the
    // old ranges over the edit first, so such a shift alone adds nothing to affected.
    diffIndex(m_structure.fenceLines, next.fenceLines, position, removed, added, affected);
    diffIndex(m_structure.fencedContent, next.fencedContent, position, removed, added, affected);
    diffIndex(m_structure.comments, next.comments, position, removed, added, affected);
    diffIndex(m_structure.tableRows, next.tableRows, position, removed, added, affected);
    diffIndex(m_structure.referenceSkipped, next.referenceSkipped, position, removed, added, affected);
    diffItems(sortedCritic(m_structure), sortedCritic(next),
              [](Span& s) -> TextRange& { return s.range; }, position, removed, added, affected);
    // A defined key has no range of its own and can matter to blocks anywhere in the text, so a
    // change to the set calls for a full pass.
    const bool keysChanged = next.definedKeys != m_structure.definedKeys;
    m_structure = std::move(next);
    // Qt's pass, which comes next, stamps the changed blocks with the new number, and
    // reformatAffectedBlocks then skips them.
    ++m_generation;
    if (keysChanged) m_pendingFull = true;
    m_affected.append(affected);
}

// Runs after Qt's own pass on the same signal. A pending full pass covers the single ranges, so
// these are dropped.
void MarkdownPresentationLayer::reformatAffectedBlocks() {
    if (m_pendingFull) {
        m_pendingFull = false;
        m_affected.clear();
        applyBlocks(0, m_text.size() + 1, true);
        return;
    }
    if (m_affected.isEmpty()) return;
    // The ranges are moved out first, so m_affected is already empty while blocks are redone and
    // anything added meanwhile is kept.
    const QList<TextRange> affected = std::exchange(m_affected, {});
    for (const TextRange& r : affected) applyBlocks(r.location, r.end(), false);
}

// Works out formats and markers for one block in layers: syntax colours and styles, heading sizes,
// monospaced runs, invisibles, gremlins, focus dimming. A later layer overrides the colour of an
// earlier one, so their order matters. text is the block's text without its break; spans and the
// focus range use document positions and are reduced by position.
QList<QTextLayout::FormatRange> MarkdownPresentationLayer::computeBlock(const QTextBlock& block,
                                                                       const QString& text,
                                                                       int& state) {
    ++m_highlightedBlocks;
    QList<QTextLayout::FormatRange> formats;
    const qsizetype position = block.position();
    const qsizetype n = text.size();
    // The last block has no break after it, so it gets neither a return sign nor a dimmed break.
    const bool hasBreak = block.next().isValid();
    std::vector<Attributes> attrs(static_cast<size_t>(n));
    auto* data = static_cast<BlockData*>(block.userData());
    if (!data) {
        data = new BlockData;
        // setUserData is not const, hence the copy of the handle, which refers to the same block.
        // The document takes ownership of the record and deletes it with the block.
        QTextBlock(block).setUserData(data);
    }
    data->generation = m_generation;
    data->markers.clear();

    if (m_active && n > 0) {
        QList<Span> spans = MarkdownSyntaxSpans::segmentSpans(text, position, m_structure);
        // Removed once here, so that the font pass below does not meet table rows when they are to
        // keep the proportional font.
        if (!m_settings.monospaceTables)
            spans.removeIf([](const Span& s) { return s.kind.tag == Kind::tableRow; });
        // Where spans overlap, the later one decides the colour, while bold, italic and strike add
        // up. Spans are taken to lie within the block, as the indexes are not clamped.
        for (const Span& s : spans) {
            const qsizetype a = s.range.location - position;
            const qsizetype b = a + s.range.length;
            const int slot = colorSlot(s.kind.tag);
            for (qsizetype i = a; i < b; ++i) {
                Attributes& at = attrs[size_t(i)];
                if (slot != kNoColor) at.color = std::int8_t(slot);
                if (s.kind.tag == Kind::heading || s.kind.tag == Kind::bold) at.bold = true;
                if (s.kind.tag == Kind::italic) at.italic = true;
                if (s.kind.tag == Kind::criticDeletion) at.strike = true;
            }
        }
        // Fonts: heading sizes first, then the monospaced runs at the size where they start.
        if (m_settings.scaleHeadingFonts) {
            for (const Span& s : spans) {
                if (s.kind.tag != Kind::heading) continue;
                const double factor = headingFactor(s.kind.level);
                for (qsizetype i = s.range.location - position; i < s.range.end() - position; ++i)
                    attrs[size_t(i)].factor = factor;
            }
        }
        // A run takes the factor found at its first unit for its whole length: inline code in a
        // level 2 heading with a 12 point base is 12 * 1.45 = 17.4 points. Heading factors must
        // therefore be in place already.
        for (const Span& s : spans) {
            if (s.kind.tag != Kind::code && s.kind.tag != Kind::fence && s.kind.tag != Kind::tableRow)
                continue;
            const qsizetype a = s.range.location - position;
            const double factor = attrs[size_t(a)].factor;
            for (qsizetype i = a; i < s.range.end() - position; ++i) {
                attrs[size_t(i)].mono = true;
                attrs[size_t(i)].factor = factor;
            }
        }
    }

    if (m_settings.showInvisibles) {
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = text[i].unicode();
            QString glyph;
            if (u == u'\t') glyph = QStringLiteral("\u2192");
            else if (u == u' ') glyph = QStringLiteral("\u00B7");
            else if (u == u'\r' || u == u'\n') glyph = QStringLiteral("\u21B5");
            else continue;
            data->markers.append(Marker{MarkerKind::invisible, TextRange(i, 1), glyph});
            // Tabs and spaces are recoloured as well, over any syntax colour; other marked units
            // keep theirs.
            if (u == u'\t' || u == u' ') attrs[size_t(i)].color = kInvisibleSlot;
        }
        // The break lies at index n, one past the end of attrs, so it can have a marker but no
        // attributes.
        if (hasBreak)
            data->markers.append(Marker{MarkerKind::invisible, TextRange(n, 1), QStringLiteral("\u21B5")});
    }
    if (m_settings.highlightGremlins) {
        for (qsizetype i = 0; i < n; ++i)
            if (MarkdownGremlins::isGremlin(text[i].unicode())) attrs[size_t(i)].gremlin = true;
    }
    if (m_settings.focusMode != MarkdownFocusMode::off && m_focusRange) {
        const qsizetype blockEnd = n + (hasBreak ? 1 : 0);
        // Clamping covers blocks outside the focus too. For a block at 100 with 20 units and a
        // break, a focus from 110 to 200 gives 10 and 21, so only 0 to 10 is dimmed. A block
        // wholly before the focus gets 21 twice and is dimmed once by the first call, one wholly
        // after gets 0 twice and is dimmed by the second.
        const qsizetype fa = std::clamp<qsizetype>(m_focusRange->location - position, 0, blockEnd);
        const qsizetype fb = std::clamp<qsizetype>(m_focusRange->end() - position, 0, blockEnd);
        const auto dim = [&](qsizetype a, qsizetype b) {
            if (b <= a) return;
            data->markers.append(Marker{MarkerKind::focusDim, TextRange(a, b - a), {}});
            // The marker may include the break, but attrs has no entry for it, hence the bound n.
            for (qsizetype i = a; i < std::min(b, n); ++i) attrs[size_t(i)].color = kDimSlot;
        };
        dim(0, fa);
        dim(fb, blockEnd);
    }

    // One format per run of equal attributes.
    const QFont plain = plainBaseFont();
    const qreal baseSize = pointSizeOf(plain);
    const Attributes none;
    qsizetype i = 0;
    while (i < n) {
        const Attributes at = attrs[size_t(i)];
        qsizetype j = i + 1;
        while (j < n && attrs[size_t(j)] == at) ++j;
        if (!(at == none)) {
            QTextCharFormat format;
            if (at.color != kNoColor) format.setForeground(slotColor(m_settings, at.color));
            if (at.bold) format.setFontWeight(QFont::Bold);
            if (at.italic) format.setFontItalic(true);
            if (at.strike) format.setFontStrikeOut(true);
            if (at.gremlin) format.setBackground(m_settings.gremlinBackground);
            // The size is set even at factor 1, so a monospaced run does not depend on the size of
            // the surrounding text.
            if (at.mono) {
                const QFont mono = monospaceFont(plain, baseSize * at.factor);
                format.setFontFamilies({mono.family()});
                format.setFontFixedPitch(true);
                format.setFontPointSize(baseSize * at.factor);
            } else if (at.factor != 1.0) {
                format.setFontPointSize(baseSize * at.factor);
            }
            formats.append(QTextLayout::FormatRange{int(i), int(j - i), format});
        }
        i = j;
    }

    // Qt goes on to the next block while states differ. Nothing a block holds is read by the
    // next one: what reaches further (fences, comments, marks, tables) the structure's
    // comparison finds, and those blocks are redone in one batch, since Qt's block-by-block
    // pass would lay the document out again for every block. The state stays the same.
    state = 0;
    return formats;
}

// Qt's entry point for changed blocks. It shares computeBlock with applyBlocks, so a block looks
// the same whichever path redid it.
void MarkdownPresentationLayer::highlightBlock(const QString& text) {
    int state = 0;
    for (const QTextLayout::FormatRange& r : computeBlock(currentBlock(), text, state))
        setFormat(r.start, r.length, r.format);
    setCurrentBlockState(state);
}

// Redoes the blocks touched by from up to, but not including, to, writing the formats straight
// into their layouts. force redoes blocks that already carry the current generation, as needed
// after a change of settings or focus.
void MarkdownPresentationLayer::applyBlocks(qsizetype from, qsizetype to, bool force) {
    QTextDocument* doc = document();
    if (!doc) return;
    const int last = doc->characterCount() - 1;
    from = std::clamp<qsizetype>(from, 0, last);
    // to becomes the last position included. Passing the text size plus 1 thus reaches the final
    // block even when it is empty, and an empty range still covers the block at from.
    to = std::clamp<qsizetype>(std::max(from, to - 1), 0, last);
    QTextBlock block = doc->findBlock(int(from));
    const QTextBlock end = doc->findBlock(int(to));
    int dirtyFrom = -1, dirtyTo = -1;
    for (; block.isValid(); block = block.next()) {
        const auto* data = static_cast<const BlockData*>(block.userData());
        if (force || !data || data->generation != m_generation) {
            int state = 0;
            const QList<QTextLayout::FormatRange> formats = computeBlock(block, block.text(), state);
            block.setUserState(state);
            // Unchanged formats are not set again and do not widen the dirty range. The markers
            // have been renewed by computeBlock in either case.
            if (block.layout()->formats() != formats) {
                block.layout()->setFormats(formats);
                if (dirtyFrom < 0) dirtyFrom = block.position();
                dirtyTo = block.position() + block.length();
            }
        }
        if (block == end) break;
    }
    // A single report from the first to the last changed block lets the layout run once instead of
    // once per block.
    if (dirtyFrom >= 0) doc->markContentsDirty(dirtyFrom, dirtyTo - dirtyFrom);
}

// Gives the monospaced font when the caret is in fenced text, inside inline code or on a table
// row, and the plain base font elsewhere. Heading sizes are not applied.
QFont MarkdownPresentationLayer::caretFont(qsizetype caret) const {
    const QFont plain = plainBaseFont();
    if (!m_active || m_text.isEmpty()) return plain;
    const qsizetype length = m_text.size();
    const qsizetype at = std::clamp<qsizetype>(caret, 0, length);
    // The line the caret is on; at the very end after a line break, the last line.
    qsizetype probe = at;
    // In a text of seven units ending in a line feed, a caret at 7 probes unit 6, the break
    // itself, so the line it ends is looked up.
    if (at == length && at > 0) {
        const char16_t last = m_text[length - 1].unicode();
        if (last == u'\n' || last == u'\r' || last == 0x2028 || last == 0x2029 || last == 0x0085)
            probe = length - 1;
    }
    const TextRange line = LineHelpers::lineRange(m_text, probe);
    const auto onLine = [&](const RangeIndex& index) {
        QList<qsizetype> hits;
        // The query spans at least one unit, so an empty line can still be found. A hit counts
        // only if it starts exactly where the line starts.
        index.intersecting(line.location, std::max(line.end(), line.location + 1), hits);
        for (qsizetype h : hits)
            if (index.ranges[h].location == line.location) return true;
        return false;
    };
    bool code = onLine(m_structure.fenceLines) || onLine(m_structure.fencedContent);
    if (!code) {
        // Inline code is searched only between the line feeds around the caret. The comparison
        // excludes both edges: for code from 5 to 10, carets 6 to 9 are inside, while 5 and 10
        // give the plain font.
        qsizetype segmentStart = at;
        while (segmentStart > 0 && m_text[segmentStart - 1] != u'\n') --segmentStart;
        qsizetype segmentEnd = m_text.indexOf(u'\n', at);
        if (segmentEnd < 0) segmentEnd = length;
        for (const TextRange& r : MarkdownSyntaxSpans::inlineCodeRanges(m_text, segmentStart, segmentEnd))
            if (at > r.location && at < r.end()) code = true;
    }
    bool table = false;
    if (!code && m_settings.monospaceTables) {
        QList<qsizetype> hits;
        m_structure.tableRows.intersecting(line.location, std::max(line.end(), line.location + 1), hits);
        for (qsizetype h : hits)
            if (m_structure.tableRows.ranges[h].location == line.location) table = true;
        // At the very end of the text the last table row must end there as well, otherwise the
        // caret keeps the plain font. table being true means the list is not empty, so constLast
        // is valid.
        if (table && at == length) table = m_structure.tableRows.ranges.constLast().end() == length;
    }
    if (!code && !table) return plain;
    return monospaceFont(plain, pointSizeOf(plain));
}

// Returns copies shifted to document positions, so they hold only until the next edit. A block not
// yet computed has no record and yields an empty list.
QList<MarkdownPresentationLayer::Marker> MarkdownPresentationLayer::markers(const QTextBlock& block) const {
    QList<Marker> out;
    const auto* data = static_cast<const BlockData*>(block.userData());
    if (!data) return out;
    for (Marker m : data->markers) {
        m.range.location += block.position();
        out.append(m);
    }
    return out;
}

// Goes through the blocks in document order; within a block, invisibles come before focus dimming,
// as computeBlock appended them.
QList<MarkdownPresentationLayer::Marker> MarkdownPresentationLayer::markers() const {
    QList<Marker> out;
    if (!document()) return out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) out.append(markers(b));
    return out;
}

}  // namespace MarkdownEditing
