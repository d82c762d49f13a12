/*
 * Completes one token of a comma-separated line edit and leaves the other tokens alone. Each user
 * edit finds the token at the caret, computes its matches and puts them in the string model that
 * the completer's popup shows. Choosing an entry finds the token again, from the text and caret as
 * they are then, and writes the extension over it. Matching and token finding are static and need
 * no field.
 */
#include "app/settings/VTExtensionTokenCompleter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStringListModel>
#include <algorithm>

VTExtensionTokenCompleter::VTExtensionTokenCompleter(QLineEdit* field) : QObject(field), m_field(field) {
    m_model = new QStringListModel(this);
    m_completer = new QCompleter(m_model, this);
    // The completer is attached with setWidget, not QLineEdit::setCompleter, which would replace
    // the whole text with the choice instead of one token.
    m_completer->setWidget(field);
    // The list is already filtered; the completer only shows it.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    // textEdited reports only the user's edits, so the setText in insertCompletion doesn't start
    // another completion.
    connect(field, &QLineEdit::textEdited, this, &VTExtensionTokenCompleter::updateCompletions);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            &VTExtensionTokenCompleter::insertCompletion);
}

const QStringList& VTExtensionTokenCompleter::knownExtensions() {
    static const QStringList extensions = {
        QStringLiteral("md"),       QStringLiteral("mmd"),       QStringLiteral("html"),     QStringLiteral("htm"),
        QStringLiteral("txt"),      QStringLiteral("markdown"),  QStringLiteral("mdown"),    QStringLiteral("itmz"),
        QStringLiteral("fvmd"),     QStringLiteral("opml"),      QStringLiteral("treeoutline"), QStringLiteral("doc"),
        QStringLiteral("docx"),     QStringLiteral("pdf"),       QStringLiteral("scriv"),    QStringLiteral("textbundle"),
        QStringLiteral("textpack"), QStringLiteral("mindnode"),  QStringLiteral("textile"),  QStringLiteral("adoc"),
        QStringLiteral("asciidoc"), QStringLiteral("ascii"),     QStringLiteral("fountain"), QStringLiteral("highland")};
    return extensions;
}

QStringList VTExtensionTokenCompleter::completionsForSubstring(const QString& substring) {
    const QString wanted = substring.toLower();
    if (wanted.isEmpty()) return {};
    QStringList found;
    for (const QString& extension : knownExtensions())
        if (extension.startsWith(wanted)) found << extension;
    // Inner matches are a fallback and don't mix with prefix matches: "md" gives md and mdown but
    // not mmd, while "down" begins no extension and gives markdown and mdown.
    if (found.isEmpty())
        for (const QString& extension : knownExtensions())
            if (extension.contains(wanted)) found << extension;
    std::sort(found.begin(), found.end());
    return found;
}

QString VTExtensionTokenCompleter::tokenAt(const QString& text, int cursor, int* start, int* end) {
    cursor = std::clamp(cursor, 0, int(text.size()));
    const int from = int(text.lastIndexOf(u',', cursor - 1)) + 1;
    int to = int(text.indexOf(u',', cursor));
    if (to < 0) to = int(text.size());
    if (start) *start = from;
    if (end) *end = to;
    // The reported range is untrimmed. In "md, txt, html" with the caret at 6, start is 3 and end
    // is 7, so the range holds " txt" while the result is "txt".
    return text.mid(from, to - from).trimmed();
}

QStringList VTExtensionTokenCompleter::currentCompletions() const {
    return m_model->stringList();
}

void VTExtensionTokenCompleter::updateCompletions() {
    if (!m_field) return;
    const QStringList completions = completionsForSubstring(tokenAt(m_field->text(), m_field->cursorPosition()));
    m_model->setStringList(completions);
    if (completions.isEmpty()) {
        m_completer->popup()->hide();
        return;
    }
    m_completer->complete();
    m_completer->popup()->setCurrentIndex(m_model->index(0, 0));
}

void VTExtensionTokenCompleter::insertCompletion(const QString& extension) {
    if (!m_field || extension.isEmpty()) return;
    const QString text = m_field->text();
    int start = 0, end = 0;
    tokenAt(text, m_field->cursorPosition(), &start, &end);
    const QString before = text.left(start);
    // The replaced range includes the space after the comma, so one is put back for every token
    // but the first. "md, te" with textile chosen becomes "md, textile", with the caret at 3 + 1 +
    // 7 = 11.
    const QString lead = start > 0 ? QStringLiteral(" ") : QString();
    const QString replaced = before + lead + extension + text.mid(end);
    m_field->setText(replaced);
    // setText leaves the caret at the end of the whole text; this moves it back to just behind the
    // inserted extension.
    m_field->setCursorPosition(int(before.size() + lead.size() + extension.size()));
    // Fields store on editing finished; a completion is a finished edit of its token.
    Q_EMIT m_field->editingFinished();
}
