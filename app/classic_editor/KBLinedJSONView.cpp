#include "app/classic_editor/KBLinedJSONView.h"
#include "app/classic_editor/VTScriptSyntaxCheck.h"

#include <QApplication>
#include <QKeyEvent>
#include <QRegularExpression>

namespace {
std::function<void()>& dirtyHook() {
    static std::function<void()> hook;
    return hook;
}
QColor controlTextColor() {
    return QApplication::palette().color(QPalette::Text);
}
void runDirtyHook() {
    if (dirtyHook()) dirtyHook()();
}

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
    connect(this, &QPlainTextEdit::textChanged, this, &KBLinedJSONView::didChangeText);
}

void KBLinedJSONView::setDirtyStateHook(std::function<void()> hook) {
    dirtyHook() = std::move(hook);
}

QColor KBLinedJSONView::currentTextColor() const {
    return palette().color(QPalette::Text);
}

bool KBLinedJSONView::jsonSyntaxIsValid(const QString& text, QStringList* globalsAfterCheck) {
    QString body = straightenedQuotes(text);
    body.remove(QRegularExpression(QStringLiteral("[\\n\\r]+")));
    static const QRegularExpression object(QStringLiteral("^\\{.*?\\}$"),
                                           QRegularExpression::DotMatchesEverythingOption);
    if (!object.match(body).hasMatch()) body = u'{' + body + u'}';
    return VTScriptSyntaxIsValid(QStringLiteral("JSON.stringify(%1)").arg(body), globalsAfterCheck);
}

void KBLinedJSONView::didChangeText() {
    runDirtyHook();
    m_valid = jsonSyntaxIsValid(toPlainText());
    QPalette p = palette();
    p.setColor(QPalette::Text, m_valid ? controlTextColor() : QColor::fromRgbF(1, 0, 0, 1));
    setPalette(p);
}

void KBLinedJSONView::keyPressEvent(QKeyEvent* event) {
    runDirtyHook();
    if (event->key() == Qt::Key_Escape) {
        if (m_parentPopover) m_parentPopover->close();
        return;
    }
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
