// The Dingus's files (save, save as, load, open in the application), its display switches,
// the appearance sheet and the style pop-up with its edit button.
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include "platform/core/SaveFile.h"
#include <QStringDecoder>
#include <QVBoxLayout>

#include "MarkdownEditing/CaretStyleEditor.h"
#include "MarkdownEditing/QTextEditAdapter.h"
#include "app/classic_editor/VTDingusController.h"
#include "app/classic_editor/VTDingusMarkdownEditor.h"
#include "app/classic_editor/VTDingusPrompter.h"
#include "app/classic_editor/VTInvisiblesLayoutManager.h"
#include "app/classic_editor/VTMarkdownEditorTextView.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/UserDefaults.h"

namespace {

// Stands in for the reason in the save and load alerts when the failing call left the text empty.
constexpr const char* kUnknownError = "Unknown error.";

// With `wrapping` the label takes the small, muted, wrapped form used for explanations; without
// it, the plain form that sits beside a control. The label is made without a parent and gets one
// from the layout it is added to.
QLabel* dingusAppearanceLabel(const QString& text, bool wrapping) {
    auto* label = new QLabel(text);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    if (wrapping) {
        QFont small = label->font();
        small.setPointSize(11);
        label->setFont(small);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setWordWrap(true);
        label->setMaximumWidth(380);
    }
    return label;
}

}  // namespace

// The order of the two replacements matters: "a\r\nb\rc" becomes "a\nb\nc", whereas turning lone
// returns first would make two line breaks out of each "\r\n". The work is done on a copy, so the
// editor's own text stays as it is.
QString VTDingusController::normalizedStringForSave(const QString& text) {
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

QStringList VTDingusController::fileNameFilters() const {
    return {QStringLiteral("Markdown (*.md *.markdown *.mdown)"), QStringLiteral("Text (*.txt)"),
            QStringLiteral("All files (*)")};
}

namespace {

// Cannot be mistaken for a digest, which is 64 hexadecimal digits, nor for the empty array that
// diskStateOf() gives when it cannot judge a file.
const QByteArray kAbsentFile = QByteArrayLiteral("absent");

QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace

// Has three kinds of answer: kAbsentFile when nothing is at the path, a digest of the contents for
// a readable plain file, and an empty array when the file is not plain, too large or unreadable.
// mayWriteOverFile() depends on these staying distinct.
QByteArray VTDingusController::diskStateOf(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return kAbsentFile;
    if (!info.isFile() || info.size() > kMaxFileBytes) return QByteArray();
    QFile file;
    QString reason;
    if (!platform::openRegularFile(file, path, &reason)) return QByteArray();
    // The size was checked before opening, but the file may have grown since. Asking for one byte
    // more than the limit makes that visible, so a cut-off part is not digested as if it were the
    // whole.
    const QByteArray bytes = platform::readAtMost(file, kMaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes) return QByteArray();
    return digestOf(bytes);
}

// When the caller has the bytes it just read or wrote, the digest is taken from them and not from
// the disk. A change made by another program right after that read or write then still differs
// from the remembered state at the next save. An empty path clears the state.
void VTDingusController::rememberDiskState(const QString& path, const std::optional<QByteArray>& bytes) {
    m_diskState = path.isEmpty() ? QByteArray() : bytes ? digestOf(*bytes) : diskStateOf(path);
}

// Compares the file as it is now with the state kept at the last load or save, and returns true
// when writing may go on. With no remembered state there is nothing to compare and no question is
// asked. If the remembered state is kAbsentFile and a file has appeared since, the two differ and
// the user is asked.
bool VTDingusController::mayWriteOverFile(const QString& path) {
    if (m_diskState.isEmpty()) return true;
    const QByteArray now = diskStateOf(path);
    // A file gone since is written again whole; one that cannot be read now is not judged.
    if (now.isEmpty() || now == kAbsentFile || now == m_diskState) return true;
    const int answer = m_prompter->alert(
        m_window, QStringLiteral("“%1” was changed by another application.").arg(QFileInfo(path).fileName()),
        QStringLiteral("Saving replaces those changes with the Dingus's text. Cancel keeps the file "
                       "as it is; Save As keeps both."),
        {QStringLiteral("Save Anyway"), QStringLiteral("Cancel")});
    // The answer is the position of the button in the list above, so 0 is "Save Anyway"; any other
    // answer leaves the file alone.
    return answer == 0;
}

// Writes the text and changes nothing in the controller: callers update the disk state, the URL,
// the unsaved flag and the title after it returns true. `reason` is filled on each failure and
// must not be null; `written` may be null and is set after a successful commit.
bool VTDingusController::writeText(const QString& path, QString* reason, QByteArray* written) const {
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    // Line breaks are made uniform here, so a file loaded with "\r\n" is saved with "\n". The byte
    // order mark is put on after encoding, as its three UTF-8 bytes, when the loaded file had one.
    QByteArray bytes = normalizedStringForSave(editorText()).toUtf8();
    if (m_byteOrderMark) bytes.prepend("\xEF\xBB\xBF");
    // A short write counts as a failure just as an error does, and the file is then given up
    // before commit() is reached.
    if (file.write(bytes) != bytes.size()) {
        *reason = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    if (written) *written = bytes;
    return true;
}

void VTDingusController::showSaveError(const QString& reason) {
    m_prompter->alert(m_window, QStringLiteral("Unable to Save Dingus Document"),
                      reason.isEmpty() ? QLatin1String(kUnknownError) : reason, {QStringLiteral("OK")});
}

// Success shows in m_hasUnsavedChanges, which is cleared at the end; load() and openInVantry()
// test it after calling this. Without a local file the work passes to the save panel, which
// reports through a callback, so those two call runSaveAsSheet() themselves in that case.
void VTDingusController::save() {
    if (!m_fileURL || m_fileURL->toLocalFile().isEmpty()) {
        saveAs();
        return;
    }
    const QString path = m_fileURL->toLocalFile();
    // Another program's changes to the file are not written over without the user's word.
    if (!mayWriteOverFile(path)) return;
    QString reason;
    QByteArray written;
    if (!writeText(path, &reason, &written)) {
        showSaveError(reason);
        return;
    }
    // Without this the next save would compare the file with its contents before this write, and
    // ask the user about the Dingus's own change.
    rememberDiskState(path, written);
    m_hasUnsavedChanges = false;
    updateTitle(false);
}

void VTDingusController::saveAs() { runSaveAsSheet(nullptr); }

// `completion` may be empty. It receives the new URL after a successful write, and nullopt when
// the panel is cancelled or the write fails, so a caller can carry on with its own step only after
// a real save.
void VTDingusController::runSaveAsSheet(std::function<void(std::optional<QUrl>)> completion) {
    QString name = m_fileURL ? QFileInfo(m_fileURL->toLocalFile()).fileName() : QString();
    if (name.isEmpty()) name = QStringLiteral("Untitled.md");
    // A document with a local file offers its full path, so the panel gets the folder as well as
    // the name; otherwise the plain name "Untitled.md" is offered.
    if (m_fileURL && !m_fileURL->toLocalFile().isEmpty())
        name = QFileInfo(m_fileURL->toLocalFile()).absoluteFilePath();
    // The answer may come after the controller has been destroyed. The guarded pointer is then
    // null and the callback leaves before touching a member; `completion` is not called in that
    // case.
    QPointer<VTDingusController> self(this);
    m_prompter->runSavePanel(m_window, QStringLiteral("Save Dingus Document"), name, fileNameFilters(),
                             [self, completion](std::optional<QString> chosen) {
        if (!self) return;
        if (!chosen || chosen->isEmpty()) {
            if (completion) completion(std::nullopt);
            return;
        }
        QString path = *chosen;
        // "notes" becomes "notes.md", while "notes.txt" stays. A dot in the name is enough to
        // count as a suffix: "v1.2" has the suffix "2" and is left alone.
        if (QFileInfo(path).suffix().isEmpty()) path += QLatin1String(".md");
        QString reason;
        QByteArray written;
        if (!self->writeText(path, &reason, &written)) {
            self->showSaveError(reason);
            if (completion) completion(std::nullopt);
            return;
        }
        self->rememberDiskState(path, written);
        // The URL changes after the write has succeeded, so a failed Save As leaves the document
        // tied to its earlier file.
        self->m_fileURL = QUrl::fromLocalFile(path);
        self->m_hasUnsavedChanges = false;
        self->updateTitle(false);
        if (completion) completion(self->m_fileURL);
    });
}

// Gives the document's text in its original form, as m_textGuard translates it back from the form
// held by the editor. Saving, counting and searching use this text, and the find code uses offsets
// into it as cursor positions in the document, so both forms must agree position for position.
QString VTDingusController::editorText() const {
    return m_textGuard->originalText(MarkdownEditing::QTextEditAdapter::documentText(*editorView()->document()));
}

void VTDingusController::setEditorText(QTextEdit* editor, const QString& text) {
    editor->setPlainText(m_textGuard->editorTextForNewText(text));
}

// For text that joins or replaces part of what is already in the editor: the document's present
// raw text is passed along too. setEditorText() uses the other call, for text that starts the
// document afresh.
QString VTDingusController::editorFormOf(const QString& text) const {
    return m_textGuard->editorTextFor(text, editorView()->document()->toRawText());
}

// Returns nullopt with `reason` set on failure. An empty file is a success with an empty string,
// so callers must test the optional and not the string. `byteOrderMark` and `bytesRead` may be
// null and are written after every check has passed; `reason` must point to a string.
std::optional<QString> VTDingusController::readMarkdownFile(const QString& path, QString* reason,
                                                            bool* byteOrderMark, QByteArray* bytesRead) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *reason = QStringLiteral("The file “%1” does not exist.").arg(info.fileName());
        return std::nullopt;
    }
    // Pipes, devices and folders would block or mean nothing; only plain files load.
    if (!info.isFile()) {
        *reason = QStringLiteral("“%1” is not a regular file.").arg(info.fileName());
        return std::nullopt;
    }
    if (info.size() > kMaxFileBytes) {
        *reason = QStringLiteral("The file “%1” is larger than 64 MB.").arg(info.fileName());
        return std::nullopt;
    }
    QFile file;
    if (!platform::openRegularFile(file, path, reason)) return std::nullopt;
    // Reads up to one byte past the limit, so that a file which grew after the size check above is
    // refused below and not loaded in part.
    const QByteArray bytes = platform::readAtMost(file, kMaxFileBytes + 1);
    // Part of a file on the bench would be saved over the whole of it.
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return std::nullopt;
    }
    if (bytes.size() > kMaxFileBytes) {
        *reason = QStringLiteral("The file “%1” is larger than 64 MB.").arg(info.fileName());
        return std::nullopt;
    }
    // The decoder would drop a mark silently; it is kept here so that exactly one is taken off
    // and saves can put it back.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Bytes that are not UTF-8 would come out as replacement characters, and the next save would
    // write those over the original bytes. Such a file is therefore refused.
    if (decoder.hasError()) {
        *reason = QStringLiteral("The file “%1” is not UTF-8 text.").arg(info.fileName());
        return std::nullopt;
    }
    // For the bytes EF BB BF 61 the decoded text is U+FEFF followed by "a": `mark` becomes true
    // and the text returned is "a". writeText() later puts the three bytes back in front.
    const bool mark = text.startsWith(QChar(0xFEFF));
    if (mark) text.remove(0, 1);
    if (byteOrderMark) *byteOrderMark = mark;
    // The bytes are handed out as read, mark included, because the digest for the disk state has
    // to match the file and not the decoded text.
    if (bytesRead) *bytesRead = bytes;
    return text;
}

// Replaces the editor's text without asking about unsaved changes; load() asks before it opens the
// panel. When the read fails, the function returns before any member is changed, so the present
// document, its file and its unsaved flag stay.
void VTDingusController::loadFile(const QString& path) {
    QString reason;
    bool byteOrderMark = false;
    QByteArray bytes;
    const auto text = readMarkdownFile(path, &reason, &byteOrderMark, &bytes);
    if (!text) {
        m_prompter->alert(m_window, QStringLiteral("Unable to Load File into Dingus"),
                          reason.isEmpty() ? QLatin1String(kUnknownError) : reason, {QStringLiteral("OK")});
        return;
    }
    // The absolute path keeps later saves going to this file even if the working directory
    // changes.
    m_fileURL = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    rememberDiskState(m_fileURL->toLocalFile(), bytes);
    m_byteOrderMark = byteOrderMark;
    m_outsideText = false;
    m_hasUnsavedChanges = false;
    setMarkdownText(*text);
    updateTitle(false);
}

// Unsaved changes are settled before the open panel appears. "Save" with no file yet goes through
// the save panel, and the open panel follows from its callback; "Save" with a file is finished
// when save() returns, so the flow goes on here.
void VTDingusController::load() {
    if (m_hasUnsavedChanges) {
        const int answer = m_prompter->alert(
            m_window, QStringLiteral("You have unsaved changes in the Dingus."),
            QStringLiteral("Do you want to save them before loading another file?"),
            {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")});
        if (answer == 0) {
            if (!m_fileURL || m_fileURL->toLocalFile().isEmpty()) {
                QPointer<VTDingusController> self(this);
                runSaveAsSheet([self](std::optional<QUrl> saved) {
                    if (self && saved) self->presentOpenPanelForDingusLoad();
                });
                return;
            }
            save();
            // A flag still set means that the user declined to write over the file or that the
            // write failed. Going on would let the loaded file replace text that was not saved.
            if (m_hasUnsavedChanges) return;
        } else if (answer != 1) {
            return;
        }
    }
    // After "Don't Save" the unsaved flag is still set at this point. loadFile() clears it once a
    // file has been read, so cancelling the open panel loses nothing.
    presentOpenPanelForDingusLoad();
}

void VTDingusController::presentOpenPanelForDingusLoad() {
    QPointer<VTDingusController> self(this);
    m_prompter->runOpenPanel(m_window, fileNameFilters(), [self](std::optional<QString> chosen) {
        if (self && chosen && !chosen->isEmpty()) self->loadFile(*chosen);
    });
}

// The other side is given a URL and not the text, so the file on disk must be current first.
// Changes are saved, an unsaved document goes through the save panel, and a save that is declined
// or fails stops the opening.
void VTDingusController::openInVantry() {
    if (m_fileURL && !m_fileURL->toLocalFile().isEmpty()) {
        if (m_hasUnsavedChanges) {
            save();
            if (m_hasUnsavedChanges) return;
        }
        finishOpenInVantry();
        return;
    }
    QPointer<VTDingusController> self(this);
    runSaveAsSheet([self](std::optional<QUrl> saved) {
        if (self && saved) self->finishOpenInVantry();
    });
}

void VTDingusController::finishOpenInVantry() {
    if (!m_fileURL || m_fileURL->isEmpty()) {
        m_prompter->beep();
        return;
    }
    m_prompter->openDocument(*m_fileURL);
}

// ---- Display switches and the appearance sheet

void VTDingusController::toggleLineNumbers() {
    // The three switches work alike: the flag is flipped first, then the new value goes to the
    // defaults, the menu action and whichever editor exists, so that they agree.
    m_showLineNumbers = !m_showLineNumbers;
    platform::UserDefaults::standardUserDefaults().setObject(m_showLineNumbers, kLineNumbersKey);
    m_lineNumbersAction->setChecked(m_showLineNumbers);
    if (m_editor) m_editor->setShowsLineNumbers(m_showLineNumbers);
    if (m_classicEditor) m_classicEditor->setShowsLineNumbers(m_showLineNumbers);
}

void VTDingusController::toggleInvisibles() {
    m_showInvisibles = !m_showInvisibles;
    platform::UserDefaults::standardUserDefaults().setObject(m_showInvisibles, kInvisiblesKey);
    m_invisiblesAction->setChecked(m_showInvisibles);
    if (m_editor) m_editor->setShowsInvisibles(m_showInvisibles);
    // This pointer is tested on its own, as it is a separate object from the classic editor;
    // update() asks for a repaint with the new setting.
    if (m_classicInvisibles) {
        m_classicInvisibles->setShowsInvisibles(m_showInvisibles);
        m_classicInvisibles->update();
    }
}

void VTDingusController::toggleGremlins() {
    m_highlightGremlins = !m_highlightGremlins;
    platform::UserDefaults::standardUserDefaults().setObject(m_highlightGremlins, kGremlinsKey);
    m_gremlinsAction->setChecked(m_highlightGremlins);
    if (m_editor) m_editor->setHighlightsGremlins(m_highlightGremlins);
    if (m_classicEditor) {
        m_classicEditor->setHighlightsGremlins(m_highlightGremlins);
        // Has to follow the setter, so that the highlighting pass runs with the new value.
        m_classicEditor->highlight();
    }
}

// The dialog is built at the first call and kept; its controls are refilled from the defaults at
// each showing. Choices take effect through the Done button, which runs
// closeDingusAppearanceSettings(). Closing the dialog with Escape stores nothing, and the next
// showing starts again from the stored values.
void VTDingusController::showDingusAppearanceSettings() {
    if (!m_appearancePanel) {
        m_appearancePanel = new QDialog(m_window);
        m_appearancePanel->setWindowTitle(QStringLiteral("Dingus Appearance"));
        m_appearancePanel->resize(440, 230);
        auto* layout = new QVBoxLayout(m_appearancePanel);
        layout->setContentsMargins(20, 20, 20, 16);
        auto* themeRow = new QHBoxLayout;
        themeRow->addWidget(dingusAppearanceLabel(QStringLiteral("Editor theme"), false));
        m_appearanceTheme = new QComboBox;
        // The order matters: index 0 is read and written as "vantry" and index 1 as "paper", both
        // when the sheet is shown and when it is closed.
        m_appearanceTheme->addItems({QStringLiteral("Vantry"), QStringLiteral("Paper")});
        themeRow->addSpacing(12);
        themeRow->addWidget(m_appearanceTheme);
        themeRow->addStretch();
        layout->addLayout(themeRow);
        layout->addSpacing(8);
        layout->addWidget(dingusAppearanceLabel(
            QStringLiteral("Vantry is the dark Menlo editor. Paper is the light serif theme from MarkdownEditing."),
            true));
        layout->addSpacing(16);
        m_appearanceTable = new QCheckBox(QStringLiteral("Table editing"));
        layout->addWidget(m_appearanceTable);
        layout->addSpacing(6);
        layout->addWidget(dingusAppearanceLabel(
            QStringLiteral("On by default. In a table, Control-Command Left and Right move a column, "
                           "Control-Command Up and Down move a row, Command-Return inserts a row below, "
                           "and Shift-Command-Return inserts a row above."),
            true));
        layout->addStretch();
        auto* done = new QPushButton(QStringLiteral("Done"));
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, [this] { closeDingusAppearanceSettings(); });
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(done);
        layout->addLayout(buttons);
    }
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    // Any stored value other than "paper" selects the first item.
    m_appearanceTheme->setCurrentIndex(defaults.stringForKey(kThemeKey) == u"paper" ? 1 : 0);
    m_appearanceTable->setChecked(defaults.boolForKey(kTableEditingKey));
    m_appearancePanel->setWindowModality(Qt::WindowModal);
    m_appearancePanel->open();
}

// Unlike the appearance sheet, this one applies and stores each change as it is made, so Done
// merely closes it. It works on m_editor and does nothing without one.
void VTDingusController::showCaretStyleSettings() {
    if (!m_editor) return;
    if (!m_caretStylePanel) {
        m_caretStylePanel = new QDialog(m_window);
        m_caretStylePanel->setWindowTitle(QStringLiteral("Caret"));
        auto* layout = new QVBoxLayout(m_caretStylePanel);
        layout->setContentsMargins(20, 20, 20, 16);
        const MarkdownEditing::CaretStyle shown = m_editor->caretStyle();
        auto* editor = new MarkdownEditing::CaretStyleEditor(shown, m_editor->insertionPointColor());
        layout->addWidget(editor);
        connect(editor, &MarkdownEditing::CaretStyleEditor::styleChanged, this,
                [this](const MarkdownEditing::CaretStyle& style) {
                    // The connection lasts as long as the panel, so the editor is tested again
                    // here. It gets the style before the defaults do, which is why a failed write
                    // still leaves the new caret in use.
                    if (m_editor) m_editor->setChosenCaretStyle(style);
                    if (!platform::UserDefaults::standardUserDefaults().setObject(
                            VTDingusMarkdownEditor::caretStyleToValue(style), kCaretStyleKey))
                        m_prompter->alert(m_window, QStringLiteral("The caret could not be saved."),
                                          QStringLiteral("The Dingus uses it until it closes; the settings file "
                                                         "could not be written."),
                                          {QStringLiteral("OK")});
                });
        layout->addStretch();
        auto* done = new QPushButton(QStringLiteral("Done"));
        done->setDefault(true);
        connect(done, &QPushButton::clicked, m_caretStylePanel, &QDialog::accept);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(done);
        layout->addLayout(buttons);
    }
    // No member holds the style editor, so it is looked up by type in the panel. The refresh runs
    // at each showing because the panel is reused and the caret's style or colour may have changed
    // in between.
    if (auto* editor = m_caretStylePanel->findChild<MarkdownEditing::CaretStyleEditor*>()) {
        editor->setFallbackColor(m_editor->insertionPointColor());
        editor->setStyle(m_editor->caretStyle());
    }
    m_caretStylePanel->setWindowModality(Qt::WindowModal);
    m_caretStylePanel->open();
}

// Reads the sheet's controls, so showDingusAppearanceSettings() must have built them before. The
// choices are stored even when m_editor does not exist.
void VTDingusController::closeDingusAppearanceSettings() {
    const QString theme = m_appearanceTheme->currentIndex() == 1 ? QStringLiteral("paper") : QStringLiteral("vantry");
    const bool tables = m_appearanceTable->isChecked();
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    defaults.setObject(theme, kThemeKey);
    defaults.setObject(tables, kTableEditingKey);
    if (m_editor) {
        m_editor->setThemeName(theme);
        m_editor->setTableEditingEnabled(tables);
    }
    m_appearancePanel->accept();
}

// ---- Styles

void VTDingusController::configureStylePopUp() {
    if (!m_stylePopUp) return;
    VTStyleManager& styles = VTStyleManager::sharedManager();
    // The list is rebuilt from nothing. Each item carries the style's identifier as its main data,
    // which findData() and styleChanged() use, and a number under the next role.
    m_stylePopUp->clear();
    const QList<VTStyleEntry> enabled = styles.enabledEntries();
    for (qsizetype i = 0; i < enabled.size(); ++i) {
        const VTStyleEntry& entry = enabled[i];
        const qint64 index = styles.indexForEntryWithIdentifier(entry.identifier());
        const QString name = entry.name().isEmpty() ? QStringLiteral("Style") : entry.name();
        m_stylePopUp->addItem(name, entry.identifier());
        // The number is the style's index in the manager's list, which can differ from the row:
        // with A, B and C where B is disabled, C stands in row 1 but carries 2. The row serves
        // when the manager has no index for it.
        m_stylePopUp->setItemData(int(i), index == VTStyleManager::kNotFound ? qint64(i) : index, Qt::UserRole + 1);
    }
    m_stylePopUp->addItem(VTLocalizedSettingsString(QStringLiteral("setting.previewStyle.none")),
                          QString::fromLatin1(VTStyleManager::kPreviewStyleNoneIdentifier));
    m_stylePopUp->setItemData(m_stylePopUp->count() - 1, VTStyleManager::kPreviewStyleNoneTag, Qt::UserRole + 1);
    m_styleEditButton->setEnabled(!VTStyleManager::isPreviewStyleNoneIdentifier(m_currentStyleIdentifier));
    // With no style chosen yet, the first enabled one becomes current; if none is enabled, the
    // identifier stays empty and nothing is selected below.
    if (m_currentStyleIdentifier.isEmpty() && !enabled.isEmpty())
        m_currentStyleIdentifier = enabled.first().identifier();
    if (!m_currentStyleIdentifier.isEmpty()) {
        const int item = m_stylePopUp->findData(m_currentStyleIdentifier);
        // A current style that is not in the list, such as one disabled since, gives -1. The
        // identifier is then kept and the selection is left alone.
        if (item >= 0) m_stylePopUp->setCurrentIndex(item);
    }
}

void VTDingusController::styleChanged() {
    const QString identifier = m_stylePopUp->currentData().toString();
    // The data is empty when the pop-up has no current item, and the current style is then kept.
    if (identifier.isEmpty()) return;
    m_currentStyleIdentifier = identifier;
    applyCurrentStyleToPreview();
}

// A user's style opens directly in the generator. A built-in one is duplicated after a question,
// and the copy becomes the current style and is the one opened. Where there is no style to edit,
// the answer is a beep.
void VTDingusController::editCurrentStyle() {
    VTStyleManager& styles = VTStyleManager::sharedManager();
    if (m_currentStyleIdentifier.isEmpty() || VTStyleManager::isPreviewStyleNoneIdentifier(m_currentStyleIdentifier)) {
        m_prompter->beep();
        return;
    }
    const VTStyleEntry entry = styles.styleEntryWithIdentifier(m_currentStyleIdentifier);
    if (entry.isNull()) {
        m_prompter->beep();
        return;
    }
    const QString name = entry.name().isEmpty() ? QStringLiteral("Vantry Style") : entry.name();
    if (!entry.isBuiltin()) {
        openStyleInGeneratorAtPath(entry.path(), name);
        return;
    }
    const int answer = m_prompter->alert(
        m_window, QStringLiteral("Built-in styles are not directly editable."),
        QStringLiteral("Do you want to duplicate this style so you can edit the copy in the Style Generator?"),
        {QStringLiteral("Duplicate Style"), QStringLiteral("Cancel")});
    if (answer != 0) return;
    const qint64 position = styles.indexForEntryWithIdentifier(entry.identifier());
    // The copy goes right after its original: a style at position 3 gets its copy at 4. If the
    // original has no position, the copy goes to the end.
    const qint64 insertAt = position == VTStyleManager::kNotFound ? qint64(styles.orderedEntries().size()) : position + 1;
    const VTStyleEntry copy = styles.duplicateEntryWithIdentifier(entry.identifier(), insertAt);
    if (copy.isNull() || copy.identifier().isEmpty()) {
        m_prompter->beep();
        return;
    }
    const QString copyName = QStringLiteral("%1 %2").arg(name, QStringLiteral("Copy"));
    styles.updateEntryWithIdentifier(copy.identifier(), [&copyName](VTStyleEntry& e) { e.setName(copyName); });
    // `copy` was obtained before the rename, so the entry is fetched again to get the name and
    // path as the manager now holds them.
    const VTStyleEntry stored = styles.styleEntryWithIdentifier(copy.identifier());
    if (stored.isNull()) return;
    m_currentStyleIdentifier = stored.identifier();
    // The identifier is set first because configureStylePopUp() selects the item by it.
    configureStylePopUp();
    VTStyleManager::postStyleMenuUpdated();
    openStyleInGeneratorAtPath(stored.path(), stored.name().isEmpty() ? QStringLiteral("Vantry Style") : stored.name());
}

void VTDingusController::openStyleInGeneratorAtPath(const QString& path, const QString& name) {
    if (path.isEmpty()) {
        m_prompter->beep();
        return;
    }
    m_prompter->openStyleGenerator(path, name);
}
