// The source of a render by the document's kind: compiled imports behind a placeholder file,
// MarsEdit posts, Skim notes, VoodooPad pages, Xcode playgrounds, packages and Word files,
// transient previews and watched folders; and the page shown when a file cannot be read.
#include <sys/stat.h>

#include <array>

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include "platform/core/SaveFile.h"

#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/DocumentFileTypes.h"
#include "app/document/VTDocumentCommands.h"
#include "app/pipeline/VTSourceReading.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTLongImport.h"
#include "platform/core/MarkdownLiterals.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTDocumentPageText.h"
#include "app/pipeline/DocumentImporters.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTOtherAppSources.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/BundleArchives.h"
#include "app/pipeline/MarsEditVoodooPadSources.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/pipeline/RenderPass.h"
#include "app/pipeline/VTOpenFailurePage.h"
#include "app/processing/TextFileReading.h"
#include "app/pipeline/VTTextBundleHighlights.h"
#include "app/processing/Metadata.h"
#include "app/processing/HTMLCleanup.h"
#include "app/processing/TextHelpers.h"
#include "app/document/VTTextBundle.h"
#include "platform/core/FolderEventStream.h"
#include "platform/core/Log.h"
#include "platform/core/PackageFiles.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

namespace {

const QString kConvertingPlaceholder = QStringLiteral("## Converting Document\n\n");

QString compilingPlaceholder() {
    QString dots;
    for (int i = 1; i <= 8; ++i)
        dots += QStringLiteral("<div class=\"f_circleG\" id=\"frotateG_0%1\"></div>").arg(i);
    QString delays;
    for (int i = 1; i <= 8; ++i)
        delays += QStringLiteral("#frotateG_0%1{left:%2px;top:%3px;animation-delay:%4s}")
                      .arg(i)
                      .arg(int(50 + 45 * std::sin(i * 0.785)))
                      .arg(int(50 - 45 * std::cos(i * 0.785)))
                      .arg(0.15 + 0.05 * (i - 1), 0, 'f', 2);
    return QStringLiteral("## Compiling Document \n\n<style>#floatingCirclesG{position:relative;"
                          "width:125px;height:125px;margin:auto;transform:scale(0.6)}"
                          ".f_circleG{position:absolute;background-color:#FFFFFF;height:11px;"
                          "width:11px;border-radius:6px;animation:f_fadeG 0.4s infinite "
                          "normal}%1@keyframes f_fadeG{0%{background-color:#8A8A8A}"
                          "100%{background-color:#FFFFFF}}</style>\n"
                          "<div id=\"floatingCirclesG\">%2</div>\n")
        .arg(delays, dots);
}

bool ensureFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    if (QFileInfo(folder).isDir()) return true;
    if (QDir().mkpath(folder)) return true;
    DDLogError(QStringLiteral("Failure to create directory %1").arg(folder));
    return false;
}

// A file of the package: never one that a link inside the package leads to outside it.
std::optional<QString> readUtf8InPackage(const QString& path, const QString& package) {
    const VTResult<QByteArray> bytes = VTTextFileReading::readPackageFileBytes(path, package);
    if (!bytes) return std::nullopt;
    return QString::fromUtf8(*bytes.value);
}

QString megabytes(qint64 bytes) {
    return QLocale(QLocale::English).toString(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// Why a TextBundle's or TextPack's text was not read, when the bundle itself is the reason: its
// text too large to preview, or a link that leads out of the bundle.
std::optional<std::pair<QString, QString>> bundleTextFailure(const MarkdownDocument& document) {
    if (!document.kind().isTextBundle && !document.kind().isTextPack) return std::nullopt;
    const qint64 limit = VTTextFileReading::kMaxTextFileSize;
    const auto tooLarge = [limit](qint64 size) {
        return std::make_pair(QStringLiteral("Text too large"),
                              QStringLiteral("Its text is too large to preview (%1 MB; at most %2 MB).")
                                  .arg(megabytes(size), megabytes(limit)));
    };
    if (document.kind().isTextPack) {
        using Kind = VTBundleArchiveTextFault::Kind;
        if (const auto fault = VTBundleArchiveTextFaultOf(document.originalFileLocation(), limit)) {
            if (fault->kind == Kind::TooLarge) return tooLarge(fault->declaredSize);
            return std::make_pair(QStringLiteral("Damaged archive"),
                                  fault->kind == Kind::Damaged
                                      ? QStringLiteral("Its text could not be unpacked: the archive is damaged or "
                                                       "cut short.")
                                      : QStringLiteral("It could not be read as an archive: it is damaged or "
                                                       "not a TextPack."));
        }
    }
    const QString text = VTPath::pathOfURL(document.baseURL());
    const QFileInfo info(text);
    if (text.isEmpty() || (!info.exists() && !info.isSymLink())) return std::nullopt;
    const QString package = VTPath::deletingLastPathComponent(text);
    if (!platform::staysInsidePackage(text, package))
        return std::make_pair(QStringLiteral("Text outside the bundle"),
                              QStringLiteral("Its text \u201C%1\u201D leads outside the bundle, and a bundle's "
                                             "text is only read from inside it.")
                                  .arg(info.fileName().toHtmlEscaped()));
    if (info.size() > limit) return tooLarge(info.size());
    return std::nullopt;
}

}  // namespace

QString VTRenderPass::writePlaceholder(const QString& folder, const QString& text) {
    const QString path =
        VTPath::appendingPathComponent(folder, m_doc.noteTitle() + QStringLiteral(".md"));
    if (QFileInfo::exists(path)) return path;
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        DDLogError(QStringLiteral("Failure to write temporary Markdown document to '%1'")
                       .arg(VTPath::lastPathComponent(path)));
    return path;
}

void VTRenderPass::startWatch(const QString& openingLine) {
    if (m_doc.watch().watching()) return;
    DDLogInfo(openingLine);
    waitOnMainThread([this] { m_doc.watch().vt_ensureFolderStreamRunning(); });
}

bool VTRenderPass::sourceByKind() {
    MarkdownDocument& doc = m_doc;
    if (doc.isScrivenerDocument()) {
        scrivenerSource();
    } else if (doc.isRTFDocument()) {
        rtfSource();
    } else if (doc.isPDFImportDocument()) {
        pdfImportSource();
    } else if (doc.kind().isMEDocument) {
        marsEditSource();
    } else if (doc.kind().isSkimDocument) {
        skimSource();
    } else if (doc.kind().isVPDocument) {
        voodooPadSource();
    } else if (doc.kind().isPlayground) {
        playgroundSource();
    } else if (doc.kind().isiThoughtsDocument || doc.kind().isFerventMindDocument || doc.kind().isTextBundle ||
               doc.kind().isMindNodeDocument || doc.kind().isTextPack || doc.kind().isDOCXDocument ||
               doc.kind().isEPUBDocument) {
        if (!packageSource()) return true;
    } else if (doc.isTransient()) {
        DDLogInfo(QStringLiteral("Transient preview"));
        doc.m_state->m_clipboardSaved = false;
    } else if (doc.isFolder() && !doc.isScrivenerDocument() && !doc.kind().isDuverDocument &&
               !VTTextBundle::of(doc).vt_isPackageTextBundle()) {
        DDLogInfo(QStringLiteral("Opening folder for watching"));
        doc.setOrigDocIsFolder(true);
        if (doc.m_state->m_watchFolderTitle.isEmpty())
            doc.m_state->m_watchFolderTitle = VTPath::lastPathComponent(m_documentPath);
        waitOnMainThread([&doc] { VTFolderWatchDisplay::of(doc).beginFolderWatchPreview(); });
        return false;
    } else {
        const QString base = VTPath::pathOfURL(doc.baseURL());
        if (VTPath::lastPathComponent(base).startsWith(QLatin1String("Clipboard Preview")) &&
            VTPath::standardizingPath(VTPath::deletingLastPathComponent(base)) ==
                VTPath::standardizingPath(doc.watcherFolder()))
            doc.m_state->m_clipboardSaved = false;
    }
    return true;
}

void VTRenderPass::scrivenerSource() {
    MarkdownDocument& doc = m_doc;
    VTScrivenerPreviewState& scrivener = VTScrivenerPreviewState::of(doc);
    DDLogInfo(QStringLiteral("Scrivener document"));
    if (doc.text().isEmpty()) {
        scrivener.setScrivWatchDir(doc.watcherFolder());
        ensureFolder(scrivener.scrivWatchDir());
        const QString placeholder = writePlaceholder(scrivener.scrivWatchDir(), compilingPlaceholder());
        doc.setOrigDoc(VTPath::pathOfURL(doc.baseURL()));
        startWatch(QStringLiteral("Opening Scrivener document for watching"));
        doc.m_state->m_oldBaseURL = doc.baseURL();
        doc.setBaseURL(QUrl::fromLocalFile(placeholder));
        m_services.renderScrivenerDocumentToURL(doc, QUrl::fromLocalFile(placeholder));
    } else {
        DDLogInfo(
            QStringLiteral("Scrivener document: using existing text (length: %1), skipping "
                           "re-import, shouldReload = %2, continuing to process")
                .arg(doc.text().size())
                .arg(doc.flags().shouldReload() ? QStringLiteral("YES") : QStringLiteral("NO")));
        if (doc.baseURL().isEmpty()) {
            scrivener.setScrivWatchDir(doc.watcherFolder());
            doc.setBaseURL(QUrl::fromLocalFile(VTPath::appendingPathComponent(
                scrivener.scrivWatchDir(), doc.noteTitle() + QStringLiteral(".md"))));
        }
    }
}

void VTRenderPass::rtfSource() {
    MarkdownDocument& doc = m_doc;
    DDLogInfo(QStringLiteral("RTF document"));
    if (doc.text().isEmpty()) {
        ensureFolder(doc.watcherFolder());
        const QString placeholder = writePlaceholder(doc.watcherFolder(), kConvertingPlaceholder);
        startWatch(QStringLiteral("Opening RTF document for watching"));
        doc.m_state->m_oldBaseURL = doc.baseURL();
        doc.setBaseURL(QUrl::fromLocalFile(placeholder));
        m_services.renderRTFDocumentToURL(doc, QUrl::fromLocalFile(placeholder));
    } else {
        DDLogInfo(QStringLiteral("RTF document: using existing text (length: %1)").arg(doc.text().size()));
        if (doc.baseURL().isEmpty())
            doc.setBaseURL(QUrl::fromLocalFile(VTPath::appendingPathComponent(
                doc.watcherFolder(), doc.noteTitle() + QStringLiteral(".md"))));
    }
}

void VTRenderPass::pdfImportSource() {
    MarkdownDocument& doc = m_doc;
    DDLogInfo(QStringLiteral("PDF import document"));
    // The Skim-notes question is asked, and the import made, on the main thread, so that the
    // import never blocks this worker on them.
    bool prepared = false;
    if (!waitOnMainThread([&] { prepared = m_services.preparePDFImport(doc); }) || !prepared) return;
    if (doc.text().isEmpty()) {
        startWatch(QStringLiteral("Opening PDF import document for watching"));
        if (!m_services.pdfImportShowsNotesOnly(doc)) doc.m_state->m_oldBaseURL = doc.baseURL();
    } else {
        DDLogInfo(QStringLiteral("PDF import: using existing text (length: %1)").arg(doc.text().size()));
        if (doc.baseURL().isEmpty())
            doc.setBaseURL(QUrl::fromLocalFile(m_services.pdfImportConvertedFilePath(doc)));
    }
    m_services.readPDFImportForRender(doc);
}

void VTRenderPass::marsEditSource() {
    MarkdownDocument& doc = m_doc;
    const auto readPost = [&doc] {
        doc.setText(VTOtherAppSources::getMarsEditPost(doc));
        doc.renderTexts().setMetadata(MultiMarkdown::extractMetaDataFromString(doc.text()));
    };
    if (!doc.kind().isMEDocumentFirstOpen) {
        readPost();
        return;
    }
    const QStringList& identifiers = VTMarsEditSource::bundleIdentifiers();
    bool found = false;
    for (const QString& identifier : identifiers)
        found = found || m_services.applicationExistsForBundleIdentifier(identifier);
    if (!found) {
        DDLogError(QStringLiteral("MarsEdit not found"));
        return;
    }
    DDLogInfo(QStringLiteral("MarsEdit Preview"));
    doc.kind().isMEDocumentFirstOpen = false;
    doc.setOrigDocIsFolder(true);
    QString running;
    for (const QString& identifier : identifiers)
        if (running.isEmpty() && VTOtherAppSources::appIsRunning(identifier)) running = identifier;

    const QString home = doc.homeDir();
    const QString group = m_services.groupContainerPath(QStringLiteral("493CVA9A35.com.red-sweater"));
    const auto exists = [](const QString& p) { return !p.isEmpty() && QFileInfo(p).isDir(); };
    const QString groupDrafts = QStringLiteral(
        "%1/Library/Group Containers/493CVA9A35.com.red-sweater/Library/Application Support/%2/"
        "LocalDrafts");
    QString folder;
    if (running == QLatin1String("com.red-sweater.marsedit5") ||
        running.startsWith(QLatin1String("com.red-sweater.marsedit4"))) {
        const bool five = running == QLatin1String("com.red-sweater.marsedit5");
        QString name = QStringLiteral("MarsEdit4");
        const QString four = groupDrafts.arg(home, QStringLiteral("MarsEdit4"));
        if (five && exists(four)) {
            folder = four;
            DDLogInfo(QStringLiteral("Using %1 as MarsEdit support folder (MarsEdit 5 using MarsEdit4 "
                                     "folder)")
                          .arg(folder));
        } else if (five) {
            name = QStringLiteral("MarsEdit5");
        }
        if (folder.isEmpty() && exists(groupDrafts.arg(home, name))) {
            folder = groupDrafts.arg(home, name);
            DDLogInfo(QStringLiteral("Using %1 as MarsEdit support folder").arg(folder));
        }
        if (folder.isEmpty() && five) {
            QStringList candidates = {four,
                                      home + "/Library/Application Support/MarsEdit/LocalDrafts",
                                      home + "/Library/Application Support/MarsEdit/AutoSave"};
            if (!group.isEmpty())
                candidates << group + "/Library/Application Support/MarsEdit/LocalDrafts"
                           << group + "/Data/Library/Application Support/MarsEdit/LocalDrafts"
                           << group + "/Library/Application Support/MarsEdit/AutoSave"
                           << group + "/Data/Library/Application Support/MarsEdit/AutoSave";
            candidates << QStringLiteral("%1/Library/Containers/%2/Data/Library/Application "
                                         "Support/MarsEdit/LocalDrafts")
                              .arg(home, running)
                       << home + "/Library/Containers/com.red-sweater.marsedit5/Data/Library/"
                                 "Application Support/MarsEdit/LocalDrafts"
                       << home + "/Library/Containers/com.red-sweater.marsedit5/Data/Library/"
                                 "Application Support/MarsEdit/AutoSave";
            for (const QString& candidate : candidates)
                if (folder.isEmpty() && exists(candidate)) folder = candidate;
            if (!folder.isEmpty()) {
                DDLogInfo(QStringLiteral("Using %1 as MarsEdit support folder (fallback path)").arg(folder));
            } else if (exists(home + "/Library/Application Support/MarsEdit")) {
                folder = home + "/Library/Application Support/MarsEdit";
                DDLogInfo(QStringLiteral("Using %1 as MarsEdit support folder (base directory)").arg(folder));
            } else if (!group.isEmpty() && exists(group + "/Library/Application Support/MarsEdit")) {
                folder = group + "/Library/Application Support/MarsEdit";
                DDLogInfo(QStringLiteral("Using %1 as MarsEdit support folder (container base)").arg(folder));
            }
        }
    } else {
        QStringList candidates = {home + "/Library/Application Support/MarsEdit/AutoSave"};
        if (!group.isEmpty())
            candidates << group + "/Library/Application Support/MarsEdit/AutoSave"
                       << group + "/Data/Library/Application Support/MarsEdit/AutoSave";
        if (!running.isEmpty())
            candidates << QStringLiteral("%1/Library/Containers/%2/Data/Library/Application "
                                         "Support/MarsEdit/AutoSave")
                              .arg(home, running);
        candidates << home + "/Library/Containers/com.red-sweater.marsedit/Data/Library/"
                             "Application Support/MarsEdit/AutoSave";
        for (const QString& candidate : candidates)
            if (folder.isEmpty() && exists(candidate))
                folder = VTPath::deletingLastPathComponent(candidate);
        if (!folder.isEmpty())
            DDLogInfo(QStringLiteral("Using %1 as MarsEdit support folder").arg(folder));
        else
            DDLogError(QStringLiteral("MarsEdit support folder not found"));
    }
    if (exists(folder)) {
        doc.setOrigDoc(folder);
        DDLogInfo(QStringLiteral("[readAndProcessMarkdown] Located MarsEdit support: %1").arg(folder));
        doc.setOriginalFileLocation(folder);
        startWatch(QStringLiteral("Opening MarsEdit tmp folder"));
        readPost();
    } else {
        DDLogError(QStringLiteral("Failed to locate MarsEdit support folder"));
        doc.setText(QStringLiteral("## Failed to locate MarsEdit support folder"));
    }
}

void VTRenderPass::skimSource() {
    MarkdownDocument& doc = m_doc;
    // Skim is asked, and the poll started, on the main thread.
    QString notes;
    waitOnMainThread([&] { notes = m_services.readSkimNotesForRender(doc); });
    doc.setText(notes);
}

void VTRenderPass::voodooPadSource() {
    MarkdownDocument& doc = m_doc;
    if (!m_services.applicationExistsForBundleIdentifier(QStringLiteral("com.flyingmeat.VoodooPad5")) &&
        !m_services.applicationExistsForBundleIdentifier(QStringLiteral("com.flyingmeat.VoodooPad"))) {
        DDLogError(QStringLiteral("VoodooPad not found"));
        return;
    }
    DDLogInfo(QStringLiteral("VoodooPad document"));
    doc.setText(QStringLiteral("### Looking for VoodooPad"));
    startWatch(QStringLiteral("Opening VoodooPad document for watching"));
    const QStringList page = VTOtherAppSources::getVoodooPadPage(doc);
    const QString title = page.value(0);
    const QString body = page.value(1);
    QString text;
    if (m_defaults.boolForKey(QStringLiteral("vpNoteTitles")) && !title.isEmpty()) {
        static const platform::Regex metadataLine(QStringLiteral("(?:^[:Letter:].+?\\:\\s+.*$)"));
        const QStringList lines = VTNSString::componentsSeparatedByLineSeparators(body);
        bool inserted = false;
        for (const QString& line : lines) {
            if (!inserted && !metadataLine.firstMatch(line)) {
                text += QStringLiteral("\n# %1\n\n%2\n").arg(title, line);
                inserted = true;
            } else {
                text += line + u'\n';
            }
        }
    } else {
        text = page.size() == 2 ? body : QStringLiteral("### Error retrieving VoodooPad page");
    }
    doc.setText(text);
    doc.renderTexts().setMetadata(MultiMarkdown::extractMetaDataFromString(text));
    doc.flags().setFirstLoad(false);
}

void VTRenderPass::playgroundSource() {
    MarkdownDocument& doc = m_doc;
    DDLogInfo(QStringLiteral("Opening Playground"));
    doc.kind().isFolder = false;
    const QString contents = VTPath::appendingPathComponent(doc.origDoc(), QStringLiteral("contents.swift"));
    if (QFileInfo::exists(contents)) {
        doc.setBaseURL(QUrl::fromLocalFile(contents));
        doc.setOrigDoc(contents);
    }
    onMainThread([services = m_services](MarkdownDocument& d) {
        services.addZoomLevelToWindowTitle(d);
    });
}

bool VTRenderPass::packageSource() {
    MarkdownDocument& doc = m_doc;
    if (doc.kind().isMindNodeDocument) {
        DDLogInfo(QStringLiteral("MindNode Document"));
        if (QFileInfo(doc.origDoc()).isFile()) doc.kind().isTextPack = true;
    }
    if (doc.kind().isiThoughtsDocument || doc.kind().isFerventMindDocument) doc.kind().isTextPack = true;
    doc.kind().isFolder = false;
    VTTextBundle& bundle = VTTextBundle::of(doc);
    bundle.m_textBundleTitle = bundle.textBundleWindowTitle();
    if (bundle.m_textBundleTitle.isEmpty()) {
        const QString name = VTPath::lastPathComponent(doc.originalFileLocation());
        const QString ext = VTPath::pathExtension(name);
        bundle.m_textBundleTitle = ext.isEmpty() ? name : name.left(name.size() - ext.size() - 1);
    }
    doc.setNoteTitle(bundle.m_textBundleTitle);
    DDLogInfo(QStringLiteral("Opening TextBundle"));
    const auto titleHandOff = [this] {
        onMainThread([services = m_services](MarkdownDocument& d) {
            services.addZoomLevelToWindowTitle(d);
        });
    };

    if (doc.kind().isDOCXDocument) {
        DDLogInfo(QStringLiteral("Opening DOCX document"));
        // A long document shows its paragraphs read and offers a Cancel, as a book does.
        const VTLongImport::Scope importing(
            VTLongImport::start(&doc, QStringLiteral("Importing"), QStringLiteral("paragraph")));
        const VTDocxConversion conversion =
            VTPipelineSourceServices::current().convertDocxAtPath(doc.origDoc());
        if (!conversion.assetPath.isEmpty()) doc.setDocxAssetPath(conversion.assetPath);
        if (!conversion.markdown) {
            DDLogError(QStringLiteral("Error converting DOCX to Markdown: %1").arg(conversion.error.message));
            const QString message = conversion.error.message.isEmpty() ? QStringLiteral("Unknown error.")
                                                                       : conversion.error.message;
            onMainThread([message](MarkdownDocument& d) {
                d.updateStatusMessage(QStringLiteral("Could not read Word document"), message);
            });
        } else if (!conversion.notice.isEmpty()) {
            onMainThread([notice = conversion.notice](MarkdownDocument& d) {
                d.updateStatusMessage(QStringLiteral("Some of the Word document was left out"), notice);
            });
        }
        doc.setText(conversion.markdown.value_or(QString()));
        titleHandOff();
        return true;
    }

    if (doc.kind().isEPUBDocument) {
        DDLogInfo(QStringLiteral("Opening EPUB book"));
        // The window shows the chapters done and offers a Cancel; quitting cancels it too.
        const VTLongImport::Scope importing(
            VTLongImport::start(&doc, QStringLiteral("Importing"), QStringLiteral("chapter")));
        const VTDocxConversion conversion =
            VTPipelineSourceServices::current().convertEpubAtPath(doc.origDoc());
        doc.setDocxAssetPath(conversion.assetPath);
        if (!conversion.markdown) {
            const QString message = conversion.error.message.isEmpty() ? QStringLiteral("Unknown error.")
                                                                       : conversion.error.message;
            DDLogError(QStringLiteral("Error converting EPUB to Markdown: %1").arg(message));
            onMainThread([message](MarkdownDocument& d) {
                d.updateStatusMessage(QStringLiteral("Could not import EPUB book"), message);
            });
            // The page says why instead of showing an empty book.
            doc.setText(QStringLiteral("# Could Not Import This Book\n\n") +
                        platform::markdown::escapedText(message) + QStringLiteral("\n"));
        } else {
            if (!conversion.notice.isEmpty())
                onMainThread([notice = conversion.notice](MarkdownDocument& d) {
                    d.updateStatusMessage(QStringLiteral("Some of the book was left out"), notice);
                });
            doc.setText(*conversion.markdown);
        }
        titleHandOff();
        return true;
    }

    QString packageFolder;
    if (doc.kind().isTextPack) {
        DDLogInfo(QStringLiteral("Compressed TextBundle"));
        const VTResult<QString> extracted =
            VTExtractBundleArchive(doc.originalFileLocation(), doc.watcherFolder());
        if (extracted) packageFolder = *extracted.value;
        else DDLogError(extracted.error.message);
    } else {
        packageFolder = doc.origDoc();
    }
    if (!doc.kind().isMindNodeDocument && !packageFolder.isEmpty()) {
        const QString info = VTPath::appendingPathComponent(packageFolder, QStringLiteral("info.json"));
        if (const std::optional<QString> json = readUtf8InPackage(info, packageFolder)) {
            const QJsonObject object = QJsonDocument::fromJson(json->toUtf8()).object();
            if (object.value(QStringLiteral("transient")).toBool(false) &&
                object.value(QStringLiteral("transient")).isBool()) {
                DDLogInfo(QStringLiteral("Transient file"));
                doc.setTransient(true);
            }
            if (doc.kind().isHighlandDocument) {
                DDLogInfo(QStringLiteral("Highland document: using Fountain preview for text.md"));
                doc.kind().isFountainDocument = true;
            }
        }
        VTTextBundleHighlights& bundleHighlights = VTTextBundleHighlights::of(doc);
        if (doc.kind().isTextBundle && !bundleHighlights.textBundleHighlightsLoaded()) {
            bundleHighlights.setTextBundleHighlightsLoaded(true);
            const QString highlights =
                VTPath::appendingPathComponent(packageFolder, QStringLiteral("highlights.json"));
            if (QFileInfo::exists(highlights)) {
                const std::optional<QString> content = readUtf8InPackage(highlights, packageFolder);
                if (content && !content->isEmpty())
                    bundleHighlights.setPendingTextBundleHighlightsJSON(*content);
                else
                    DDLogError(QStringLiteral("Unable to read TextBundle highlights.json: %1").arg(highlights));
            }
        }
    }
    if (doc.kind().isFerventMindDocument && packageFolder.isEmpty()) {
        const QString name = VTPath::lastPathComponent(doc.originalFileLocation());
        DDLogError(QStringLiteral("Could not extract FerventMind file %1").arg(doc.originalFileLocation()));
        doc.setText(QStringLiteral("<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not read "
                                   "FerventMind file \"%1\"</em></p>\n")
                        .arg(name.toHtmlEscaped()));
        titleHandOff();
        return true;
    }
    // The names found are the folder's own; one that starts with "text." is the bundle's text
    // ("context.md" matches the pattern too).
    const QStringList found = VTFileAccess::findFilesInFolder(packageFolder, QStringLiteral("text\\..*"));
    QString textName = found.isEmpty() ? QStringLiteral("text.md") : found.first();
    for (const QString& name : found)
        if (name.startsWith(QLatin1String("text."))) {
            textName = name;
            break;
        }
    const QString textFile = VTPath::appendingPathComponent(packageFolder, textName);
    if (QFileInfo::exists(textFile)) doc.setBaseURL(QUrl::fromLocalFile(textFile));
    if (VTPath::pathExtension(doc.originalFileLocation()).toLower() == QLatin1String("bike")) {
        const VTResult<QString> bike = VTDocumentImporters::shared()->markdownFromBikeFile(
            doc.originalFileLocation(), m_defaults.boolForKey(QStringLiteral("embedBikeAsMermaid")));
        if (bike && !bike.value->isEmpty())
            doc.setText(VTNSString::stringByRemovingControlCharactersAndGremlins(*bike.value));
        else
            doc.setText(readUtf8InPackage(textFile, packageFolder).value_or(QString()));
    } else if (doc.kind().isFerventMindDocument && !QFileInfo::exists(textFile)) {
        const std::optional<QString> generated = VTSourceReading::vt_generatedFerventMindMarkdownInFolder(packageFolder);
        if (generated) {
            doc.setText(*generated);
        } else {
            DDLogError(QStringLiteral("Could not read FerventMind map.xml in %1").arg(packageFolder));
            doc.setText(QStringLiteral("<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not "
                                       "read FerventMind file \"%1\"</em></p>\n")
                            .arg(VTPath::lastPathComponent(doc.originalFileLocation()).toHtmlEscaped()));
        }
        doc.setBaseURL(QUrl::fromLocalFile(
            VTPath::appendingPathComponent(packageFolder, QStringLiteral("text.md"))));
    } else {
        doc.setText(readUtf8InPackage(textFile, packageFolder).value_or(QString()));
    }
    titleHandOff();
    return true;
}

// ---- The open-failure page ----

namespace {
// What a change of the file at the path changes: its identity, size, times and mode (all zero
// when it cannot be stat'ed).
using FileStamp = std::array<long long, 8>;
FileStamp fileStamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {(long long)st.st_dev,         (long long)st.st_ino,          (long long)st.st_size,
            (long long)st.st_mode,        (long long)st.st_mtim.tv_sec,  (long long)st.st_mtim.tv_nsec,
            (long long)st.st_ctim.tv_sec, (long long)st.st_ctim.tv_nsec};
}
}  // namespace

void VTOpenFailurePage::showOpenFailurePage(MarkdownDocument& document, const QString& path) {
    const QString suggestion2 = QStringLiteral(
        "If your file <em>is</em> plain text, please try re-saving it with UTF-8 encoding. Contact "
        "support (Help->Report an Issue) with details if you're still unable to open it.");
    const auto recognised = [&] {
        VTDocumentCommands::showErrorNib(document, QStringLiteral("Failed to open file"), QStringLiteral("Unable to open file"),
                     QStringLiteral("I recognized this file type, but&hellip;"), QStringLiteral(""),
                     QStringLiteral("Vantry attempts to open a wide variety of plain text formats and "
                                    "encodings, and while this type was recognized, Vantry failed to "
                                    "open it. This means it's probably not plain text, or the "
                                    "encoding on the file was unreadable by Vantry."),
                     suggestion2);
    };
    const auto quickLook = [&] {
        DDLogWarn(QStringLiteral("Couldn't open %1 natively, falling back to Quick Look").arg(path));
        VTRenderServices::current().showQuickLookForFile(document, QUrl::fromLocalFile(path));
    };
    using VTDocumentPageText::OpenFailure;
    OpenFailure failure = VTDocumentPageText::openFailureOf(path);
    // A watched folder's own page says what it found; only a document opened as a file is
    // "no longer a file".
    if (failure == OpenFailure::NotAFile && document.origDocIsFolder()) failure = OpenFailure::None;
    if (const auto bundle = bundleTextFailure(document)) {
        const QString name = VTPath::lastPathComponent(path).toHtmlEscaped();
        DDLogWarn(QStringLiteral("%1: %2").arg(path, bundle->second));
        VTDocumentCommands::showErrorNib(document, QStringLiteral("Failed to open file"), bundle->first,
                     QStringLiteral("\u201C%1\u201D was not opened.").arg(name), QStringLiteral(""),
                     bundle->second, QStringLiteral(""));
    } else if (failure != OpenFailure::None) {
        const QString name = VTPath::lastPathComponent(path).toHtmlEscaped();
        const bool notAFile = failure == OpenFailure::NotAFile;
        if (failure == OpenFailure::Missing || notAFile || failure == OpenFailure::Denied ||
            failure == OpenFailure::NotText) {
            // The file's watch went with the file, and a change of mode alone changes no text
            // the watch follows (nor is a file watched whose first page was the error page): a
            // look each second finds a file written at the same place (saved anew, moved back),
            // made readable or saved as text, and shows it.
            auto* look = document.findChild<QTimer*>(QStringLiteral("vtMissingFileLook"));
            if (!look) {
                look = new QTimer(&document);
                look->setObjectName(QStringLiteral("vtMissingFileLook"));
                look->setInterval(1000);
                // A file that stays as it was is not read again: a file of binary data would be
                // read (64 KB) each second for as long as its page is open.
                QObject::connect(look, &QTimer::timeout, &document,
                                 [self = &document, look, path, lastStamp = FileStamp{}]() mutable {
                    if (self->flags().isDeallocating() || !QFileInfo(path).isFile()) return;
                    const FileStamp stamp = fileStamp(path);
                    if (stamp != FileStamp{} && stamp == lastStamp) return;
                    lastStamp = stamp;
                    if (VTDocumentPageText::openFailureOf(path) != OpenFailure::None) return;
                    look->stop();
                    look->deleteLater();
                    self->refreshPreview(nullptr);
                });
            }
            look->start();
        }
        if (failure == OpenFailure::Missing || notAFile) {
            // A pipe, socket or device was never a file: nothing replaced it.
            const QFileInfo item(path);
            const bool special = notAFile && item.exists() && !item.isDir() && !item.isFile();
            if (special) {
                VTDocumentCommands::showErrorNib(document, QStringLiteral("Not a regular file"), QStringLiteral("Not a regular file"),
                             QStringLiteral("\u201C%1\u201D is not a regular file: it is a pipe, socket or device, which Vantry does not read.").arg(name),
                             QStringLiteral(""),
                             QStringLiteral("Save the text to a file and open that file. The preview shows it as soon as a file is at this place."),
                             QStringLiteral(""));
            } else if (notAFile) {
                VTDocumentCommands::showErrorNib(document, QStringLiteral("Not a file"), QStringLiteral("The file was replaced"),
                             QStringLiteral("\u201C%1\u201D is no longer a file: a folder or another item that is not a file is in its place.").arg(name),
                             QStringLiteral(""),
                             QStringLiteral("The preview shows it again as soon as a file is back at that place."),
                             QStringLiteral(""));
            } else {
                VTDocumentCommands::showErrorNib(document, QStringLiteral("File not found"), QStringLiteral("The file was deleted or moved"),
                             QStringLiteral("\u201C%1\u201D is no longer where it was opened from.").arg(name),
                             QStringLiteral(""),
                             QStringLiteral("The preview shows it again as soon as a file appears at that place."),
                             QStringLiteral(""));
            }
        } else if (failure == OpenFailure::Unreadable) {
            VTDocumentCommands::showErrorNib(document, QStringLiteral("Could not read file"), QStringLiteral("The file could not be read"),
                         QStringLiteral("Reading \u201C%1\u201D failed.").arg(name),
                         QStringLiteral(""),
                         QStringLiteral("The disk reported an error, or it is a file of the system that gives "
                                        "no text to read. Nothing was changed."),
                         QStringLiteral(""));
        } else if (failure == OpenFailure::NotText) {
            VTDocumentCommands::showErrorNib(document, QStringLiteral("Not a text file"), QStringLiteral("Not a text file"),
                         QStringLiteral("\u201C%1\u201D holds binary data, not text.").arg(name),
                         QStringLiteral(""),
                         QStringLiteral("Vantry previews Markdown and other text files, and the "
                                        "document formats it imports."),
                         QStringLiteral(""));
        } else {
            VTDocumentCommands::showErrorNib(document, QStringLiteral("Permission denied"), QStringLiteral("Permission denied"),
                         QStringLiteral("You do not have permission to read \u201C%1\u201D.").arg(name),
                         QStringLiteral(""),
                         QStringLiteral("Change the file's permissions so that you can read it: the "
                                        "preview shows it as soon as it can be read."),
                         QStringLiteral(""));
        }
    } else if (document.kind().isMindNodeDocument) {
        VTDocumentCommands::showErrorNib(document, QStringLiteral("MindNode file not prepared for preview"),
                     QStringLiteral("Please open from MindNode"),
                     QStringLiteral("MindNode needs to prepare this document for preview."),
                     QStringLiteral(""),
                     QStringLiteral("In MindNode, please use <b>Advanced->Open in Vantry</b>."),
                     QStringLiteral("Press <b>⌘E</b> to open this map in MindNode."));
    } else {
        static const QStringList knownTypes = {
            "net.daringfireball.markdown", "org.textbundle.package", "org.textpack.package",
            "org.textbundle.compressed", "com.quoteunquoteapps.highland", "io.fountain",
            "com.literatureandlatte.scrivener.project", "com.toketaware.uti.ithoughts.itmz",
            "com.mindnode.mindnode.mindmap", "org.opml.opml",
            "org.openxmlformats.wordprocessingml.document"};
        static const QStringList knownExtensions = {
            "md", "mkd", "mmd", "markdown", "txt", "textbundle", "biked", "textpack", "scriv",
            "duver", "docx", "opml", "itmz", "fvmd", "mindnode", "highland", "fountain"};
        const QString type = vtdocument::typeIdentifierForURL(QUrl::fromLocalFile(path));
        const QString extension = VTPath::pathExtension(path).toLower();
        if (!type.isEmpty()) {
            if (vtdocument::typeConformsToPlainText(type) || knownTypes.contains(type))
                recognised();
            else
                quickLook();
        } else if (knownExtensions.contains(extension)) {
            recognised();
        } else if (!extension.isEmpty()) {
            // A type nobody knows (no identifier for its extension).
            VTDocumentCommands::showErrorNib(document, QStringLiteral("Unknown File Type"), QStringLiteral("Unable to open file"),
                         QStringLiteral("I don't recognize this file type&hellip;"), QStringLiteral(""),
                         QStringLiteral("Vantry attempts to open a wide variety of plain text "
                                        "formats and encodings, but Vantry failed to open this "
                                        "file. This means it's probably not plain text, or the "
                                        "encoding on the file was unreadable by Vantry."),
                         suggestion2);
            quickLook();
        } else {
            quickLook();
        }
    }
    document.setDocumentIsUpdating(false);
    document.stopSpinner();
}
