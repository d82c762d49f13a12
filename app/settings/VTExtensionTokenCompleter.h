#pragma once
// Completion of file extensions in the comma-separated extension fields: the token under the
// caret is completed from the 24 extensions the application knows (those that begin with it,
// else those that hold it), sorted, the first preselected. Main thread.
#include <QObject>
#include <QPointer>
#include <QStringList>

class QCompleter;
class QLineEdit;
class QStringListModel;

class VTExtensionTokenCompleter : public QObject {
    Q_OBJECT
  public:
    explicit VTExtensionTokenCompleter(QLineEdit* field);

    static const QStringList& knownExtensions();
    // "" gives none.
    static QStringList completionsForSubstring(const QString& substring);
    // The token the caret is in: the text between the commas around it, trimmed; with its
    // start and end in the field's text.
    static QString tokenAt(const QString& text, int cursor, int* start = nullptr, int* end = nullptr);

    QLineEdit* field() const { return m_field; }
    QCompleter* completer() const { return m_completer; }
    QStringList currentCompletions() const;
    // Offers completions for the token at the caret (called as the user types).
    void updateCompletions();
    // Puts the chosen extension in place of the token at the caret.
    void insertCompletion(const QString& extension);

  private:
    QPointer<QLineEdit> m_field;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_model = nullptr;
};
