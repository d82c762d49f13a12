/*
 * Marks up a stylesheet in two ways that share one switch, m_marksShown. The highlighter colours
 * the text of each block from cssLineMarks, while drawViewBackground fills the bands behind brace
 * lines at paint time. Each text change runs didChangeText, which compares the block count with
 * kMaxLines and recolours the whole document when the switch flips. cssMarks gives the same line
 * marks for a whole text, with positions counted from its start.
 */
#include "app/classic_editor/KBLinedCSSTextView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSyntaxHighlighter>
#include <QTextBlock>

namespace {

// Colours the declarations of each line while the text is short enough.
class CSSColors : public QSyntaxHighlighter {
  public:
    CSSColors(QTextDocument* document, const KBLinedCSSTextView* view) : QSyntaxHighlighter(document), m_view(view) {}

  protected:
    void highlightBlock(const QString& line) override {
        // The highlighter starts each block without formats, so returning here also removes
        // colours set earlier.
        if (!m_view->marksShown()) return;
        for (const KBLinedCSSTextView::Mark& mark : KBLinedCSSTextView::cssLineMarks(line)) {
            if (mark.kind == KBLinedCSSTextView::Mark::Kind::band) continue;
            QTextCharFormat format = this->format(int(mark.start));
            format.setForeground(KBLinedCSSTextView::colorOf(mark.kind));
            setFormat(int(mark.start), int(mark.length), format);
        }
    }

  private:
    const KBLinedCSSTextView* m_view;
};

// Both cssLineMarks and the painting ask this, so they agree on which lines get a band.
bool hasBrace(QStringView line) { return line.contains(u'{') || line.contains(u'}'); }

}  // namespace

KBLinedCSSTextView::KBLinedCSSTextView(QWidget* parent) : KBLinedTextView(parent) {
    m_colors = new CSSColors(document(), this);
    connect(this, &QPlainTextEdit::textChanged, this, &KBLinedCSSTextView::didChangeText);
}

QColor KBLinedCSSTextView::colorOf(Mark::Kind kind) {
    switch (kind) {
    case Mark::Kind::band: return QColor::fromRgbF(0, 0.5f, 1, 0.1f);
    case Mark::Kind::property: return QColor::fromRgbF(0, 0.5f, 0.8f);
    case Mark::Kind::value: return QColor::fromRgbF(0, 0.6f, 0);
    case Mark::Kind::invalid: return QColor::fromRgbF(0.6f, 0, 0);
    }
    return {};
}

// A brace anywhere makes the line a band, whatever else it holds. Otherwise exactly one colon
// makes a declaration: "color: red" has its property at 0 with length 5. An empty side gets no
// mark, and an empty line gets none at all.
std::vector<KBLinedCSSTextView::Mark> KBLinedCSSTextView::cssLineMarks(const QString& line) {
    std::vector<Mark> marks;
    if (hasBrace(line)) {
        marks.push_back({Mark::Kind::band, 0, 0, line.size()});
        return marks;
    }
    const QStringList pieces = line.split(u':');
    if (pieces.size() == 2) {
        const QString property = pieces[0].trimmed();
        const QString value = pieces[1].trimmed();
        if (!property.isEmpty()) marks.push_back({Mark::Kind::property, 0, line.indexOf(property), property.size()});
        if (!value.isEmpty()) marks.push_back({Mark::Kind::value, 0, line.indexOf(value), value.size()});
    } else if (!line.isEmpty()) {
        marks.push_back({Mark::Kind::invalid, 0, 0, line.size()});
    }
    return marks;
}

std::vector<KBLinedCSSTextView::Mark> KBLinedCSSTextView::cssMarks(const QString& text, int maxLines) {
    std::vector<Mark> marks;
    const QStringList lines = text.split(u'\n');
    // Too long a text gives no marks at all, not those of its first lines.
    if (lines.size() > maxLines) return marks;
    qsizetype offset = 0;
    for (int i = 0; i < lines.size(); ++i) {
        for (Mark mark : cssLineMarks(lines[i])) {
            mark.line = i;
            mark.start += offset;
            marks.push_back(mark);
        }
        // The 1 stands for the line feed that split removed: in "a{\nb:c" the second line starts
        // at 2 + 1 = 3.
        offset += lines[i].size() + 1;
    }
    return marks;
}

int KBLinedCSSTextView::lineNumberForCharacterIndex(qsizetype index) const {
    const QString text = toPlainText();
    index = std::clamp<qsizetype>(index, 0, text.size());
    return int(QStringView(text).left(index).count(u'\n'));
}

void KBLinedCSSTextView::didChangeText() {
    const bool shown = document()->blockCount() <= kMaxLines;
    if (shown != m_marksShown) {
        // The flag has to change before rehighlight(), because highlightBlock reads it through
        // marksShown().
        m_marksShown = shown;
        // Recolouring can make the view emit textChanged, which would enter this method again.
        const QSignalBlocker blocker(this);
        m_colors->rehighlight();
    }
    const int line = lineNumberForCharacterIndex(textCursor().selectionStart());
    if (line != m_lastCursorLine) {
        m_lastCursorLine = line;
        viewport()->update();
    }
}

void KBLinedCSSTextView::drawViewBackground(QPainter& painter, const QRectF& area) {
    KBLinedTextView::drawViewBackground(painter, area);
    // Cleared before the early return, so that no bands of an earlier paint remain when marks are
    // off.
    m_lastBands.clear();
    if (!m_marksShown) return;
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF geometry = blockBoundingGeometry(block).translated(offset);
        // Blocks run from top to bottom, so none after this one can reach the area.
        if (geometry.top() > area.bottom()) break;
        if (!block.isVisible() || !geometry.intersects(area) || !hasBrace(block.text())) continue;
        // The band is as wide as the painted area and as high as the block, so a wrapped line is
        // covered whole.
        const QRectF band(area.left(), geometry.top(), area.width(), geometry.height());
        painter.fillRect(band, colorOf(Mark::Kind::band));
        m_lastBands << band;
    }
}

void KBLinedCSSTextView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The pointer becomes null when the popover is destroyed; Escape is then swallowed without
        // effect.
        if (m_parentPopover) m_parentPopover->close();
        return;
    }
    if (event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier)) {
        insertPlainText(QStringLiteral("\t"));
        return;
    }
    KBLinedTextView::keyPressEvent(event);
}
