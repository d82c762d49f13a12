#pragma once
#include <QVariantMap>
#include <optional>
// The Dingus bench's editor pane: the editing module's text view with two looks ("vantry":
// dark, monospaced; "paper": light, serif, in a centred column), the bench's display switches
// and the Command-key shortcuts that drive the bench (find bar, find next and previous, save,
// load, open as a document, switch the output pane). The shortcuts are claimed before window
// and menu shortcuts see them. Main thread only.
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QSizeF>
#include <memory>

#include "MarkdownEditing/MarkdownTextView.h"

class QKeyEvent;
class VTDingusTextGuard;
class VTMarkdownEditorFindDelegate;

class VTDingusMarkdownEditor : public MarkdownEditing::MarkdownTextView {
    Q_OBJECT
  public:
    enum class Appearance { vantry = 0, paper = 1 };

    static constexpr double kPaperColumnWidth = 680;
    static constexpr double kPaperMinimumInset = 64;
    static constexpr double kPaperVerticalInset = 48;

    explicit VTDingusMarkdownEditor(QWidget* parent = nullptr);

    VTMarkdownEditorFindDelegate* findDelegate() const { return m_findDelegate; }
    // Not owned; the owner clears it (or outlives the view).
    void setFindDelegate(VTMarkdownEditorFindDelegate* delegate) { m_findDelegate = delegate; }

    QString themeName() const;
    bool isTableEditingEnabled() const;
    Appearance editorAppearance() const { return m_appearance; }

    void configureForDingus();
    // Exactly "paper" selects the paper look; anything else the "vantry" look.
    void setThemeName(const QString& name);
    void setTableEditingEnabled(bool enabled);
    void setShowsLineNumbers(bool shows);
    void setShowsInvisibles(bool shows);
    void setHighlightsGremlins(bool highlights);
    // Re-applies the current look (after the text was replaced).
    void refreshMarkdownPresentation();
    // The caret the user chose (none: the look's bar in its caret colour, blinking).
    void setChosenCaretStyle(const std::optional<MarkdownEditing::CaretStyle>& style);
    const std::optional<MarkdownEditing::CaretStyle>& chosenCaretStyle() const { return m_chosenCaret; }
    // A caret style as stored in the settings and back (none for anything unreadable).
    static QVariantMap caretStyleToValue(const MarkdownEditing::CaretStyle& style);
    static std::optional<MarkdownEditing::CaretStyle> caretStyleFromValue(const QVariant& value);

    // The stand-ins of the characters the document cannot hold; copies hand out the original
    // characters and pastes take stand-ins (none: text is copied and pasted as it is).
    void setTextGuard(std::shared_ptr<VTDingusTextGuard> guard) { m_textGuard = std::move(guard); }

    // Runs the bench shortcut for the event; whether one was sent.
    bool vt_handleEditorShortcut(const QKeyEvent& event);

    // The look's values, as applied.
    QColor insertionPointColor() const { return m_insertionPointColor; }
    double lineHeightMultiple() const { return m_lineHeightMultiple; }
    QSizeF textContainerInset() const;
    double lastPaperMeasureWidth() const { return m_lastPaperMeasureWidth; }
    // The look's syntax theme as JSON text.
    static QByteArray themeJSON(Appearance appearance);
    static QFont lookFont(Appearance appearance);
    // The inset of the paper column for a visible width; none for a width of 1 or less.
    static std::optional<QSizeF> paperColumnInset(double width);

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    QString copiedText(const QString& shown) const override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    void applyLook();
    void applyLineHeightAndFont(const QFont& font, const QColor& text, double lineHeight);
    void setTextContainerInset(const QSizeF& inset);
    bool applyPaperColumn();
    // Which action the event names, if any (before any receiver is asked).
    enum class Shortcut { none, showFind, findNext, findPrevious, save, openInVantry, toggleOutput, load };
    static Shortcut shortcutFor(const QKeyEvent& event);
    bool sendShortcut(Shortcut shortcut);
    bool canSendShortcut(Shortcut shortcut) const;

    Appearance m_appearance = Appearance::vantry;
    double m_lastPaperMeasureWidth = 0;
    VTMarkdownEditorFindDelegate* m_findDelegate = nullptr;
    QColor m_insertionPointColor;
    double m_lineHeightMultiple = 1.0;
    std::optional<MarkdownEditing::CaretStyle> m_chosenCaret;
    std::shared_ptr<VTDingusTextGuard> m_textGuard;
};
