/*
 * Lets the user edit a script of an action in a web page that hosts a code editor, with Save and
 * Cancel buttons and, in one of its two forms, a field for the interpreter. Construction builds
 * the widgets and starts loading the page; text and language are sent only once loading has
 * succeeded, and m_pageLoaded guards every later exchange. The page's text comes back
 * asynchronously, so saving and reacting to a new interpreter finish in callbacks that first check
 * that the editor still exists. Hiding the widget also saves, unless the user cancelled.
 */
#include "app/Tessary/VTScriptEditorViewController.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/document/VTLocalizedStrings.h"
#include "platform/core/Json.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/WebView.h"

namespace {

using vtlocalized::special;

// A parameter of any other type counts as empty and is not converted to text.
QString storedString(const QVariant& value) {
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Has to cover the languages of defaultSnippetForLanguage: a starter missing here would be taken
// for the user's own script when the interpreter changes. "bash" can be left out because it shares
// the text of "shell".
const QStringList& snippetLanguages() {
    static const QStringList names = {"shell", "ruby", "python", "php", "javascript", "lua", "swift"};
    return names;
}

}  // namespace

// The editor is also the QObject parent, so it owns the handler and deletes it.
VTScriptEditorMessageHandler::VTScriptEditorMessageHandler(VTScriptEditorViewController* editor)
    : QObject(editor), m_editor(editor) {}

QString VTScriptEditorMessageHandler::call(const QString& method, const QString& argumentsJSON) {
    (void)argumentsJSON;
    // Other method names are ignored, and the page gets the JSON value null in every case.
    if (method == QLatin1String("codeEdited") && m_editor) m_editor->codeEditedMessage();
    return QStringLiteral("null");
}

VTScriptEditorViewController::VTScriptEditorViewController(const VTTessaryAction& action, QWidget* parent)
    : QWidget(parent), m_action(action) {
    buildView();
}

// Edits the one parameter named by paramKey in a fixed language. The flag has to be set in the
// initializer list, because buildView reads it to decide whether to create the interpreter field.
VTScriptEditorViewController::VTScriptEditorViewController(const VTTessaryAction& action, const QString& language,
                                                           const QString& paramKey, QWidget* parent)
    : QWidget(parent), m_action(action), m_language(language), m_paramKey(paramKey), m_hideInterpreterField(true) {
    buildView();
}

QString VTScriptEditorViewController::pagePath() {
    return platform::ResourceLocator::resourcePath(QStringLiteral("index"), QStringLiteral("html"),
                                                   QStringLiteral("code-editor"));
}

void VTScriptEditorViewController::buildView() {
    setObjectName(QStringLiteral("VTScriptEditorViewController"));
    resize(480, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(5);
    if (!m_hideInterpreterField) {
        m_interpreterField = new QLineEdit(this);
        m_interpreterField->setObjectName(QStringLiteral("interpreterField"));
        m_interpreterField->setPlaceholderText(special(QStringLiteral("/bin/bash, /usr/bin/ruby, etc.")));
        m_interpreterField->setAccessibleName(special(QStringLiteral("Interpreter")));
        const QVariant interpreter = m_action.parameter(QStringLiteral("interpreter"));
        // Tests the type and not the length, so an interpreter stored as an empty string stays
        // empty; only a missing or non-string value becomes "/bin/bash".
        m_interpreterField->setText(interpreter.typeId() == QMetaType::QString ? interpreter.toString()
                                                                               : QStringLiteral("/bin/bash"));
        m_interpreterField->setFixedHeight(22);
        // textEdited reports typing only, so the setText above does not start a read of a page
        // that is not loaded yet.
        connect(m_interpreterField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
        layout->addWidget(m_interpreterField);
    }
    m_webView = new platform::WebView(this);
    m_webView->setObjectName(QStringLiteral("scriptWebView"));
    auto* handler = new VTScriptEditorMessageHandler(this);
    // The bridge is registered before the page is loaded below. The method name must be the one
    // the handler's call() compares with.
    m_webView->setScriptBridge(QStringLiteral("vantryCodeEditor"), handler, {QStringLiteral("codeEdited")});
    connect(m_webView, &platform::WebView::loadFinished, this, &VTScriptEditorViewController::didFinishNavigation);
    layout->addWidget(m_webView, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    m_cancelButton = new QPushButton(special(QStringLiteral("Cancel")), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setAccessibleName(m_cancelButton->text());
    // Without this, pressing Return in the interpreter field inside a dialog could click one of
    // the buttons.
    m_cancelButton->setAutoDefault(false);
    m_saveButton = new QPushButton(special(QStringLiteral("Save")), this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_saveButton->setAccessibleName(m_saveButton->text());
    m_saveButton->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_saveButton);
    layout->addLayout(buttons);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveAction(); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });

    const QString page = pagePath();
    if (page.isEmpty()) {
        // Deferred to the event loop so that pageLoaded(false) is emitted after the constructor
        // has returned and the creator could connect to it. With this as context, the call is
        // dropped if the editor is deleted first.
        QTimer::singleShot(0, this, [this] { didFinishNavigation(false); });
        return;
    }
    m_webView->load(QUrl::fromLocalFile(page));
}

void VTScriptEditorViewController::didFinishNavigation(bool ok) {
    if (!ok) {
        m_pageLoaded = false;
        Q_EMIT pageLoaded(false);
        return;
    }
    // Must come before the setters below, which do nothing to the page while this is false.
    m_pageLoaded = true;
    if (m_hideInterpreterField && !m_paramKey.isEmpty() && !m_language.isEmpty()) {
        setEditorScript(storedString(m_action.parameter(m_paramKey)));
        setEditorLanguage(m_language);
    } else {
        const QString interpreter = m_interpreterField ? m_interpreterField->text() : QString();
        QString script = storedString(m_action.parameter(QStringLiteral("script")));
        // "/usr/bin/ruby" with no stored script gets the Ruby starter, and an unrecognised
        // interpreter gets an empty text. The starter is ordinary page text from then on, so
        // saving without an edit stores it.
        if (script.isEmpty()) script = defaultSnippetForLanguage(languageForInterpreter(interpreter));
        setEditorScript(script);
        setEditorLanguageForInterpreter(interpreter);
    }
    Q_EMIT pageLoaded(true);
}

QString VTScriptEditorViewController::jsEscapedString(const QString& text) {
    // Scripts may end lines with CR alone: every line end becomes one line feed, and the JSON
    // string keeps everything else (quotes, backslashes, U+2028, "</script>") as it is.
    QString normalised = text;
    // Pairs go first; replacing single CRs first would turn each CR LF into two line feeds.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const auto json = platform::json::generate(QVariant(normalised));
    // The result includes its own quotes and can be put straight into JavaScript. If generating
    // fails, an empty string literal keeps the statement valid.
    return json ? QString::fromUtf8(*json.value) : QStringLiteral("\"\"");
}

void VTScriptEditorViewController::setEditorScript(const QString& text) {
    // Text set from here is not the user's, so the edit mark is cleared, even when the page is not
    // ready.
    m_codeEditedByUser = false;
    if (!m_pageLoaded) return;
    // The flag concerns the next change, so it has to be set before the dispatch that follows.
    m_webView->runJavaScript(QStringLiteral("window.suppressNextCodeEdit = true;"));
    // Replaces the whole document, from 0 to its length. The text must go in with the last arg()
    // call: the Lua starter contains "%1", which a further arg() would overwrite.
    m_webView->runJavaScript(
        QStringLiteral("window.editor.dispatch({changes: {from: 0, to: window.editor.state.doc.length, insert: %1}});")
            .arg(jsEscapedString(text)));
}

// Hands over no value when the text could not be read, which callers must keep apart from an empty
// text. The completion does not run before this returns if the page is not loaded.
void VTScriptEditorViewController::readPage(const std::function<void(const std::optional<QString>&)>& completion) {
    if (!m_pageLoaded) {
        QTimer::singleShot(0, this, [completion] { completion(std::nullopt); });
        return;
    }
    // This callback does not check that the editor is alive, so a completion that uses the editor
    // must guard itself, as the ones in this class do with a QPointer.
    m_webView->runJavaScript(QStringLiteral("window.editor.state.doc.toString();"), [completion](const QVariant& result) {
        if (result.typeId() == QMetaType::QString)
            completion(result.toString());
        else
            completion(std::nullopt);
    });
}

// A failed read arrives as an empty string here; code that would overwrite something with the
// result needs readPage instead.
void VTScriptEditorViewController::getEditorScriptWithCompletion(const std::function<void(const QString&)>& completion) {
    readPage([completion](const std::optional<QString>& text) { completion(text.value_or(QString())); });
}

// Searches the whole lowercased text and not just the last path component, so "/usr/bin/env
// python3" gives "python". The first test that hits decides, which makes the order of the lines
// significant.
QString VTScriptEditorViewController::languageForInterpreter(const QString& interpreter) {
    const QString path = interpreter.toLower();
    if (path.contains(QLatin1String("sh"))) return QStringLiteral("shell");
    if (path.contains(QLatin1String("python"))) return QStringLiteral("python");
    if (path.contains(QLatin1String("ruby"))) return QStringLiteral("ruby");
    if (path.contains(QLatin1String("php"))) return QStringLiteral("php");
    if (path.contains(QLatin1String("lua"))) return QStringLiteral("lua");
    if (path.contains(QLatin1String("swift"))) return QStringLiteral("swift");
    if (path.contains(QLatin1String("js")) || path.contains(QLatin1String("node")) ||
        path.contains(QLatin1String("osascript")))
        return QStringLiteral("javascript");
    return QString();
}

void VTScriptEditorViewController::setEditorLanguageForInterpreter(const QString& interpreter) {
    const QString language = languageForInterpreter(interpreter);
    // An unrecognised interpreter, such as a half-typed path, keeps the current highlighting.
    if (language.isEmpty() || !m_pageLoaded) return;
    m_editorLanguage = language;
    // These three are called as functions on the page, while the others are wrapped with
    // StreamLanguage.define. The name goes into script unchecked because languageForInterpreter
    // returns only fixed names.
    if (language == QLatin1String("python") || language == QLatin1String("php") || language == QLatin1String("javascript"))
        m_webView->runJavaScript(
            QStringLiteral("window.editor.dispatch({effects: languageConf.reconfigure(window.%1())});").arg(language));
    else
        m_webView->runJavaScript(
            QStringLiteral("window.editor.dispatch({effects: languageConf.reconfigure(window.StreamLanguage.define(window.%1))});")
                .arg(language));
}

void VTScriptEditorViewController::setEditorLanguage(const QString& language) {
    if (language.isEmpty() || !m_pageLoaded) return;
    // Only names the page defines reach it (the name becomes script).
    static const QStringList known = {"javascript", "css", "shell", "python", "ruby", "php", "lua", "swift"};
    // An unknown name leaves both the page and m_editorLanguage unchanged.
    if (!known.contains(language)) return;
    m_editorLanguage = language;
    if (language == QLatin1String("javascript"))
        m_webView->runJavaScript(
            QStringLiteral("window.editor.dispatch({effects: languageConf.reconfigure(window.javascript())});"));
    else
        m_webView->runJavaScript(
            QStringLiteral("window.editor.dispatch({effects: languageConf.reconfigure(window.StreamLanguage.define(window.%1))});")
                .arg(language));
}

// controlTextDidChange compares the page's text with these strings exactly, so after a change to
// one of them, a stored copy of the earlier text counts as the user's script. An unknown language
// gives an empty text.
QString VTScriptEditorViewController::defaultSnippetForLanguage(const QString& language) {
    QStringList lines;
    if (language == QLatin1String("shell") || language == QLatin1String("bash")) {
        lines = {R"VT(cat | /usr/bin/sed -E 's/\[\[(.*?)\]\]/<a href="\1">\1<\/a>/')VT"};
    } else if (language == QLatin1String("ruby")) {
        lines = {R"VT(input = $stdin.read)VT", R"VT(puts input.gsub(/\[\[(.*?)\]\]/, '<a href="\1">\1<\/a>'))VT"};
    } else if (language == QLatin1String("python")) {
        lines = {R"VT(import sys, re)VT", R"VT(input = sys.stdin.read())VT",
                 R"VT(print(re.sub(r'\[\[(.*?)\]\]', r'<a href=\"\1\">\1<\/a>', input)))VT"};
    } else if (language == QLatin1String("php")) {
        lines = {R"VT(<?php)VT", R"VT($input = file_get_contents('php://stdin');)VT",
                 R"VT(echo preg_replace('/\[\[(.*?)\]\]/', '<a href=\"$1\">$1<\/a>', $input);)VT"};
    } else if (language == QLatin1String("javascript")) {
        lines = {R"VT(process.stdin.setEncoding('utf8');)VT",
                 R"VT(let input = '';)VT",
                 R"VT(process.stdin.on('data', chunk => input += chunk);)VT",
                 R"VT(process.stdin.on('end', () => {)VT",
                 R"VT(  console.log(input.replace(/\[\[(.*?)\]\]/g, '<a href="$1">$1<\/a>'));)VT",
                 R"VT(});)VT"};
    } else if (language == QLatin1String("lua")) {
        lines = {R"VT(input = io.read("*a"))VT", R"VT(print((input:gsub('%[%[(.-)%]%]', '<a href="%1">%1<\/a>'))))VT"};
    } else if (language == QLatin1String("swift")) {
        lines = {R"VT(import Foundation)VT",
                 R"VT(let input = FileHandle.standardInput.readDataToEndOfFile())VT",
                 R"VT(if let str = String(data: input, encoding: .utf8) {)VT",
                 R"VT(    let result = str.replacingOccurrences(of: #"\[\[(.*?)\]\]"#, with: "<a href=\"$1\">$1<\/a>", options: .regularExpression))VT",
                 R"VT(    print(result))VT",
                 R"VT(})VT"};
    }
    // Lines are joined with the same line feed that jsEscapedString sends, and no line end follows
    // the last one.
    return lines.join(QLatin1Char('\n'));
}

void VTScriptEditorViewController::controlTextDidChange() {
    if (!m_interpreterField) return;
    QPointer<VTScriptEditorViewController> self(this);
    readPage([self](const std::optional<QString>& read) {
        if (!self || !self->m_interpreterField) return;
        // Read when the answer arrives and not when the key was pressed, so after fast typing each
        // pending callback works with the latest interpreter.
        const QString interpreter = self->m_interpreterField->text();
        // Changing "/bin/bash" to "/usr/bin/ruby" passes through "/usr/bin/rub", which has no
        // language and so an empty starter. The untouched shell starter is cleared at that point,
        // and the final "y" fills the empty text with the Ruby one.
        const QString starter = defaultSnippetForLanguage(languageForInterpreter(interpreter));
        const QString text = read.value_or(QString());
        // Only an empty text or an untouched starter text gives way to the new starter; a
        // script the user wrote (now or before) stays.
        bool isStarter = text == starter;
        for (const QString& language : snippetLanguages())
            isStarter = isStarter || text == defaultSnippetForLanguage(language);
        // The check on read matters: a failed read looks like an empty text here, and the starter
        // would replace the user's script.
        if (read && (text.isEmpty() || (isStarter && !self->m_codeEditedByUser) || text == starter))
            self->setEditorScript(starter);
        self->setEditorLanguageForInterpreter(interpreter);
    });
}

// Deleting the web view by hand also removes it from the widget's children, so it is not deleted a
// second time. Callbacks that run meanwhile can still use onSave and m_pendingSaves.
VTScriptEditorViewController::~VTScriptEditorViewController() {
    // The page answers its pending reads as it goes: it must go while this editor is still
    // whole, not among the widget's children after this destructor.
    delete m_webView;
    m_webView = nullptr;
}

void VTScriptEditorViewController::saveAction() {
    // In this case saveFinished is not emitted either.
    if (!m_pageLoaded) return;  // nothing was shown, so nothing is stored
    // Counts saves whose text has not come back yet; the callback takes its own one off again.
    ++m_pendingSaves;
    QPointer<VTScriptEditorViewController> self(this);
    readPage([self](const std::optional<QString>& text) {
        if (!self) return;
        --self->m_pendingSaves;
        // After a failed read onSave is skipped, so the stored script is not overwritten with
        // nothing, but saveFinished is still emitted.
        if (text && self->onSave) {
            // No interpreter value at all marks a save of the single parameter; otherwise a string
            // is passed, empty if there is no field.
            if (self->m_hideInterpreterField && !self->m_paramKey.isEmpty())
                self->onSave(std::nullopt, *text);
            else
                self->onSave(self->m_interpreterField ? self->m_interpreterField->text() : QString(), *text);
        }
        Q_EMIT self->saveFinished();
    });
}

void VTScriptEditorViewController::cancelAction() {
    // Set before the callback, which may close the window and so trigger hideEvent; that would
    // otherwise save the cancelled text.
    m_didCancel = true;
    if (onCancel) onCancel();
}

// The Save button leaves no mark, so closing after it saves once more, and onSave has to accept
// the same text twice.
void VTScriptEditorViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous events come from the window system, for example on minimising, and do not mean
    // that the editor was closed.
    if (event->spontaneous()) return;
    // Closing in any way but Cancel keeps what was typed.
    if (!m_didCancel && onSave) saveAction();
}
