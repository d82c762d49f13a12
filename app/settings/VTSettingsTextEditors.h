#pragma once
// The editors of settings whose value is a block of text: a plain multi-line editor, a JSON
// editor that shows text that does not parse in red, the CSS editor (the application's
// code-editor page in a web view), and a button that opens a CSS or JSON editor in a popover.
// Each edits one string default, stores every change itself and then calls `onTextChange`.
// Also the focus ring the detail pane flashes around a control. Main thread.
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/settings/VTSettingsCatalog.h"

class KBLinedJSONView;
class KBLinedTextView;
class QPushButton;
class QTimer;

namespace platform {
class WebView;
}

// The string stored under the key; "" when there is none or it is not a string.
QString settingsStringValue(const QString& key);

class VTSettingsFocusRingView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsFocusRingView(const QRect& frame, QWidget* parent);
    // Full opacity now; fades out over 0.35 s after 2.5 s and then removes itself. A new flash
    // restarts the 2.5 s.
    void flash();
    double opacity() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer* m_fadeTimer = nullptr;
};

class VTSettingsMultilineEditorView : public QWidget {
    Q_OBJECT
  public:
    VTSettingsMultilineEditorView(const QString& defaultsKey, double height, QWidget* parent = nullptr);
    void reloadFromDefaults();
    KBLinedTextView* textView() const { return m_textView; }
    QString defaultsKey() const { return m_key; }
    std::function<void()> onTextChange;

  private:
    void textDidChange();
    QString m_key;
    KBLinedTextView* m_textView = nullptr;
    bool m_loading = false;
};

class VTSettingsJSONEditorView : public QWidget {
    Q_OBJECT
  public:
    VTSettingsJSONEditorView(const QString& defaultsKey, double height, QWidget* parent = nullptr);
    // Shows the text without storing it.
    void setText(const QString& text);
    void reloadFromDefaults() { setText(settingsStringValue(m_key)); }
    KBLinedJSONView* textView() const { return m_textView; }
    QString defaultsKey() const { return m_key; }
    std::function<void()> onTextChange;

  private:
    void textDidChange();
    QString m_key;
    KBLinedJSONView* m_textView = nullptr;
    bool m_loading = false;
};

class VTSettingsCodeMirrorEditorView;

// Receives the page's "codeEdited" messages (over the web view's script bridge).
class VTSettingsCodeMirrorMessageHandler : public QObject {
    Q_OBJECT
  public:
    explicit VTSettingsCodeMirrorMessageHandler(QObject* parent = nullptr) : QObject(parent) {}
    QPointer<VTSettingsCodeMirrorEditorView> editor;
    Q_INVOKABLE QString call(const QString& method, const QString& argumentsJSON);
};

class VTSettingsCodeMirrorEditorView : public QWidget {
    Q_OBJECT
  public:
    VTSettingsCodeMirrorEditorView(const QString& defaultsKey, bool usesLightChrome, double height,
                                   QWidget* parent = nullptr);
    ~VTSettingsCodeMirrorEditorView() override;
    // The page in the resources folder ("code-editor/index.html"); "" when missing.
    static QString pagePath();
    // The script that puts `text` into the page editor (the text travels as a JSON string).
    static QString replaceDocumentScript(const QString& text);

    bool isLoaded() const { return m_isLoaded; }
    bool pendingFocus() const { return m_pendingFocus; }
    qint64 editGeneration() const { return m_editGeneration; }
    platform::WebView* webView() const { return m_webView; }
    QString defaultsKey() const { return m_key; }
    std::function<void()> onTextChange;

    void loadTextFromDefaults();
    // Reads the page's text and stores it when no newer read has started; `completion` is
    // always called.
    void flushText(std::function<void()> completion = {});
    void setEditable(bool editable);
    void focusEditor();

  Q_SIGNALS:
    void pageLoaded();

  private:
    void didFinishNavigation(bool ok);
    QString m_key;
    bool m_usesLightChrome = true;
    platform::WebView* m_webView = nullptr;
    VTSettingsCodeMirrorMessageHandler* m_handler = nullptr;
    bool m_isLoaded = false;
    bool m_pendingFocus = false;
    qint64 m_editGeneration = 0;
};

// The popover (a frame that closes when the user clicks outside); closing goes through its
// trigger so that a CSS editor is read back first.
class VTSettingsEditorPopover : public QFrame {
    Q_OBJECT
  public:
    explicit VTSettingsEditorPopover(QWidget* parent);
    std::function<bool()> shouldClose;
    std::function<void()> didShow;
    std::function<void()> returnPressed;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class VTSettingsPopoverEditorTriggerView : public QWidget {
    Q_OBJECT
  public:
    VTSettingsPopoverEditorTriggerView(const QString& defaultsKey, VTSettingsPopoverEditorStyle style,
                                       const QString& buttonTitle, const QString& popoverTitle,
                                       double minEditorHeight, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }
    VTSettingsEditorPopover* popover() const { return m_popover; }
    VTSettingsCodeMirrorEditorView* cssEditor() const { return m_cssEditor; }
    VTSettingsJSONEditorView* jsonEditor() const { return m_jsonEditor; }
    QString defaultsKey() const { return m_key; }
    std::function<void()> onTextChange;

    void openEditor();
    void closePopover();  // the Done button
    // Any other close request: answers whether the popover may close now.
    bool popoverShouldClose();

  private:
    void buildPopoverIfNeeded();
    void reloadEditorFromDefaults();
    void focusEditorSoon();
    void closeWithoutFlush();
    void afterFlush();
    QString m_key;
    VTSettingsPopoverEditorStyle m_style;
    QString m_popoverTitle;
    double m_minEditorHeight;
    QPushButton* m_button = nullptr;
    VTSettingsEditorPopover* m_popover = nullptr;
    VTSettingsCodeMirrorEditorView* m_cssEditor = nullptr;
    VTSettingsJSONEditorView* m_jsonEditor = nullptr;
    bool m_allowCloseWithoutFlush = false;
    bool m_flushing = false;
};
