#include "MarkdownEditing/TypewriterScrolling.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace MarkdownEditing {

QString rawValue(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return QStringLiteral("off");
    case MarkdownTypewriterMode::top: return QStringLiteral("top");
    case MarkdownTypewriterMode::middle: return QStringLiteral("middle");
    case MarkdownTypewriterMode::bottom: return QStringLiteral("bottom");
    }
    return {};
}

std::optional<MarkdownTypewriterMode> typewriterModeFromRawValue(const QString& raw) {
    for (MarkdownTypewriterMode mode : allTypewriterModes())
        if (rawValue(mode) == raw) return mode;
    return std::nullopt;
}

QString title(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return QStringLiteral("Off");
    case MarkdownTypewriterMode::top: return QStringLiteral("Top");
    case MarkdownTypewriterMode::middle: return QStringLiteral("Middle");
    case MarkdownTypewriterMode::bottom: return QStringLiteral("Bottom");
    }
    return {};
}

QList<MarkdownTypewriterMode> allTypewriterModes() {
    return {MarkdownTypewriterMode::off, MarkdownTypewriterMode::top,
            MarkdownTypewriterMode::middle, MarkdownTypewriterMode::bottom};
}

std::optional<double> anchorFraction(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return std::nullopt;
    case MarkdownTypewriterMode::top: return 0.2;
    case MarkdownTypewriterMode::middle: return 0.5;
    case MarkdownTypewriterMode::bottom: return 0.8;
    }
    return std::nullopt;
}

namespace TypewriterScrolling {

namespace {

double insetFactor(MarkdownTypewriterMode mode) {
    switch (mode) {
    case MarkdownTypewriterMode::off: return 0;
    case MarkdownTypewriterMode::top: return 0.8;
    case MarkdownTypewriterMode::middle: return 0.5;
    case MarkdownTypewriterMode::bottom: return 0.8;
    }
    return 0;
}

void setInset(QTextEdit* view, double horizontal, double vertical) {
    // The margins are layout, not content: the document's modified state stays as it was.
    QTextDocument* doc = view->document();
    const bool modified = doc->isModified();
    QTextFrame* root = doc->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    format.setLeftMargin(horizontal);
    format.setRightMargin(horizontal);
    format.setTopMargin(vertical);
    format.setBottomMargin(vertical);
    root->setFrameFormat(format);
    if (!modified) doc->setModified(false);
}

}  // namespace

double verticalInset(MarkdownTypewriterMode mode, double visibleHeight) {
    if (visibleHeight <= 0) return 0;
    return insetFactor(mode) * visibleHeight;
}

QMarginsF edgeInsets(MarkdownTypewriterMode mode, double extraHeight, const QMarginsF& base) {
    const std::optional<double> a = anchorFraction(mode);
    if (!a || extraHeight <= 0) return base;
    return QMarginsF(base.left(), base.top() + extraHeight * *a, base.right(),
                     base.bottom() + extraHeight * (1 - *a));
}

QSizeF currentInset(const QTextEdit* view) {
    if (!view) return {};
    const QTextFrameFormat format = view->document()->rootFrame()->frameFormat();
    return QSizeF(format.leftMargin(), format.topMargin());
}

void apply(MarkdownTypewriterMode mode, QTextEdit* view, const QSizeF& baseInset) {
    if (!view) return;
    if (mode == MarkdownTypewriterMode::off) {
        const QSizeF current = currentInset(view);
        if (current != baseInset) setInset(view, baseInset.width(), baseInset.height());
        return;
    }
    const double height = view->viewport()->height();
    if (height <= 1) return;
    const double vertical = std::max(baseInset.height(), height * insetFactor(mode));
    const QSizeF current = currentInset(view);
    if (std::abs(current.width() - baseInset.width()) > 0.5 ||
        std::abs(current.height() - vertical) > 0.5)
        setInset(view, baseInset.width(), vertical);
    scroll(view, *anchorFraction(mode));
}

void scroll(QTextEdit* view, double anchor) {
    if (!view) return;
    QTextDocument* doc = view->document();
    const int length = doc->characterCount() - 1;
    if (length <= 0) return;
    const int c = std::min(length - 1, view->textCursor().selectionStart());
    const QTextBlock block = doc->findBlock(c);
    QTextLayout* layout = block.layout();
    if (!layout) return;
    // The scroll range follows the laid-out height, inset included.
    (void)doc->documentLayout()->documentSize();
    const QRectF blockRect = doc->documentLayout()->blockBoundingRect(block);
    const QTextLine line = layout->lineForTextPosition(c - block.position());
    if (!line.isValid()) return;
    const double mid = blockRect.top() + line.rect().center().y();
    QScrollBar* bar = view->verticalScrollBar();
    const double height = view->viewport()->height();
    if (height <= 0) return;
    const double target = bar->value() + anchor * height;
    if (std::abs(mid - target) <= 0.5) return;
    const double next = std::clamp<double>(bar->value() + (mid - target), bar->minimum(), bar->maximum());
    bar->setValue(int(std::lround(next)));
}

}  // namespace TypewriterScrolling
}  // namespace MarkdownEditing
