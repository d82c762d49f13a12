/*
 * Runs the reading features of one document: highlights, their exchange files and sidecar, reading
 * mode, book mode and speed read. Most work happens in the page, so methods build a script, pass
 * it to runScript and act on the text that comes back, usually through a QPointer because the
 * document may close meanwhile. For text bundles the dirty, loading, merged and pending members
 * decide together when the sidecar may be written. A page load stops the timer; the finished load
 * hydrates state, merges the sidecar and restarts a waiting write. Dialogs and program launches go
 * through replaceable prompts.
 */
#include "app/analysis/VTFormatDirectives.h"

#include "platform/ui/PlainTextMessageBox.h"
#include "app/document/VTCurrentElement.h"
#include "app/document/VTDocumentStatus.h"
#include "app/preview/VTPreviewStyleCSS.h"
#include "app/reading/VTReadingTools.h"
#include "app/reading/VTTeleprompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include "platform/core/SaveFile.h"
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/document/DocumentStateManager.h"
#include "app/document/VTDeckRenderState.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentViews.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTProofingSwitches.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/reading/VTDeckMode.h"
#include "app/reading/VTHighlightInjection.h"
#include "app/reading/VTHighlightsFile.h"
#include "app/document/VTTextBundle.h"
#include "platform/core/PackageFiles.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"

namespace {

// The reading modes take the page over: a slide deck or the teleprompter leaves first.
void leaveDeckAndTeleprompter(MarkdownDocument& document) {
    if (VTDeckRenderState::of(document).deckActive()) VTDeckMode::forDocument(&document)->exitDeck();
    if (VTTeleprompter* teleprompter = VTTeleprompter::existing(&document)) teleprompter->exitTeleprompter();
}

}  // namespace

namespace {

QString rm(const char* key) {
    return reading_mode_localized_string(QString::fromLatin1(key));
}

// The result brings its own quotes, so script templates put their %1 bare where the argument goes.
// Quoting it again in a template would break the script.
QString js(const QString& text) {
    return VTNSString::jsonStringLiteral(text);
}

// A page without the highlights functions answers '[]', so the caller parses an empty list rather
// than meeting a script error.
const char* const kListScript =
    "(window.Vantry&&Vantry.highlights&&Vantry.highlights.getAll)?JSON.stringify(Vantry.highlights.getAll()):'[]'";
// The text of this script is also the key under which readingHighlightCount looks up the answer in
// the bridge's page state, so an edit here changes the key as well.
const char* const kCountScript =
    "(window.Vantry&&Vantry.highlights&&Vantry.highlights.getAll)?JSON.stringify(Vantry.highlights.getAll().length):'0'";
// An empty answer stands for a page without these functions as well as for highlights that give no
// markup. copyHighlightsAsCriticMarkup beeps in both cases.
const char* const kCriticMarkupScript =
    "(window.Vantry&&Vantry.highlights&&Vantry.highlights.getAll&&Vantry.highlights.toCriticMarkup)?Vantry."
    "highlights.toCriticMarkup(Vantry.highlights.getAll()):''";
// In this template and the three after it, %1 takes the current element's context as a quoted
// literal, filled in by runOnCurrentHighlight.
const char* const kShareOne = "Vantry.highlights.requestShare(%1);";
const char* const kDeleteOne =
    "if(window.Vantry&&Vantry.highlights&&Vantry.highlights.remove){Vantry.highlights.remove(%1);}";
const char* const kEditComment =
    "if(window.Vantry&&Vantry.highlights&&Vantry.highlights.openCommentEditor){Vantry.highlights."
    "openCommentEditor(%1);}";
const char* const kDeleteComment =
    "if(window.Vantry&&Vantry.highlights&&Vantry.highlights.clearComment){Vantry.highlights.clearComment(%1);}";

const char* const kReadingActive =
    "(window.Vantry&&Vantry.readingmode&&Vantry.readingmode.active&&Vantry.readingmode.active())?'true':'false'";
const char* const kStopSpeedRead =
    "(function(){if(window.Vantry&&Vantry.speedread&&Vantry.speedread.active&&Vantry.speedread.active()&&Vantry."
    "speedread.stop){Vantry.speedread.stop();}return 'ok';})()";
// The script catches its own exceptions and answers with one of five forms: missing, needs-resume,
// active, inactive, or error: followed by the message. toggleReadingMode has to act on
// needs-resume, missing and error:, while the other two mean the page has already done the work.
const char* const kReadingToggle =
    "(function(){try{if(!window.Vantry||!Vantry.readingmode||typeof Vantry.readingmode.toggle!=='function'){"
    "return 'missing';}var next=Vantry.readingmode.toggle();if(next==='needs-resume'){return 'needs-resume';}"
    "return next?'active':'inactive';}catch(e){return 'error:'+(e&&e.message?e.message:'unknown');}})()";
const char* const kBookToggle =
    "(function(){try{if(!window.Vantry||!Vantry.pager||typeof Vantry.pager.toggle!=='function'){return "
    "'missing';}return Vantry.pager.toggle()?'active':'inactive';}catch(e){return "
    "'error:'+(e&&e.message?e.message:'unknown');}})()";
const char* const kSpeedToggle =
    "(function(){try{if(!window.Vantry||!Vantry.speedread||typeof Vantry.speedread.toggle!=='function'){return "
    "'missing';}return Vantry.speedread.toggle()?'active':'inactive';}catch(e){return "
    "'error:'+(e&&e.message?e.message:'unknown');}})()";
// Takes the stored state as an object literal. A state without a highlights list still calls
// restore, with an empty list, and syncVisibility is the fallback for a page that has no
// repaintOrphaned.
const char* const kReadingHydration =
    "(function(state){if(window.Vantry&&Vantry.readingmode&&Vantry.readingmode.hydrateFromState){Vantry."
    "readingmode.hydrateFromState({readingMode:state});}if(window.Vantry&&Vantry.highlights&&Vantry.highlights."
    "restore){Vantry.highlights.restore(state.highlights||[]);if(Vantry.highlights.repaintOrphaned){Vantry."
    "highlights.repaintOrphaned({persist:false});}else if(Vantry.highlights.syncVisibility){Vantry.highlights."
    "syncVisibility();}}})(%1);";
const char* const kBookHydration =
    "(function(state){if(window.Vantry&&Vantry.pager&&Vantry.pager.hydrateFromState){Vantry.pager."
    "hydrateFromState({bookMode:state});}})(%1);";

// A comment editor where Ctrl-Return saves, Return breaks the line and Tab leaves the text.
class CommentEdit : public QPlainTextEdit {
  public:
    explicit CommentEdit(QDialog* dialog) : QPlainTextEdit(dialog), m_dialog(dialog) { setTabChangesFocus(true); }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Masking to these four modifiers drops the keypad flag, so Ctrl with the keypad's Enter
        // saves too. Ctrl-Shift-Return is not equal to Ctrl alone and goes on to the editor.
        const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::ControlModifier) {
            m_dialog->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

  private:
    QDialog* m_dialog;
};

// Builds the dialog without showing it. The caller owns the result and must delete it even when it
// has a parent window, or closed dialogs pile up there; the field belongs to the dialog and dies
// with it. fieldOut must not be null. The initial text is used in the multiline form, whereas the
// single line starts empty with a placeholder.
QDialog* makeDialog(QWidget* parent, const QString& message, const QString& informative, QWidget** fieldOut,
                    bool multiline, const QString& initial) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(message);
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(message, dialog);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setObjectName(QStringLiteral("message"));
    layout->addWidget(title);
    auto* info = new QLabel(informative, dialog);
    info->setObjectName(QStringLiteral("informative"));
    info->setWordWrap(true);
    layout->addWidget(info);
    QWidget* field = nullptr;
    if (multiline) {
        auto* edit = new CommentEdit(dialog);
        edit->setPlainText(initial);
        edit->setFixedSize(320, 120);
        field = edit;
    } else {
        auto* line = new QLineEdit(dialog);
        line->setPlaceholderText(rm("rm.signature.placeholder"));
        line->setFixedSize(320, 24);
        field = line;
    }
    field->setObjectName(QStringLiteral("field"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* save = buttons->addButton(rm("rm.common.save"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("save"));
    QPushButton* cancel = buttons->addButton(rm("rm.common.cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    // In the single-line form Return presses Save. In the multiline form Return has to break the
    // line, so Save is not made the default button.
    save->setDefault(!multiline);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    QWidget::setTabOrder(field, save);
    QWidget::setTabOrder(save, cancel);
    field->setFocus();
    *fieldOut = field;
    return dialog;
}

// Knows the two kinds of field makeDialog creates; any other widget, or null, reads as empty text.
QString fieldText(QWidget* field) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) return line->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(field)) return edit->toPlainText();
    return QString();
}

// The methods below reach dialogs, alerts, the share menu, the beep and other programs through
// these entries, so setPrompts can replace each of them without touching the methods.
VTReadingPrompts defaultPrompts() {
    VTReadingPrompts p;
    p.runDialog = [](QDialog& dialog) { return dialog.exec(); };
    // Answers with the index of the pressed button in the list. The first button is the default
    // and the second answers to Escape, so for a confirm and cancel pair Return gives 0 and Escape
    // gives 1. The order of the list therefore carries meaning and must match the caller's
    // comparison.
    p.runAlert = [](QWidget* parent, const QString& message, const QString& informative, const QStringList& buttons) {
        QMessageBox box(parent);
        box.setWindowModality(Qt::ApplicationModal);
        box.setText(message);
        box.setInformativeText(informative);
        platform::showAsPlainText(box);
        QList<QAbstractButton*> made;
        for (int i = 0; i < buttons.size(); ++i)
            made << box.addButton(buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (!made.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(made.first()));
        if (made.size() > 1) box.setEscapeButton(made.at(1));
        box.exec();
        return int(made.indexOf(box.clickedButton()));
    };
    p.chooseExportPath = [](QWidget* parent, const QString& proposed, int* tag) {
        QFileDialog dialog(parent, rm("rm.export.panelTitle"));
        // The format row below is added to the dialog's own grid layout, which is there only when
        // Qt draws the dialog itself.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(proposed);
        auto* label = new QLabel(rm("rm.export.formatLabel"), &dialog);
        auto* popup = new QComboBox(&dialog);
        popup->setFixedWidth(270);
        for (int i = 0; i < VTHighlightsFile::kFormatCount; ++i) popup->addItem(VTHighlightsFile::formatTitle(i), i);
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            // rowCount is the first row after the existing ones, so the label and the popup land
            // below the standard controls.
            const int row = grid->rowCount();
            grid->addWidget(label, row, 0);
            grid->addWidget(popup, row, 1);
        }
        // Filter, default suffix and file name change together, so that choosing another format
        // also carries over to the name already in the field. An empty name is left empty.
        auto configure = [&dialog](int t) {
            const QString ext = QString::fromLatin1(VTHighlightsFile::format(t).extension);
            dialog.setNameFilter(QStringLiteral("%1 (*.%2)").arg(VTHighlightsFile::formatTitle(t), ext));
            dialog.setDefaultSuffix(ext);
            const QStringList chosen = dialog.selectedFiles();
            const QString current = chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).fileName();
            if (!current.isEmpty()) dialog.selectFile(VTHighlightsFile::nameForFormat(current, t));
        };
        // The popup already stands at its first entry and sends no change for it, so the first
        // format has to be applied by hand.
        configure(0);
        QObject::connect(popup, &QComboBox::currentIndexChanged, &dialog,
                         [popup, configure](int) { configure(popup->currentData().toInt()); });
        // An empty path is how callers recognise a cancelled panel; the tag is then left as it
        // was.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        *tag = popup->currentData().toInt();
        return dialog.selectedFiles().first();
    };
    p.chooseImportPath = [](QWidget* parent) {
        QFileDialog dialog(parent, rm("rm.import.panelTitle"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
        dialog.setNameFilter(QStringLiteral("JSON (*.json)"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        return dialog.selectedFiles().first();
    };
    p.chooseShareAction = [](QWidget* parent) {
        QMenu menu(parent);
        QAction* copy = menu.addAction(QStringLiteral("Copy"));
        QAction* mail = menu.addAction(QStringLiteral("E-mail"));
        // A dismissed menu gives null, which matches neither action and turns into an empty
        // string. shareReadingHighlight then does nothing.
        QAction* chosen = menu.exec(QCursor::pos());
        return chosen == copy ? QStringLiteral("copy") : chosen == mail ? QStringLiteral("email") : QString();
    };
    // The result says whether the program could be started, not how it ended, because a detached
    // process is not waited for.
    p.startProgram = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    p.beep = [] { QApplication::beep(); };
    return p;
}

// Empty text gives no object and no log line. Text that does not parse is logged with the parser's
// message, and valid JSON of another shape, such as [1], is logged as "not an object". The context
// names the caller in the log.
std::optional<QJsonObject> objectFromJSON(const QString& text, const char* context) {
    if (text.isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        DDLogError(QStringLiteral("%1 parse failed: %2")
                       .arg(QLatin1String(context),
                            error.error != QJsonParseError::NoError ? error.errorString()
                                                                     : QStringLiteral("not an object")));
        return std::nullopt;
    }
    return doc.object();
}

// Only the top level is filtered: {a: null, b: {c: null}} becomes {b: {c: null}}.
QVariantMap withoutNulls(const QVariantMap& map) {
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (!it.value().isNull() && it.value().isValid()) out.insert(it.key(), it.value());
    return out;
}

}  // namespace

// ---- Book mode: the wheel over the preview goes to the page ----

class VTReadingTools::WheelFilter : public QObject {
  public:
    explicit WheelFilter(VTReadingTools* tools) : QObject(tools), m_tools(tools) {}

    // The filter sits on the application and so sees the events of all its widgets. It returns
    // false for everything except a wheel event over this document's own preview. Such an event is
    // held back, and the page then decides whether it is used for paging or replayed as a plain
    // scroll.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        MarkdownDocument* doc = m_tools->m_document;
        if (!doc || doc->flags().isDeallocating()) return false;
        platform::WebView* view = doc->webView();
        auto* widget = qobject_cast<QWidget*>(watched);
        // The receiver can be a child widget inside the web view, so descendants count as well as
        // the view itself.
        if (!view || !widget || !(widget == view || view->isAncestorOf(widget))) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (!view->rect().contains(view->mapFromGlobal(wheel->globalPosition().toPoint()))) return false;
        const auto [dx, dy] = wheelDeltas(*wheel);
        // An ordinary mouse wheel reports no scroll phases and is therefore sent as "move";
        // "begin" comes from devices such as touchpads that mark the start of a gesture.
        const bool begin = wheel->phase() == Qt::ScrollBegin;
        // The page's answer cannot hold the event: the page scrolls itself when it passes.
        QPointer<platform::WebView> target(view);
        const QString scroll = QStringLiteral("window.scrollBy(%1,%2)")
                                   .arg(QString::number(dx, 'f', 4), QString::number(dy, 'f', 4));
        // An empty answer is treated like "pass", so a script that gave nothing still lets the
        // preview scroll. The view is tested again because the answer arrives later and the view
        // may be gone by then.
        doc->runJavascript(wheelScript(dx, dy, begin), [target, scroll](const QString& answer) {
            if (target && (answer.isEmpty() || answer == QLatin1String("pass"))) target->runJavaScript(scroll);
        });
        return true;
    }

  private:
    VTReadingTools* m_tools;
};

// ---- Set-up ----

VTReadingPrompts& VTReadingTools::prompts() {
    // One set serves all documents of the process, so a replacement takes effect for every open
    // window.
    static VTReadingPrompts p = defaultPrompts();
    return p;
}

// Entries left empty get their defaults back, so a caller can replace a single one, and passing an
// empty struct restores the whole set. After this the entries are callable, which is why most
// callers below use them without a check.
void VTReadingTools::setPrompts(const VTReadingPrompts& p) {
    prompts() = p;
    VTReadingPrompts defaults = defaultPrompts();
    VTReadingPrompts& current = prompts();
    if (!current.runDialog) current.runDialog = defaults.runDialog;
    if (!current.runAlert) current.runAlert = defaults.runAlert;
    if (!current.chooseExportPath) current.chooseExportPath = defaults.chooseExportPath;
    if (!current.chooseImportPath) current.chooseImportPath = defaults.chooseImportPath;
    if (!current.chooseShareAction) current.chooseShareAction = defaults.chooseShareAction;
    if (!current.startProgram) current.startProgram = defaults.startProgram;
    if (!current.beep) current.beep = defaults.beep;
}

// The tools are found as a direct child of the document, which keeps them to one per document and
// deletes them together with it. With create false, a document that has none yet gives null.
VTReadingTools* VTReadingTools::forDocument(MarkdownDocument* document, bool create) {
    if (!document) return nullptr;
    if (auto* tools = document->findChild<VTReadingTools*>(QString(), Qt::FindDirectChildrenOnly)) return tools;
    return create ? new VTReadingTools(document) : nullptr;
}

VTReadingTools::VTReadingTools(MarkdownDocument* document) : QObject(document), m_document(document) {
    // Every start() begins the wait anew, so a burst of changes ends in a single write after the
    // last of them.
    m_autosave.setSingleShot(true);
    m_autosave.setInterval(kAutosaveDelayMs);
    m_autosave.setTimerType(Qt::PreciseTimer);  // never early
    connect(&m_autosave, &QTimer::timeout, this, [this] { flushTextBundleHighlightsAutosave(); });
    // On closing, the write has to finish before the page goes, so it takes the synchronous path.
    // While the whole application is quitting, the timer is just stopped and the pending write is
    // dropped.
    connect(document, &MarkdownDocument::documentWillClose, this, [this] {
        if (VTApplicationIsTerminating())
            m_autosave.stop();
        else
            flushTextBundleHighlightsAutosave(true);
        // The filter works on the document and its web view, so it must not stay on the
        // application once they are closing.
        setBookModeConsumingScrollWheel(false);
    });
}

VTReadingTools::~VTReadingTools() {
    // Does nothing if the close signal has already taken the filter off.
    setBookModeConsumingScrollWheel(false);
}

// One trailing colon is ignored: "toggleBookMode:" and "toggleBookMode" both match,
// "toggleBookMode::" does not. A new command needs an entry here and a branch in performCommand.
// With only the entry it would be accepted and do nothing; with only the branch it would be
// refused before reaching it.
bool VTReadingTools::isReadingCommand(const QString& c) {
    static const QStringList names{
        "shareCurrentReadingHighlight", "deleteCurrentReadingHighlight", "editCurrentReadingHighlightComment",
        "deleteCurrentReadingHighlightComment", "copyHighlightsAsCriticMarkup", "exportReadingHighlights",
        "importReadingHighlights", "injectHighlightsIntoDocument", "toggleReadingMode", "toggleBookMode",
        "toggleSpeedRead", "startSpeedReadFromSelection", "speedReadFaster", "speedReadSlower",
        "toggleSpeedReadPause", "toggleShowComments"};
    QString name = c;
    if (name.endsWith(u':')) name.chop(1);
    return names.contains(name);
}

// The result says whether the name is a reading command, not whether anything happened. For an
// HTML document the speed read commands of the last branch are skipped and the answer is still
// true.
bool VTReadingTools::performCommand(const QString& c) {
    QString name = c;
    if (name.endsWith(u':')) name.chop(1);
    if (!isReadingCommand(name)) return false;
    if (name == u"shareCurrentReadingHighlight") shareCurrentReadingHighlight();
    else if (name == u"deleteCurrentReadingHighlight") deleteCurrentReadingHighlight();
    else if (name == u"editCurrentReadingHighlightComment") editCurrentReadingHighlightComment();
    else if (name == u"deleteCurrentReadingHighlightComment") deleteCurrentReadingHighlightComment();
    else if (name == u"copyHighlightsAsCriticMarkup") copyHighlightsAsCriticMarkup();
    else if (name == u"exportReadingHighlights") exportReadingHighlights();
    else if (name == u"importReadingHighlights") importReadingHighlights();
    else if (name == u"injectHighlightsIntoDocument") injectHighlightsIntoDocument();
    else if (name == u"toggleReadingMode") toggleReadingMode();
    else if (name == u"toggleBookMode") toggleBookMode();
    else if (name == u"toggleSpeedRead") toggleSpeedRead();
    else if (name == u"toggleShowComments") toggleShowComments();
    else if (notHTML()) {
        if (name == u"startSpeedReadFromSelection") runScript(QStringLiteral("Vantry.speedread.startFromSelection()"));
        else if (name == u"speedReadFaster") runScript(QStringLiteral("Vantry.speedread.faster()"));
        else if (name == u"speedReadSlower") runScript(QStringLiteral("Vantry.speedread.slower()"));
        else if (name == u"toggleSpeedReadPause") runScript(QStringLiteral("Vantry.speedread.pauseToggle()"));
    }
    return true;
}

// While a runner is set, scripts sent through runScript go to it instead of the document, and the
// closing flush gives up its synchronous path so that its script goes there too.
VTReadingTools::ScriptRunner& VTReadingTools::scriptRunner() {
    static ScriptRunner runner;
    return runner;
}

// The callback may be empty. Without a document it gets a null string at once. A safe script has
// no answer to pass on, so its callback also gets a null string straight away, and callers that
// need the page's answer must leave safe off.
void VTReadingTools::runScript(const QString& script, std::function<void(const QString&)> done, bool safe) {
    if (!m_document) {
        if (done) done(QString());
        return;
    }
    if (scriptRunner()) {
        scriptRunner()(*m_document, script, safe, std::move(done));
    } else if (safe) {
        m_document->safeExecuteJavaScript(script);
        if (done) done(QString());
    } else {
        m_document->runJavascript(script, std::move(done));
    }
}

void VTReadingTools::statusBar(const QString& script) {
    runScript(script);
}

void VTReadingTools::readingStatus(const QString& message) {
    statusBar(QStringLiteral("Vantry.message.statusBar(%1, 2200, 'readingmode', 'red')").arg(js(message)));
}

// Null when the document has no window yet or any more; the dialogs then open without a parent.
QWidget* VTReadingTools::window() const {
    VTDocumentWindow* w = m_document ? m_document->documentWindow() : nullptr;
    return w ? w->windowWidget() : nullptr;
}

void VTReadingTools::beep() const {
    if (prompts().beep) prompts().beep();
}

// Also false without a document, so code that has passed this test may use m_document directly.
bool VTReadingTools::notHTML() const {
    return m_document && !m_document->isHTML();
}

// ---- Highlights ----

QString VTReadingTools::commentInformativeText(const QString& text) {
    if (text.isEmpty()) return rm("rm.comment.body");
    // The limit counts the dots: 120 characters are shown whole, 121 become the first 117 plus
    // "...", which is 120 again.
    if (text.size() > 120) return text.left(117) + QStringLiteral("...");
    return text;
}

// Cancelling and a blank name both answer null and leave the stored signature as it was. The name
// is trimmed before it is stored, so the page and the user defaults get the same text.
QJsonValue VTReadingTools::promptReadingHighlightSignature() {
    QWidget* field = nullptr;
    std::unique_ptr<QDialog> dialog(
        makeDialog(window(), rm("rm.signature.title"), rm("rm.signature.body"), &field, false, QString()));
    if (prompts().runDialog(*dialog) != QDialog::Accepted) return QJsonValue(QJsonValue::Null);
    const QString name = fieldText(field).trimmed();
    if (name.isEmpty()) return QJsonValue(QJsonValue::Null);
    platform::UserDefaults::standardUserDefaults().setObject(name, QStringLiteral("readingHighlightSignature"));
    return QJsonValue(name);
}

// Null means cancelled or an unreadable payload, while an empty string means the user saved an
// empty comment; the page must be able to tell the two apart. A text or comment that is not a
// string counts as absent, and an absent comment selects the title for adding instead of editing.
QJsonValue VTReadingTools::promptReadingHighlightComment(const QString& payload) {
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8());
    if (!doc.isObject()) return QJsonValue(QJsonValue::Null);
    const QJsonObject o = doc.object();
    const QString text = o.value(QLatin1String("text")).isString() ? o.value(QLatin1String("text")).toString() : QString();
    const QString comment =
        o.value(QLatin1String("comment")).isString() ? o.value(QLatin1String("comment")).toString() : QString();
    QWidget* field = nullptr;
    std::unique_ptr<QDialog> dialog(makeDialog(window(),
                                               comment.isEmpty() ? rm("rm.comment.addTitle") : rm("rm.comment.editTitle"),
                                               commentInformativeText(text), &field, true, comment));
    if (prompts().runDialog(*dialog) != QDialog::Accepted) return QJsonValue(QJsonValue::Null);
    return QJsonValue(fieldText(field).trimmed());
}

void VTReadingTools::shareReadingHighlight(const QString& title, const QString& text) {
    if (!m_document) return;
    const QString heading = title.isEmpty() ? m_document->displayName() : title;
    // Both values go in with a single arg call, so a "%2" inside the heading is kept as text. A
    // heading "A" and a text "b" give "Title: A", an empty line and "b".
    const QString item = QStringLiteral("Title: %1\n\n%2").arg(heading, text);
    const QString action = prompts().chooseShareAction(window());
    if (action == QLatin1String("copy")) {
        platform::GeneralPasteboard::shared().setString(item);
    } else if (action == QLatin1String("email")) {
        // An argument list: the passage never reaches a shell.
        if (!prompts().startProgram(QStringLiteral("xdg-email"), {QStringLiteral("--subject"), heading,
                                                                   QStringLiteral("--body"), item}))
            beep();
    }
}

// The highlight is named by the "context" entry of the document's current element. If that entry
// is missing, empty or not a string there is nothing to act on, and the command ends without a
// beep. The script runs as a safe one because no answer is needed.
void VTReadingTools::runOnCurrentHighlight(const char* scriptTemplate) {
    if (!m_document) return;
    const QVariant context = VTCurrentElement::of(*m_document).currentElement().value(QStringLiteral("context"));
    if (context.typeId() != QMetaType::QString || context.toString().isEmpty()) return;
    runScript(QString::fromLatin1(scriptTemplate).arg(js(context.toString())), {}, true);
}

void VTReadingTools::shareCurrentReadingHighlight() { runOnCurrentHighlight(kShareOne); }
void VTReadingTools::deleteCurrentReadingHighlight() { runOnCurrentHighlight(kDeleteOne); }
void VTReadingTools::editCurrentReadingHighlightComment() { runOnCurrentHighlight(kEditComment); }
void VTReadingTools::deleteCurrentReadingHighlightComment() { runOnCurrentHighlight(kDeleteComment); }

void VTReadingTools::copyHighlightsAsCriticMarkup() {
    QPointer<VTReadingTools> self(this);
    runScript(QString::fromLatin1(kCriticMarkupScript), [self](const QString& text) {
        if (!self) return;
        if (text.isEmpty()) {
            self->beep();
            return;
        }
        platform::GeneralPasteboard::shared().setString(text);
    });
}

// Takes the count from the page state held by the bridge instead of sending a script, because the
// menus and the export check need a result on return. Without a window, a bridge or a valid state
// the count is 0.
int VTReadingTools::readingHighlightCount() const {
    VTPreviewWindow* w = m_document ? VTPreviewWindow::forDocument(m_document) : nullptr;
    if (!w || !w->bridge()) return 0;
    const VTPageState state = w->bridge()->pageState();
    if (!state.valid) return 0;
    bool ok = false;
    // The stored answer is text: "3" gives 3, while a missing answer or anything that is not a
    // number leaves ok false and counts as 0.
    const int n = state.queries.value(QString::fromLatin1(kCountScript)).toString().toInt(&ok);
    return ok && n > 0 ? n : 0;
}

// Every failure reaches the caller as an empty list, so it cannot be told from a page without
// highlights; finishInjection beeps for both. A null text is what runScript gives without a
// document and is not logged, whereas text that is not an array is.
void VTReadingTools::readingHighlightsForCriticMarkup(std::function<void(const QJsonArray&)> done) {
    runScript(QString::fromLatin1(kListScript), [done](const QString& text) {
        if (text.isNull()) {
            done({});
            return;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (!doc.isArray()) {
            DDLogError(QStringLiteral("Unable to read highlights for CriticMarkup: %1")
                           .arg(error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : QStringLiteral("not an array")));
            done({});
            return;
        }
        done(doc.array());
    });
}

// ---- Exchange file and sidecar ----

QString VTReadingTools::textBundleSidecarPath() const {
    // An empty path means that there is no sidecar to deal with: another kind of document, a
    // packed bundle, or a bundle without a directory.
    if (!m_document || !m_document->kind().isTextBundle || m_document->kind().isTextPack) return QString();
    const QString package = VTTextBundle::of(*m_document).textBundleDirectoryPath();
    return package.isEmpty() ? QString() : QDir(package).filePath(QStringLiteral("highlights.json"));
}

VTResult<QByteArray> VTReadingTools::readSidecarInBundle(const QString& path) const {
    const QString package =
        m_document ? VTTextBundle::of(*m_document).textBundleDirectoryPath() : QString();
    // Checked before the file is opened, so a sidecar that is a link to a file elsewhere fails
    // here and its content is not read.
    if (QFileInfo::exists(path) && (package.isEmpty() || !platform::staysInsidePackage(path, package)))
        return VTResult<QByteArray>::fail(
            VTError(QStringLiteral("VTReadingTools"), 1,
                    QStringLiteral("%1 leads outside its bundle").arg(QFileInfo(path).fileName())));
    return VTHighlightsFile::readFile(path);
}

// Stricter than textBundleSidecarPath: the folder's name must also end in .textbundle, in any
// letter case. A bundle directory with another name still has its sidecar merged into the page,
// but it gets no autosave.
bool VTReadingTools::sidecarAutosaves() const {
    if (!m_document || !m_document->kind().isTextBundle || m_document->kind().isTextPack) return false;
    const QString package = VTTextBundle::of(*m_document).textBundleDirectoryPath();
    return !package.isEmpty() && QFileInfo(package).suffix().toLower() == QLatin1String("textbundle");
}

// State of a bundle belongs to the package folder, not to the text file inside it. Saving and
// hydrating must both go through this method, otherwise state stored under one URL is looked up
// under another.
QUrl VTReadingTools::documentStateURLForPersistence() const {
    if (!m_document) return QUrl();
    const QString package = VTTextBundle::of(*m_document).textBundleDirectoryPath();
    if (!package.isEmpty()) return QUrl::fromLocalFile(package);
    return m_document->fileURL();
}

void VTReadingTools::exportReadingHighlights() {
    if (!m_document) return;
    // Asked before the panel opens, so nobody picks a file name for an export with nothing in it.
    if (readingHighlightCount() == 0) {
        beep();
        return;
    }
    const QString base = VTHighlightsFile::exportBaseName(m_document->fileURL().toLocalFile(), m_document->displayName());
    int tag = 0;
    const QString path = prompts().chooseExportPath(window(), VTHighlightsFile::proposedExportName(base), &tag);
    // Events keep running while the panel is open, so the document is tested again before it is
    // used.
    if (path.isEmpty() || !m_document) return;
    tag = VTHighlightsFile::clampFormat(tag);
    // The lower-case key wins, and the capitalised one is read only when the first gives nothing.
    QString author = m_document->renderTexts().metaValue(QStringLiteral("author"), QString());
    if (author.isEmpty()) author = m_document->renderTexts().metaValue(QStringLiteral("Author"), QString());
    const QString title = m_document->renderTexts().metaValue(QStringLiteral("title"), base);
    // An unsaved document has no file URL and is described by its base URL instead.
    const QUrl url = !m_document->fileURL().isEmpty() ? m_document->fileURL() : m_document->baseURL();
    const QByteArray context = VTHighlightsFile::contextJSON(
        title.isEmpty() ? base : title, author, url.toString(QUrl::FullyEncoded),
        VTPreviewStyleCSS::of(*m_document)
            .freshCSSContentsForPath(VTPreviewStyleState::of(*m_document).cssPath())
            .value_or(QString()),
        VTHighlightsFile::exportedAtNow());
    QPointer<VTReadingTools> self(this);
    const QString function = QString::fromLatin1(VTHighlightsFile::format(tag).function);
    runScript(VTHighlightsFile::exportScript(context, tag), [self, path, function](const QString& text) {
        if (!self) return;
        // The export functions answer with the file's full text, so empty text is a failure and no
        // file is created for it.
        if (text.isEmpty()) {
            DDLogError(QStringLiteral("Highlight export returned no content for %1").arg(function));
            self->beep();
            return;
        }
        platform::SaveFile out(path);
        // The commit is reached only after a successful open and write. Failure of any of the
        // three ends in the same alert, with a general text when the file gives no reason.
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0 || !out.commit()) {
            const QString why = out.errorString().isEmpty() ? rm("rm.export.unknownError") : out.errorString();
            prompts().runAlert(self->window(), rm("rm.export.unableTitle"), why, {QStringLiteral("OK")});
        }
    });
}

void VTReadingTools::importReadingHighlights() {
    if (!m_document) return;
    const QString path = prompts().chooseImportPath(window());
    if (path.isEmpty() || !m_document) return;
    // The lambda holds a bare this, so the later callback must test its QPointer before calling
    // it. An empty message is replaced by the general text about an invalid file.
    auto alert = [this](const QString& message) {
        prompts().runAlert(window(), rm("rm.import.unableTitle"),
                           message.isEmpty() ? rm("rm.import.invalidFile") : message, {QStringLiteral("OK")});
    };
    const VTResult<QByteArray> bytes = VTHighlightsFile::readFile(path);
    if (!bytes.value) {
        alert(bytes.error.message);
        return;
    }
    QPointer<VTReadingTools> self(this);
    mergeReadingHighlightsJSON(*bytes.value, [self, alert](const VTError& error) {
        if (self && error) alert(error.message);
    });
}

// Used for imports as well as the sidecar. The text is validated before any script is built, so
// rejected text does not reach the page. An empty VTError passed to done means success.
void VTReadingTools::mergeReadingHighlightsJSON(const QByteArray& text, std::function<void(const VTError&)> done) {
    const VTResult<QJsonObject> object = VTHighlightsFile::validate(text);
    if (!object.value) {
        done(object.error);
        return;
    }
    runScript(VTHighlightsFile::mergeScript(*object.value), [done](const QString& answer) {
        // Success is judged by the form of the answer: a JSON object counts as merged, while empty
        // text, null or an array is reported as a failure.
        if (QJsonDocument::fromJson(answer.toUtf8()).isObject())
            done(VTError());
        else
            done(VTHighlightsFile::error(QStringLiteral("Vantry could not merge the highlights.")));
    });
}

void VTReadingTools::scheduleTextBundleHighlightsAutosave() {
    if (!sidecarAutosaves()) return;
    // Set before the loading test, so that a change reported during a load is remembered and
    // pageDidFinishLoading can start the timer for it.
    m_sidecarDirty = true;
    // A page on its way in has not been given its highlights yet: the write waits for it.
    if (m_pageLoading) return;
    // Starting a running timer restarts it, which moves the write to a full delay after the latest
    // change.
    m_autosave.start();
}

// Decides whether the page's export reaches the disk. Empty text means the page could not export,
// which is different from an export whose list is empty. The dirty flag is cleared only when the
// state has been written or there was nothing to write.
void VTReadingTools::writeSidecar(const QString& pageText) {
    const QString path = textBundleSidecarPath();
    if (path.isEmpty() || !m_document) return;
    QString text = pageText;
    // A sidecar that is a link out of the bundle is never written through (the save would land
    // on the file it leads to).
    if (QFileInfo::exists(path) &&
        !platform::staysInsidePackage(path,
                                      VTTextBundle::of(*m_document).textBundleDirectoryPath())) {
        const QString why = QStringLiteral("%1 leads outside its bundle").arg(QFileInfo(path).fileName());
        DDLogError(QStringLiteral("TextBundle highlights.json autosave failed: %1").arg(why));
        m_document->updateStatusMessage(rm("rm.status.couldntSaveTextBundle"), why);
        VTDocumentStatus::of(*m_document).colorStatusMessage(QStringLiteral("FF0000"));
        return;
    }
    // Opening a bundle and reading it changes nothing in it: the sidecar is made only once
    // there is something highlighted (a sidecar there already is kept up to date, emptied too).
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink() &&
        (text.isEmpty() || !VTHighlightsFile::hasHighlights(text.toUtf8()))) {
        // There is nothing worth a file, so the change counts as handled and the next page load
        // does not start the timer again for it.
        m_sidecarDirty = false;
        return;
    }
    if (text.isEmpty()) {
        // The page gave no export although something is at the path. If that file can be read and
        // holds highlights it is kept, and the dirty flag stays set for another try; otherwise the
        // empty file text is written.
        const VTResult<QByteArray> disk = readSidecarInBundle(path);
        if (disk.value && VTHighlightsFile::hasHighlights(*disk.value)) return;  // never emptied by a page that cannot export
        text = VTHighlightsFile::emptyFileText();
    }
    platform::SaveFile out(path);
    if (out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) >= 0 && out.commit()) {
        // Cleared only after the commit, so a write that failed halfway is still owed.
        m_sidecarDirty = false;
        runScript(VTHighlightsFile::savedNoticeScript(rm("rm.status.savedTextBundle")));
        return;
    }
    // The dirty flag stays set after a failure, so the next reported change or finished page load
    // brings another attempt.
    const QString why = out.errorString().isEmpty() ? rm("rm.export.unknownError") : out.errorString();
    DDLogError(QStringLiteral("TextBundle highlights.json autosave failed: %1").arg(why));
    m_document->updateStatusMessage(rm("rm.status.couldntSaveTextBundle"), why);
    VTDocumentStatus::of(*m_document).colorStatusMessage(QStringLiteral("FF0000"));
}

// Passes several gates before it asks the page for anything: the document must autosave, a change
// must be waiting, and no sidecar text may be unmerged. Called by the timer, and with synchronous
// set when the document closes.
void VTReadingTools::flushTextBundleHighlightsAutosave(bool synchronous) {
    // Stopped first, so that a direct call while the timer is running does not lead to a second
    // write.
    m_autosave.stop();
    if (!sidecarAutosaves() || !m_document) return;
    // Only a change the page reported is written, and never over sidecar text not yet merged.
    if (!m_sidecarDirty || !m_pendingSidecar.isEmpty()) return;
    // A sidecar on disk that this page has not taken in yet is never written over.
    if (!m_sidecarMerged) {
        // When the file is missing, unreadable or without highlights, the flush goes on even
        // though nothing was merged.
        const VTResult<QByteArray> disk = readSidecarInBundle(textBundleSidecarPath());
        if (disk.value && VTHighlightsFile::hasHighlights(*disk.value)) return;
    }
    QString title = m_document->renderTexts().metaValue(QStringLiteral("title"), QString());
    // The title comes from the metadata, then the file name, then the display name, with the last
    // extension removed in the latter two: "draft.v2.md" gives "draft.v2". A name without a dot is
    // used whole.
    if (title.isEmpty()) title = QFileInfo(m_document->fileURL().toLocalFile()).completeBaseName();
    if (title.isEmpty()) {
        const QString name = m_document->displayName();
        title = name.contains(u'.') ? name.left(name.lastIndexOf(u'.')) : name;
    }
    QString author = m_document->renderTexts().metaValue(QStringLiteral("author"), QString());
    if (author.isEmpty()) author = m_document->renderTexts().metaValue(QStringLiteral("Author"), QString());
    // For a bundle this is the package folder, so the sidecar names the bundle as its source and
    // not the text file inside.
    const QUrl state = documentStateURLForPersistence();
    const QUrl url = !state.isEmpty() ? state : m_document->baseURL();
    const QString script = VTHighlightsFile::sidecarExportScript(VTHighlightsFile::contextJSON(
        title, author, url.toString(QUrl::FullyEncoded), QString(), VTHighlightsFile::exportedAtNow()));
    platform::WebView* view = m_document->webView();
    // A closing document cannot wait for a callback, so the page is asked directly with a limit of
    // two seconds. Without an answer in that time nothing is written. With no view, or with a
    // script runner set, even a synchronous call takes the callback path below.
    if (synchronous && view && !scriptRunner()) {
        const std::optional<QVariant> answer = platform::runJavaScriptSync(view, script, std::chrono::milliseconds(2000));
        if (answer) writeSidecar(answer->toString());
        return;
    }
    QPointer<VTReadingTools> self(this);
    // pageDidStartLoading raises the counter, so an export requested at generation 3 and answered
    // at generation 4 is dropped. The dirty flag survives, and the new page's finished load starts
    // the write again.
    const quint64 generation = m_pageGeneration;
    runScript(script, [self, generation](const QString& text) {
        // An answer from a page that has since been replaced is not written.
        if (self && generation == self->m_pageGeneration && !self->m_pageLoading) self->writeSidecar(text);
    });
}

// Gives the page the highlights stored in the bundle. Until this has succeeded,
// flushTextBundleHighlightsAutosave refuses to overwrite a sidecar that has highlights, since the
// page may not know them yet.
void VTReadingTools::mergeTextBundleHighlightsFromDiskIfNeeded() {
    if (!m_document || !m_document->kind().isTextBundle || m_document->kind().isTextPack) return;
    // The sidecar is read here (the render's copy of it is the same file).
    QString text = m_pendingSidecar;
    // Text kept from an attempt that did not succeed is used again, and the disk is read only when
    // there is none.
    if (text.isEmpty()) {
        const QString path = textBundleSidecarPath();
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            // With no file there is nothing that a write could destroy, so the merge counts as
            // done and autosaves may go ahead.
            m_sidecarMerged = true;
            return;
        }
        const VTResult<QByteArray> disk = readSidecarInBundle(path);
        // The merged flag stays false here, so a later flush looks at the disk again before it
        // writes.
        if (!disk.value) {
            DDLogError(QStringLiteral("Unable to read TextBundle highlights.json: %1").arg(disk.error.message));
            return;
        }
        text = QString::fromUtf8(*disk.value);
    }
    // An empty file leaves the merged flag false as well, but the flush finds no highlights in it
    // and may still write.
    if (text.isEmpty()) return;
    QPointer<VTReadingTools> self(this);
    runScript(QString::fromLatin1(VTHighlightsFile::kMergeReadyScript), [self, text](const QString& ready) {
        if (!self) return;
        // A page that is not ready yet leaves the text pending. While it is pending no flush
        // writes, and mergePendingTextBundleHighlightsIfNeeded or the next finished load tries
        // again with the same text.
        if (ready != QLatin1String("true")) {
            self->m_pendingSidecar = text;
            return;
        }
        self->mergeReadingHighlightsJSON(text.toUtf8(), [self, text](const VTError& error) {
            if (!self) return;
            if (error) {
                DDLogError(QStringLiteral("Unable to merge TextBundle highlights.json: %1").arg(error.message));
                self->m_pendingSidecar = text;
                return;
            }
            // Clearing the pending text and setting the flag together opens the way for autosaves.
            // The repaint comes afterwards because it has to see the merged highlights.
            self->m_pendingSidecar.clear();
            self->m_sidecarMerged = true;
            self->repaintOrphanedReadingHighlights();
        });
    });
}

// Can be called repeatedly: once the sidecar has been merged and nothing is pending, it does
// nothing.
void VTReadingTools::mergePendingTextBundleHighlightsIfNeeded() {
    if (!m_document) return;
    if (!m_pendingSidecar.isEmpty() || !m_sidecarMerged) mergeTextBundleHighlightsFromDiskIfNeeded();
}

void VTReadingTools::repaintOrphanedReadingHighlights() {
    if (notHTML()) runScript(QString::fromLatin1(VTHighlightsFile::kRepaintScript));
}

// ---- Writing highlights into the source ----

void VTReadingTools::injectHighlightsIntoDocument() {
    // Highlights are written into Markdown source text, so an HTML document is left alone. The
    // page's list arrives later, and finishInjection does the rest.
    if (!notHTML()) return;
    QPointer<VTReadingTools> self(this);
    readingHighlightsForCriticMarkup([self](const QJsonArray& highlights) {
        if (self) self->finishInjection(highlights);
    });
}

// Works on the file on disk: ask the user, read the source, plan the insertions, write, report,
// refresh. Each failure before the report ends the run, so the status message appears only when no
// step has failed.
void VTReadingTools::finishInjection(const QJsonArray& highlights) {
    if (!m_document) return;
    if (highlights.isEmpty()) {
        beep();
        return;
    }
    // A document without a local file may still have a local base URL; if neither is local there
    // is no source to write to.
    const QUrl target = m_document->fileURL().isLocalFile() ? m_document->fileURL() : m_document->baseURL();
    if (!target.isLocalFile()) {
        beep();
        return;
    }
    const QString path = target.toLocalFile();
    const QString body =
        // Both places in one pass: a "%lu" inside the name is part of the name.
        VTFormatDirectives::fill(highlights.size() == 1 ? rm("rm.inject.bodySingular") : rm("rm.inject.bodyPlural"),
                                 {.longs = true}, [&](const VTFormatDirectives::Directive& d) {
                                     // The text directive takes the file name and the other kind
                                     // the count, so a translation may put them in either order.
                                     return d.kind == VTFormatDirectives::Directive::Text
                                                ? QFileInfo(path).fileName()
                                                : QString::number(highlights.size());
                                 });
    // Anything but 0 is a refusal, which covers the cancel button and Escape.
    if (prompts().runAlert(window(), rm("rm.inject.title"), body, {rm("rm.inject.confirm"), rm("rm.common.cancel")}) != 0)
        return;
    // Read after the confirmation, so edits saved to the file while the alert was open are part of
    // the text the plan is made from.
    const VTResult<VTHighlightInjection::Source> source = VTHighlightInjection::readSource(path);
    if (!source.value) {
        prompts().runAlert(window(), rm("rm.inject.title"), source.error.message, {QStringLiteral("OK")});
        return;
    }
    const VTHighlightInjection::Plan plan =
        VTHighlightInjection::plan(source.value->text, VTHighlightInjection::highlightsFromJSON(highlights));
    // If no highlight could be placed the file is not touched, but the status is still shown, for
    // example with 0 injected and 3 skipped.
    if (plan.injected > 0) {
        const VTError error = VTHighlightInjection::writeSource(plan.text, *source.value);
        if (error) {
            prompts().runAlert(window(), rm("rm.inject.title"), error.message, {QStringLiteral("OK")});
            return;
        }
    }
    QString status = rm("rm.status.injected");
    // The string must hold "%lu" twice, injected first and skipped second. Replacing the first
    // with digits makes the next search find the second, so these two lines cannot change places.
    status.replace(status.indexOf(QLatin1String("%lu")), 3, QString::number(plan.injected));
    status.replace(status.indexOf(QLatin1String("%lu")), 3, QString::number(plan.skipped));
    statusBar(QStringLiteral("Vantry.message.statusBar(%1, 3000, 'highlight-inject')").arg(js(status)));
    // Only a changed file needs a new render, and the document is tested once more because alerts
    // and scripts have run since the start.
    if (plan.injected > 0 && m_document) MarkdownDocument::services()->refreshPreview(*m_document);
}

// ---- Modes ----

void VTReadingTools::toggleReadingMode() {
    // This test also covers a missing document, so the dereference on the next line is allowed.
    if (!notHTML()) return;
    leaveDeckAndTeleprompter(*m_document);
    QPointer<VTReadingTools> self(this);
    // Asks first whether the mode is on, because the answer decides if stored state has to go into
    // the page before the toggle.
    runScript(QString::fromLatin1(kReadingActive), [self](const QString& active) {
        if (!self) return;
        // Hydrated only on the way in, so that the toggle can find a stored position and answer
        // needs-resume. On the way out the page keeps the state it has, which stored state could
        // otherwise replace.
        if (active != QLatin1String("true")) self->hydrateReadingModeStateFromPersistedState();
        // Speed read is stopped before the toggle so that the two modes do not run at the same
        // time.
        self->runScript(QString::fromLatin1(kStopSpeedRead));
        self->runScript(QString::fromLatin1(kReadingToggle), [self](const QString& answer) {
            if (!self) return;
            if (answer == QLatin1String("needs-resume")) {
                // The numbers are positions in the button list: 0 resumes and 1 starts at the
                // current place. The default alert gives the second button to Escape, so Escape
                // starts here as well.
                const int choice = prompts().runAlert(self->window(), rm("rm.resume.title"), rm("rm.resume.body"),
                                                      {rm("rm.resume.confirm"), rm("rm.resume.startHere")});
                if (choice == 0)
                    self->runScript(QStringLiteral("Vantry.readingmode.resumeStoredPosition()"));
                else if (choice == 1)
                    self->runScript(QStringLiteral("Vantry.readingmode.resetPositionToViewport()"));
            } else if (answer == QLatin1String("missing")) {
                self->readingStatus(rm("rm.status.unavailable"));
            } else if (answer.startsWith(QLatin1String("error:"))) {
                DDLogError(QStringLiteral("Reading Mode toggle failed: %1").arg(answer));
                self->readingStatus(rm("rm.status.failed"));
            }
        });
    });
}

void VTReadingTools::toggleBookMode() {
    // Fountain documents have no book mode, and hydrateBookModeStateFromPersistedState leaves them
    // out in the same way.
    if (!notHTML() || m_document->isFountainDocument()) return;
    leaveDeckAndTeleprompter(*m_document);
    QPointer<VTReadingTools> self(this);
    runScript(QString::fromLatin1(kBookToggle), [self](const QString& answer) {
        if (!self) return;
        // The wheel filter follows the page's answer and not a flag kept here. On missing or an
        // error it stays as it was.
        if (answer == QLatin1String("active"))
            self->setBookModeConsumingScrollWheel(true);
        else if (answer == QLatin1String("inactive"))
            self->setBookModeConsumingScrollWheel(false);
        else if (answer == QLatin1String("missing") || answer.startsWith(QLatin1String("error:")))
            DDLogError(QStringLiteral("Book Mode toggle failed: %1").arg(answer));
    });
}

void VTReadingTools::toggleSpeedRead() {
    if (!notHTML()) return;
    leaveDeckAndTeleprompter(*m_document);
    QPointer<VTReadingTools> self(this);
    runScript(QString::fromLatin1(kSpeedToggle), [self](const QString& answer) {
        if (!self) return;
        // Only missing and error: need a message, because active and inactive mean that the page
        // has switched by itself.
        if (answer == QLatin1String("missing")) {
            self->runScript(QStringLiteral(
                "Vantry.message.statusBar('Speed Read is unavailable in this preview', 2200, 'speedread', 'red')"));
        } else if (answer.startsWith(QLatin1String("error:"))) {
            DDLogError(QStringLiteral("Speed Read toggle failed: %1").arg(answer));
            self->runScript(
                QStringLiteral("Vantry.message.statusBar('Speed Read failed to start', 2200, 'speedread', 'red')"));
        }
    });
}

void VTReadingTools::toggleShowComments() {
    if (!m_document) return;
    VTProofingSwitches& switches = VTProofingSwitches::of(*m_document);
    // Applies to HTML documents too, since there is no notHTML test. The new value goes to this
    // document's switch and also to the user defaults.
    const bool next = !switches.showComments();
    switches.setShowComments(next);
    platform::UserDefaults::standardUserDefaults().setBool(next, QStringLiteral("showComments"));
}

bool VTReadingTools::persistReadingModeState(const QString& stateJSON, const QString& optionsJSON) {
    const QUrl location = documentStateURLForPersistence();
    if (location.isEmpty() || !m_document) return false;
    // Tested before parsing, so an oversized state costs no parse and leaves the stored state
    // alone.
    if (stateJSON.size() > kMaxStateBytes) {
        DDLogError(QStringLiteral("persistReadingModeStateJSON refused: the state is larger than 4 MB"));
        return false;
    }
    const std::optional<QJsonObject> state = objectFromJSON(stateJSON, "persistReadingModeStateJSON");
    if (!state) return false;
    // Used when the page sends no options or something that is not an object. An options object
    // replaces this map as a whole: {"deepMerge": false} also drops arrayMergeStrategy.
    QVariantMap options{{QStringLiteral("deepMerge"), true}, {QStringLiteral("arrayMergeStrategy"), QStringLiteral("replace")}};
    if (!optionsJSON.isEmpty()) {
        const QJsonDocument parsed = QJsonDocument::fromJson(optionsJSON.toUtf8());
        if (parsed.isObject()) options = parsed.object().toVariantMap();
    }
    const bool stored = DocumentStateManager::sharedManager().saveStateUpdatesSynchronously(
        state->toVariantMap(), location, VTDocumentViews::of(*m_document).viewInstanceID(),
        VTDocumentViews::of(*m_document).isAlternateView(), options);
    // The reading state carries the highlights, as the hydration script shows, so a stored change
    // may be one that the bundle's sidecar needs too.
    if (stored) scheduleTextBundleHighlightsAutosave();
    return stored;
}

bool VTReadingTools::persistBookModeState(const QString& json) {
    if (!m_document || json.size() > kMaxStateBytes) return false;
    const std::optional<QJsonObject> parsed = objectFromJSON(json, "persistBookModeStateJSON");
    if (!parsed) return false;
    const QJsonValue book = parsed->value(QLatin1String("bookMode"));
    // The state must come wrapped under "bookMode", the same key that hydration reads it back
    // from.
    if (!book.isObject()) {
        DDLogError(QStringLiteral("persistBookModeStateJSON missing bookMode dictionary"));
        return false;
    }
    const QJsonValue active = book.toObject().value(QLatin1String("active"));
    // Switched before the save, so the wheel follows the page even if storing fails. The page may
    // send a boolean or a number: true and 1 turn the filter on; false, 0 and a missing value turn
    // it off.
    setBookModeConsumingScrollWheel(active.isBool() ? active.toBool() : active.toDouble() != 0);
    const QUrl location = documentStateURLForPersistence();
    if (location.isEmpty()) return false;
    const bool stored = DocumentStateManager::sharedManager().saveStateUpdatesSynchronously(
        QVariantMap{{QStringLiteral("bookMode"), withoutNulls(book.toObject().toVariantMap())}},
        location, VTDocumentViews::of(*m_document).viewInstanceID(),
        VTDocumentViews::of(*m_document).isAlternateView());
    if (!stored) DDLogError(QStringLiteral("persistBookModeStateJSON failed to save Book Mode state"));
    return stored;
}

void VTReadingTools::flushDocumentStateQueue() {
    if (!m_document || m_document->flags().isDeallocating()) return;
    QPointer<platform::WebView> view(m_document->webView());
    const QUrl url = documentStateURLForPersistence();
    // Deferred to a later turn of the main loop, so the handler that called this can return first.
    // The URL is taken now because the document may be gone by then, and the view is held weakly
    // for the same reason.
    platform::dispatchMainAsync([view, url] {
        if (view) DocumentStateManager::sharedManager().processPendingCallbacksForWebView(view, url);
    });
}

namespace {
// Shared by the two hydrations: loads the document's stored state, takes the section under the key
// and runs the template with it. No stored state, or a section that is not a map, ends quietly, as
// for a document opened for the first time.
void hydrate(MarkdownDocument* doc, const QUrl& location, const char* key, const char* scriptTemplate,
             const char* failure, const std::function<void(const QString&)>& run) {
    if (!doc || location.isEmpty()) return;
    const std::optional<QVariantMap> state = DocumentStateManager::sharedManager().syncPerDocumentUIStateForDocumentURL(location);
    if (!state) return;
    const QVariant value = state->value(QLatin1String(key));
    if (value.typeId() != QMetaType::QVariantMap) return;
    const QJsonDocument json(QJsonObject::fromVariantMap(value.toMap()));
    if (json.isNull()) {
        DDLogError(QString::fromLatin1(failure).arg(QStringLiteral("not serialisable")));
        return;
    }
    // The JSON goes in unquoted as an object literal. The template has one placeholder and arg is
    // called once, so a "%1" inside the stored text is not filled in.
    run(QString::fromLatin1(scriptTemplate).arg(QString::fromUtf8(json.toJson(QJsonDocument::Compact))));
}
}  // namespace

void VTReadingTools::hydrateReadingModeStateFromPersistedState() {
    hydrate(m_document, documentStateURLForPersistence(), "readingMode", kReadingHydration,
            "Reading Mode state serialization failed: %1", [this](const QString& s) { runScript(s); });
}

void VTReadingTools::hydrateBookModeStateFromPersistedState() {
    if (!m_document || m_document->isFountainDocument()) return;
    hydrate(m_document, documentStateURLForPersistence(), "bookMode", kBookHydration,
            "Book Mode state serialization failed: %1", [this](const QString& s) { runScript(s); });
}

// Qt reports a positive delta for scrolling back, while scrollBy moves forward on positive values,
// so both axes change sign. Pixel deltas are used as they are when the device sends them, and
// angle steps are the fallback.
std::pair<double, double> VTReadingTools::wheelDeltas(const QWheelEvent& wheel) {
    // A notch (120 eighths of a degree) is one line.
    // (0 - x keeps a still axis at 0 rather than -0.)
    if (!wheel.pixelDelta().isNull()) return {0.0 - wheel.pixelDelta().x(), 0.0 - wheel.pixelDelta().y()};
    // A full notch back, an angle of 120, gives 0 - 120 / 120 * 16 = -16 pixels; half a notch
    // forward, -60, gives 8.
    return {0.0 - wheel.angleDelta().x() / 120.0 * 16.0, 0.0 - wheel.angleDelta().y() / 120.0 * 16.0};
}

QString VTReadingTools::wheelScript(double dx, double dy, bool begin) {
    // The C locale keeps a dot as the decimal sign. A locale that writes "1,5000" would turn one
    // number into two arguments of the script.
    const QLocale c = QLocale::c();
    return QStringLiteral(
               "(function(){try{if(!window.Vantry||!Vantry.pager||typeof Vantry.pager.noteWheel!=='function'){return "
               "'pass';}return Vantry.pager.noteWheel(%1,%2,'%3');}catch(e){return 'pass';}})()")
        .arg(c.toString(dx, 'f', 4), c.toString(dy, 'f', 4),
             begin ? QStringLiteral("begin") : QStringLiteral("move"));
}

void VTReadingTools::setBookModeConsumingScrollWheel(bool wanted) {
    // Already in the wanted state, so repeated calls neither install a second filter nor remove
    // one twice.
    if ((m_wheelFilter != nullptr) == wanted) return;
    // When the filter is wanted but the document is closing or gone, control falls through to the
    // removal, which finds no filter and does nothing.
    if (wanted && m_document && !m_document->flags().isDeallocating()) {
        m_wheelFilter = new WheelFilter(this);
        qApp->installEventFilter(m_wheelFilter);
        return;
    }
    if (m_wheelFilter) {
        // The pointer is reset after the deletion because it doubles as the on and off state that
        // the first line tests.
        qApp->removeEventFilter(m_wheelFilter);
        delete m_wheelFilter;
        m_wheelFilter = nullptr;
    }
}

void VTReadingTools::pageDidStartLoading() {
    // Raised for each load, so that an export still under way for the previous page can be
    // recognised and dropped.
    ++m_pageGeneration;
    m_pageLoading = true;
    // The pending write waits for the new page to hold the highlights again.
    m_autosave.stop();
}

void VTReadingTools::pageDidFinishLoading() {
    // Cleared before the HTML test, so the flag does not stay set for documents that need nothing
    // further.
    m_pageLoading = false;
    if (!notHTML()) return;
    // An active deck has the page to itself, so reading and book state are not restored into it.
    // The sidecar is merged all the same.
    if (!VTDeckRenderState::of(*m_document).deckActive()) {
        hydrateReadingModeStateFromPersistedState();
        hydrateBookModeStateFromPersistedState();
    }
    // Comes after the hydration, whose script calls restore with the stored list; merging first
    // would risk that list replacing the merged highlights.
    mergeTextBundleHighlightsFromDiskIfNeeded();
    // Picks up a change whose timer was stopped by the load or that was reported during it. The
    // flush makes its own checks again when the timer fires, by which time the merge has usually
    // been answered.
    if (m_sidecarDirty && sidecarAutosaves()) m_autosave.start();
}
