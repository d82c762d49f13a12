#pragma once
// How the editor's text looks: syntax highlighting, invisible characters and gremlins, and
// focus dimming, merged per block into layout formats (later passes win). Layout formats are
// never document formats: the undo stack and the text stay as they are.
//
// Highlighting follows the whole-text scan of MarkdownSyntaxSpans exactly, computed
// incrementally: the constructs that cross lines (the scan's Structure) are found again after
// each change in one linear walk, and only the blocks whose inputs changed are re-highlighted.
// The markers of invisible characters and dimmed ranges are kept per block for the view to
// paint. Main thread only.
#include <QColor>
#include <QFont>
#include <QList>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>
#include <optional>

#include "MarkdownEditing/FocusModeRanges.h"
#include "MarkdownEditing/MarkdownSyntaxColors.h"
#include "MarkdownEditing/MarkdownSyntaxSpans.h"
#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

class MarkdownPresentationLayer : public QSyntaxHighlighter {
    Q_OBJECT

  public:
    // The two marker kinds, named "MarkdownEditing.Invisible" and "MarkdownEditing.FocusDim".
    enum class MarkerKind { invisible, focusDim };
    static QString markerKindName(MarkerKind kind);
    struct Marker {
        MarkerKind kind = MarkerKind::invisible;
        TextRange range;  // document positions
        QString glyph;    // "→", "↵" or "·" for invisibles; empty for dimming
        friend bool operator==(const Marker&, const Marker&) = default;
    };

    struct Settings {
        bool highlighting = false;
        qsizetype characterLimit = 300000;
        MarkdownSyntaxColors colors = MarkdownSyntaxColors::defaultColors();
        QFont baseFont;
        bool scaleHeadingFonts = true;
        bool monospaceTables = true;
        bool showInvisibles = false;
        bool highlightGremlins = false;
        QColor invisibleColor;
        QColor gremlinBackground;
        MarkdownFocusMode focusMode = MarkdownFocusMode::off;
        QColor dimColor;
        friend bool operator==(const Settings&, const Settings&) = default;
    };
    // The controller's defaults for the three colours.
    static QColor defaultInvisibleColor();
    static QColor defaultGremlinBackground();
    static QColor defaultDimColor();

    explicit MarkdownPresentationLayer(QTextDocument* document);
    ~MarkdownPresentationLayer() override;

    const Settings& settings() const { return m_settings; }
    // Takes the settings and the caret; re-highlights everything when a setting changed, else
    // only the blocks whose dimming moved. A refresh with nothing changed edits nothing.
    void refresh(const Settings& settings, qsizetype caret);

    // Whether syntax highlighting runs: enabled and the text within the character limit.
    bool isHighlightingActive() const { return m_active; }
    const MarkdownSyntaxSpans::Structure& structure() const { return m_structure; }
    std::optional<TextRange> focusRange() const { return m_focusRange; }

    // The base font without bold and italic.
    QFont plainBaseFont() const;
    // The font for typing at the caret: monospaced in code and (with monospaced tables) table
    // rows, the plain base font elsewhere.
    QFont caretFont(qsizetype caret) const;
    // The monospaced font at a size: the plain font when it is fixed-pitch, else DejaVu Sans
    // Mono, else the system's fixed font.
    static QFont monospaceFont(const QFont& plain, qreal pointSize);
    static qreal headingFactor(int level);

    QList<Marker> markers(const QTextBlock& block) const;
    QList<Marker> markers() const;
    // Blocks highlighted since construction (for tests and the benchmark).
    quint64 highlightedBlockCount() const { return m_highlightedBlocks; }

  protected:
    void highlightBlock(const QString& text) override;

  private:
    void contentsWillBeReformatted(int position, int removed, int added);
    void reformatAffectedBlocks();
    // The formats of one block, its markers recorded in its data, the state for Qt.
    QList<QTextLayout::FormatRange> computeBlock(const QTextBlock& block, const QString& text,
                                                 int& state);
    // Redoes the blocks of [from, to) (only those highlighted before the last structure
    // change unless forced) and has the document laid out once for all of them.
    void applyBlocks(qsizetype from, qsizetype to, bool force);
    bool computeActive(qsizetype length) const;
    std::optional<TextRange> computeFocus(qsizetype caret) const;
    void applyBaseFont();

    Settings m_settings;
    bool m_active = false;
    QString m_text;
    MarkdownSyntaxSpans::Structure m_structure;
    std::optional<TextRange> m_focusRange;
    quint64 m_generation = 1;
    bool m_pendingFull = false;
    QList<TextRange> m_affected;
    quint64 m_highlightedBlocks = 0;
};

}  // namespace MarkdownEditing
