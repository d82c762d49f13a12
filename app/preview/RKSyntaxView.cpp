/*
 * Colours the text of an editor by running a syntax's regex entries over it and turning the result
 * into runs, each a range with indices into a colour list and a font list. A whole pass goes from
 * highlight through makeStyling, computeRuns and applyRuns to the layer, which sets the formats
 * block by block; long texts have their runs computed on a pool thread. An edit enters at
 * contentsChanged, which moves the existing runs and then restyles only the touched lines, unless
 * a whole pass is due. The generation counter ties a background result to the text it was made
 * from, and m_applying keeps the view's own changes from being taken for edits. Loading a scheme
 * or syntax changes no styling until the next highlight.
 */
#include "app/preview/RKSyntaxView.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <algorithm>
#include <map>
#include <tuple>

#include "app/document/HexColors.h"
#include "platform/core/Dispatch.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"

// The display layer: absolute runs over the text, handed to each block as it is laid out.
class RKSyntaxLayer : public QSyntaxHighlighter {
  public:
    RKSyntaxLayer(QTextDocument* document, const RKSyntaxView* view) : QSyntaxHighlighter(document), view(view) {}

    const RKSyntaxView* view;

    // Sorted by start and free of overlaps; the binary search in firstRunAfter depends on it. The
    // run indices point into the two lists below, so all three must be replaced in step.
    std::vector<RKSyntaxView::Run> runs;
    QList<QColor> colors;
    QList<QFont> fonts;

    // An index of -1, or one past its list, leaves that property unset, so the view's own colour
    // or font shows through.
    QTextCharFormat formatFor(const RKSyntaxView::Run& run) const {
        QTextCharFormat format;
        if (run.foreground >= 0 && run.foreground < colors.size())
            format.setForeground(colors[run.foreground]);
        if (run.background >= 0 && run.background < colors.size())
            format.setBackground(colors[run.background]);
        if (run.font >= 0 && run.font < fonts.size()) format.setFont(fonts[run.font]);
        return format;
    }

    // Index of the first run that ends after `position`.
    std::size_t firstRunAfter(qsizetype position) const {
        // The comparison uses run ends, so a run touching `position` only with its end is passed
        // over: with runs 0–5 and 5–9, position 5 gives index 1. Past the last run the result is
        // runs.size().
        auto it = std::upper_bound(runs.begin(), runs.end(), position,
                                   [](qsizetype p, const RKSyntaxView::Run& r) {
                                       return p < r.start + r.length;
                                   });
        return std::size_t(it - runs.begin());
    }

  protected:
    void highlightBlock(const QString& text) override {
        const qsizetype from = currentBlock().position();
        // The block's text has no separator, so a run that crosses a line end is clipped here and
        // picked up again by the next block.
        const qsizetype to = from + text.size();
        for (std::size_t i = firstRunAfter(from); i < runs.size() && runs[i].start < to; ++i) {
            const qsizetype start = std::max(from, runs[i].start);
            const qsizetype end = std::min(to, runs[i].start + runs[i].length);
            if (end > start) setFormat(int(start - from), int(end - start), formatFor(runs[i]));
        }
        std::vector<RKSyntaxView::Overlay> overlays;
        view->overlaysForBlock(from, to, overlays);
        for (const RKSyntaxView::Overlay& overlay : overlays) {
            const qsizetype start = std::max(from, overlay.start);
            const qsizetype end = std::min(to, overlay.start + overlay.length);
            // Goes character by character because the runs below may differ within one overlay.
            // Merging replaces just the properties the overlay sets, so an overlay with only a
            // background keeps the syntax colour and font.
            for (qsizetype i = start; i < end; ++i) {
                QTextCharFormat merged = format(int(i - from));
                merged.merge(overlay.format);
                setFormat(int(i - from), 1, merged);
            }
        }
    }
};

namespace {

QString stringValue(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Missing or non-numeric values become 0, which callers take as "use the default" for sizes and as
// group 0 for patternGroup. The clamp keeps the narrowing to int from overflowing.
int intValue(const QVariant& value) {
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    return ok ? int(std::clamp<qint64>(n, -1000000, 1000000)) : 0;
}

// Gives nothing when the resource isn't found, can't be read, or has something other than a
// dictionary at its root.
std::optional<QVariantMap> loadPropertyList(const QString& name) {
    const QString path =
        platform::ResourceLocator::resourcePath(name, QStringLiteral("plist"), QStringLiteral("schemes"));
    if (path.isEmpty()) return std::nullopt;
    auto result = platform::PropertyList::readFile(path);
    if (!result || result.value->typeId() != QMetaType::QVariantMap) return std::nullopt;
    return result.value->toMap();
}

}  // namespace

RKSyntaxView::RKSyntaxView(QWidget* parent)
    : QTextEdit(parent), m_alive(std::make_shared<bool>(true)) {
    setAcceptRichText(false);
    document()->setDocumentMargin(10);
    // The document is the layer's parent and deletes it. The layer is created before the
    // connection below, so on an edit its own slot runs first, still with the old runs;
    // contentsChanged then corrects the runs and restyles.
    m_layer = new RKSyntaxLayer(document(), this);
    connect(document(), &QTextDocument::contentsChange, this, &RKSyntaxView::contentsChanged);
    highlight();
}

RKSyntaxView::~RKSyntaxView() { *m_alive = false; }

bool RKSyntaxView::loadScheme(const QString& name) {
    const auto list = loadPropertyList(name);
    // A failed load empties the scheme instead of keeping the previous one; colours then resolve
    // to nothing and the font and size fall back to defaults.
    m_scheme = list.value_or(QVariantMap());
    return list.has_value();
}

bool RKSyntaxView::loadSyntax(const QString& name) {
    const auto list = loadPropertyList(name);
    m_syntax = list.value_or(QVariantMap());
    return list.has_value();
}

std::optional<QColor> RKSyntaxView::colorFor(const QString& name) const {
    const QVariantMap colors = m_scheme.value(QStringLiteral("colors")).toMap();
    const QVariant value = colors.value(name);
    if (!value.isValid()) return std::nullopt;
    return NSColor_HexRGB::colorFromHexRGB(stringValue(value));
}

int RKSyntaxView::defaultSize() const {
    const int size = intValue(m_scheme.value(QStringLiteral("size")));
    return size > 0 ? size : 12;
}

// Falls back to the general system font when the scheme names no installed family, and bold is
// then ignored.
QFont RKSyntaxView::fontOfSize(int size, bool bold) const {
    const QString name = stringValue(m_scheme.value(QStringLiteral("font")));
    const int points = size > 0 ? size : 12;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(points);
    if (!name.isEmpty() && QFontDatabase::hasFamily(name)) {
        font = QFont(name, points);
        // Bold only where the family has a bold face of its own.
        if (bold && QFontDatabase::styles(name).join(u' ').contains(QLatin1String("Bold")))
            font.setBold(true);
    }
    return font;
}

// Resolves scheme and syntax into plain lists and indices up front, so that computeRuns needs
// neither the view nor any font lookup. Must run on the GUI thread, as it reads view state.
RKSyntaxView::Styling RKSyntaxView::makeStyling() const {
    Styling styling;
    std::map<QString, int> colorIndex;
    auto color = [&](const QString& name) -> int {
        if (name.isEmpty()) return -1;
        auto found = colorIndex.find(name);
        if (found != colorIndex.end()) return found->second;
        const auto value = colorFor(name);
        // A name without a usable colour is remembered as -1, which later means "leave this
        // attribute alone".
        const int index = value ? int(styling.colors.size()) : -1;
        if (value) styling.colors << *value;
        colorIndex[name] = index;
        return index;
    };
    std::map<std::pair<int, bool>, int> fontIndex;
    auto font = [&](int size, bool bold) {
        // Sizes of 0 or less are normalised before the lookup, so an entry without a size shares
        // the font of one that spells out the default size.
        const auto key = std::make_pair(size > 0 ? size : defaultSize(), bold);
        auto found = fontIndex.find(key);
        if (found != fontIndex.end()) return found->second;
        const int index = int(styling.fonts.size());
        styling.fonts << fontOfSize(key.first, key.second);
        fontIndex[key] = index;
        return index;
    };
    styling.defaultForeground = color(QStringLiteral("default"));
    // Transparent gets a slot of its own: 1 when the scheme has a "default" colour, 0 when it
    // doesn't.
    styling.clearBackground = int(styling.colors.size());
    styling.colors << QColor(Qt::transparent);
    styling.defaultFont = font(defaultSize(), false);
    // QVariantMap keeps its keys sorted: entries apply in name order.
    for (auto it = m_syntax.cbegin(); it != m_syntax.cend(); ++it) {
        const QVariantMap entry = it.value().toMap();
        Styling::Entry compiled;
        compiled.pattern = stringValue(entry.value(QStringLiteral("pattern")));
        if (compiled.pattern.isEmpty()) continue;
        compiled.foreground = color(stringValue(entry.value(QStringLiteral("color"))));
        compiled.background = color(stringValue(entry.value(QStringLiteral("backgroundColor"))));
        compiled.font = font(intValue(entry.value(QStringLiteral("size"))),
                             entry.value(QStringLiteral("isBold")).toBool());
        compiled.group = intValue(entry.value(QStringLiteral("patternGroup")));
        styling.entries << compiled;
    }
    return styling;
}

// Works on its arguments alone, which lets highlight call it from a pool thread. The runs come
// back sorted, without gaps, and cover exactly the clamped range.
std::vector<RKSyntaxView::Run> RKSyntaxView::computeRuns(const QString& text, qsizetype from,
                                                         qsizetype length, const Styling& styling) {
    std::vector<Run> runs;
    from = std::clamp<qsizetype>(from, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - from);
    if (length == 0) return runs;
    // One slot of each attribute per character, then runs where the triple changes.
    std::vector<int> fg(std::size_t(length), styling.defaultForeground);
    std::vector<int> bg(std::size_t(length), styling.clearBackground);
    std::vector<int> ft(std::size_t(length), styling.defaultFont);
    // Patterns see only this slice, and match positions count from its start. A pattern spanning
    // several lines can therefore match in full only if the slice holds all of them, as in a
    // whole-document pass.
    const QString subject = (from == 0 && length == text.size()) ? text : text.mid(from, length);
    for (const Styling::Entry& entry : styling.entries) {
        const platform::Regex regex(entry.pattern,
                                    platform::RegexCaseInsensitive | platform::RegexMultiline);
        if (!regex.isValid()) continue;
        regex.enumerate(subject, [&](const platform::RegexMatch& match) {
            if (entry.group < 0 || !match.hasGroup(entry.group)) return true;
            const qsizetype start = match.start(entry.group);
            const qsizetype end = match.end(entry.group);
            // Later entries overwrite earlier ones. A missing colour keeps what is there, but the
            // font is always written, so an entry without size or bold resets its match to the
            // default font.
            for (qsizetype i = start; i < end; ++i) {
                if (entry.foreground >= 0) fg[std::size_t(i)] = entry.foreground;
                if (entry.background >= 0) bg[std::size_t(i)] = entry.background;
                ft[std::size_t(i)] = entry.font;
            }
            return true;
        });
    }
    qsizetype runStart = 0;
    // Goes one step past the last character to close the final run. In ten characters with one
    // coloured match at 2–5, the runs are 0–2, 2–5 and 5–10.
    for (qsizetype i = 1; i <= length; ++i) {
        const std::size_t a = std::size_t(runStart), b = std::size_t(i);
        if (i < length && fg[a] == fg[b] && bg[a] == bg[b] && ft[a] == ft[b]) continue;
        runs.push_back(Run{from + runStart, i - runStart, fg[a], bg[a], ft[a]});
        runStart = i;
    }
    return runs;
}

void RKSyntaxView::applyViewDefaults() {
    QPalette palette = this->palette();
    if (const auto background = colorFor(QStringLiteral("background"))) {
        palette.setColor(QPalette::Base, *background);
        palette.setColor(QPalette::Window, *background);
    }
    if (const auto text = colorFor(QStringLiteral("default"))) palette.setColor(QPalette::Text, *text);
    setPalette(palette);
    setFont(fontOfSize(defaultSize(), false));
}

void RKSyntaxView::highlight() {
    applyViewDefaults();
    Styling styling = makeStyling();
    const QString text = toPlainText();
    // Raised before the length is checked, so a short pass also makes any older background result
    // stale.
    ++m_generation;
    if (text.size() < kBackgroundStylingLength) {
        m_pendingGeneration = 0;
        applyRuns(computeRuns(text, 0, text.size(), styling), styling);
        Q_EMIT highlightApplied();
        return;
    }
    // The old runs no longer fit the text: show it plain until the copy is styled.
    m_pendingGeneration = m_generation;
    applyRuns({}, styling);
    const quint64 generation = m_generation;
    QPointer<RKSyntaxView> self(this);
    std::weak_ptr<bool> alive = m_alive;
    // The task takes copies of text and styling and touches no view state; only the main-thread
    // callback uses `self`.
    QThreadPool::globalInstance()->start([self, alive, generation, text, styling] {
        auto runs = std::make_shared<std::vector<Run>>(computeRuns(text, 0, text.size(), styling));
        platform::dispatchMainAsync([self, alive, generation, runs, styling] {
            // Every edit that contentsChanged handles raises the generation, so a match here means
            // the positions still fit the text. A dropped result emits no signal.
            if (alive.expired() || !self || self->m_generation != generation) return;
            self->m_pendingGeneration = 0;
            self->applyRuns(std::move(*runs), styling);
            Q_EMIT self->highlightApplied();
        });
    });
}

void RKSyntaxView::setPlainTextUnstyled(const QString& text) {
    ++m_generation;
    m_pendingGeneration = 0;
    // Cleared before the text changes, since the layer reacts to the new text by itself and would
    // put old positions on it.
    m_layer->runs.clear();
    const bool applying = m_applying;
    // Makes contentsChanged ignore the replacement, which would otherwise start a whole pass. The
    // former value is restored for a caller that had already set it.
    m_applying = true;
    setPlainText(text);
    m_applying = applying;
    applyViewDefaults();
}

void RKSyntaxView::applyRuns(std::vector<Run> runs, const Styling& styling) {
    willHighlightText();
    m_applying = true;
    // Colours, fonts and runs must all be in place before rehighlight, which reads them for every
    // block.
    m_layer->colors = styling.colors;
    m_layer->fonts = styling.fonts;
    m_layer->runs = std::move(runs);
    m_layer->rehighlight();
    m_applying = false;
}

// `to` is inclusive: a block that starts exactly there is restyled too.
void RKSyntaxView::restyleBlocks(qsizetype from, qsizetype to) {
    const bool applying = m_applying;
    m_applying = true;
    for (QTextBlock block = document()->findBlock(int(std::max<qsizetype>(0, from)));
         block.isValid() && block.position() <= to; block = block.next())
        m_layer->rehighlightBlock(block);
    m_applying = applying;
}

void RKSyntaxView::highlightChangedRange(qsizetype position, qsizetype length) {
    highlightChangedRange(position, length, 0);
}

void RKSyntaxView::highlightChangedRange(qsizetype position, qsizetype length, qsizetype delta) {
    const QString text = toPlainText();
    position = std::clamp<qsizetype>(position, 0, text.size());
    length = std::clamp<qsizetype>(length, 0, text.size() - position);
    const double t = now();
    // The first change, and later ones more than the interval after the last such pass, restyle
    // everything; this also refreshes patterns that reach beyond the edited lines.
    if (m_lastDocumentHighlight == 0 || t - m_lastDocumentHighlight > kWholeDocumentInterval) {
        m_lastDocumentHighlight = t;
        highlight();
        return;
    }
    // Whole lines around the edit.
    qsizetype start = position;
    while (start > 0 && text[start - 1] != u'\n' && text[start - 1] != QChar::ParagraphSeparator) --start;
    qsizetype end = position + length;
    while (end < text.size() && text[end] != u'\n' && text[end] != QChar::ParagraphSeparator) ++end;
    const Styling styling = makeStyling();
    std::vector<Run> fresh = computeRuns(text, start, end - start, styling);
    std::vector<Run>& runs = m_layer->runs;
    std::vector<Run> merged;
    merged.reserve(runs.size() + fresh.size());
    // Cuts the restyled lines out of the old runs. With lines at 8–12, a run over 0–20 leaves 0–8
    // and 12–20, and the fresh runs fill the gap.
    for (const Run& run : runs) {
        const qsizetype runEnd = run.start + run.length;
        if (runEnd <= start || run.start >= end) {
            merged.push_back(run);
            continue;
        }
        if (run.start < start) merged.push_back(Run{run.start, start - run.start, run.foreground, run.background, run.font});
        if (runEnd > end) merged.push_back(Run{end, runEnd - end, run.foreground, run.background, run.font});
    }
    merged.insert(merged.end(), fresh.begin(), fresh.end());
    // The fresh runs were appended at the end; the layer's binary search needs them back in order.
    std::sort(merged.begin(), merged.end(), [](const Run& a, const Run& b) { return a.start < b.start; });
    // Earlier runs keep indices into the palette they were made with; the palette is rebuilt
    // the same way from the same scheme, so the indices still agree.
    m_applying = true;
    m_layer->colors = styling.colors;
    m_layer->fonts = styling.fonts;
    runs = std::move(merged);
    m_applying = false;
    // The returned range can only widen what is restyled, never shrink it below the edited lines.
    const auto widened = willHighlightChange(position, length, delta);
    restyleBlocks(std::min(start, widened.first), std::max(end, widened.second));
}

void RKSyntaxView::contentsChanged(int position, int removed, int added) {
    if (m_applying) return;
    ++m_generation;
    // characterCount includes the final paragraph separator, which isn't part of the text.
    // Emptying the document also passes the test below, as 0 >= 0.
    const int length = document()->characterCount() - 1;
    if (position == 0 && added >= length) {
        // The whole text was replaced.
        highlight();
        return;
    }
    if (m_pendingGeneration != 0) {
        // A whole pass is on its way for an older text: start it again for this one.
        highlight();
        return;
    }
    // Move the runs after the edit; the edited lines are styled afresh below.
    const qsizetype delta = qsizetype(added) - removed;
    const qsizetype editEnd = qsizetype(position) + removed;
    std::vector<Run> shifted;
    shifted.reserve(m_layer->runs.size());
    for (const Run& run : m_layer->runs) {
        const qsizetype runEnd = run.start + run.length;
        if (runEnd <= position) {
            shifted.push_back(run);
        } else if (run.start >= editEnd) {
            Run moved = run;
            moved.start += delta;
            shifted.push_back(moved);
        } else {
            if (run.start < position)
                shifted.push_back(Run{run.start, position - run.start, run.foreground, run.background, run.font});
            if (runEnd > editEnd)
                shifted.push_back(Run{editEnd + delta, runEnd - editEnd, run.foreground, run.background, run.font});
        }
    }
    m_layer->runs = std::move(shifted);
    highlightChangedRange(position, added, delta);
}

double RKSyntaxView::now() const {
    if (m_clock) return m_clock();
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The layer's formats live in the block layout, not in the document, so they're merged here over
// the block's own format; reading the document alone would miss them.
QTextCharFormat RKSyntaxView::formatAt(qsizetype position) const {
    const QTextBlock block = document()->findBlock(int(position));
    if (!block.isValid() || !block.layout()) return {};
    QTextCharFormat format = block.charFormat();
    const qsizetype inBlock = position - block.position();
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (inBlock >= range.start && inBlock < range.start + range.length) format.merge(range.format);
    }
    return format;
}

// The edit itself restyles at least the touched lines; the whole pass afterwards also catches
// patterns that span others.
void RKSyntaxView::cut() {
    QTextEdit::cut();
    highlight();
}

void RKSyntaxView::paste() {
    QTextEdit::paste();
    highlight();
}

// Pasting and dropping both arrive here, so dropped text gets a whole pass as well.
void RKSyntaxView::insertFromMimeData(const QMimeData* source) {
    QTextEdit::insertFromMimeData(source);
    highlight();
}

void RKSyntaxView::keyPressEvent(QKeyEvent* event) {
    // QTextEdit's cut isn't virtual, so its own key handling would bypass the cut above and the
    // whole pass with it.
    if (event == QKeySequence::Cut) {
        cut();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}
