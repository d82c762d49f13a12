// Reading a document: what it is (its kind flags), its title, whether it is a watched folder,
// and whether the program can show it at all or only as a Quick Look preview.
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <mutex>

#include "app/document/AppNavigationHistoryManager.h"
#include "app/document/VTIncludeState.h"
#include "app/document/VTScrivenerPreviewState.h"
#include "app/document/VTTextBundle.h"
#include "app/document/DocumentFileTypes.h"
#include "app/document/DocumentNames.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTDocumentLookups.h"
#include "app/document/VTFolderWatchDisplay.h"
#include "app/document/VTBlankPreviewState.h"
#include "app/document/VTApplicationController.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTDocumentWindowState.h"
#include "app/document/VTPathUtilities.h"
#include "app/document/AppScriptingBridge.h"
#include "app/document/VTProofingSwitches.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

namespace {

using platform::Regex;

// Entries are lower case without the dot, so callers must lower the extension before looking it
// up. The set is built once, on first use, and handed out by reference. An extension missing here,
// such as "doc", can still be accepted through its type identifier.
const QSet<QString>& recognisedExtensions() {
    static const QSet<QString> set = {
        "md",          "mkd",   "mmd",      "markdown",   "mdown",       "txt",  "text",
        "html",        "htm",   "php",      "php4",       "php5",        "opml", "bike",
        "treeoutline", "scriv", "duver",    "vpdoc",      "docx",        "pdf",  "rtf",
        "rtfd",        "itmz",  "fvmd",     "mindnode",   "highland",    "docc", "fountain",
        "textbundle",  "biked", "textpack", "playground", "vttransient", "svg",  "mermaid", "epub"};
    return set;
}

// This is the second way to recognise a file, consulted when the extension alone did not settle
// it. Some formats have several identifiers here, and the comparison is an exact, case-sensitive
// match with no notion of one type deriving from another.
const QSet<QString>& recognisedTypeIdentifiers() {
    static const QSet<QString> set = {"net.daringfireball.markdown",
                                      "org.textbundle.package",
                                      "org.textbundle.compressed",
                                      "com.literatureandlatte.scrivener.project",
                                      "com.literatureandlatte.scrivener2.scriv",
                                      "com.literatureandlatte.scriv",
                                      "app.duver.project",
                                      "com.toketaware.uti.ithoughts.itmz",
                                      "com.toketaware.ithoughtsx",
                                      "com.mindnode.mindnode.mindmap",
                                      "org.opml.opml",
                                      "com.redlex.opml",
                                      "org.openxmlformats.wordprocessingml.document",
                                      "com.microsoft.word.docx",
                                      "org.idpf.epub-container",
                                      "com.adobe.pdf",
                                      "public.rtf",
                                      "com.apple.rtfd",
                                      "com.quoteunquoteapps.highland",
                                      "io.fountain",
                                      "com.apple.dt.playground",
                                      "com.flyingmeat.voodoopad.vpdoc",
                                      "public.svg-image"};
    return set;
}

// Linux files have no type identifiers: the listed ones stand for their extensions.
const QHash<QString, QString>& identifierByExtension() {
    // Keys are lower case. Each value here also appears in recognisedTypeIdentifiers(), and a new
    // entry needs the same, or the file could be typed and still count as unrecognised. Extensions
    // left out, such as "txt" or "bike", fall through to the MIME database.
    static const QHash<QString, QString> map = {
        {"md", "net.daringfireball.markdown"},
        {"markdown", "net.daringfireball.markdown"},
        {"mdown", "net.daringfireball.markdown"},
        {"mkd", "net.daringfireball.markdown"},
        {"textbundle", "org.textbundle.package"},
        {"textpack", "org.textbundle.compressed"},
        {"scriv", "com.literatureandlatte.scrivener2.scriv"},
        {"duver", "app.duver.project"},
        {"itmz", "com.toketaware.uti.ithoughts.itmz"},
        {"mindnode", "com.mindnode.mindnode.mindmap"},
        {"opml", "org.opml.opml"},
        {"docx", "org.openxmlformats.wordprocessingml.document"},
        {"epub", "org.idpf.epub-container"},
        {"pdf", "com.adobe.pdf"},
        {"rtf", "public.rtf"},
        {"rtfd", "com.apple.rtfd"},
        {"highland", "com.quoteunquoteapps.highland"},
        {"fountain", "io.fountain"},
        {"playground", "com.apple.dt.playground"},
        {"vpdoc", "com.flyingmeat.voodoopad.vpdoc"},
        {"svg", "public.svg-image"}};
    return map;
}

// These decide isHTML by extension alone, so a PHP file is treated as HTML whatever it contains.
const QSet<QString>& htmlExtensions() {
    static const QSet<QString> set = {"html", "htm", "php", "php4", "php5"};
    return set;
}

constexpr const char* kPlainTextType = "public.plain-text";
constexpr const char* kImageType = "public.image";
// The prefix keeps a raw MIME name from being mistaken for one of the listed identifiers. A ".zip"
// file gets "mime:application/zip", which matches nothing in recognisedTypeIdentifiers().
constexpr const char* kMimePrefix = "mime:";

QString lowerExtension(const QString& path) {
    return VTPath::pathExtension(path).toLower();
}

const QString kQuickLookVerbose = QStringLiteral(
    "This document is not a recognized format and has been opened as a Quick Look preview. Most "
    "of Vantry functionality is disabled. To open this file in Vantry, save it as a "
    "compatible format (e.g. Markdown, DOCX, Scrivener, etc.).");
// readFromURL compares against this text to pick the short status message, so it has to stay
// different from kQuickLookVerbose.
const QString kQuickLookDocVerbose = QStringLiteral(
    "DOC files are not compatible with Vantry, and this document has been opened as a Quick Look "
    "preview. Most of Vantry's functionality is disabled in this mode. To open this document in "
    "Vantry, please re-save it as a DOCX file.");

}  // namespace

// ---- Types ----

QString vtdocument::typeIdentifierForURL(const QUrl& url) {
    // The fixed table is asked first and the MIME database only for what it lacks. "Notes.MD" is
    // lowered to "md" and found in the table; "tool.py" is not there and becomes plain text
    // through the database; "photo.png" becomes the general image type. An empty string means no
    // type.
    const QString path = VTPath::pathOfURL(url);
    if (path.isEmpty()) return QString();
    const QString ext = lowerExtension(path);
    const auto it = identifierByExtension().constFind(ext);
    if (it != identifierByExtension().constEnd()) return *it;
    // The database can match whole names such as "Makefile"; returning here keeps files without an
    // extension untyped, and isRecognizedFileType accepts those on its own.
    if (ext.isEmpty()) return QString();
    // By name only: a file of an unknown extension has no type, whatever it holds.
    static QMimeDatabase database;
    const QMimeType mime = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!mime.isValid() || mime.isDefault()) return QString();
    // inherits() also covers source code and other formats the database derives from plain text.
    // Because this test precedes the image one, an image format derived from plain text is
    // reported as text.
    if (mime.inherits(QStringLiteral("text/plain"))) return QLatin1String(kPlainTextType);
    if (mime.name().startsWith(QLatin1String("image/"))) return QLatin1String(kImageType);
    return QLatin1String(kMimePrefix) + mime.name();
}

// Only these two identifiers count as text. Other text formats reach this test already folded into
// the plain text identifier by typeIdentifierForURL.
bool vtdocument::typeConformsToPlainText(const QString& type) {
    return type == QLatin1String(kPlainTextType) ||
           type == QLatin1String("net.daringfireball.markdown");
}

// The tests run from broad to narrow: any existing directory passes, then a listed extension, then
// the identifier. "main.py" passes through its plain text identifier, while "photo.png" fails
// every test and readFromURL turns it into a Quick Look preview. The extension may come in any
// case, but the identifier must match exactly.
bool vtdocument::isRecognizedFileType(const QUrl& url, const QString& fileExtension,
                                            const QString& typeIdentifier) {
    const QString path = VTPath::pathOfURL(url);
    if (!path.isEmpty() && QFileInfo(path).isDir()) return true;
    const QString ext = fileExtension.toLower();
    if (!ext.isEmpty() && recognisedExtensions().contains(ext)) return true;
    if (!typeIdentifier.isEmpty()) {
        if (vtdocument::typeConformsToPlainText(typeIdentifier)) return true;
        if (recognisedTypeIdentifiers().contains(typeIdentifier)) return true;
        if (typeIdentifier == QLatin1String(kImageType) && ext == QLatin1String("svg")) return true;
    }
    // Nothing matched by this point, so only a name without an extension is still accepted; an
    // unknown extension is refused.
    return ext.isEmpty();
}

// This set is separate from recognisedExtensions(): "mm", "mmap" and "ooutline" are outlines here
// but are not in that list. An empty extension is never an outline.
bool vtdocument::isOutlineExtension(const QString& extension) {
    static const QSet<QString> set = {"bike", "opml", "mm",       "itmz",
                                      "fvmd", "mmap", "ooutline", "treeoutline"};
    const QString ext = extension.toLower();
    return !ext.isEmpty() && set.contains(ext);
}

// ---- Kind flags ----

void MarkdownDocument::setKindFlags(const QString& ext, const QString& name, const QString& path,
                                    const QString& type) {
    // The whole path is searched, not just the file name, so a folder called "BearTemp.x1" marks
    // every file below it. The pattern is static because compiling it once serves all documents.
    static const Regex bear(QStringLiteral("BearTemp\\.\\w+"));
    m_state->m_kind.isBearNote = bear.firstMatch(path).has_value();
    m_state->m_kind.isDraftsNote = false;
    m_state->m_kind.isOPMLDocument = ext == "opml" || type == "com.redlex.opml";
    m_state->m_kind.isBikeDocument = ext == "bike";
    m_state->m_kind.isScrivenerDocument = ext == "scriv" ||
                                          type == "com.literatureandlatte.scrivener2.scriv" ||
                                          type == "com.literatureandlatte.scriv" ||
                                          type == "com.literatureandlatte.scrivener.project";
    m_state->m_kind.isDuverDocument = ext == "duver" || type == "app.duver.project";
    VTScrivenerPreviewState::of(*this).setScrivenerFilterDraftOnly(
        type == "com.literatureandlatte.scrivener.project");
    m_state->m_kind.isVPDocument = ext == "vpdoc" || type == "com.flyingmeat.voodoopad.vpdoc";
    // The whole file name must match, including case, and there is no extension to go by. The
    // first-open flag below is only ever raised here; reading a document of another kind does not
    // clear it.
    m_state->m_kind.isMEDocument = name == "MarsEdit Preview";
    if (m_state->m_kind.isMEDocument) m_state->m_kind.isMEDocumentFirstOpen = true;
    m_state->m_kind.isSkimDocument = name == "Skim Preview";
    m_state->m_kind.isiThoughtsDocument = ext == "itmz" || type == "com.toketaware.ithoughtsx";
    m_state->m_kind.isFerventMindDocument = ext == "fvmd";
    m_state->m_kind.isDOCXDocument = ext == "docx" || type == "com.microsoft.word.docx";
    m_state->m_kind.isEPUBDocument = ext == "epub" || type == "org.idpf.epub-container";
    m_state->m_kind.isRTFDocument =
        ext == "rtf" || ext == "rtfd" || type == "public.rtf" || type == "com.apple.rtfd";
    m_state->m_kind.isMindNodeDocument =
        ext == "mindnode" || type == "com.mindnode.mindnode.mindmap";
    VTIncludeState::of(*this).setProcessedTextPackIncludes(false);
    // The order of the next assignments matters, since each flag feeds later ones. For
    // "script.highland" this flag is set first, which makes isTextPack true, which makes
    // isTextBundle true, and isFountainDocument follows as well. Moving one above its source would
    // read the value left by an earlier read.
    m_state->m_kind.isHighlandDocument =
        ext == "highland" || type == "com.quoteunquoteapps.highland";
    m_state->m_kind.isTextPack = ext == "textpack" || type == "org.textbundle.compressed" ||
                                 type == "com.quoteunquoteapps.highland" ||
                                 m_state->m_kind.isHighlandDocument;
    // This is the broad flag: it is also true for packed bundles and MindNode files. Code that
    // needs a bundle stored as a folder should ask vt_isPackageTextBundle() instead.
    m_state->m_kind.isTextBundle = ext == "textbundle" || ext == "biked" ||
                                   m_state->m_kind.isMindNodeDocument ||
                                   m_state->m_kind.isTextPack || type == "org.textbundle.package";
    m_state->m_kind.isFountainDocument =
        ext == "fountain" || type == "io.fountain" || m_state->m_kind.isHighlandDocument;
    // It must come after the flags it negates, because a document claimed by one of those
    // importers is not a PDF import even if its extension or identifier says PDF.
    m_state->m_kind.isPDFImportDocument =
        !(m_state->m_kind.isScrivenerDocument || m_state->m_kind.isDOCXDocument ||
          m_state->m_kind.isEPUBDocument ||
          m_state->m_kind.isRTFDocument || m_state->m_kind.isTextBundle ||
          m_state->m_kind.isTextPack) &&
        (ext == "pdf" || type == "com.adobe.pdf");
    m_state->m_kind.isPlayground = ext == "playground" || type == "com.apple.dt.playground";
    // readFromURL asks isTransient() straight after this method returns and fetches the stored
    // base address on that answer.
    setTransient(ext == "vttransient");
}

VTTextBundle::VTTextBundle(MarkdownDocument& document) : m_document(document) {}

VTTextBundle::~VTTextBundle() = default;

VTTextBundle& VTTextBundle::of(const MarkdownDocument& document) {
    return obtainComponent<VTTextBundle>(document);
}

// True for ".textbundle" and ".biked", false for ".textpack", ".highland" and ".mindnode",
// although all five carry isTextBundle. The answer is meaningful only after setKindFlags has run.
bool VTTextBundle::vt_isPackageTextBundle() const {
    const VTSourceKind& kind = m_document.kind();
    return kind.isTextBundle && !kind.isTextPack && !kind.isMindNodeDocument;
}

// The marker is the second part of the name between double underscores.
// "Draft__vantry.streamingpreview.vttransient" splits into "Draft" and
// "vantry.streamingpreview.vttransient"; chopping the 12 characters of the suffix leaves the
// marker. With a third part the second has no suffix, so the chop is conditional.
bool MarkdownDocument::vt_isStreamingPreviewDocument() const {
    const QString path = VTPath::pathOfURL(baseURL());
    if (path.isEmpty()) return false;
    const QString name = VTPath::lastPathComponent(path);
    if (!name.endsWith(QLatin1String(".vttransient"))) return false;
    const QStringList parts = name.split(QStringLiteral("__"));
    if (parts.size() < 2) return false;
    QString second = parts[1];
    if (second.endsWith(QLatin1String(".vttransient"))) second.chop(int(strlen(".vttransient")));
    return second == QLatin1String("vantry.streamingpreview");
}

// Streaming previews are transient too, but are excluded here, so they count as rendered from
// their text.
bool MarkdownDocument::rendersOutsideText() const {
    return isTransient() && !vt_isStreamingPreviewDocument();
}

// ---- Reading ----

bool MarkdownDocument::readFromURL(const QUrl& givenURL, const QString& typeName) {
    (void)typeName;
    QUrl url = givenURL;
    // A file URL that is already set survives a repeated read, unless normalising the given URL
    // changes it; then both the file URL and the original location are replaced below.
    if (fileURL().isEmpty()) setFileURL(givenURL);
    const QUrl normalized = VTDocumentController::normalizedDocumentOpenURL(givenURL);
    if (normalized != givenURL) {
        setFileURL(normalized);
        setOriginalFileLocation(VTPath::pathOfURL(normalized));
        url = normalized;
    } else if (originalFileLocation().isEmpty()) {
        // Filled only while empty, so a later read keeps the place the document first came from.
        setOriginalFileLocation(VTPath::pathOfURL(fileURL()));
    }

    {
        // The old base has to be copied before setBaseURL replaces it. oldBaseURL() takes the same
        // lock, so it cannot see a half-written value.
        std::lock_guard<QRecursiveMutex> guard(m_lock);
        m_state->m_oldBaseURL = m_state->m_baseURL;
    }
    setBaseURL(url);
    const QString path = VTPath::pathOfURL(url);
    // On failure the URLs set above stay as they are, while the history, kind flags and title have
    // not been touched yet.
    if (path.isEmpty() || !QFileInfo::exists(path)) return false;

    AppNavigationHistoryManager::sharedManager().documentDidOpen(url);

    const QString ext = lowerExtension(path);
    const QString name = VTPath::lastPathComponent(path);
    if (auto* state = components().find<VTDocumentWindowState>()) state->forgetSavedOrigin();
    m_state->m_savedAtBottom = false;

    const QString type = vtdocument::typeIdentifierForURL(url);
    if (!type.isEmpty()) DDLogDebug(QStringLiteral("===> UTI found for %1: %2").arg(name, type));

    // Still true when this method returns; nothing in it lowers the flag again.
    flags().m_isInitializing = true;
    flags().m_isDeallocating = false;
    VTBlankPreviewState& blankPreview = VTBlankPreviewState::of(*this);
    // The counters belong to one reading, so each read starts with its full number of attempts.
    blankPreview.setBlankPreviewRefreshAttempts(0);
    blankPreview.setBlankPreviewLoadWaitAttempts(0);
    blankPreview.setAutomaticInitialRefreshDone(false);

    VTProofingSwitches& switches = VTProofingSwitches::of(*this);
    switches.m_showComments =
        platform::UserDefaults::standardUserDefaults().boolForKey("showComments");
    switches.m_dimLinks = false;
    m_state->m_settings->m_processCriticMarkup = false;
    m_state->m_shouldShowCriticToolbar = false;

    // Everything below depends on these flags: the transient lookup, the package test, the title
    // and the preview decision. isFolder, isHTML and isQuickLookPreview are not set there but
    // later in this method.
    setKindFlags(ext, name, path, type);

    if (isTransient()) {
        // The call waits for the main thread, which is why capturing the bare this pointer is
        // enough, and the base address is in place before reading goes on. The lookup uses the
        // exact path as its key.
        platform::dispatchMainSync([this, path] {
            auto controller = VTApplicationController::shared();
            if (!controller) return;
            const QString base = controller->baseURLs().value(path);
            if (!base.isEmpty()) vtdocument::updateBaseURL(*this, QUrl(base));
        });
    }

    const bool isDirectory = QFileInfo(path).isDir();
    // This is provisional: it only says what is on disk, and the next branch corrects it for
    // packages.
    kind().isFolder = isDirectory;
    setOrigDoc(path);

    // A project or text bundle can be a directory on disk and still be one document. For
    // "Notes.textbundle" isFolder has just become true and is put back to false here. Testing
    // isDirectory first would turn the bundle into a watched folder.
    if (m_state->m_kind.isScrivenerDocument || m_state->m_kind.isDuverDocument ||
        VTTextBundle::of(*this).vt_isPackageTextBundle()) {
        kind().isFolder = false;
        m_state->m_origDocIsFolder = false;
    } else if (isDirectory) {
        m_state->m_origDocIsFolder = true;
        // The pinned preview and the fake base may belong to a folder shown earlier, so both are
        // emptied before this one is watched.
        VTFolderWatchDisplay::of(*this).setFolderWatchPinnedPreviewPath(QString());
        setFakeBaseURL(QString());
        m_state->m_watchFolderTitle = VTPath::lastPathComponent(path);
    }

    kind().isHTML = htmlExtensions().contains(ext);

    VTTextBundle& bundle = VTTextBundle::of(*this);
    const QString bundleTitle = bundle.textBundleWindowTitle();
    if (!bundleTitle.isEmpty()) {
        // Once stored, this title is what textBundleWindowTitle() returns on later calls, ahead of
        // anything worked out from the path.
        bundle.m_textBundleTitle = bundleTitle;
        m_state->m_noteTitle = bundleTitle;
    } else {
        // "Notes__x.vttransient" gives the title "Notes", and "Report.md" gives "Report". The test
        // is for null, which is how the helper says that the name has no transient source.
        const QString location = originalFileLocation();
        const QString transientName = vtdocument::VTTransientDocumentSourceName(location);
        m_state->m_noteTitle = !transientName.isNull()
                                   ? transientName
                                   : VTPath::lastPathComponentWithoutExtension(location);
    }

    // Cleared first, so that a document read again in a recognised format leaves preview mode. A
    // preview is still a successful read: the method goes on and returns true.
    m_state->m_kind.isQuickLookPreview = false;
    if (!vtdocument::isRecognizedFileType(url, ext, type) && !m_state->m_kind.isPDFImportDocument) {
        m_state->m_kind.isQuickLookPreview = true;
        DDLogInfo(QStringLiteral("Document opened from Quick Look preview (unrecognized type): %1")
                      .arg(path));
        const QString verbose =
            ext == QLatin1String("doc") ? kQuickLookDocVerbose : kQuickLookVerbose;
        // The block may run after the document has been deleted, so it holds a QPointer and checks
        // it before touching anything.
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMain([self, verbose] {
            if (!self) return;
            self->updateStatusMessage(
                verbose == kQuickLookDocVerbose
                    ? QStringLiteral("To open this file in Vantry, please re-save it as a DOCX file")
                    : QStringLiteral("Not a Markdown File - Preview only, cannot export"),
                verbose);
            VTDocumentStatus::of(*self).colorStatusMessage(QStringLiteral("FF0000"));
            VTDocumentStatus::of(*self).setExportEnabled(false);
        });
    }

    if (isHTML()) {
        QPointer<MarkdownDocument> self(this);
        platform::dispatchMain([self] {
            if (!self) return;
            DDLogDebug(QStringLiteral("HTML file, removing extraneous interface elements"));
            VTDocumentStatus::of(*self).setHtmlInterfaceHidden(true);
            // The window is looked up when the block runs, as there may be none yet.
            if (VTDocumentWindow* w = self->documentWindow()) w->hideHTMLInterfaceElements();
        });
    }

    // This uses origDoc(), so it must stay below the setOrigDoc call above.
    if (m_state->m_kind.isScrivenerDocument &&
        platform::UserDefaults::standardUserDefaults().boolForKey("openScrivener"))
        services()->openFileInEditor(*this, origDoc());

    // Runs last because updateRecentDocument() reads the kind flags, file URL and original
    // document set during this read.
    if (m_state->m_kind.isTextBundle && !m_state->m_kind.isTextPack) updateRecentDocument();
    return true;
}

QUrl MarkdownDocument::oldBaseURL() const {
    std::lock_guard<QRecursiveMutex> guard(m_lock);
    return m_state->m_oldBaseURL;
}

// ---- Names and titles ----

QString vtdocument::VTTransientDocumentSourceName(const QString& path) {
    // Returns null, not merely an empty string, whenever there is no source name; callers rely on
    // that. "Notes__a.vttransient" gives "Notes", while "a.vttransient" has one part and
    // "__a.vttransient" an empty first part, so both give null.
    if (path.isEmpty()) return QString();
    const QString name = VTPath::lastPathComponent(path);
    if (!name.endsWith(QLatin1String(".vttransient"))) return QString();
    const QStringList parts = name.split(QStringLiteral("__"));
    if (parts.size() >= 2 && !parts.first().isEmpty()) return parts.first();
    return QString();
}

// A transient document shows its source name even when the user asks for full paths, since that
// test comes first. Unlike the note title, the plain file name keeps its extension.
QString vtdocument::pathForWindowTitleFromPath(const QString& path) {
    const QString transient = vtdocument::VTTransientDocumentSourceName(path);
    if (!transient.isNull()) return transient;
    if (platform::UserDefaults::standardUserDefaults().boolForKey("showFullPathInWindowTitle"))
        return path;
    return VTPath::lastPathComponent(path);
}

QString VTTextBundle::textBundleDirectoryPath() const {
    QString path = VTPath::pathOfURL(m_document.fileURL());
    if (path.isEmpty()) path = m_document.origDoc();
    // Climbs from the file towards the root and stops at the nearest bundle:
    // "/a/Notes.textbundle/text.md" fails on "md", then its parent matches. Reaching "/" or an
    // empty path ends the search with an empty result.
    while (!path.isEmpty() && path != QLatin1String("/")) {
        const QString ext = lowerExtension(path);
        if (ext == QLatin1String("textbundle") || ext == QLatin1String("biked")) return path;
        path = VTPath::deletingLastPathComponent(path);
    }
    return QString();
}

// The stored title wins, then the enclosing package, then the original location. An empty result
// tells readFromURL and displayName to take the title from elsewhere.
QString VTTextBundle::textBundleWindowTitle() const {
    const VTSourceKind& kind = m_document.kind();
    if (!kind.isTextBundle || kind.isTextPack) return QString();
    if (!m_textBundleTitle.isEmpty()) return m_textBundleTitle;
    const QString package = textBundleDirectoryPath();
    if (!package.isEmpty()) return VTPath::lastPathComponentWithoutExtension(package);
    const QString original = m_document.originalFileLocation();
    const QString ext = lowerExtension(original);
    if (ext == QLatin1String("textbundle") || ext == QLatin1String("biked"))
        return VTPath::lastPathComponent(original);
    return QString();
}

// A URL that is not a local file gives its last part, or "Untitled" if it has none. For local
// files the order is transient source, bundle, project title, then the path according to the
// user's setting.
QString MarkdownDocument::displayName() const {
    const QUrl url = fileURL();
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (path.isEmpty()) {
        const QString name = url.fileName();
        return name.isEmpty() ? QStringLiteral("Untitled") : name;
    }
    const QString transient = vtdocument::VTTransientDocumentSourceName(path);
    if (!transient.isEmpty()) return transient;
    const QString bundleTitle = VTTextBundle::of(*this).textBundleWindowTitle();
    if (!bundleTitle.isEmpty()) return bundleTitle;
    if (m_state->m_kind.isDuverDocument)
        return m_state->m_noteTitle.isEmpty() ? VTPath::lastPathComponentWithoutExtension(path)
                                              : m_state->m_noteTitle;
    return vtdocument::pathForWindowTitleFromPath(path);
}

QString MarkdownDocument::filePath() const {
    const QUrl url = fileURL();
    if (!url.isLocalFile()) return QString();
    return url.toLocalFile();
}

void MarkdownDocument::updateDuverDocumentFlag() {
    QString path = VTPath::pathOfURL(baseURL());
    if (path.isEmpty()) path = VTPath::pathOfURL(fileURL());
    // Linux has no type identifiers: the extension (any case), or the project file inside.
    m_state->m_kind.isDuverDocument =
        !path.isEmpty() &&
        (VTPath::pathExtension(path).compare(QLatin1String("duver"), Qt::CaseInsensitive) == 0 ||
         (QFileInfo(path).isDir() &&
          QFileInfo(QDir(path).filePath(QStringLiteral(".duver/project.json"))).isFile()));
}

void MarkdownDocument::updateRecentDocument() {
    QUrl url = fileURL();
    if ((isFolder() || m_state->m_origDocIsFolder) && !origDoc().isEmpty())
        url = QUrl::fromLocalFile(origDoc());
    // Comes after the folder case so that the package wins: with "Notes.textbundle/text.md" open,
    // the list gets the bundle rather than the file inside it.
    if (m_state->m_kind.isTextBundle && !m_state->m_kind.isTextPack) {
        const QString package = VTTextBundle::of(*this).textBundleDirectoryPath();
        if (!package.isEmpty()) url = QUrl::fromLocalFile(package);
    }
    if (url.isEmpty()) return;
    // The URL is captured by value, so the block does not need the document to be alive.
    platform::dispatchMain([url] { VTDocumentController::shared().noteNewRecentDocumentURL(url); });
}

void vtdocument::updateBaseURL(MarkdownDocument& document, const QUrl& url) {
    // An unusable address leaves the document's current HTML base in place.
    if (url.isEmpty() || !url.isValid()) return;
    QString base = url.toString();
    if (!url.isLocalFile()) {
        // A web address of a folder keeps its last part as a folder.
        const QString last = VTPath::lastPathComponent(url.path());
        // Relative links resolve against everything up to the last slash, so without one the last
        // folder would be dropped. "/docs/guide" gains a slash; "/docs/guide.html" has a dot and
        // is left alone as a file.
        if (!base.endsWith(QLatin1Char('/')) && !last.contains(QLatin1Char('.')))
            base += QLatin1Char('/');
    }
    document.setHTMLBaseURL(base);
}

// ---- Other applications ----

// Plain reads and writes of the document's fields.
QString MarkdownDocument::docxAssetPath() const {
    return m_state->m_docxAssetPath;
}
void MarkdownDocument::setDocxAssetPath(const QString& path) {
    m_state->m_docxAssetPath = path;
}
void MarkdownDocument::setHomeDir(const QString& path) {
    m_state->m_homeDir = path;
}
bool MarkdownDocument::isFolder() const {
    return m_state->m_kind.isFolder;
}
// For a text bundle folder readFromURL sets both this and isFolder() to false; for a watched
// folder it sets this to true.
bool MarkdownDocument::origDocIsFolder() const {
    return m_state->m_origDocIsFolder;
}
void MarkdownDocument::setOrigDocIsFolder(bool v) {
    m_state->m_origDocIsFolder = v;
}
// Written only when a folder is read, so it keeps the last folder's name after a plain file is
// read.
QString MarkdownDocument::watchFolderTitle() const {
    return m_state->m_watchFolderTitle;
}
QString MarkdownDocument::noteTitle() const {
    return m_state->m_noteTitle;
}
bool MarkdownDocument::clipboardSaved() const {
    return m_state->m_clipboardSaved;
}
void MarkdownDocument::setClipboardSaved(bool saved) {
    m_state->m_clipboardSaved = saved;
}
// Lasts until the next successful readFromURL, which works the title out afresh.
void MarkdownDocument::setNoteTitle(const QString& title) {
    m_state->m_noteTitle = title;
}
// Gives only the stored title; textBundleWindowTitle() is the one that works it out when nothing
// is stored.
QString VTTextBundle::textBundleTitle() const {
    return m_textBundleTitle;
}
bool MarkdownDocument::isFountainDocument() const {
    return m_state->m_kind.isFountainDocument;
}
bool MarkdownDocument::shouldShowCriticToolbar() const {
    return m_state->m_shouldShowCriticToolbar;
}
const VTSourceKind& MarkdownDocument::kind() const {
    return m_state->m_kind;
}
// Hands out the live flags without taking the document lock, and changes made through it are seen
// at once by every reader of m_kind.
VTSourceKind& MarkdownDocument::kind() {
    return m_state->m_kind;
}
