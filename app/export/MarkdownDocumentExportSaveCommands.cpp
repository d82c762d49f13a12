// The save commands of the document window: with profiles (straight to the export
// controller), the older format commands (through the document's export entry points), the
// rich-text commands (through the converter), and saving a clipboard preview.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QUuid>
#include <QSet>
#include <QSignalBlocker>
#include <cstdio>
#include <pwd.h>
#include <unistd.h>

#include "app/document/VTDeckRenderState.h"
#include "app/pipeline/VTSourceReading.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentCommands.h"
#include "app/document/VTAccessPrompter.h"
#include "app/epub_docx/VTCoverImageWell.h"
#include "app/epub_docx/VTWordConverter.h"
#include "app/export/ExportOperation.h"
#include "app/export/MarkdownDocumentExportProfiles.h"

#include <QSet>
#include "app/export/MarkdownDocumentPrint.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/RTFConversion.h"
#include "app/export/VTEPUBDates.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportSavePanel.h"
#include "app/export/VTExportServices.h"
#include "app/export/PDFExportWindowController.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/VTDocumentSender.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/pipeline/VTPreprocessingStage.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPreviewStyleCSS.h"
#include "app/preview/VTStyleMenus.h"
#include "app/preview/VTStylePopupButton.h"
#include "app/processing/PageAssembly.h"
#include "app/processing/HTMLCleanup.h"
#include "app/styles/VTSassCompiler.h"
#include "app/styles/VTStyleManager.h"
#include "app/document/VTDocumentPaths.h"
#include "platform/core/Log.h"
#include "platform/core/RawNames.h"
#include "platform/core/UserDefaults.h"

using VTNSString::sanitizedForUnixFilename;

namespace {

using platform::defaults;

// The user's full name from the password database, else the login name.
QString metadataValue(const MarkdownDocument& document, const QString& key) {
    // Rendered metadata wins as soon as it holds the key, even with an empty value. The document
    // text is parsed only when there is no rendered metadata or the key is absent from it, and a
    // key found in neither place gives an empty string.
    const auto metadata = document.renderTexts().metadata();
    if (metadata && metadata->contains(key)) return metadata->value(key);
    const auto fromText = MultiMarkdown::extractMetaDataFromString(document.text());
    return fromText ? fromText->value(key) : QString();
}

// A path beside `target` for staging a new file.
QString besidePath(const QString& target) {
    // The staged file sits in the target's own folder so that a later rename stays on one file
    // system. For "page.html" the name is ".page.html.", then 32 hex digits, then ".tmp"; the
    // fresh id keeps two saves to the same target apart. The two-argument form of arg fills both
    // places at once, so a "%1" or "%2" inside a file name is not substituted again.
    const QFileInfo info(target);
    return info.absoluteDir().filePath(QStringLiteral(".%1.%2.tmp").arg(info.fileName(),
                                                                        QUuid::createUuid().toString(QUuid::Id128)));
}

}  // namespace

// What beginPanel needs to open one save panel. The commands fill it by position, so a new field
// belongs at the end with a default; inserting one in the middle would shift the existing
// initialisers.
struct VTDocumentExportCommands::PanelSpec {
    QString title;
    QString name;
    // When this list is not empty, beginPanel uses it and ignores fileTypes. With both lists
    // empty, as in saveMarkdownWithProfile, no type restriction is set on the panel.
    QStringList contentTypes;          // type identifiers
    QStringList fileTypes;             // bare extensions, when no identifier
    // An empty list differs from none: beginPanel still builds an accessory for it, with no option
    // named. The ODT and DOCX profile commands use that case when Critic markup is processed.
    std::optional<QStringList> options;  // none: no accessory
    bool allowsOtherFileTypes = false;
};

// ---- The route --------------------------------------------------------------------------------

const QStringList& VTDocumentExportCommands::commandNames() {
    // The list is the gate for performCommand. A new command needs its name here and a branch in
    // the chain there: without the entry it is refused, and with an entry but no branch the call
    // would return true and do nothing.
    static const QStringList names = {
        "saveMarkdownWithProfile", "saveContinuousPDFWithProfile", "savePaginatedPDFWithProfile",
        "saveTextBundleWithProfile", "saveOPMLWithProfile", "saveRTFWithProfile", "saveRTFDWithProfile",
        "saveODTWithProfile", "saveDOCXWithProfile", "saveEPUBWithProfile", "saveHTMLWithProfile",
        "saveMarkdown", "saveTextBundle", "saveRTFD", "saveODT", "saveEPUB", "saveDOCX", "saveHTML", "saveOPML",
        "saveClipboardPreviewToFile", "saveRTF", "saveDocHack", "saveRTFHack", "showExportPalette",
        "showEPUBCoverBuilder",
        // The names the preview page's shortcuts use.
        "savePDF", "savePDFPaginated", "saveClipboardPreview",
        // The menu's print and PDF preview commands: Print opens the PDF export window, which
        // prints the pages it previews.
        "printPreview", "savePaginatedPDFPreview", "pdfPreview"};
    return names;
}

// The result says whether the name was recognised, not whether anything was exported. It is true
// after a refusal alert, and also when the command itself returns early, for example a PDF command
// on an HTML document.
bool VTDocumentExportCommands::performCommand(MarkdownDocument& document, const QString& action,
                                              const QVariant& argument) {
    // The list holds bare names, so one trailing colon is dropped before the lookup: "saveEPUB:"
    // becomes "saveEPUB".
    QString name = action;
    if (name.endsWith(u':')) name.chop(1);
    // An unknown name leaves before forDocument runs, so asking about a foreign command does not
    // create the commands object for the document.
    if (!commandNames().contains(name)) return false;
    VTDocumentExportCommands& c = forDocument(document);
    // Every format but those written from the source is made from the preview's page: when that
    // page is the "too large" notice, the user hears why before any panel opens.
    static const QSet<QString> fromSource = {"saveMarkdownWithProfile", "saveTextBundleWithProfile",
                                             "saveOPMLWithProfile",     "saveMarkdown",
                                             "saveTextBundle",          "saveOPML",
                                             "showExportPalette",       "showEPUBCoverBuilder"};
    // Names are checked unless they are exempted, so a new command that writes from the source
    // text has to join fromSource, or it will be refused together with the page-based formats.
    if (!fromSource.contains(name)) {
        VTError refusal;
        if (MarkdownExportController::refusesTooLargePreview(document, QString(), &refusal)) {
            c.showFailure(QStringLiteral("Export Failed"), refusal.message, QString());
            return true;
        }
    }
    // These are the names that lead to the two PDF branches below, aliases included. An alias
    // added to a branch but not to this set would skip the page size check and reach the command
    // directly.
    static const QSet<QString> pdfs = {"saveContinuousPDFWithProfile", "savePDF", "pdfPreview",
                                       "savePaginatedPDFWithProfile", "savePDFPaginated", "printPreview",
                                       "savePaginatedPDFPreview"};
    if (pdfs.contains(name)) {
        VTError refusal;
        if (MarkdownExportController::refusesPageTooLargeForPDF(document, -1, &refusal)) {
            c.showFailure(QStringLiteral("Export Failed"), refusal.message, QString());
            return true;
        }
    }
    // Several names share a branch: "savePDF" and "pdfPreview" run the continuous PDF,
    // "printPreview" and "savePDFPaginated" the paginated one. The argument matters to two
    // commands. saveRTFDWithProfile takes it as a profile name only when it is a string, so an
    // integer tag gives an empty profile; saveRTFHack reads it as a number, and a missing argument
    // becomes 0, which it answers with a beep.
    if (name == u"saveMarkdownWithProfile") c.saveMarkdownWithProfile();
    else if (name == u"saveContinuousPDFWithProfile" || name == u"savePDF" || name == u"pdfPreview")
        c.saveContinuousPDFWithProfile();
    else if (name == u"savePaginatedPDFWithProfile" || name == u"savePDFPaginated" || name == u"printPreview" ||
             name == u"savePaginatedPDFPreview")
        c.savePaginatedPDFWithProfile();
    else if (name == u"saveTextBundleWithProfile") c.saveTextBundleWithProfile();
    else if (name == u"saveOPMLWithProfile") c.saveOPMLWithProfile();
    else if (name == u"saveRTFWithProfile") c.saveRTFWithProfile();
    else if (name == u"saveRTFDWithProfile")
        c.saveRTFDWithProfile(argument.typeId() == QMetaType::QString ? argument.toString() : QString());
    else if (name == u"saveODTWithProfile") c.saveODTWithProfile();
    else if (name == u"saveDOCXWithProfile") c.saveDOCXWithProfile();
    else if (name == u"saveEPUBWithProfile") c.saveEPUBWithProfile();
    else if (name == u"saveHTMLWithProfile") c.saveHTMLWithProfile();
    else if (name == u"saveMarkdown") c.saveMarkdown();
    else if (name == u"saveTextBundle") c.saveTextBundle();
    else if (name == u"saveRTFD") c.saveRTFD();
    else if (name == u"saveODT") c.saveODT();
    else if (name == u"saveEPUB") c.saveEPUB();
    else if (name == u"saveDOCX") c.saveDOCX();
    else if (name == u"saveHTML") c.saveHTML();
    else if (name == u"saveOPML") c.saveOPML();
    else if (name == u"saveClipboardPreviewToFile" || name == u"saveClipboardPreview") c.saveClipboardPreviewToFile();
    else if (name == u"saveRTF") c.saveRTF();
    else if (name == u"saveDocHack") c.saveDocHack();
    else if (name == u"saveRTFHack") c.saveRTFHack(argument.toInt());
    else if (name == u"showExportPalette") c.showExportPalette();
    else if (name == u"showEPUBCoverBuilder") c.showEPUBCoverBuilder();
    return true;
}

// ---- Common parts -----------------------------------------------------------------------------

QString VTDocumentExportCommands::startingFolder() const {
    // The folder saved into last, as the desktop's own save dialogs remember it; else the
    // document's own folder (a preview of the clipboard or of pasted text has none: the home).
    const QString last = VTExportSavePanel::lastFolder();
    // A remembered folder outranks the document's own place, so the rest of this method matters
    // only until a folder has been remembered.
    if (!last.isEmpty()) return last;
    if (!m_document) return QString();
    QString source = m_document->originalFileLocation();
    if (source.isEmpty()) source = m_document->fileURL().toLocalFile();
    // A document without any file leaves the source empty, and the folder has to stay empty too so
    // that the test below falls through to the home folder.
    const QString folder = source.isEmpty() ? QString() : QFileInfo(source).absolutePath();
    // The "vtSavedClipboard" property is set by saveClipboard once a preview has been saved; from
    // then on this object proposes the home folder even though the document has a file. The isDir
    // test covers a source folder that was removed or unmounted after opening.
    if (!m_document->isTransient() && !property("vtSavedClipboard").toBool() && !folder.isEmpty() &&
        QFileInfo(folder).isDir())
        return folder;
    return m_document->homeDir();
}

// Compares the proposed path with the document's source file and returns the name untouched unless
// they are the same file. With no document, no folder, no name or no source there is nothing to
// collide with, and the name also passes through.
QString VTDocumentExportCommands::nameBesideTheSource(const QString& folder, const QString& name) const {
    if (!m_document || folder.isEmpty() || name.isEmpty()) return name;
    QString source = m_document->originalFileLocation();
    if (source.isEmpty()) source = m_document->fileURL().toLocalFile();
    // Canonical paths see through symbolic links, so a linked folder still counts as the same
    // place. They are empty for a file that does not exist, which would make any two missing files
    // look equal; that is why missing files are compared by their cleaned absolute paths instead.
    const auto same = [&source](const QString& candidate) {
        const QFileInfo a(candidate), b(source);
        if (!a.exists() || !b.exists()) return QDir::cleanPath(a.absoluteFilePath()) == QDir::cleanPath(b.absoluteFilePath());
        return a.canonicalFilePath() == b.canonicalFilePath();
    };
    if (source.isEmpty() || !same(QDir(folder).filePath(name))) return name;
    // The document's own file is never what an export proposes to write over: "name copy.md",
    // then "name copy 2.md" and so on.
    const QFileInfo info(name);
    // Only the last extension counts as the suffix. For "draft.v2.md" the suffix is ".md" and the
    // stem "draft.v2", so the first candidate is "draft.v2 copy.md". A name without an extension
    // keeps an empty suffix and is used whole as the stem.
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    const QString stem = info.suffix().isEmpty() ? name : name.left(name.size() - suffix.size());
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? QStringLiteral("%1 copy%2").arg(stem, suffix)
                                         : QStringLiteral("%1 copy %2%3").arg(stem).arg(n).arg(suffix);
        // The first candidate not present in the folder wins, so earlier copies are not proposed
        // again: with "notes copy.md" already there, the result is "notes copy 2.md".
        if (!QFileInfo::exists(QDir(folder).filePath(candidate))) return candidate;
    }
    return name;
}

// Reads the title stored in the document, so the commands that propose this name first store the
// current one with setNoteTitle(getNoteTitle()). Without that step the panel could show an older
// title.
QString VTDocumentExportCommands::sanitisedNoteTitle() const {
    return m_document ? sanitizedForUnixFilename(m_document->noteTitle()) : QString();
}

// The name comes from the original file, or from the base URL when no original location is known.
// completeBaseName drops just the last extension, so "report.v2.md" gives "report.v2".
QString VTDocumentExportCommands::baseName() const {
    if (!m_document) return QString();
    QString path = m_document->originalFileLocation();
    if (path.isEmpty()) path = m_document->baseURL().toLocalFile();
    return sanitizedForUnixFilename(QFileInfo(path).completeBaseName());
}

void VTDocumentExportCommands::reveal(const QString& path) {
    // The preference is read when the save finishes, not when the timer fires, so turning it off
    // during the wait does not stop a reveal that is already queued.
    if (!defaults().boolForKey(QStringLiteral("revealSavedFileInFinder"))) return;
    // The lambda holds just the path and hangs on the application object, so the file is still
    // revealed when the document closes within the two seconds.
    QTimer::singleShot(2000, qApp, [path] { VTSharedExportServices().revealFileInFinder(path); });
}

void VTDocumentExportCommands::hidePaletteIfShown() {
    // The toggle button's checked state stands for "the palette is showing". Without a button, as
    // in a window that never had an export pane set, this does nothing, so commands can call it
    // from any route.
    if (m_exportButton && m_exportButton->isChecked()) hideExportPalette();
}

void VTDocumentExportCommands::showFailure(const QString& message, const QString& description,
                                           const QString& fallback) {
    VTAlertRequest alert;
    alert.messageText = message;
    // The error's own text is preferred, and the fallback appears only when it is empty: a failed
    // export with no message shows, for instance, "Failed to export PDF". The refusals in
    // performCommand pass an empty fallback because they bring their own message.
    alert.informativeText = description.isEmpty() ? fallback : description;
    alert.buttons = {QStringLiteral("OK")};
    alert.style = VTAlertRequest::Style::Warning;
    VTSharedAccessPrompter()->runAlert(alert, m_document ? m_document->windowForSheet() : nullptr);
}

// The common path of the save commands except saveClipboard and the paginated PDF. It fills the
// panel, registers it in m_panel, starts the sheet and returns it; the answer is handled in the
// callback. Callers go on after the call, so work that needs the chosen URL belongs in onOK, and
// clean-up that must also follow a cancel belongs in always.
VTExportSavePanel* VTDocumentExportCommands::beginPanel(const PanelSpec& spec,
                                                        std::function<void(MarkdownDocument&, const QUrl&)> onOK,
                                                        std::function<void()> always) {
    if (!m_document) return nullptr;
    // The option views exist once per document and move from accessory to accessory, so the
    // earlier panel is cancelled before the new one claims them further down.
    if (m_panel) m_panel->cancelPanel();  // one panel per document
    QWidget* window = m_document->windowForSheet();
    auto* panel = new VTExportSavePanel(window);
    panel->setCanCreateDirectories(true);
    panel->setTitle(spec.title);
    // Type identifiers take precedence over bare extensions. The extension list serves saveDocHack
    // and saveRTFHack, which give no identifier.
    if (!spec.contentTypes.isEmpty())
        panel->setAllowedContentTypes(spec.contentTypes);
    else if (!spec.fileTypes.isEmpty())
        panel->setAllowedFileTypes(spec.fileTypes);
    panel->setAllowsOtherFileTypes(spec.allowsOtherFileTypes);
    // The accessory borrows the document's option views. Whatever a command wants to show in them,
    // such as the style menu, it prepares before calling beginPanel.
    if (spec.options) panel->setAccessoryView(populateSaveAccessoryWithArray(*spec.options));
    const QString folder = startingFolder();
    if (!folder.isEmpty()) panel->setDirectoryPath(folder);
    // The clash with the source file is checked for the proposed folder only. If the user moves to
    // another folder in the panel, the name is not worked out again here.
    panel->setNameFieldStringValue(nameBesideTheSource(folder, spec.name));
    m_panel = panel;
    // The sheet's callback can run after the document or this object has been destroyed, so it
    // holds guarded pointers to both. The onOK lambdas capture a plain this; that works because
    // they are called only while self is still set.
    QPointer<MarkdownDocument> document(m_document);
    QPointer<VTDocumentExportCommands> self(this);
    panel->beginSheet(window, [self, document, panel, onOK = std::move(onOK), always = std::move(always)](bool ok) {
        // The URL is taken first, while the panel is certainly alive, and is passed on by value.
        const QUrl url = panel->URL();
        if (self) {
            // The borrowed views are taken back before the panel is scheduled for deletion. Qt
            // deletes child widgets with their parent, so leaving them in the accessory would
            // destroy the title field, the cover well and the check boxes for later panels. It
            // also means onOK can still read their values.
            self->reclaimOptionViews();
            // When a newer panel has already replaced this one, m_panel points to that one and
            // must not be cleared by the older panel's answer.
            if (self->m_panel == panel) self->m_panel = nullptr;
        }
        panel->deleteLater();
        // A file picked by a name that is not UTF-8 has reached here as another name: writing
        // that would make a second file beside the one the user chose.
        if (ok && self && url.isLocalFile()) {
            if (const QString lossy = platform::lossyPathReason(url.toLocalFile()); !lossy.isEmpty()) {
                self->showFailure(QStringLiteral("Export Failed"), QStringLiteral("The file cannot be saved: %1.").arg(lossy),
                                  QString());
                // This early exit skips onOK but still has to run the clean-up; otherwise a
                // command such as saveRTFDWithProfile would leave its flag set in the preview
                // page.
                if (always) always();
                return;
            }
        }
        // A document that closed meanwhile gets nothing.
        if (ok && document && self && onOK) onOK(*document, url);
        // Runs after onOK has returned, and also on cancel. Exports that onOK performs directly
        // are finished by now, while those it queued with a timer have not started yet.
        if (self && always) always();
    });
    return panel;
}

// Fills the output style control and picks its starting item. Commands that show "OutputStyle" and
// want it to match the preview call this before beginPanel, since the control is shared and keeps
// what the last panel left in it.
void VTDocumentExportCommands::prepareOutputStyleControl() {
    if (!m_document || !m_outputStyleButton) return;
    // A Fountain document gets a menu with one fixed entry instead of the style list, so there is
    // nothing to look up and the method ends here.
    if (m_document->isFountainDocument()) {
        auto* menu = new QMenu(QStringLiteral("Style"));
        QAction* item = menu->addAction(QStringLiteral("Fountain"));
        item->setProperty("tag", qint64(1));
        m_outputStyleButton->setStyleMenu(menu);
        m_outputStyleButton->selectItem(item);
        return;
    }
    m_outputStyleButton->setStyleMenu(VTStyleMenus::styleMenu(QString()));
    // The style the preview shows, found by its place in the style list (the two menus need
    // not hold the same items), else by its position in the preview's menu.
    const VTStylePopupButton* preview = VTDocumentPreviewStyle::of(*m_document).previewStyleButton();
    const QAction* shown = preview ? preview->selectedItem() : nullptr;
    qsizetype index = m_outputStyleButton->indexOfItemWithTag(
        shown ? VTStylePopupButton::tagOf(shown) : VTSharedExportServices().previewStyleTag(*m_document));
    // The position fallback applies only when the preview has a selected item; a set shown also
    // implies that preview is not null, which makes the call through it valid.
    if (index < 0 && shown) index = preview->items().indexOf(const_cast<QAction*>(shown));
    // When neither the tag nor the position finds anything, the index is still -1 and the first
    // item is selected, so the control does not stay without a choice.
    m_outputStyleButton->selectItemAtIndex(index < 0 ? 0 : index);
}

QString VTDocumentExportCommands::criticModeForScript() const {
    // The result is text for a quoted script argument, not a boolean: previewArchive places it
    // inside the call as 'false' when Critic markup is not processed, and otherwise as the name of
    // the chosen export type.
    if (!m_document || !VTDocumentSettings::of(*m_document).processCriticMarkup()) return QStringLiteral("false");
    return MarkdownExportController::criticExportTypeName();
}

// ---- Save commands with profiles ------------------------------------------------------------

namespace {

// The starred options are appended at the end and only when the Critic toolbar applies. An option
// that should follow them is added by the caller afterwards: saveMarkdownWithProfile gets
// WrapMarkdown, CriticExportType, InlineLinks with the toolbar, and WrapMarkdown, InlineLinks
// without it.
QStringList withCritic(QStringList options, const MarkdownDocument& document, const QStringList& starred) {
    if (document.shouldShowCriticToolbar()) options << starred;
    return options;
}

}  // namespace

// Builds the onOK callback for beginPanel from the name of a controller method. The method must
// accept the document, the URL and an error pointer and return something testable as success. The
// fallback has to be a string literal, because it is pasted into QStringLiteral. Success is
// silent: nothing is revealed on this route.
#define VT_PROFILE_EXPORT(call, fallback)                                                          \
    [this](MarkdownDocument& doc, const QUrl& url) {                                               \
        VTError error;                                                                             \
        if (!MarkdownExportController::sharedController().call(doc, url, &error))                 \
            showFailure(QStringLiteral("Export Failed"), error.message, QStringLiteral(fallback)); \
    }

void VTDocumentExportCommands::saveMarkdownWithProfile() {
    if (!m_document) return;
    // The extension is part of the proposed name because this panel gets no list of types.
    const QString name = baseName() + QStringLiteral(".md");
    m_document->setNoteTitle(name);
    PanelSpec spec{QStringLiteral("Save as Markdown"), name, {}, {},
                   withCritic({QStringLiteral("WrapMarkdown")}, *m_document, {QStringLiteral("CriticExportType")}) +
                       QStringList{QStringLiteral("InlineLinks")}};
    beginPanel(spec, VT_PROFILE_EXPORT(exportMarkdownFromDocument, "Failed to export markdown"));
    // Runs as soon as the sheet has been started, so the palette goes away whether or not the user
    // then saves. The commands that pass this call as part of their callbacks hide it after the
    // answer instead.
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveContinuousPDFWithProfile() {
    if (!m_document || m_document->isHTML()) return;
    // A rendered deck is handed over to the window's own deck export. No panel is opened from
    // here, and neither the note title nor the palette is touched.
    if (VTDeckRenderState::of(*m_document).deckActive()) {
        VTDocumentCommands::performWindowCommand(*m_document, QStringLiteral("saveDeckPDF"));
        return;
    }
    // The title from the metadata names the PDF, and the note title steps in when there is none.
    // With "title: Annual Report" in a file called "draft.md", the panel proposes "Annual Report".
    QString title = m_document->renderTexts().metaValue(QStringLiteral("title"), QString());
    if (title.isEmpty()) title = m_document->getNoteTitle();
    PanelSpec spec{QStringLiteral("Save as PDF"), sanitizedForUnixFilename(title), {QStringLiteral("com.adobe.pdf")}, {},
                   withCritic({QStringLiteral("ProfileAccessory"), QStringLiteral("ContinuousPDFWidth")}, *m_document,
                              {QStringLiteral("CriticExportType")}) +
                       QStringList{QStringLiteral("ExportShowComments")}};
    beginPanel(spec, VT_PROFILE_EXPORT(exportContinuousPDFFromDocument, "Failed to export PDF"));
    hidePaletteIfShown();
}

// Unlike the other profile commands this opens no save panel: it renders the preview HTML and
// hands it to the PDF export window.
void VTDocumentExportCommands::savePaginatedPDFWithProfile() {
    if (!m_document || m_document->isHTML()) return;
    if (VTDeckRenderState::of(*m_document).deckActive()) {
        VTDocumentCommands::performWindowCommand(*m_document, QStringLiteral("saveDeckPDF"));
        return;
    }
    QString title = m_document->renderTexts().metaValue(QStringLiteral("title"), QString());
    if (title.isEmpty()) title = m_document->getNoteTitle();
    const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(*m_document);
    // One PDF window per document. The attribute makes close() also delete the old window, and the
    // pointer is reassigned straight afterwards, so it follows the new one.
    if (m_pdfWindow) {
        m_pdfWindow->setAttribute(Qt::WA_DeleteOnClose, true);
        m_pdfWindow->close();
    }
    m_pdfWindow = new PDFExportWindowController(html, title, m_document.data());
    m_pdfWindow->setAttribute(Qt::WA_DeleteOnClose, true);
    m_pdfWindow->show();
    m_pdfWindow->raise();
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveTextBundleWithProfile() {
    if (!m_document || m_document->isHTML()) return;
    const QString name = baseName();
    m_document->setNoteTitle(name);
    // With std::nullopt the panel gets no accessory at all, so the option views stay where they
    // are and no profile row is shown.
    PanelSpec spec{QStringLiteral("Save as TextBundle"), name, {QStringLiteral("org.textbundle.package")}, {}, std::nullopt};
    beginPanel(spec, VT_PROFILE_EXPORT(exportTextBundleFromDocument, "Failed to export TextBundle"));
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveOPMLWithProfile() {
    if (!m_document || m_document->isHTML()) return;
    const QString name = baseName();
    m_document->setNoteTitle(name);
    PanelSpec spec{QStringLiteral("Save as OPML"), name, {QStringLiteral("public.opml")}, {}, std::nullopt};
    beginPanel(spec, VT_PROFILE_EXPORT(exportOPMLFromDocument, "Failed to export OPML"));
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveRTFWithProfile() {
    if (!m_document || m_document->isHTML()) return;
    const QString name = baseName();
    m_document->setNoteTitle(name);
    // The page's selection is removed before the panel opens, so it is gone even when the user
    // cancels.
    VTSharedExportServices().evaluatePageScript(*m_document, QStringLiteral("window.getSelection().removeAllRanges()"));
    PanelSpec spec{QStringLiteral("Save as RTF"), name, {QStringLiteral("public.rtf")}, {},
                   withCritic({QStringLiteral("ProfileAccessory"), QStringLiteral("OutputStyle")}, *m_document,
                              {QStringLiteral("CriticExportType")})};
    beginPanel(spec, VT_PROFILE_EXPORT(exportRTFFromDocument, "Failed to export RTF"));
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveODTWithProfile() {
    if (!m_document || m_document->isHTML()) return;
    const QString name = baseName();
    m_document->setNoteTitle(name);
    VTSharedExportServices().evaluatePageScript(*m_document, QStringLiteral("window.getSelection().removeAllRanges()"));
    // With Critic processing on, the panel gets an accessory for an empty option list; with it
    // off, it gets none.
    PanelSpec spec{QStringLiteral("Save as ODT"), name, {QStringLiteral("org.oasis-open.opendocument.text")}, {},
                   VTDocumentSettings::of(*m_document).processCriticMarkup() ? std::optional<QStringList>(QStringList()) : std::nullopt};
    beginPanel(spec, VT_PROFILE_EXPORT(exportODTFromDocument, "Failed to export ODT"));
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveDOCXWithProfile() {
    if (!m_document || m_document->isHTML()) return;
    const QString name = baseName();
    m_document->setNoteTitle(name);
    VTSharedExportServices().evaluatePageScript(*m_document, QStringLiteral("window.getSelection().removeAllRanges()"));
    PanelSpec spec{QStringLiteral("Save as DOCX"), name,
                   {QStringLiteral("org.openxmlformats.wordprocessingml.document")}, {},
                   VTDocumentSettings::of(*m_document).processCriticMarkup() ? std::optional<QStringList>(QStringList()) : std::nullopt};
    beginPanel(spec, VT_PROFILE_EXPORT(exportDOCXFromDocument, "Failed to export DOCX"));
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveHTMLWithProfile() {
    if (!m_document) return;
    if (m_document->isHTML()) {
        VTSharedExportServices().beep();
        return;
    }
    const QString title = m_document->getNoteTitle();
    m_document->setNoteTitle(title);
    QStringList options = {QStringLiteral("IncludeTemplate"), QStringLiteral("OutputStyle"),
                           QStringLiteral("IncludeSyntaxHighlight")};
    // At most one math option is offered. With both preferences on, MathJax wins and KaTeX is not
    // listed; with both off, neither appears.
    if (defaults().boolForKey(QStringLiteral("includeMathJax")))
        options << QStringLiteral("IncludeMathjax");
    else if (defaults().boolForKey(QStringLiteral("includeKatex")))
        options << QStringLiteral("IncludeKatex");
    options << QStringLiteral("EmbedImages");
    // Must come before beginPanel, which places the prepared control in the accessory.
    prepareOutputStyleControl();
    PanelSpec spec{QStringLiteral("Save as HTML"), sanitizedForUnixFilename(title), {QStringLiteral("public.html")}, {},
                   withCritic(options, *m_document, {QStringLiteral("CriticExportType")})};
    beginPanel(spec, VT_PROFILE_EXPORT(exportHTMLFromDocument, "Failed to export HTML"));
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveRTFDWithProfile(const QString& profile) {
    if (!m_document || m_document->isHTML()) return;
    const QString title = m_document->getNoteTitle();
    m_document->setNoteTitle(title);
    prepareOutputStyleControl();
    PanelSpec spec{QStringLiteral("Save as RTF/RTFD"), sanitizedForUnixFilename(title),
                   {QStringLiteral("com.apple.rtfd"), QStringLiteral("public.rtf")}, {},
                   withCritic({QStringLiteral("ProfileAccessory"), QStringLiteral("OutputStyle")}, *m_document,
                              {QStringLiteral("CriticExportType")})};
    auto& services = VTSharedExportServices();
    // Marks the page as being in an RTFD export while the panel is open and the export runs. The
    // flag is reset in the callback that follows either answer.
    services.evaluatePageScript(*m_document,
                                QStringLiteral("window.Vantry = window.Vantry || {}; window.Vantry.isRTFDExport = true;"));
    VTInjectHtml2CanvasIfNeeded(*m_document);
    // The final callback receives no document, and it may run after the document has closed, so it
    // needs a guarded pointer of its own.
    QPointer<MarkdownDocument> document(m_document);
    // The export runs in the first callback while the page flag is still set, and the second
    // callback clears it afterwards. Clearing it inside the first would leave it set after a
    // cancel or a refused file name.
    beginPanel(
        spec,
        [this, profile](MarkdownDocument& doc, const QUrl& url) {
            VTError error;
            // An empty URL is the sign of failure. Otherwise the returned URL is the one revealed,
            // because what was written is reported by the export and need not be the URL chosen in
            // the panel.
            const QUrl written = MarkdownDocumentExport::exportRTFDToURL(doc, url, profile, &error);
            if (written.isEmpty())
                showFailure(QStringLiteral("RTF/RTFD Export Failed"), error.message, QStringLiteral("Unknown error."));
            else
                reveal(written.toLocalFile());
        },
        [this, document] {
            if (document)
                VTSharedExportServices().evaluatePageScript(
                    *document, QStringLiteral("if (window.Vantry) { window.Vantry.isRTFDExport = false; }"));
            hidePaletteIfShown();
        });
}

// ---- EPUB (both commands) -------------------------------------------------------------------

QString VTDocumentExportCommands::authorDefault() const {
    QString author = defaults().stringForKey(QStringLiteral("epubAuthor"));
    if (author.isEmpty()) author = VTExportProcessing::userFullName();
    return author;
}

// Fills the shared EPUB fields before the accessory is shown. The caller has already checked
// m_document, which is used here without a further test. Values from the metadata come first, and
// the document name, the remembered author and an empty date stand in for missing ones.
void VTDocumentExportCommands::prepareEPUBPanel(const QString& defaultName) {
    MarkdownDocument& doc = *m_document;
    // A cover named by the metadata, when it names an image file.
    if (const std::optional<QString> cover = MarkdownExportController::epubCoverPathForDocument(doc);
        cover && QImageReader(*cover).canRead())
        m_coverImagePath = *cover;
    const QString author = authorDefault();
    // The author is stored at once, not on OK: on first use the account's full name becomes the
    // remembered author even when the panel is cancelled.
    defaults().setObject(author, QStringLiteral("epubAuthor"));
    // Filling the fields is no edit of the title or the author.
    const QSignalBlocker blockTitle(m_epubTitle), blockAuthor(m_epubAuthor);
    const QString title = metadataValue(doc, QStringLiteral("title"));
    m_epubTitle->setText(title.isEmpty() ? defaultName : title);
    const QString metaAuthor = metadataValue(doc, QStringLiteral("author"));
    m_epubAuthor->setText(metaAuthor.isEmpty() ? author : metaAuthor);
    // "date" is preferred and "published" is the substitute. With neither, the field stays empty
    // instead of being converted, and writeEPUBFieldsToMetadata then leaves the metadata's date
    // alone.
    QString date = metadataValue(doc, QStringLiteral("date"));
    if (date.isEmpty()) date = metadataValue(doc, QStringLiteral("published"));
    m_epubDate->setText(date.isEmpty() ? QString() : VTEPUBDates::epubDateFromString(date));
    prepareOutputStyleControl();
}

// Carries the panel's fields into the document's rendered metadata. Both EPUB commands call it on
// OK, before the queued export starts. Empty fields are skipped, so an emptied title box leaves an
// existing title in place.
void VTDocumentExportCommands::writeEPUBFieldsToMetadata() {
    const QString title = m_epubTitle->text(), author = m_epubAuthor->text(), date = m_epubDate->text();
    if (!author.isEmpty()) defaults().setObject(author, QStringLiteral("epubAuthor"));
    // Starts from a copy of the current metadata so that unrelated keys survive the setMetadata
    // call below; a document without metadata starts from an empty dictionary.
    MultiMarkdown::MetadataDictionary metadata = m_document->renderTexts().metadata().value_or(MultiMarkdown::MetadataDictionary());
    if (!title.isEmpty()) metadata.insert(QStringLiteral("title"), title);
    if (!author.isEmpty()) metadata.insert(QStringLiteral("author"), author);
    if (!date.isEmpty()) metadata.insert(QStringLiteral("date"), date);
    // The cover the panel shows is the one the book gets.
    if (!m_coverImagePath.isEmpty()) metadata.insert(QStringLiteral("coverimage"), m_coverImagePath);
    m_document->renderTexts().setMetadata(metadata);
}

// Both EPUB commands call this first, before they look for a cover. If the window showed "a.md"
// with a chosen cover and now shows "b.md", the path is cleared; saving "a.md" twice keeps it. An
// unsaved document has an empty path, which matches the initial empty value.
void VTDocumentExportCommands::forgetCoverOfAnotherFile() {
    const QString file = m_document ? m_document->fileURL().toLocalFile() : QString();
    if (file == m_coverDocumentPath) return;
    m_coverDocumentPath = file;
    m_coverImagePath.clear();
    m_showsDefaultCover = false;
}

void VTDocumentExportCommands::saveEPUBWithProfile() {
    if (!m_document) return;
    forgetCoverOfAnotherFile();
    const QString name = m_document->getNoteTitle();
    m_document->setNoteTitle(name);
    prepareEPUBPanel(name);
    QPointer<VTDocumentExportCommands> self(this);
    // The well is shared with saveEPUB, so the handler is set anew on each run and replaces the
    // one that command installed. This one just records the path; the fields reach the metadata on
    // OK.
    m_coverWell->imageDroppedHandler = [self](const QString& path) {
        if (self) self->m_coverImagePath = path;
    };
    if (!m_coverImagePath.isEmpty()) m_coverWell->setImageFromPath(m_coverImagePath);
    PanelSpec spec{QStringLiteral("Save as EPUB"), sanitizedForUnixFilename(name), {QStringLiteral("com.apple.ibooks.epub")}, {},
                   withCritic({QStringLiteral("EPUBMetaTitle"), QStringLiteral("EPUBMetaAuthor"),
                               QStringLiteral("EPUBMetaDate"), QStringLiteral("EPUBCoverImage"),
                               QStringLiteral("IncludeTemplate"), QStringLiteral("OutputStyle")},
                              *m_document, {QStringLiteral("CriticExportType")})};
    beginPanel(spec, [this](MarkdownDocument& doc, const QUrl& url) {
        writeEPUBFieldsToMetadata();
        QPointer<MarkdownDocument> document(&doc);
        QPointer<VTDocumentExportCommands> self(this);
        // The export waits for the next turn of the event loop, after the panel's callback has
        // finished. Document and commands may be gone by then, so both are tested again.
        QTimer::singleShot(0, qApp, [self, document, url] {
            if (!self || !document) return;
            MarkdownExportController::sharedController().exportEPUBFromDocumentWithCompletion(
                *document, url, [self](bool ok, const VTError& error) {
                    // Only a failure is reported. The completion can come after this object has
                    // gone, hence the guarded pointer.
                    if (!ok && self)
                        self->showFailure(QStringLiteral("Export Failed"), error.message,
                                          QStringLiteral("Failed to export EPUB"));
                });
        });
    });
    hidePaletteIfShown();
}

// Settles the cover before the panel opens, in this order: a readable image named by the metadata,
// the path remembered from before if its file still exists, the saved cover design, and last a
// default cover drawn for the book.
void VTDocumentExportCommands::saveEPUB() {
    if (!m_document) return;
    forgetCoverOfAnotherFile();
    const QString name = m_document->getNoteTitle();
    m_document->setNoteTitle(name);
    if (const std::optional<QString> cover = MarkdownExportController::epubCoverPathForDocument(*m_document);
        cover && QImageReader(*cover).canRead())
        m_coverImagePath = *cover;
    QPointer<VTDocumentExportCommands> self(this);
    // Replaces whatever handler the shared well had. Unlike the one in saveEPUBWithProfile, a
    // dropped image goes through setCoverImagePath and the cover is then refreshed.
    m_coverWell->imageDroppedHandler = [self](const QString& path) {
        if (!self || !self->m_document) return;
        self->setCoverImagePath(path);
        self->updateDefaultCoverImage();
    };
    observeEPUBFields();
    prepareEPUBPanel(name);
    // The path may come from an earlier save, so the file is checked again; one that was deleted
    // since falls through to the saved design or the default cover.
    if (!m_coverImagePath.isEmpty() && QFileInfo(m_coverImagePath).isFile()) {
        m_coverWell->setImageFromPath(m_coverImagePath);
        m_showsDefaultCover = false;
    } else if (!applySavedEPUBCoverRendering()) {
        // Clears a path that no longer leads to a file before the default is drawn, so that the
        // stale path is not written into the metadata as the cover on OK.
        m_coverImagePath.clear();
        updateDefaultCoverImage();
    }
    PanelSpec spec{QStringLiteral("Save as EPUB"), sanitisedNoteTitle(), {QStringLiteral("com.apple.ibooks.epub")}, {},
                   withCritic({QStringLiteral("ProfileAccessory"), QStringLiteral("EPUBMetaTitle"),
                               QStringLiteral("EPUBMetaAuthor"), QStringLiteral("EPUBMetaDate"),
                               QStringLiteral("EPUBCoverImage"), QStringLiteral("IncludeTemplate"),
                               QStringLiteral("OutputStyle"), QStringLiteral("ValidateXHTML"),
                               QStringLiteral("AutoFixHTML")},
                              *m_document, {QStringLiteral("CriticExportType")})};
    beginPanel(
        spec,
        [this](MarkdownDocument& doc, const QUrl& url) {
            // Must happen before the timer is set, so that the queued export finds the edited
            // title, author, date and cover in the metadata.
            writeEPUBFieldsToMetadata();
            QPointer<MarkdownDocument> document(&doc);
            QPointer<VTDocumentExportCommands> self(this);
            QTimer::singleShot(0, qApp, [self, document, url] {
                if (!self || !document || url.isEmpty()) return;
                VTError error;
                if (MarkdownDocumentExport::exportEPUBToURL(*document, url, QString(), &error).isEmpty())
                    self->showFailure(QStringLiteral("EPUB Export Failed"), error.message, QStringLiteral("Unknown error."));
                else
                    self->reveal(url.toLocalFile());
                // The palette is hidden only here, after the export has run, whether it succeeded
                // or failed. Cancelling the panel leaves it open.
                self->hidePaletteIfShown();
            });
        },
        nullptr);
}

// ---- The format save commands --------------------------------------------------------------

void VTDocumentExportCommands::saveMarkdown() {
    if (!m_document) return;
    // Stores the current title so that sanitisedNoteTitle, which reads the stored one, returns the
    // same name.
    m_document->setNoteTitle(m_document->getNoteTitle());
    // A title of blanks only counts as empty: it becomes "Untitled" and then "Untitled.md". A
    // title that already ends in an extension, such as "notes.txt", keeps it.
    QString name = sanitisedNoteTitle().trimmed();
    if (name.isEmpty()) name = QStringLiteral("Untitled");
    if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".md");
    PanelSpec spec{QStringLiteral("Save as Markdown"), name, {QStringLiteral("net.daringfireball.markdown")}, {},
                   withCritic({QStringLiteral("ProfileAccessory"), QStringLiteral("WrapMarkdown")}, *m_document,
                              {QStringLiteral("CriticExportType")}) +
                       QStringList{QStringLiteral("InlineLinks"), QStringLiteral("DownloadRemoteImages")}};
    beginPanel(spec, [this](MarkdownDocument& doc, const QUrl& url) {
        VTError error;
        const QUrl written = MarkdownDocumentExport::exportMarkdownToURL(doc, url, QString(), &error);
        if (written.isEmpty())
            showFailure(QStringLiteral("Error exporting Markdown"), error.message, QStringLiteral("Unknown error."));
        else
            reveal(written.toLocalFile());
    });
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveTextBundle() {
    if (!m_document) return;
    m_document->setNoteTitle(m_document->getNoteTitle());
    // Titles are names inside the chosen folder, never paths.
    const QString name = sanitisedNoteTitle() + QStringLiteral(".textbundle");
    QCheckBox* highlights = optionCheckBox(QStringLiteral("IncludeHighlights"));
    QCheckBox* compress = optionCheckBox(QStringLiteral("CompressTextBundle"));
    // Each save starts from the number of highlights in the preview: with 3 the box is ticked,
    // with 0 it is not, whatever was chosen last time. The user can still change it before saving.
    if (highlights) highlights->setChecked(readingHighlightCounter()(*m_document) > 0);
    PanelSpec spec{QStringLiteral("Save as TextBundle/TextPack"), name,
                   {QStringLiteral("org.textbundle.package"), QStringLiteral("org.textbundle.textpack")}, {},
                   QStringList{QStringLiteral("ProfileAccessory"), QStringLiteral("CompressTextBundle"),
                               QStringLiteral("IncludeHighlights")}};
    QPointer<QCheckBox> highlightsBox(highlights);
    VTExportSavePanel* panel = beginPanel(spec, [this, highlightsBox](MarkdownDocument& doc, const QUrl& url) {
        // The flag is up only during the export call below, which can read it through
        // includeHighlightsInTextBundleExport. It is lowered again straight afterwards, on success
        // and on failure, so it does not leak into another export.
        m_includeHighlights = highlightsBox && highlightsBox->isChecked();
        VTError error;
        const QUrl written = MarkdownDocumentExport::exportTextBundleToURL(doc, url, QString(), &error);
        m_includeHighlights = false;
        if (written.isEmpty())
            showFailure(QStringLiteral("Error exporting TextBundle/TextPack"), error.message, QStringLiteral("Unknown error."));
        else
            reveal(written.toLocalFile());
    });
    // This has to follow beginPanel because the check box needs the panel whose name it changes.
    if (compress && panel) {
        compress->setProperty("savePanelRef", QVariant::fromValue<QObject*>(panel));
        // The check box outlives the panel, so the connection from the previous save is dropped
        // first. Without this, one click would run the handler once for every TextBundle save made
        // so far.
        compress->disconnect(this);
        connect(compress, &QCheckBox::toggled, this, [this, compress](bool) { compressTextBundleToggled(compress); });
        // Called once by hand because the box may already be ticked from an earlier save: the
        // proposed "Notes.textbundle" then becomes "Notes.textpack" at once.
        compressTextBundleToggled(compress);
    }
    hidePaletteIfShown();
}

void VTDocumentExportCommands::compressTextBundleToggled(QAbstractButton* sender) {
    if (!sender) return;
    auto* panel = qobject_cast<VTExportSavePanel*>(sender->property("savePanelRef").value<QObject*>());
    if (!panel) return;
    // Only the package's own extension is swapped: a dot in a typed name ("v1.2 notes") is
    // part of the name.
    const QString name = panel->nameFieldStringValue();
    const QString suffix = QFileInfo(name).suffix();
    const bool packageSuffix = suffix.compare(QLatin1String("textbundle"), Qt::CaseInsensitive) == 0 ||
                               suffix.compare(QLatin1String("textpack"), Qt::CaseInsensitive) == 0;
    // For "Notes.textbundle" the suffix has 10 characters, so 16 - 10 - 1 leaves "Notes". For
    // "v1.2 notes" the suffix is "2 notes", which is no package extension, and the whole name is
    // kept, giving "v1.2 notes.textpack" when ticked.
    const QString stem = packageSuffix ? name.left(name.size() - suffix.size() - 1) : name;
    panel->setNameFieldStringValue(stem + (sender->isChecked() ? QStringLiteral(".textpack") : QStringLiteral(".textbundle")));
}

void VTDocumentExportCommands::saveDOCX() {
    if (!m_document) return;
    m_document->setNoteTitle(m_document->getNoteTitle());
    QStringList options = {QStringLiteral("ProfileAccessory"), QStringLiteral("WordStyles"), QStringLiteral("DOCXBlankLines")};
    // Stricter than withCritic: the Critic option also needs the preference for converting track
    // changes.
    if (m_document->shouldShowCriticToolbar() && defaults().boolForKey(QStringLiteral("convertTrackChanges")))
        options << QStringLiteral("CriticExportType");
    if (m_wordStyleButton) {
        // Clearing and refilling a combo box changes its current index, so its signals are held
        // back until the stored choice is selected again.
        const QSignalBlocker block(m_wordStyleButton);
        m_wordStyleButton->clear();
        // The menu serves only as the source of the items and is deleted at the end of this block;
        // the combo box keeps the texts and the action data.
        std::unique_ptr<QMenu> menu(VTStyleMenus::wordStyleMenu(QString()));
        // Separators are left out, so combo box positions count real items only. In a menu of A,
        // separator, B, the style B has index 1, and that is the number stored as the last
        // selection.
        for (QAction* item : menu->actions())
            if (!item->isSeparator()) m_wordStyleButton->addItem(item->text(), item->property("vtAction"));
        m_wordStyleButton->setCurrentIndex(int(defaults().integerForKey(QStringLiteral("lastSelectedDOCXStyle"))));
    }
    PanelSpec spec{QStringLiteral("Save as DOCX"), sanitisedNoteTitle(),
                   {QStringLiteral("org.openxmlformats.wordprocessingml.document")}, {}, options};
    beginPanel(
        spec,
        [this](MarkdownDocument& doc, const QUrl& url) {
            // The choice is remembered before the export and stays remembered if the export fails.
            // A combo box without a selection reports -1, which is stored as 0, the first style.
            if (m_wordStyleButton)
                defaults().setInteger(std::max(0, m_wordStyleButton->currentIndex()), QStringLiteral("lastSelectedDOCXStyle"));
            VTError error;
            const QUrl written = MarkdownDocumentExport::exportDOCXToURL(doc, url, QString(), &error);
            if (written.isEmpty())
                showFailure(QStringLiteral("DOCX Export Failed"), error.message, QStringLiteral("Unknown error."));
            else
                reveal(written.toLocalFile());
        },
        [this] { hidePaletteIfShown(); });
}

void VTDocumentExportCommands::saveHTML() {
    if (!m_document) return;
    if (m_document->isHTML()) {
        VTSharedExportServices().beep();
        return;
    }
    // As with the PDF commands, a rendered deck goes to the window's own deck export and this
    // method's panel is not shown.
    if (VTDeckRenderState::of(*m_document).deckActive()) {
        VTDocumentCommands::performWindowCommand(*m_document, QStringLiteral("saveDeckHTML"));
        return;
    }
    m_document->setNoteTitle(m_document->getNoteTitle());
    QStringList options = {QStringLiteral("ProfileAccessory"), QStringLiteral("IncludeTemplate"),
                           QStringLiteral("OutputStyle"), QStringLiteral("IncludeSyntaxHighlight")};
    if (defaults().boolForKey(QStringLiteral("includeMathJax")))
        options << QStringLiteral("IncludeMathjax");
    else if (defaults().boolForKey(QStringLiteral("includeKatex")))
        options << QStringLiteral("IncludeKatex");
    options << QStringLiteral("EmbedImages");
    prepareOutputStyleControl();
    PanelSpec spec{QStringLiteral("Save as HTML"), sanitisedNoteTitle(), {QStringLiteral("public.html")}, {},
                   withCritic(options, *m_document, {QStringLiteral("CriticExportType")})};
    beginPanel(spec, [this](MarkdownDocument& doc, const QUrl& url) {
        auto& services = VTSharedExportServices();
        services.showExportProgress(doc, QStringLiteral("Saving HTML..."), -1);
        // The export reads the preview page, which only answers on this thread: it runs on the
        // next turn, behind the overlay.
        QPointer<MarkdownDocument> document(&doc);
        QPointer<VTDocumentExportCommands> self(this);
        QTimer::singleShot(0, qApp, [self, document, url] {
            // If the document has gone there is no export to run and no overlay left to remove.
            if (!document) return;
            VTError error;
            const QUrl written = MarkdownDocumentExport::exportHTMLToURL(*document, url, QString(), &error);
            // Hidden before any alert is shown, and before the test of self below, so the overlay
            // goes away even when the commands object no longer exists.
            VTSharedExportServices().hideExportProgress(*document);
            if (!self) return;
            if (written.isEmpty())
                self->showFailure(QStringLiteral("HTML Export Failed"), error.message, QStringLiteral("Unknown error."));
            else
                self->reveal(written.toLocalFile());
        });
    });
    hidePaletteIfShown();
}

void VTDocumentExportCommands::saveOPML() {
    if (!m_document) return;
    if (m_document->isHTML()) {
        VTSharedExportServices().beep();
        return;
    }
    m_document->setNoteTitle(m_document->getNoteTitle());
    if (m_outputStyleButton) {
        m_outputStyleButton->setStyleMenu(VTStyleMenus::styleMenu(QString()));
        m_outputStyleButton->selectItemWithTag(VTSharedExportServices().previewStyleTag(*m_document));
    }
    // The source is read before the panel opens, so an unreadable file ends in a beep and a log
    // entry instead of a failure after the user has picked a name.
    if (!VTSourceReading::tryOpenFile(*m_document)) {
        VTSharedExportServices().beep();
        DDLogError(QStringLiteral("Error reading source file"));
        return;
    }
    // The document's text and metadata are prepared here, ahead of the panel, so this has taken
    // place even if the user cancels.
    VTPreprocessingStage::expandIncludesThenPreprocessTextAndMetadata(*m_document);
    PanelSpec spec{QStringLiteral("Save as OPML"), sanitisedNoteTitle(), {QStringLiteral("org.opml.opml")}, {},
                   withCritic({QStringLiteral("ProfileAccessory")}, *m_document, {QStringLiteral("CriticExportType")})};
    beginPanel(spec, [this](MarkdownDocument& doc, const QUrl& url) {
        VTError error;
        const QUrl written = MarkdownDocumentExport::exportOPMLToURL(doc, url, QString(), &error);
        if (written.isEmpty())
            showFailure(QStringLiteral("Export Failed"), error.message, QStringLiteral("Unknown error."));
        else
            reveal(written.toLocalFile());
    });
    hidePaletteIfShown();
}

// ---- Clipboard previews ---------------------------------------------------------------------

bool VTDocumentExportCommands::saveClipboard() {
    if (!m_document) return false;
    MarkdownDocument& doc = *m_document;
    // Lowered first and raised only at the end, so every early return leaves the preview counted
    // as unsaved and saveClipboardPreviewToFile can be tried again.
    doc.setClipboardSaved(false);
    QString title = doc.getNoteTitle();
    if (title.isEmpty()) title = QStringLiteral("Clipboard Preview");
    doc.setNoteTitle(title);
    VTExportSavePanel panel(doc.windowForSheet());
    panel.setTitle(QStringLiteral("Save Clipboard Preview"));
    panel.setCanCreateDirectories(true);
    // A transient preview has Markdown text behind it and is saved as such; any other clipboard
    // preview is an HTML file.
    panel.setAllowedContentTypes({doc.isTransient() ? QStringLiteral("net.daringfireball.markdown") : QStringLiteral("public.html")});
    panel.setAllowsOtherFileTypes(true);
    panel.setDirectoryPath(startingFolder());
    panel.setNameFieldStringValue(sanitisedNoteTitle());
    // The panel is a local object. m_panel is a QPointer and becomes null by itself when the panel
    // is destroyed on return.
    m_panel = &panel;
    const bool ok = panel.runModal();
    QPointer<MarkdownDocument> guard(&doc);
    if (!ok || !guard) return false;
    const QString target = panel.URL().toLocalFile();
    const QString source = doc.baseURL().toLocalFile();
    VTError error;
    // The two kinds are saved differently. A transient preview is read as UTF-8 text and written
    // out, with its source file left in place; the other is copied as bytes and its source removed
    // afterwards.
    if (doc.isTransient()) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly)) {
            DDLogError(QStringLiteral("Error reading transient/clipboard preview file: %1").arg(in.errorString()));
            return false;
        }
        const QString text = QString::fromUtf8(in.readAll());
        // Written beside the target and renamed: a failure leaves the chosen file as it was.
        if (!MarkdownExportController::writeFileAtomically(target, text.toUtf8(), &error)) {
            DDLogError(QStringLiteral("Error writing markdown file: %1").arg(error.message));
            return false;
        }
    } else {
        // The copy lands beside the target first, and the rename then replaces the target in one
        // step. The system's rename is used because QFile::rename does not overwrite an existing
        // file.
        const QString staged = besidePath(target);
        const bool ok = QFile::copy(source, staged) && ::rename(QFile::encodeName(staged).constData(),
                                                                QFile::encodeName(target).constData()) == 0;
        if (!ok) {
            // Nothing half-made stays behind: the staged copy is removed, the preview's source is
            // still there, and the document keeps its old URLs.
            QFile::remove(staged);
            DDLogError(QStringLiteral("Error saving file: %1").arg(target));
            return false;
        }
        QFile::remove(source);
    }
    doc.setClipboardSaved(true);
    // Read by startingFolder, which proposes the home folder for such a document.
    setProperty("vtSavedClipboard", true);
    const QUrl url = QUrl::fromLocalFile(target);
    // The document is pointed at the saved file in all three places before loadFromBaseURL, which
    // would otherwise reload from the old preview location.
    doc.setFileURL(url);
    doc.setBaseURL(url);
    doc.setOrigDoc(target);
    DDLogInfo(QStringLiteral("Clipboard preview saved, reloading"));
    doc.loadFromBaseURL();
    return true;
}

void VTDocumentExportCommands::saveClipboardPreviewToFile() {
    // A preview that has been saved once is not asked about again; the result of the save is not
    // passed on.
    if (m_document && !m_document->clipboardSaved()) saveClipboard();
}

// ---- Rich-text save commands ----------------------------------------------------------------

QString VTDocumentExportCommands::richTextFormatForTag(int tag) {
    // An unknown tag gives an empty string, which saveRTFHack takes as the sign to beep and stop.
    switch (tag) {
    case 10: return QStringLiteral("rtfd");
    case 11: return QStringLiteral("doc");
    case 12: return QStringLiteral("docx");
    case 13: return QStringLiteral("odt");
    case 14: return QStringLiteral("rtf");
    default: return QString();
    }
}

QByteArray VTDocumentExportCommands::previewArchive(const QString& format, bool) {
    auto& services = VTSharedExportServices();
    // The page is switched into its export form, captured, and switched back. The order matters:
    // the archive must be taken between the two makeBandW calls, and the second one gives the user
    // the normal preview again. The caller makes sure that m_document is set.
    services.evaluatePageScript(*m_document, QStringLiteral("Vantry.print.makeBandW(true,'%1','%2')")
                                                 .arg(format, VTSingleQuotedScriptString(criticModeForScript())));
    const QByteArray archive = MarkdownExportController::previewWebArchive(*m_document);
    services.evaluatePageScript(*m_document, QStringLiteral("Vantry.print.makeBandW(false)"));
    services.evaluatePageScript(*m_document, QStringLiteral("window.getSelection().removeAllRanges()"));
    return archive;
}

namespace {

// Converts the archive into the format and puts the result at the target; the old target is
// replaced only by a complete new file.
bool convertArchive(MarkdownDocument& doc, const QByteArray& archive, const QString& format, const QString& target,
                    VTError* error) {
    // An unreadable page fails here, before anything touches the target, with a message of its own
    // for the alert.
    if (archive.isEmpty()) {
        if (error) *error = VTError(QLatin1String(MarkdownExportController::kErrorDomain), 7,
                                    QStringLiteral("The preview page could not be read for export."));
        return false;
    }
    if (format == u"docx") {
        // The Word converter of the DOCX export, never the office suite, given the page as
        // that export gives it: a form's text and an object's fallback text kept.
        VTWordConverter::setMermaidExportImagePaths(MarkdownExportController::exportMermaidDiagramPNGPaths(doc));
        const bool ok = VTWordConverter::convertHTMLToWord(
            VTExportProcessing::formsAndObjectFallbacksAsBlocks(QString::fromUtf8(archive)),
            MarkdownExportController::sharedController().exportCSSForDocument(doc), target,
            MarkdownExportController::docxPropertiesForDocument(
                doc, MarkdownExportController::exportTitleForDocument(doc)),
            error, VTDocumentPaths::of(doc).documentBaseDirectoryForLinks(), QString());
        VTWordConverter::clearMermaidExportImagePaths();
        return ok;
    }
    // DOC has its own conversion; "rtf", "rtfd" and "odt" go through the other one with the format
    // passed along. Both return the path of a converted item, or nothing on failure.
    const std::optional<QString> converted = format == u"doc" ? NSString_RTF::docFromWebArchive(archive, error)
                                                              : NSString_RTF::rtfFromWebArchive(archive, format, error);
    // With no converted item the result is false and the target is not touched.
    return converted && MarkdownExportController::moveConvertedItemIntoPlace(*converted, target, error);
}

}  // namespace

void VTDocumentExportCommands::saveDocHack() {
    if (!m_document || m_document->isHTML()) return;
    // The page is captured before the panel opens, so the file holds what the preview showed when
    // the command was chosen, not later changes.
    const QByteArray archive = previewArchive(QStringLiteral("doc"), true);
    m_document->setNoteTitle(m_document->getNoteTitle());
    PanelSpec spec{QStringLiteral("Save as DOC"), sanitisedNoteTitle(), {}, {QStringLiteral("doc")},
                   VTDocumentSettings::of(*m_document).processCriticMarkup() ? std::optional<QStringList>(QStringList{QStringLiteral("ProfileAccessory")})
                                                     : std::nullopt};
    beginPanel(spec, [this, archive](MarkdownDocument& doc, const QUrl& url) {
        VTError error;
        if (!convertArchive(doc, archive, QStringLiteral("doc"), url.toLocalFile(), &error))
            showFailure(QStringLiteral("Export Failed"), error.message, QStringLiteral("Unknown error."));
        if (VTSharedExportServices().proofing(doc))
            VTSharedExportServices().evaluatePageScript(doc, QStringLiteral("hasProofingChanges=false;"));
    });
}

void VTDocumentExportCommands::saveRTFHack(int tag) {
    if (!m_document) return;
    const QString format = richTextFormatForTag(tag);
    // A sender without a known tag, 0 for instance, stops here before the preview page is altered.
    if (format.isEmpty()) {
        VTSharedExportServices().beep();
        return;
    }
    const QByteArray archive = previewArchive(format, false);
    m_document->setNoteTitle(m_document->getNoteTitle());
    // The format serves as both title and extension: tag 13 gives the title "Save as ODT" and the
    // file type "odt".
    PanelSpec spec{QStringLiteral("Save as %1").arg(format.toUpper()), sanitisedNoteTitle(), {}, {format},
                   QStringList{QStringLiteral("ProfileAccessory")}};
    beginPanel(spec, [this, archive, format](MarkdownDocument& doc, const QUrl& url) {
        VTError error;
        if (!convertArchive(doc, archive, format, url.toLocalFile(), &error))
            showFailure(QStringLiteral("Export Failed"), error.message, QStringLiteral("Unknown error."));
        if (VTSharedExportServices().proofing(doc) && !doc.isHTML())
            VTSharedExportServices().evaluatePageScript(doc, QStringLiteral("hasProofingChanges=false;"));
    });
    hidePaletteIfShown();
}

namespace {

// The stylesheet for output from the output style control's tag.
QString outputStylesheetForTag(qint64 tag) {
    // A tag that matches no style falls back to the first style in the list. A built-in style
    // resolves to its bundled stylesheet, and a user's style to its own file if that still exists.
    auto& styles = VTStyleManager::sharedManager();
    VTStyleEntry entry = styles.entryAtIndex(tag);
    if (entry.isNull()) entry = styles.entryAtIndex(0);
    if (!entry.isNull() && entry.isBuiltin()) return MarkdownExportController::bundleStylesheetPath(entry.bundleResource());
    if (!entry.isNull() && !entry.path().isEmpty() && QFileInfo::exists(entry.path())) return entry.path();
    // Reached when the style has no usable file, for example a user's stylesheet that has been
    // deleted. The first style's bundled resource is used, or "alpine" if the first style has
    // none.
    const VTStyleEntry first = styles.entryAtIndex(0);
    const QString resource = first.isNull() || first.bundleResource().isEmpty() ? QStringLiteral("alpine") : first.bundleResource();
    return MarkdownExportController::bundleStylesheetPath(resource);
}

}  // namespace

// Two routes end in the same writer. While proofing, the page's current HTML is saved with its
// marks; otherwise the source text is processed again from the start when the user presses OK.
void VTDocumentExportCommands::saveRTF() {
    if (!m_document) return;
    auto& services = VTSharedExportServices();
    if (m_document->isHTML()) {
        services.beep();
        return;
    }
    m_document->setNoteTitle(m_document->getNoteTitle());
    // Converts and writes, and reports its own failures, so the callers need the result only to
    // decide about revealing the file. It is copied into the onOK callbacks because this method
    // has returned by the time they run.
    auto writeRTF = [this](const QString& html, const QUrl& url) {
        VTError error;
        const std::optional<QString> rtf = NSString_RTF::rtfFromHTML(html);
        if (!rtf) {
            showFailure(QStringLiteral("Export Failed"), QString(), QStringLiteral("The page could not be converted to RTF."));
            return false;
        }
        if (!MarkdownExportController::writeFileAtomically(url.toLocalFile(), rtf->toUtf8(), &error)) {
            showFailure(QStringLiteral("Export Failed"), error.message, QStringLiteral("Unknown error."));
            return false;
        }
        return true;
    };
    if (services.proofing(*m_document)) {
        PanelSpec spec{QStringLiteral("Save as RTF"), sanitisedNoteTitle(), {QStringLiteral("public.rtf")}, {}, std::nullopt};
        beginPanel(spec, [this, writeRTF](MarkdownDocument& doc, const QUrl& url) {
            auto& s = VTSharedExportServices();
            // Read when the user presses OK, so changes made on the page while the panel was open
            // are included.
            const QString html = VTExportProcessing::withRealPathsOfServedNames(
                s.evaluatePageScript(doc, QStringLiteral("Vantry.document.getHTML()")));
            const QString page = NSString_RTF::proofingPage(VTDocumentSettings::of(doc).mainLocale(), doc.noteTitle(), html,
                                                            NSString_RTF::proofingClassList(s.avoidWordsHighlighted(doc)));
            const bool ok = writeRTF(page, url);
            s.evaluatePageScript(doc, QStringLiteral("hasProofingChanges=false;"));
            if (ok) reveal(url.toLocalFile());
        });
        hidePaletteIfShown();
        return;
    }
    prepareOutputStyleControl();
    if (!VTSourceReading::tryOpenFile(*m_document)) {
        services.beep();
        DDLogError(QStringLiteral("Error reading source file"));
        return;
    }
    VTPreprocessingStage::expandIncludesThenPreprocessTextAndMetadata(*m_document);
    if (m_outputStyleButton) m_outputStyleButton->setEnabled(true);
    const bool mathJax = defaults().boolForKey(QStringLiteral("includeMathJax"));
    // One of the two math controls is looked up, MathJax if its preference is on and KaTeX
    // otherwise. With both preferences off, it is the KaTeX control that gets disabled.
    if (QWidget* math = optionView(mathJax ? QStringLiteral("IncludeMathjax") : QStringLiteral("IncludeKatex")))
        math->setEnabled(mathJax || defaults().boolForKey(QStringLiteral("includeKatex")));
    if (QWidget* highlight = optionView(QStringLiteral("IncludeSyntaxHighlight"))) highlight->setEnabled(true);
    PanelSpec spec{QStringLiteral("Save as RTF"), sanitisedNoteTitle(), {QStringLiteral("public.rtf")}, {}, QStringList()};
    beginPanel(spec, [this, writeRTF](MarkdownDocument& doc, const QUrl& url) {
        VTDocumentIncludes includes(doc, doc.includeSourceFacts(), doc.includeServices());
        // Included files and code go in before the processor runs, so their Markdown is converted
        // together with the document's own text.
        QString text = includes.insertIncludedFiles(doc.text(), QUrl(), true);
        text = includes.insertIncludedCode(text, QUrl());
        VTHeldBlocks& held = VTHeldBlocks::of(doc);
        // These four kinds of block are taken out before the processor sees the text and put back
        // into its HTML afterwards. A further kind held here needs its replace call in both
        // branches below, or the block would not return to the output.
        text = held.holdHTMLComments(text);
        text = held.holdFencedCodeBlocks(text);
        text = held.holdMathBlocks(text);
        text = held.holdScrippets(text);
        const bool withTemplate = defaults().boolForKey(QStringLiteral("includePreviewTemplateInOutput"));
        if (withTemplate) {
            const qint64 tag = m_outputStyleButton ? m_outputStyleButton->selectedTag() : -1;
            // This changes the document's own style state, not a copy, so the chosen stylesheet
            // remains set after the export. Without the template the state is left as it was.
            VTPreviewStyleState::of(doc).setCssPath(VTStyleManager::isPreviewStyleNoneTag(tag)
                                                        ? QString()
                                                        : outputStylesheetForTag(tag));
            const QString folder = VTPreviewStyleState::of(doc).cssPath().isEmpty()
                                       ? QString()
                                       : QFileInfo(VTPreviewStyleState::of(doc).cssPath()).path();
            // Access to the stylesheet's folder is requested only if it is not already among the
            // open ones, so repeated exports do not open it again.
            if (!folder.isEmpty() &&
                !VTIncludeState::of(doc).openSecurityBookmarks().contains(folder))
                doc.openAccessFor(folder);
        }
        // Both no stylesheet and one that cannot be read give an empty string.
        QString css = VTPreviewStyleState::of(doc).cssPath().isEmpty()
                          ? QString()
                          : VTPreviewStyleCSS::of(doc)
                                .freshCSSContentsForPath(VTPreviewStyleState::of(doc).cssPath())
                                .value_or(QString());
        // A Sass style that yields no CSS is only logged; the export goes on with an empty
        // stylesheet and shows no alert.
        if (css.isEmpty() && VTSassCompiler::pathUsesSass(VTPreviewStyleState::of(doc).cssPath()))
            DDLogError(QStringLiteral("Error compiling %1: %2")
                           .arg(VTPreviewStyleState::of(doc).cssPath(),
                                VTSassCompiler::lastErrorMessageForPath(
                                    VTPreviewStyleState::of(doc).cssPath())));
        QString title = doc.renderTexts().metaValue(QStringLiteral("title"), QString());
        if (title.isEmpty()) title = doc.noteTitle();
        VTProcessingEnvironment env = doc.renderTexts().env();
        // The environment carries text values, so the export type is stored as a number in string
        // form, and "0" is used when Critic markup is not processed.
        env.insert(QStringLiteral("criticExportType"),
                   VTDocumentSettings::of(doc).processCriticMarkup() ? QString::number(defaults().integerForKey(QStringLiteral("criticExportType")))
                                             : QStringLiteral("0"));
        env.insert(QStringLiteral("VANTRY_PHASE"), QStringLiteral("PROCESS"));
        env.insert(QStringLiteral("LANGUAGE"), VTDocumentSettings::of(doc).mainLocale());
        QString html;
        if (withTemplate) {
            env.insert(QStringLiteral("BASE"),
                       VTDocumentPaths::of(doc).documentBaseDirectoryForLinks());
            if (doc.isFountainDocument()) env.insert(QStringLiteral("FOUNTAIN"), QStringLiteral("TRUE"));
            html = MultiMarkdown::previewWithProcessedMultiMarkdown(text, VTDocumentSettings::of(doc).useCustomProcessor(), doc.useCustomPreprocessor(),
                                                                   css, title, env, &VTDocumentSender::of(doc));
            // The innermost call runs first: fenced code, then HTML comments, then math, then
            // scrippets. The same order is used in the branch without a template.
            html = held.replaceHeldScrippets(held.replaceMathBlocks(held.replaceHTMLComments(held.replaceFencedCodeBlocks(html))));
            html = includes.insertIncludedFiles(html, QUrl(), false);
        } else {
            html = MultiMarkdown::documentWithProcessedMultiMarkdown(text, VTDocumentSettings::of(doc).useCustomProcessor(),
                                                                    doc.useCustomPreprocessor(), env, &VTDocumentSender::of(doc));
            html = held.replaceHeldScrippets(held.replaceMathBlocks(held.replaceHTMLComments(held.replaceFencedCodeBlocks(html))));
        }
        // The environment was edited as a copy; storing it makes the added keys, the Critic type
        // and language among them, part of the document's render state.
        doc.renderTexts().setEnv(env);
        // The file is revealed only when it was written; writeRTF has already shown an alert
        // otherwise.
        if (writeRTF(html, url)) reveal(url.toLocalFile());
    });
    hidePaletteIfShown();
}
