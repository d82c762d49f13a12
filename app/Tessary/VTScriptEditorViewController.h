#pragma once
// The editor of the code an action stores: the script of a Run Embedded Script action (with its
// interpreter) or the CSS or JavaScript text of an Insert CSS or Insert JavaScript action. It
// shows the application's code-editor page in a web view with Save and Cancel, never changes
// the action itself and hands the edited text to `onSave`. Hiding it without Cancel saves.
//
// The page is read and written asynchronously; text goes to it as a JSON string literal with
// every line end made a line feed. A page that did not load saves nothing. Main thread only.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/Tessary/VTTessaryRule.h"

class QLineEdit;
class QPushButton;
namespace platform {
class WebView;
}

class VTScriptEditorViewController;

// Receives the page's "codeEdited" messages.
class VTScriptEditorMessageHandler : public QObject {
    Q_OBJECT
  public:
    explicit VTScriptEditorMessageHandler(VTScriptEditorViewController* editor);
    Q_INVOKABLE QString call(const QString& method, const QString& argumentsJSON);

  private:
    QPointer<VTScriptEditorViewController> m_editor;
};

class VTScriptEditorViewController : public QWidget {
    Q_OBJECT
  public:
    // Script mode: the interpreter field shows, the text is the action's "script".
    explicit VTScriptEditorViewController(const VTTessaryAction& action, QWidget* parent = nullptr);
    // Fragment mode: no interpreter field; the text is the parameter `paramKey`.
    VTScriptEditorViewController(const VTTessaryAction& action, const QString& language, const QString& paramKey,
                                 QWidget* parent = nullptr);
    ~VTScriptEditorViewController() override;

    const VTTessaryAction& action() const { return m_action; }
    QString language() const { return m_language; }
    QString paramKey() const { return m_paramKey; }
    bool hideInterpreterField() const { return m_hideInterpreterField; }
    QLineEdit* interpreterField() const { return m_interpreterField; }
    platform::WebView* webView() const { return m_webView; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    bool codeEditedByUser() const { return m_codeEditedByUser; }
    bool didCancel() const { return m_didCancel; }
    bool isPageLoaded() const { return m_pageLoaded; }
    // A read of the page for saving is under way.
    bool isSaving() const { return m_pendingSaves > 0; }
    // The language the page was last told ("" before any).
    QString editorLanguage() const { return m_editorLanguage; }

    // The interpreter (nothing in fragment mode) and the text.
    std::function<void(const std::optional<QString>& interpreter, const QString& text)> onSave;
    std::function<void()> onCancel;

    void setEditorScript(const QString& text);
    void getEditorScriptWithCompletion(const std::function<void(const QString&)>& completion);
    void setEditorLanguage(const QString& language);
    void setEditorLanguageForInterpreter(const QString& interpreter);
    static QString languageForInterpreter(const QString& interpreter);
    static QString defaultSnippetForLanguage(const QString& language);
    // The text as a script string literal, every line end a line feed.
    static QString jsEscapedString(const QString& text);
    // The page in the resources ("code-editor/index.html"); "" when missing.
    static QString pagePath();

    void saveAction();
    void cancelAction();
    void controlTextDidChange();
    void codeEditedMessage() { m_codeEditedByUser = true; }

  Q_SIGNALS:
    void pageLoaded(bool ok);
    void saveFinished();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void buildView();
    void didFinishNavigation(bool ok);
    // Reads the page; `completion` gets nothing when the read failed.
    void readPage(const std::function<void(const std::optional<QString>&)>& completion);

    VTTessaryAction m_action;
    QString m_language;
    QString m_paramKey;
    bool m_hideInterpreterField = false;
    QLineEdit* m_interpreterField = nullptr;
    platform::WebView* m_webView = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    bool m_codeEditedByUser = false;
    bool m_didCancel = false;
    bool m_pageLoaded = false;
    int m_pendingSaves = 0;
    QString m_editorLanguage;
};
