#pragma once
// The classic Markdown editor view: the regular-expression view with Markdown passes over its
// styling (indented code, matched brackets, quoted strings and, when asked, gremlins), a
// line-number gutter, the scheme's selection colours and a keyboard layer of Markdown edits.
// Command is Ctrl, Option is Alt and Control is Meta; the view's shortcuts are claimed before
// window shortcuts see them. Every edit asks the view's permission (a read-only view refuses)
// and is one undo step; the edits themselves are the pure rules of VTClassicEditing. Numbered
// lists are renumbered 0.4 s after the last change. Main thread only.
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <memory>
#include <vector>

#include "app/preview/RKSyntaxView.h"
#include "app/classic_editor/VTClassicEditing.h"

class VTDingusTextGuard;

class QAction;
class VTMarkdownEditorFindDelegate;

class VTMarkdownEditorTextView : public RKSyntaxView {
    Q_OBJECT
  public:
    static constexpr double kGutterInset = 40;
    static constexpr double kDefaultLeftInset = 15;
    static constexpr int kRenumberDelayMs = 400;
    // Find panel tags.
    static constexpr int kShowFindBarTag = 1;
    static constexpr int kFindNextTag = 2;
    static constexpr int kFindPreviousTag = 3;

    explicit VTMarkdownEditorTextView(QWidget* parent = nullptr);
    ~VTMarkdownEditorTextView() override;

    bool loadScheme(const QString& name);
    void setScheme(const QVariantMap& scheme);
    // The scheme's colour, or `fallback` when it has none that reads as a colour.
    QColor schemeColor(const QString& name, const QColor& fallback) const;
    void vt_updateSelectionAppearance();

    bool showsLineNumbers() const { return m_showsLineNumbers; }
    void setShowsLineNumbers(bool shows);
    bool highlightsGremlins() const { return m_highlightsGremlins; }
    // Takes effect at the next pass; marks already shown stay.
    void setHighlightsGremlins(bool highlights) { m_highlightsGremlins = highlights; }
    double originalLeftInset() const { return m_originalLeftInset; }
    // The left inset of the text now.
    double leftInset() const;
    void setLeftInset(double inset);

    bool isRenumbering() const { return m_isRenumbering; }
    bool isRenumberPending() const { return m_renumberTimer.isActive(); }
    int selectionExpansionIndex() const { return m_ladder.index; }
    qsizetype selectionExpansionBaseLocation() const { return m_ladder.baseLocation; }

    VTMarkdownEditorFindDelegate* findDelegate() const { return m_findDelegate; }
    // Not owned; the owner clears it (or outlives the view).
    void setFindDelegate(VTMarkdownEditorFindDelegate* delegate) { m_findDelegate = delegate; }

    // The text as the rules read it, and the selection.
    QString text() const;
    VTClassicEditing::Range selection() const;
    void setSelection(VTClassicEditing::Range range);

    // Whether an edit may replace `range` by `replacement`; a read-only view refuses.
    virtual bool shouldChangeText(VTClassicEditing::Range range, const QString& replacement);
    // Asks permission, then makes the edit as one undo step; false when refused.
    bool applyEdit(const VTClassicEditing::Edit& edit);

    // The editing operations.
    void toggleEmphasis(bool bold);
    void expandSelectionStack();
    void shrinkSelectionStack();
    void expandSelectionInScope(bool right, int level);
    bool handleMagicReferenceLinkKey();
    bool handleMagicFootnoteKey();
    void handleTabIndent(bool outdent);
    void cycleListMarker();
    void moveParagraphUp();
    void moveParagraphDown();
    void handleReturnKey();
    void insertInlineLink();
    void scheduleListRenumbering();
    void renumberNumberedLists();

    // The editor's shortcut for a key, run; whether the view took the key.
    bool vt_handleEditorShortcut(const QKeyEvent& event);
    // A standard command by name ("insertTab:", "toggleBoldface:", "moveToEndOfParagraph:" ...);
    // false when the view leaves it to the text edit.
    bool doCommandBySelector(const QString& selector);
    // The find panel actions (the action's data is its tag).
    bool performFindPanelAction(QAction* sender);
    bool validateFindPanelAction(QAction* item) const;

    // What the passes and the gutter last showed, for checks.
    const std::vector<VTClassicEditing::Range>& codeLines() const { return m_codeLines; }
    const std::vector<VTClassicEditing::Range>& bracketMarks() const { return m_brackets; }
    const std::vector<VTClassicEditing::Range>& quoteMarks() const { return m_quotes; }
    const std::vector<VTClassicEditing::Range>& gremlinMarks() const { return m_gremlins; }
    struct GutterLabel {
        int number = 0;
        QRectF rect;
    };
    const std::vector<GutterLabel>& lastGutterLabels() const { return m_lastGutterLabels; }

    // The stand-ins of the characters the document cannot hold; copies hand out the original
    // characters and pastes take stand-ins (none: text is copied and pasted as it is).
    void setTextGuard(std::shared_ptr<VTDingusTextGuard> guard) { m_textGuard = std::move(guard); }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void overlaysForBlock(qsizetype from, qsizetype to, std::vector<Overlay>& out) const override;
    void willHighlightText() override;
    std::pair<qsizetype, qsizetype> willHighlightChange(qsizetype position, qsizetype added,
                                                        qsizetype delta) override;

  private:
    enum class Row {
        none, bold, italic, link, paste, cycleMarker, save, load, showFind, findNext, findPrevious,
        openInVantry, toggleOutput, outdent, indent, lineDown, lineUp, shrink, expand, scope,
        footnote, reference
    };
    Row shortcutRow(const QKeyEvent& event) const;
    bool runRow(Row row, const QKeyEvent& event);
    bool applyKeyAnswer(const VTClassicEditing::KeyAnswer& answer);
    void applyOptional(const std::optional<VTClassicEditing::Edit>& edit);
    void paragraphMove(VTClassicEditing::ParagraphMove move);
    void drawLineNumbers(QPainter& painter);

    bool m_showsLineNumbers = false;
    bool m_highlightsGremlins = false;
    bool m_isRenumbering = false;
    double m_originalLeftInset = 0;
    VTMarkdownEditorFindDelegate* m_findDelegate = nullptr;
    QTimer m_renumberTimer;
    VTClassicEditing::Ladder m_ladder;
    std::vector<VTClassicEditing::Range> m_codeLines, m_brackets, m_quotes, m_gremlins;
    qsizetype m_lastLength = 0;
    int m_lastRevision = 0;
    // The document just after the last edit of the rules (its revision and undo steps): the
    // renumbering it calls for joins that edit's undo step while nothing has changed since.
    int m_lastEditRevision = -1;
    int m_lastEditSteps = -1;
    std::vector<GutterLabel> m_lastGutterLabels;
    std::shared_ptr<VTDingusTextGuard> m_textGuard;
};
