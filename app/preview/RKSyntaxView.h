#pragma once
// A plain text view coloured by regular expressions. A scheme property list gives the palette
// ("colors": name to hex RRGGBB), the font ("font") and the default size ("size"); a syntax
// property list gives named entries, each a "pattern" (case-insensitive, "^" and "$" at every
// line) whose matches (or one "patternGroup") take a "color", a "backgroundColor", a "size" and
// "isBold". Entries apply in name order, so where two overlap the later name wins each
// attribute it sets.
//
// Styling never touches the document: it is a layer of display formats over the blocks, so it
// adds no undo step and survives no copy. Replacing the whole text restyles everything; a user
// edit restyles its lines, with a whole-text pass on the first edit and then whenever the last
// whole-text pass is more than 999 seconds old. A large text is styled on a copy off the UI
// thread; the result is shown only while the text is still the one it was computed for.
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class RKSyntaxLayer;

class RKSyntaxView : public QTextEdit {
    Q_OBJECT
  public:
    // Texts from this many UTF-16 units on are styled off the UI thread.
    static constexpr qsizetype kBackgroundStylingLength = 64 * 1024;
    static constexpr double kWholeDocumentInterval = 999.0;

    explicit RKSyntaxView(QWidget* parent = nullptr);
    ~RKSyntaxView() override;

    QVariantMap scheme() const { return m_scheme; }
    void setScheme(const QVariantMap& scheme) { m_scheme = scheme; }
    QVariantMap syntax() const { return m_syntax; }
    void setSyntax(const QVariantMap& syntax) { m_syntax = syntax; }
    // "<name>.plist" among the resources' "schemes" folder; false (and no scheme or syntax)
    // when it is missing or unreadable. Loading does not restyle: call highlight().
    bool loadScheme(const QString& name);
    bool loadSyntax(const QString& name);

    // Palette lookups; none for a missing scheme, palette or name.
    std::optional<QColor> colorFor(const QString& name) const;
    // The scheme's "size", or 12 when it is missing or 0.
    int defaultSize() const;
    // The scheme's font at the size (the system font when none is named or found); bold only
    // for a named family.
    QFont fontOfSize(int size, bool bold) const;

    // Restyles the whole text.
    void highlight();
    // Replaces the whole text and leaves it unstyled, in the scheme's default colours (for
    // texts too long to colour).
    void setPlainTextUnstyled(const QString& text);
    // The scheme's background, text colour and font on the view, without restyling.
    void applyViewDefaults();
    // Restyles the lines of an edit at [position, position + length) of the current text.
    void highlightChangedRange(qsizetype position, qsizetype length);
    // A whole-text styling is being computed off the UI thread.
    bool isHighlightPending() const { return m_pendingGeneration != 0; }
    // The display format at a position of the text (the layer's, merged over the block's).
    QTextCharFormat formatAt(qsizetype position) const;

    // Seconds of the clock at the last whole-text pass made for an edit; 0 before the first.
    double lastDocumentHighlight() const { return m_lastDocumentHighlight; }
    // The clock (seconds); by default the system's.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

    // One styled stretch: indices into the formats' colours and fonts (-1: attribute unset).
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        int foreground = -1;
        int background = -1;
        int font = -1;
    };
    // What one pass needs, made on the UI thread and read on any.
    struct Styling {
        struct Entry {
            QString pattern;
            int foreground = -1;
            int background = -1;
            int font = 0;
            int group = 0;
        };
        QList<QColor> colors;
        QList<QFont> fonts;
        int defaultForeground = -1;
        int clearBackground = -1;
        int defaultFont = 0;
        QList<Entry> entries;
    };
    Styling makeStyling() const;
    // The runs of [from, from + length) of the text; pure, thread-safe.
    static std::vector<Run> computeRuns(const QString& text, qsizetype from, qsizetype length,
                                        const Styling& styling);

    void cut();
    void paste();

  Q_SIGNALS:
    // A whole-text styling was shown.
    void highlightApplied();

  protected:
    // A format laid over the styling (display only), at absolute positions of the text.
    struct Overlay {
        qsizetype start = 0;
        qsizetype length = 0;
        QTextCharFormat format;
    };
    // Subclasses add their overlays of [from, to); later ones win.
    virtual void overlaysForBlock(qsizetype from, qsizetype to, std::vector<Overlay>& out) const {
        (void)from, (void)to, (void)out;
    }
    // Called before a whole-text styling is shown, and before an edit's lines are restyled
    // (with the edit's position, added length and the text's change of length); the answer
    // widens the lines restyled for the edit.
    virtual void willHighlightText() {}
    virtual std::pair<qsizetype, qsizetype> willHighlightChange(qsizetype position, qsizetype added,
                                                                qsizetype delta) {
        (void)delta;
        return {position, position + added};
    }
    // Redraws the styling of the blocks touching [from, to).
    void restyleBlocks(qsizetype from, qsizetype to);

    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void contentsChanged(int position, int removed, int added);
    void highlightChangedRange(qsizetype position, qsizetype length, qsizetype delta);
    friend class RKSyntaxLayer;
    void applyRuns(std::vector<Run> runs, const Styling& styling);
    double now() const;

    QVariantMap m_scheme;
    QVariantMap m_syntax;
    double m_lastDocumentHighlight = 0;
    std::function<double()> m_clock;
    RKSyntaxLayer* m_layer = nullptr;
    quint64 m_generation = 0;         // bumped on every change of the text
    quint64 m_pendingGeneration = 0;  // the generation a background pass works for
    bool m_applying = false;
    std::shared_ptr<bool> m_alive;
};
