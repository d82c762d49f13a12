/*
 * Checks the text after a change and shows the outcome in two ways: failing text turns red through
 * the palette, passing text is coloured by a syntax highlighter. didChangeText stores the verdict
 * in m_valid, and JSONColors reads it back through its pointer to the view whenever Qt hands it a
 * line. So m_valid must be set before the palette changes or a rehighlight starts. keyPressEvent
 * takes Escape, Tab and Shift+Tab for itself and leaves the other keys to QPlainTextEdit.
 */
#include "app/classic_editor/KBLinedJSONView.h"
#include "app/classic_editor/VTScriptSyntaxCheck.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

namespace {
QColor controlTextColor() {
    return QApplication::palette().color(QPalette::Text);
}
void runDirtyHook() { KBLinedTextView::runDirtyStateHook(); }

// Colours valid JSON line by line; text that fails the check stays plain.
class JSONColors : public QSyntaxHighlighter {
  public:
    JSONColors(QTextDocument* document, const KBLinedJSONView* view) : QSyntaxHighlighter(document), m_view(view) {}

  protected:
    void highlightBlock(const QString& line) override {
        // Setting no format also clears the colours the block had before, which lets the palette's
        // red show through.
        if (!m_view->textIsValid()) return;
        for (const KBLinedJSONView::Mark& mark : KBLinedJSONView::jsonLineMarks(line)) {
            // Starting from the format already there changes just the foreground; where marks
            // overlap, the later one wins.
            QTextCharFormat format = this->format(int(mark.start));
            format.setForeground(mark.color);
            setFormat(int(mark.start), int(mark.length), format);
        }
    }

  private:
    const KBLinedJSONView* m_view;
};

// Works on a copy for the check, so the view keeps curly quotes as they were typed.
QString straightenedQuotes(QString text) {
    for (QChar c : {QChar(0x201C), QChar(0x201D), QChar(0x201E), QChar(0x201F)}) text.replace(c, u'"');
    for (QChar c : {QChar(0x2018), QChar(0x2019), QChar(0x201A), QChar(0x201B)}) text.replace(c, u'\'');
    return text.trimmed();
}
}  // namespace

KBLinedJSONView::KBLinedJSONView(QWidget* parent) : KBLinedTextView(parent) {
    setTabChangesFocus(false);
    QPalette p = palette();
    p.setColor(QPalette::Text, controlTextColor());
    p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    setPalette(p);
    m_colors = new JSONColors(document(), this);
    connect(this, &QPlainTextEdit::textChanged, this, &KBLinedJSONView::didChangeText);
}

std::vector<KBLinedJSONView::Mark> KBLinedJSONView::jsonLineMarks(const QString& line) {
    std::vector<Mark> marks;
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line[i] == u'{' || line[i] == u'}') marks.push_back({i, 1, braceColor()});
    // For the line "a": 1 this yields a key mark at 0 of length 3, quotes included, and a value
    // mark at 5 of length 1.
    static const QRegularExpression member(QStringLiteral("\"([^\"]+)\"\\s*:\\s*([^,}]+|\\{[^}]*\\})"));
    auto it = member.globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const qsizetype open = line.indexOf(u'"', m.capturedStart(0));
        const qsizetype close = open < 0 ? -1 : line.indexOf(u'"', open + 1);
        if (open >= 0 && close >= 0 && close < m.capturedEnd(0)) marks.push_back({open, close - open + 1, keyColor()});
        const QString value = m.captured(2);
        const qsizetype at = m.capturedStart(2);
        if (value.startsWith(u'{')) {
            marks.push_back({at, 1, braceColor()});
            const qsizetype brace = value.indexOf(u'}');
            if (brace >= 0) marks.push_back({at + brace, 1, braceColor()});
        } else if (!value.isEmpty()) {
            marks.push_back({at, value.size(), value.startsWith(u'"') ? keyColor() : valueColor()});
        }
    }
    return marks;
}

QColor KBLinedJSONView::currentTextColor() const {
    return palette().color(QPalette::Text);
}

bool KBLinedJSONView::jsonSyntaxIsValid(const QString& text, QStringList* globalsAfterCheck) {
    QString body = straightenedQuotes(text);
    body.remove(QRegularExpression(QStringLiteral("[\\n\\r]+")));
    // Both ends are anchored, so the match has to run from the first character to the last. A bare
    // "a": 1 fails it and becomes {"a": 1}; empty text becomes {}.
    static const QRegularExpression object(QStringLiteral("^\\{.*?\\}$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    if (!object.match(body).hasMatch()) body = u'{' + body + u'}';
    // As a call argument the braces parse as an object literal; at the start of a statement they
    // would open a block.
    return VTScriptSyntaxIsValid(QStringLiteral("JSON.stringify(%1)").arg(body), globalsAfterCheck);
}

void KBLinedJSONView::didChangeText() {
    const bool wasValid = m_valid;
    m_valid = jsonSyntaxIsValid(toPlainText());
    QPalette p = palette();
    p.setColor(QPalette::Text, m_valid ? controlTextColor() : QColor::fromRgbF(1, 0, 0, 1));
    setPalette(p);
    // Valid text is coloured as it is laid out; a change of validity recolours everything.
    if (wasValid != m_valid) {
        // Rehighlighting applies formats, which makes the view emit textChanged again. Unblocked,
        // that would re-enter this slot and run the dirty-state hook without an edit.
        const QSignalBlocker blocker(this);
        m_colors->rehighlight();
    }
}

void KBLinedJSONView::keyPressEvent(QKeyEvent* event) {
    runDirtyHook();
    if (event->key() == Qt::Key_Escape) {
        // The weak pointer is null once the popover is destroyed; Escape is then swallowed without
        // effect.
        if (m_parentPopover) m_parentPopover->close();
        return;
    }
    // Shift+Tab can arrive as either key code, so this test must come before the one for plain
    // Tab.
    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier))) {
        // Past the text view's own rule, which keeps Tab for typing here.
        QWidget::focusNextPrevChild(false);
        return;
    }
    if (event->key() == Qt::Key_Tab) {
        insertPlainText(QStringLiteral("\t"));
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
