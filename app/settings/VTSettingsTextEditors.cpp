/*
 * Edits string settings in native text widgets and in a web page, with the defaults store as the
 * one source of truth. The native editors write the whole text on each change; a loading flag
 * keeps text put in by code from being written back. The web editor works asynchronously: the page
 * reports an edit, the message handler asks for a flush, and the text read back from the page is
 * stored. The popover trigger builds its editor on first use, reloads it at each opening, and
 * holds a CSS popover open until a last flush has answered.
 */
#include "app/settings/VTSettingsTextEditors.h"

#include <QApplication>
#include <utility>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/classic_editor/KBLinedJSONView.h"
#include "app/classic_editor/KBLinedTextView.h"
#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsPreferencesBridge.h"
#include "platform/core/Json.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebView.h"

// The type is tested first because QVariant::toString would also convert other types: a stored
// number 5 gives "" here, not "5".
QString settingsStringValue(const QString& key) {
    const QVariant value = settingsDefaults().objectForKey(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// ---- Focus ring

VTSettingsFocusRingView::VTSettingsFocusRingView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    // The frame is in the parent's coordinates. Mouse events pass through, so the control under
    // the ring stays usable while it shows.
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
}

double VTSettingsFocusRingView::opacity() const {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The ring is good for one showing: the end of the fade deletes the view, so a plain pointer kept
// elsewhere dangles after that.
void VTSettingsFocusRingView::flash() {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    // A new QGraphicsOpacityEffect starts at 0.7, so full opacity has to be set explicitly.
    if (effect) effect->setOpacity(1.0);
    show();
    raise();
    // Deleting the waiting timer cancels its fade. With flashes at 0 s and 1 s, only the second
    // timer fires: the fade starts at 3.5 s and ends at 3.85 s.
    delete m_fadeTimer;
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setSingleShot(true);
    connect(m_fadeTimer, &QTimer::timeout, this, [this, effect] {
        auto* fade = new QPropertyAnimation(effect, "opacity", this);
        fade->setDuration(350);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });
    m_fadeTimer->start(2500);
}

void VTSettingsFocusRingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.85f);
    painter.setPen(QPen(accent, 2.5));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path and reaches 1.25 to each side; the inset of 2 keeps the whole
    // stroke inside the widget, where it would otherwise be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
}

// ---- Text editors

namespace {
// Gives the child a fixed height and lets the view take its height from it through a layout
// without margins. The height is truncated, so 120.9 becomes 120; the width stays free to follow
// the parent.
void pinFixedHeight(QWidget* view, QWidget* child, double height) {
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    child->setFixedHeight(int(height));
    view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void configureTextView(QPlainTextEdit* text) {
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lines wrap at the widget's width, so there is nothing to scroll sideways.
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setFrameShape(QFrame::StyledPanel);
}
}  // namespace

VTSettingsMultilineEditorView::VTSettingsMultilineEditorView(const QString& defaultsKey, double height, QWidget* parent)
    : QWidget(parent), m_key(defaultsKey), m_textView(new KBLinedTextView(this)) {
    configureTextView(m_textView);
    // Built once, when the first editor is created, and shared by later ones; a change of the
    // application font after that does not reach it.
    static const QFont font = [] {
        QFont f = QApplication::font();
        f.setPointSizeF(14);
        return f;
    }();
    m_textView->setFont(font);
    QPalette p = m_textView->palette();
    p.setColor(QPalette::Text, QApplication::palette().color(QPalette::WindowText));
    m_textView->setPalette(p);
    pinFixedHeight(this, m_textView, height);
    // Connected before the first load, so that load also emits textChanged; m_loading is what
    // keeps it from being stored as an edit.
    connect(m_textView, &QPlainTextEdit::textChanged, this, &VTSettingsMultilineEditorView::textDidChange);
    reloadFromDefaults();
}

void VTSettingsMultilineEditorView::reloadFromDefaults() {
    const QString text = settingsStringValue(m_key);
    if (m_textView->toPlainText() == text) return;  // keeps the caret while the user types
    // setPlainText emits textChanged before it returns, so the flag needs to cover just this call.
    // Without it a reload would write the value back and report a user change.
    m_loading = true;
    m_textView->setPlainText(text);
    m_loading = false;
}

void VTSettingsMultilineEditorView::textDidChange() {
    if (m_loading) return;
    // Stored before the callback runs, so a listener that reads the default finds the new text.
    settingsSetObject(m_textView->toPlainText(), m_key);
    if (onTextChange) onTextChange();
}

VTSettingsJSONEditorView::VTSettingsJSONEditorView(const QString& defaultsKey, double height, QWidget* parent)
    : QWidget(parent), m_key(defaultsKey), m_textView(new KBLinedJSONView(this)) {
    configureTextView(m_textView);
    pinFixedHeight(this, m_textView, height);
    connect(m_textView, &QPlainTextEdit::textChanged, this, &VTSettingsJSONEditorView::textDidChange);
    reloadFromDefaults();
}

// The text shown can differ from the stored one until the user's next edit, which stores the whole
// text. Equal text returns early and leaves caret and undo history alone.
void VTSettingsJSONEditorView::setText(const QString& text) {
    if (m_textView->toPlainText() == text) return;
    m_loading = true;
    m_textView->setPlainText(text);
    m_loading = false;
}

void VTSettingsJSONEditorView::textDidChange() {
    if (m_loading) return;
    // Text that does not parse is stored as well; the view shows it in red.
    settingsSetObject(m_textView->toPlainText(), m_key);
    if (onTextChange) onTextChange();
}

// ---- Code editor

QString VTSettingsCodeMirrorMessageHandler::call(const QString& method, const QString&) {
    // The message serves only as a signal: its arguments are ignored and the text is fetched by
    // flushText. The QPointer is null once the editor is gone, and the message is then dropped.
    if (method == QLatin1String("codeEdited") && editor) editor->flushText();
    return QStringLiteral("null");
}

namespace {
const char* const kLightLookScript =
    "document.documentElement.style.colorScheme = 'light';\n"
    "document.body.style.background = '#ffffff';\n"
    "document.body.style.margin = '0';\n"
    "(function() {\n"
    "  var style = document.createElement('style');\n"
    "  style.textContent = '.cm-editor, .cm-scroller { background: #ffffff !important; } .cm-content, "
    ".cm-line { color: #1a1a1a !important; caret-color: #1a1a1a !important; } .cm-gutters { background: "
    "#f6f6f6 !important; color: #999 !important; border-right: 1px solid #ddd !important; } .cm-activeLine "
    "{ background: rgba(204, 238, 255, 0.27) !important; }';\n"
    "  document.head.appendChild(style);\n"
    "})();";
}  // namespace

VTSettingsCodeMirrorEditorView::VTSettingsCodeMirrorEditorView(const QString& defaultsKey, bool usesLightChrome,
                                                               double height, QWidget* parent)
    : QWidget(parent),
      m_key(defaultsKey),
      m_usesLightChrome(usesLightChrome),
      m_webView(new platform::WebView(this)),
      m_handler(new VTSettingsCodeMirrorMessageHandler(this)) {
    m_handler->editor = this;
    m_webView->setScriptBridge(QStringLiteral("vantryCodeEditor"), m_handler, {QStringLiteral("codeEdited")});
    pinFixedHeight(this, m_webView, height);
    // Connected before load is called, so the end of loading cannot be missed. With an empty page
    // path nothing is loaded, m_isLoaded stays false, and flushText still completes without
    // storing anything.
    connect(m_webView, &platform::WebView::loadFinished, this, &VTSettingsCodeMirrorEditorView::didFinishNavigation);
    const QString page = pagePath();
    if (!page.isEmpty()) m_webView->load(QUrl::fromLocalFile(page));
}

VTSettingsCodeMirrorEditorView::~VTSettingsCodeMirrorEditorView() {
    // The page answers the calls still pending as it goes: they must find this editor whole and
    // its view already gone.
    m_isLoaded = false;
    // The member is cleared before the view is destroyed, so a callback that runs during the
    // deletion sees null and not a half-destroyed view. Leaving the deletion to the QWidget
    // destructor would run those callbacks after this class's members are gone.
    delete std::exchange(m_webView, nullptr);
}

QString VTSettingsCodeMirrorEditorView::pagePath() {
    return platform::ResourceLocator::resourcePath(QStringLiteral("index"), QStringLiteral("html"),
                                                   QStringLiteral("code-editor"));
}

QString VTSettingsCodeMirrorEditorView::replaceDocumentScript(const QString& text) {
    // JSON keeps every character (CR, U+2028, U+2029) and escapes "</script>".
    const auto json = platform::json::generate(QVariant(text));
    // The JSON string doubles as a JavaScript literal: a"b is inserted as "a\"b", so quotes and
    // line breaks cannot end the string early. If generation fails, the literal is empty and the
    // script clears the document.
    const QString literal = json ? QString::fromUtf8(*json.value) : QStringLiteral("\"\"");
    return QStringLiteral("window.editor.dispatch({changes: {from: 0, to: window.editor.state.doc.length, insert: ") +
           literal + QStringLiteral("}});");
}

// A failed load leaves the editor in its unloaded state. After a good one the order matters:
// m_isLoaded must be set first, because loadTextFromDefaults and focusEditor test it, and
// pageLoaded is emitted last, when these steps have been issued.
void VTSettingsCodeMirrorEditorView::didFinishNavigation(bool ok) {
    if (!ok) return;
    m_isLoaded = true;
    m_webView->runJavaScript(QStringLiteral(
        "window.editor.dispatch({effects: languageConf.reconfigure(window.StreamLanguage.define(window.css))});"));
    if (m_usesLightChrome) m_webView->runJavaScript(QString::fromLatin1(kLightLookScript));
    loadTextFromDefaults();
    if (m_pendingFocus) {
        m_pendingFocus = false;
        focusEditor();
    }
    Q_EMIT pageLoaded();
}

void VTSettingsCodeMirrorEditorView::loadTextFromDefaults() {
    if (!m_isLoaded) return;
    // The stored text is captured now; a change to the default before the page answers is not in
    // this script.
    const QString script = replaceDocumentScript(settingsStringValue(m_key));
    QPointer<VTSettingsCodeMirrorEditorView> self(this);
    // The flag tells the page that the replacement it is about to get is not a user edit.
    m_webView->runJavaScript(QStringLiteral("window.suppressNextCodeEdit = true;"), [self, script](const QVariant&) {
        // (A page going away answers its pending calls, with no view left to run more.)
        if (self && self->m_webView) self->m_webView->runJavaScript(script);
    });
}

void VTSettingsCodeMirrorEditorView::flushText(std::function<void()> completion) {
    // Each call makes older reads stale. If reads 1 and 2 are both pending, the answer to 1 finds
    // the counter at 2 and is not stored, so late old text cannot replace newer text.
    const qint64 generation = ++m_editGeneration;
    QPointer<VTSettingsCodeMirrorEditorView> self(this);
    if (!m_isLoaded) {
        // No page: nothing to read, but the caller still goes on.
        QTimer::singleShot(0, qApp, [completion] {
            if (completion) completion();
        });
        return;
    }
    m_webView->runJavaScript(QStringLiteral("window.editor.state.doc.toString();"),
                             [self, generation, completion](const QVariant& result) {
                                 // An answer that is not a string leaves the stored value as it
                                 // was; converting it would overwrite the setting with other text.
                                 if (self && self->m_editGeneration == generation &&
                                     result.typeId() == QMetaType::QString) {
                                     settingsSetObject(result.toString(), self->m_key);
                                     if (self->onTextChange) self->onTextChange();
                                 }
                                 // Outside the test on purpose: a popover waiting to close must go
                                 // on even if its read was stale or gave no text.
                                 if (completion) completion();
                             });
}

// Before the page has loaded this does nothing and the request is not kept, unlike the focus
// request below.
void VTSettingsCodeMirrorEditorView::setEditable(bool editable) {
    if (!m_isLoaded) return;
    m_webView->runJavaScript(QStringLiteral("window.editor.contentDOM.contentEditable = %1;")
                                 .arg(editable ? QStringLiteral("true") : QStringLiteral("false")));
}

void VTSettingsCodeMirrorEditorView::focusEditor() {
    if (!m_isLoaded) {
        // Remembered as a single flag, however often it is asked for, and used up by
        // didFinishNavigation.
        m_pendingFocus = true;
        return;
    }
    m_webView->setFocus();
    m_webView->runJavaScript(QStringLiteral("window.editor.focus();"));
}

// ---- Popover editor

VTSettingsEditorPopover::VTSettingsEditorPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
}

void VTSettingsEditorPopover::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the popover open. Without a shouldClose hook it closes at once.
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    QFrame::closeEvent(event);
}

void VTSettingsEditorPopover::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (didShow) didShow();
}

void VTSettingsEditorPopover::keyPressEvent(QKeyEvent* event) {
    // Return that no editor took is the Done button's.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && returnPressed) {
        returnPressed();
        return;
    }
    QFrame::keyPressEvent(event);
}

VTSettingsPopoverEditorTriggerView::VTSettingsPopoverEditorTriggerView(const QString& defaultsKey,
                                                                       VTSettingsPopoverEditorStyle style,
                                                                       const QString& buttonTitle,
                                                                       const QString& popoverTitle,
                                                                       double minEditorHeight, QWidget* parent)
    : QWidget(parent),
      m_key(defaultsKey),
      m_style(style),
      m_popoverTitle(popoverTitle),
      m_minEditorHeight(minEditorHeight),
      m_button(new QPushButton(buttonTitle, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    layout->addStretch(1);
    m_button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_button, &QPushButton::clicked, this, &VTSettingsPopoverEditorTriggerView::openEditor);
}

// Runs once; closing only hides the popover, so the same editor, and for CSS the same loaded page,
// serves later openings.
void VTSettingsPopoverEditorTriggerView::buildPopoverIfNeeded() {
    if (m_popover) return;
    m_popover = new VTSettingsEditorPopover(this);
    // The fixed size includes the editor's height: a minimum of 200 gives 36 + 200 + 44 = 280.
    const int height = 36 + int(m_minEditorHeight) + 44;
    m_popover->setFixedSize(400, height);
    auto* title = new QLabel(m_popoverTitle, m_popover);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    title->setTextFormat(Qt::PlainText);
    auto* done = new QPushButton(VTLocalizedSettingsString(QStringLiteral("setting.popoverEditor.done")), m_popover);
    connect(done, &QPushButton::clicked, this, &VTSettingsPopoverEditorTriggerView::closePopover);
    QWidget* editor = nullptr;
    if (m_style == VTSettingsPopoverEditorStyle::json) {
        m_jsonEditor = new VTSettingsJSONEditorView(m_key, m_minEditorHeight, m_popover);
        m_jsonEditor->textView()->setParentPopover(m_popover);
        editor = m_jsonEditor;
    } else {
        m_cssEditor = new VTSettingsCodeMirrorEditorView(m_key, true, m_minEditorHeight, m_popover);
        editor = m_cssEditor;
    }
    QPointer<VTSettingsPopoverEditorTriggerView> self(this);
    // Looks up onTextChange at each call, so the owner may set or replace it after the popover has
    // been built.
    auto relay = [self] {
        if (self && self->onTextChange) self->onTextChange();
    };
    if (m_jsonEditor) m_jsonEditor->onTextChange = relay;
    if (m_cssEditor) m_cssEditor->onTextChange = relay;
    auto* layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(4, 0, 4, 0);
    titleRow->addWidget(title);
    layout->addLayout(titleRow);
    layout->addWidget(editor);
    auto* doneRow = new QHBoxLayout;
    doneRow->setContentsMargins(0, 0, 4, 0);
    doneRow->addStretch(1);
    doneRow->addWidget(done);
    layout->addLayout(doneRow);
    // Once the trigger is gone there is nobody left to flush, so the close is allowed.
    m_popover->shouldClose = [self] { return !self || self->popoverShouldClose(); };
    m_popover->didShow = [self] {
        if (self) self->focusEditorSoon();
    };
    m_popover->returnPressed = [self] {
        if (self) self->closePopover();
    };
}

void VTSettingsPopoverEditorTriggerView::reloadEditorFromDefaults() {
    // On the first opening the page is still loading and is skipped here; didFinishNavigation puts
    // the text in.
    if (m_cssEditor && m_cssEditor->isLoaded()) m_cssEditor->loadTextFromDefaults();
    if (m_jsonEditor) m_jsonEditor->reloadFromDefaults();
}

void VTSettingsPopoverEditorTriggerView::openEditor() {
    buildPopoverIfNeeded();
    reloadEditorFromDefaults();
    // Above the button, as a popover on its top edge.
    const QPoint anchor = m_button->mapToGlobal(QPoint(0, 0));
    // Centred on the button, so a wide popover can start left of it: a button at x 100, 120 wide,
    // gives 100 + (120 - 400) / 2 = -40, which the clamp below moves to the screen's left edge.
    QPoint position(anchor.x() + (m_button->width() - m_popover->width()) / 2, anchor.y() - m_popover->height());
    if (const QScreen* screen = m_button->screen()) {
        const QRect area = screen->availableGeometry();
        // No room above: for a button at y 200, 30 high, a popover of 280 would start at -80, so
        // on a screen whose area starts at 0 it goes below, at 230.
        if (position.y() < area.top()) position.setY(anchor.y() + m_button->height());
        // The inner max keeps the upper bound from falling below the lower one on a screen
        // narrower than the popover; std::clamp requires that.
        position.setX(std::clamp(position.x(), area.left(), std::max(area.left(), area.right() - m_popover->width())));
    }
    m_popover->move(position);
    m_popover->show();
    focusEditorSoon();
}

void VTSettingsPopoverEditorTriggerView::focusEditorSoon() {
    QPointer<VTSettingsPopoverEditorTriggerView> self(this);
    // Waits for the event loop so that focus is set after the current show or click has been
    // handled. A CSS page not yet loaded keeps the request for later.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (self->m_jsonEditor) self->m_jsonEditor->textView()->setFocus();
        if (self->m_cssEditor) self->m_cssEditor->focusEditor();
    });
}

// Runs when the flush has answered, so saveAndRefresh comes after any new text was stored.
// m_flushing is cleared first, which lets the next closing flush again.
void VTSettingsPopoverEditorTriggerView::afterFlush() {
    m_flushing = false;
    if (m_key == QLatin1String("additionalCSS")) VTSettingsPreferencesBridge::shared().saveAndRefresh();
    closeWithoutFlush();
}

// For a loaded or loading CSS editor this returns with the popover still open; it closes later,
// from afterFlush.
void VTSettingsPopoverEditorTriggerView::closePopover() {
    if (m_style == VTSettingsPopoverEditorStyle::json || !m_cssEditor) {
        if (m_style == VTSettingsPopoverEditorStyle::css && m_key == QLatin1String("additionalCSS"))
            VTSettingsPreferencesBridge::shared().saveAndRefresh();
        closeWithoutFlush();
        return;
    }
    // One flush at a time: a second click on Done or outside while the page is being read adds no
    // second save and close.
    if (m_flushing) return;
    m_flushing = true;
    QPointer<VTSettingsPopoverEditorTriggerView> self(this);
    m_cssEditor->flushText([self] {
        if (self) self->afterFlush();
    });
}

// A click outside a CSS popover is refused here but starts the flush. When that ends,
// closeWithoutFlush calls close again and the first test lets it through.
bool VTSettingsPopoverEditorTriggerView::popoverShouldClose() {
    if (m_allowCloseWithoutFlush) return true;
    // The JSON editor stored every keystroke already.
    if (m_style == VTSettingsPopoverEditorStyle::json) return true;
    // A CSS popover never closes before its text has been read back from the page.
    closePopover();
    return false;
}

void VTSettingsPopoverEditorTriggerView::closeWithoutFlush() {
    if (!m_popover) return;
    // close delivers the close event before it returns, and that event asks popoverShouldClose.
    // The flag is therefore needed for this call alone; left set, it would let the next outside
    // click skip the flush.
    m_allowCloseWithoutFlush = true;
    m_popover->close();
    m_allowCloseWithoutFlush = false;
}
