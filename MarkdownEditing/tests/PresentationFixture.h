/*
 * Builds the objects the presentation tests work on and reads back the character formats a layout
 * holds. One fixture pairs a bare document with its layer, without a window: a test changes the
 * settings, calls refresh and then asks for the format at a position. The other puts a real text
 * view in a window, and reaches the layer through the view's controller. Formats come from each
 * block's layout, so they show what highlighting added and not the document's own character
 * formats.
 */
#pragma once
// Shared set-up of the presentation tests: a document with its presentation layer, and a shown
// window holding one Markdown text view.
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "MarkdownEditing/MarkdownEditingFeature.h"
#include "MarkdownEditing/MarkdownPresentationLayer.h"
#include "MarkdownEditing/MarkdownTextView.h"

namespace MarkdownEditing::testing {

// The format Qt lays out at a document position (the default format when none covers it).
inline QTextCharFormat formatAt(const QTextDocument& doc, qsizetype position) {
    const QTextBlock block = doc.findBlock(int(position));
    // Format ranges count from the start of their block, so the document position is made relative
    // first: position 12 in a block starting at 10 is offset 2.
    const int offset = int(position - block.position());
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (offset >= r.start && offset < r.start + r.length) return r.format;
    return {};
}

// Every block's formats, for comparing two highlightings of the same text.
inline QList<QList<QTextLayout::FormatRange>> allFormats(const QTextDocument& doc) {
    QList<QList<QTextLayout::FormatRange>> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) out.append(b.layout()->formats());
    return out;
}

struct LayerFixture {
    explicit LayerFixture(const QString& text = {}) {
        QFont base(QStringLiteral("DejaVu Sans"));
        base.setPointSizeF(13);
        doc.setDefaultFont(base);
        doc.setPlainText(text);
        // The layer is given a document that already has its font and text; its settings are then
        // copied, and refresh passes the copy back.
        layer = std::make_unique<MarkdownPresentationLayer>(&doc);
        settings = layer->settings();
        settings.highlighting = true;
        settings.baseFont = base;
    }
    void refresh(qsizetype caret = 0) { layer->refresh(settings, caret); }
    QTextCharFormat at(qsizetype position) const { return formatAt(doc, position); }

    // Declared before the layer so that it is destroyed after it, as the layer was built on a
    // pointer to it.
    QTextDocument doc;
    std::unique_ptr<MarkdownPresentationLayer> layer;
    MarkdownPresentationLayer::Settings settings;
};

struct ViewWindow {
    explicit ViewWindow(QSize size = QSize(400, 300), bool showNow = true) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Created without a parent; adding it to the layout makes the window its parent, which
        // deletes it.
        view = new MarkdownTextView;
        layout->addWidget(view);
        window.resize(size);
        if (showNow) show();
    }
    void show() {
        window.show();
        (void)QTest::qWaitForWindowExposed(&window, 2000);
    }
    void setText(const QString& text, qsizetype caret = 0) {
        view->setPlainText(text);
        setCaret(caret);
    }
    void setCaret(qsizetype caret, qsizetype length = 0) {
        QTextCursor c = view->textCursor();
        c.setPosition(int(caret));
        if (length) c.setPosition(int(caret + length), QTextCursor::KeepAnchor);
        view->setTextCursor(c);
    }
    void enable(MarkdownEditingFeature feature, bool on = true) {
        view->configuration()->setEnabled(feature, on);
        // The configuration is changed first, so that this refresh works from the new value.
        controller().refreshPresentation();
    }
    MarkdownEditingController& controller() const { return view->markdownController(); }

    QWidget window;
    MarkdownTextView* view = nullptr;
};

}  // namespace MarkdownEditing::testing
