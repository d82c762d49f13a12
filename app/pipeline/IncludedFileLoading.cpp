// One included file turned into text for the document, by its kind: Markdown and text files
// (with their own includes expanded), tables, converted mind maps and outlines, or an error
// paragraph that says why the file cannot be used.
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <sys/stat.h>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTIncludeState.h"
#include "app/pipeline/DocumentImporters.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/processing/Callouts.h"
#include "app/processing/Metadata.h"
#include "app/processing/VTIncludeRead.h"
#include "app/processing/Tables.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;
using platform::RegexMatch;

namespace includes {

// The set holds lower-case names, so the caller has to lower-case first, as loadIncludedFile does.
// For loadTextFile the answer decides which size limit applies and is passed on to the reader.
bool isTextExtension(const QString& extension) {
    static const QSet<QString> kText = {QStringLiteral("wiki"),     QStringLiteral("md"),
                                        QStringLiteral("mdown"),    QStringLiteral("mmdown"),
                                        QStringLiteral("mmd"),      QStringLiteral("mkdn"),
                                        QStringLiteral("txt"),      QStringLiteral("text"),
                                        QStringLiteral("markdown"), QStringLiteral("multimarkdown"),
                                        QStringLiteral("html"),     QStringLiteral("htm"),
                                        QStringLiteral("php")};
    return kText.contains(extension);
}

bool isTableExtension(const QString& extension) {
    return extension == QLatin1String("csv") || extension == QLatin1String("tsv");
}

// A file with one of these extensions is put in once for each load list: loadIncludedFile answers
// a repeated include of it with empty text.
bool isOutlineExtension(const QString& extension) {
    static const QSet<QString> kOutline = {
        QStringLiteral("bike"),     QStringLiteral("opml"),       QStringLiteral("mm"),
        QStringLiteral("itmz"),     QStringLiteral("fvmd"),       QStringLiteral("mmap"),
        QStringLiteral("ooutline"), QStringLiteral("treeoutline")};
    return kOutline.contains(extension);
}

}  // namespace includes

using namespace includes;

namespace {

// Fills %1 with the name, HTML-escaped because the paragraph goes into the document as markup. A
// format with a %2, such as kDepthParagraph, still needs another arg() from the caller.
QString errorParagraph(const char* format, const QString& name) {
    return QString::fromUtf8(format).arg(MultiMarkdown::escapeHTML(name));
}

constexpr const char* kRefusedRichText =
    "<p class=\"vterrormsg\"><em><strong>Error:</strong>File \"%1\" is a rich text document and "
    "cannot be processed by Vantry</em></p>";
constexpr const char* kRTFFailed =
    "<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not convert RTF file "
    "\"%1\"</em></p>";
constexpr const char* kOutsideBox =
    "<p class=\"vterrormsg\"><em><strong>Error:</strong> File \"%1\" was not included: it is a "
    "hidden or system file</em></p>";
constexpr const char* kNotAFile =
    "<p class=\"vterrormsg\"><em><strong>Error:</strong> File \"%1\" was not included: it is "
    "not a regular file (a pipe, socket or device)</em></p>";
constexpr const char* kBinaryData =
    "<p class=\"vterrormsg\"><em><strong>Error:</strong> File \"%1\" was not included: it "
    "holds binary data, not text</em></p>";
constexpr const char* kNeedsGrant =
    "<p class=\"vterrormsg\"><em><strong>Error:</strong> File \"%1\" was not included: Vantry "
    "needs your permission to show files of its folder</em></p>";
constexpr const char* kTooLarge =
    "<p class=\"vterrormsg\"><em><strong>error:</strong> File \"%1\"is too large to be "
    "processed as an include</em></p>";
// The line feed at the front gives back the line break that the include line pattern in
// loadTextFile takes up with its match.
constexpr const char* kLoopParagraph =
    "\n<p class=\"vterrormsg\">[[Recursive include, aborting]]: A file included in %1 has "
    "created an infinite loop.</p>\n";
// Deep nesting is no loop: the user hears of the limit, so that a long chain can be split.
constexpr const char* kDepthParagraph =
    "\n<p class=\"vterrormsg\">[[Include depth limit, aborting]]: The files included in %1 are "
    "nested more than %2 levels deep; Vantry includes no deeper.</p>\n";

// Both values go into one arg() call, which fills the two places at once, so a "%1" or "%2" inside
// a file name stays as it is.
QString couldNotRead(const char* kind, const QString& name) {
    return QStringLiteral(
               "<p class=\"vterrormsg\"><em><strong>Error:</strong> Could not read %1 file "
               "\"%2\"</em></p>")
        .arg(QLatin1String(kind), MultiMarkdown::escapeHTML(name));
}

// A FIFO, socket or device is never opened: reading one could wait for ever (a FIFO without a
// writer blocks open() itself) and hold every later render of the document behind it. Files
// and folders (packages, MindManager folders) go on; the read itself checks the kind again on
// its descriptor.
bool isFileOrFolder(const QString& path) {
    struct stat st {};
    // stat() follows symbolic links, so a link is judged by what it leads to. A failed stat()
    // counts as neither file nor folder.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

bool setting(const char* key) {
    return platform::UserDefaults::standardUserDefaults().boolForKey(QLatin1String(key));
}

// A converter's answer, with a failure logged; an empty text counts as none.
std::optional<QString> usable(const VTResult<QString>& result, const QString& path) {
    // Treating empty text as none lets callers show their error paragraph or go on to the next way
    // of reading, instead of including nothing without a word.
    if (result.value && !result.value->isEmpty()) return result.value;
    if (result.error)
        DDLogWarn(QStringLiteral("Include %1 not converted: %2").arg(path, result.error.message));
    return std::nullopt;
}

}  // namespace

QString VTDocumentIncludes::finishLoaded(const QString& path, const QString& text,
                                         bool withMarkers) {
    return withMarkers ? wrapIncludedText(path, path, text) : text + QLatin1Char('\n');
}

// Takes the map from its zip archive, by the first source that yields something: the preview
// image, then the ready-made Markdown, then the converted map.xml. With the Mermaid setting on,
// only map.xml is used. An empty result means failure, which convertByKind turns into an error
// paragraph.
QString VTDocumentIncludes::ferventMindMarkdown(const QString& path, const QString& name) {
    auto zip = TWZipReader::zipReaderWithFile(path);
    if (!zip) return QString();
    if (setting("embedFerventMindAsMermaid")) {
        const auto map = zip->extractFile(QStringLiteral("map.xml"));
        if (!map) return QString();
        return usable(m_importers->markdownFromMapXMLData(*map, false, true, 2), path)
            .value_or(QString());
    }
    const auto preview = zip->extractFile(QStringLiteral("preview.png"));
    if (preview && !preview->isEmpty()) {
        // A dot at the very start is no extension mark: "plan.fvmd" gives "plan", while ".fvmd"
        // keeps its whole name as the image's text.
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        QString alt = dot > 0 ? name.left(dot) : name;
        if (alt.isEmpty()) alt = QStringLiteral("FerventMind map");
        // The picture travels inside the Markdown as a data URL, because it exists only as an
        // entry of the archive and has no path a page could load.
        return QStringLiteral("![%1](data:image/png;base64,%2)\n")
            .arg(alt, QString::fromLatin1(preview->toBase64()));
    }
    if (const auto markdown = zip->extractFile(QStringLiteral("text.md"));
        markdown && !markdown->isEmpty()) {
        // Decoding is strict: bytes that are not valid UTF-8 give no text here, and the map.xml
        // conversion below is tried instead of showing damaged characters.
        const auto text = VTPath::decodeUtf8Strict(*markdown);
        if (text && !text->isEmpty()) return *text;
    }
    const auto map = zip->extractFile(QStringLiteral("map.xml"));
    if (!map) return QString();
    return usable(m_importers->markdownFromMapXMLData(*map, false, false, 2), path)
        .value_or(QString());
}

// There are three outcomes. Text with isError false is the converted file; text with isError true
// is a paragraph for the reader; no value means that no converter answered and the caller should
// read the file as text. The order of the tests matters, since the first kind that returns wins.
std::optional<QString> VTDocumentIncludes::convertByKind(const QString& path, const QString& name,
                                                         const QString& extension, bool* isError) {
    *isError = false;
    // Used for kinds that make no sense as plain text: when the conversion gives nothing, the
    // chain stops with the paragraph and the raw file is never shown.
    auto orError = [&](std::optional<QString> text, QString paragraph) -> std::optional<QString> {
        if (text) return text;
        *isError = true;
        return paragraph;
    };
    static const QSet<QString> kRefused = {QStringLiteral("odt"), QStringLiteral("webarchive"),
                                           QStringLiteral("doc"), QStringLiteral("otf"),
                                           QStringLiteral("pages")};
    if (kRefused.contains(extension)) {
        *isError = true;
        return errorParagraph(kRefusedRichText, name);
    }
    if (extension == QLatin1String("rtf") || extension == QLatin1String("rtfd")) {
        const QString cache =
            VTPath::appendingPathComponent(platform::cacheFolder(), QStringLiteral("Watchers"));
        // A new identifier for each conversion is part of what the assets folder is chosen by,
        // along with the file's path and the cache folder.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString assets = m_importers->assetsDirectoryForRTFPath(path, cache, uuid);
        return orError(usable(m_importers->convertRTFAtPath(path, assets, assets), path),
                       errorParagraph(kRTFFailed, name));
    }
    const bool mindMapsAsMermaid = setting("embediThoughtsAsMermaid");
    if (extension == QLatin1String("itmz"))
        return orError(usable(m_importers->markdownFromITMZFile(path, mindMapsAsMermaid), path),
                       couldNotRead("iThoughts", name));
    if (extension == QLatin1String("fvmd")) {
        const QString markdown = ferventMindMarkdown(path, name);
        return orError(markdown.isEmpty() ? std::nullopt : std::optional<QString>(markdown),
                       couldNotRead("FerventMind", name));
    }
    if (extension == QLatin1String("mmap"))
        return orError(usable(m_importers->markdownFromMMAPFile(path, mindMapsAsMermaid), path),
                       couldNotRead("MindManager", name));
    const bool mindManagerFolder = isFolder(path) && isFile(VTPath::appendingPathComponent(
                                                         path, QStringLiteral("Document.xml")));
    // Recognised by content or name, not extension: a folder with a Document.xml in it, or a file
    // of exactly that name. Unlike for "mmap", a failed conversion gives no error here; the tests
    // below still get their turn.
    if (mindManagerFolder || (isFile(path) && name == QLatin1String("Document.xml"))) {
        if (auto text = usable(m_importers->markdownFromMMAPFile(path, mindMapsAsMermaid), path))
            return text;
    }
    // When this conversion fails, no later test matches "mm", so the function ends without a value
    // and loadTextFile reads the file's source. The same holds for "ooutline" below.
    if (extension == QLatin1String("mm")) {
        if (auto text =
                usable(m_importers->markdownFromFreeMindFile(path, mindMapsAsMermaid), path))
            return text;
    }
    if (extension == QLatin1String("ooutline")) {
        if (auto text = usable(m_importers->markdownFromOmniOutlinerFile(
                                   path, setting("includeOmniOutlinerAsMermaid")),
                               path))
            return text;
    }
    if (extension == QLatin1String("opml"))
        return orError(
            usable(m_importers->markdownFromOPMLFile(path, setting("embedOPMLAsMermaid")), path),
            couldNotRead("OPML", name));
    if (extension == QLatin1String("bike")) {
        const bool asMermaid = setting("embedBikeAsMermaid");
        const auto text = usable(m_importers->markdownFromBikeFile(path, asMermaid), path);
        DDLogInfo(
            QStringLiteral("[BikeDebug] Include .bike %1 (%2):\n%3")
                .arg(name,
                     asMermaid ? QStringLiteral("mermaid mindmap") : QStringLiteral("nested list"),
                     text.value_or(QString())));
        return orError(text, couldNotRead("Bike", name));
    }
    if (extension == QLatin1String("treeoutline")) {
        const int level = int(platform::UserDefaults::standardUserDefaults().integerForKey(
            QStringLiteral("treeOutlinerHeadingLevel")));
        return orError(usable(m_importers->markdownFromTreeOutlinerFile(
                                  path, setting("embedTreeOutlinerAsMermaid"), level),
                              path),
                       couldNotRead("Tree Outliner", name));
    }
    // "mmd" is also in isTextExtension's set, so the extension alone does not settle the kind. If
    // the converter gives no text, the missing value sends the file to loadTextFile, which reads
    // it as a text document.
    if (extension == QLatin1String("mmd") || extension == QLatin1String("mermaid"))
        return usable(m_importers->markdownFromMermaidFile(path), path);
    return std::nullopt;
}

// Size and content are checked before the whole file is read. Then metadata is stripped or a table
// built, nested includes are expanded, and finishLoaded adds the markers. Error paragraphs return
// early, without markers and without entering the file in the load list.
QString VTDocumentIncludes::loadTextFile(const QString& path, const QString& name,
                                         const QString& extension, const QString& title,
                                         bool withMarkers) {
    const bool textExtension = isTextExtension(extension);
    const qint64 size = QFileInfo(path).size();
    // Every file may be as large as kMaxIncludeSize; the second limit, kMaxTextIncludeSize, counts
    // only for the extensions of isTextExtension.
    if (!(size <= kMaxIncludeSize || (textExtension && size <= kMaxTextIncludeSize)))
        return errorParagraph(kTooLarge, name);

    // Binary data (a file of NUL bytes, a program) decodes to rows of stray characters: the
    // include says what it is instead, as the document's own window does.
    if (VTFileAccess::holdsBinaryData(path)) {
        DDLogWarn(QStringLiteral("Include of %1 refused: binary data, not text").arg(path));
        return errorParagraph(kBinaryData, name);
    }

    DDLogInfo(QStringLiteral("Loading included file"));
    const QUrl url = QUrl::fromLocalFile(path);
    quint64 encoding = 0;
    VTError error;
    const auto read =
        VTIncludeRead::vt_stringByReadingIncludeAtURL(url, textExtension, &encoding, &error);
    if (!read && error)
        DDLogError(QStringLiteral("Error reading contents of %1: %2").arg(path, error.message));
    DDLogInfo(QStringLiteral("%1 opened with encoding %2").arg(name).arg(encoding));
    // The failure text depends on whether the file still has to be downloaded, so that is asked
    // again here, after the read.
    if (!read)
        return VTIncludeRead::vt_includeReadFailureHTMLForFileName(
            name, VTIncludeRead::vt_ubiquitousItemNeedsDownloadAtURL(url));

    const bool table = isTableExtension(extension);
    QString text;
    if (table) {
        text = VTNSString::markdownTableWithCaption(*read);
    } else {
        // The YAML or Pandoc block goes first and the MultiMarkdown headers after it, so that
        // headers standing behind such a block are at the start of the text when they are looked
        // for. The caption is put in front only after both.
        text = MultiMarkdown::stripMMDHeaders(MultiMarkdown::stripYAMLAndPandoc(*read), false);
        if (!title.isEmpty())
            text = QStringLiteral("<p class=\"vtcaption\">%1</p>\n\n").arg(title) + text;
    }

    const QString key = loadKey(path);
    // The list holds files loaded earlier as well as those still being expanded, since nothing
    // here takes a key out. The file's own text is still included on a repeat; only its include
    // lines are replaced. postProcess empties the list between the body and the page, so the
    // second pass does not take the first one's files for repeats.
    const bool repeated = VTIncludeState::of(m_document).fileLoadCountContains(key);
    if (repeated || m_depth >= kMaxIncludeDepth) {
        if (!repeated)
            DDLogWarn(QStringLiteral("Includes nested deeper than %1 levels at %2; not expanded")
                          .arg(kMaxIncludeDepth)
                          .arg(path));
        // An include line ends on its own line: an opening without its bracket there is text,
        // and the words after it stay.
        static const Regex kIncludeLine(QStringLiteral("[\r\n]<<[\\[\\(]([^\r\n]*?)[\\]\\)]"));
        // errorParagraph has filled %1 with the name, so the further arg() puts the number of
        // levels into %2.
        const QString loop = repeated ? errorParagraph(kLoopParagraph, name)
                                      : errorParagraph(kDepthParagraph, name).arg(kMaxIncludeDepth);
        const QString source = text;
        // The paragraph comes from a function, not a replacement pattern, so a "$1" in a file name
        // is not read as a group. For example, a line feed followed by "<<[part.md]" becomes the
        // paragraph with its own leading line feed.
        text = kIncludeLine.replaceAll(source, [&loop](const RegexMatch&) { return loop; });
    } else {
        // The key must be in the list before the nested includes are expanded. If a.md includes
        // b.md and b.md includes a.md, the second load of a.md finds its key, replaces its include
        // lines and goes no deeper.
        VTIncludeState::of(m_document).appendFileLoadCount(key);
        if (!table) {
            // The depth is raised only around the nested call, so files included side by side
            // share a level and only true nesting counts towards kMaxIncludeDepth. Tables skip
            // this: their cells are not searched for includes.
            ++m_depth;
            // The base is the folder of the included file, so its relative targets are looked up
            // beside it and not beside the main document.
            text = insertIncludedFiles(text, QUrl::fromLocalFile(folderOf(path)), true);
            --m_depth;
        }
    }
    return finishLoaded(path, text, withMarkers);
}

// The file's own path comes first and the base URL stands in for a document without one. A path
// that is itself a folder is returned unchanged; "/notes/a.md" gives "/notes". The result is what
// documentMayRead measures an include against.
QString VTDocumentIncludes::documentFolder() const {
    QString path = fileURLPath();
    if (path.isEmpty()) path = baseURLPath();
    if (path.isEmpty()) return QString();
    return QFileInfo(path).isDir() ? path : folderOf(path);
}

// No value means that nothing was loaded: the file is missing, its folder cannot be opened or the
// render was cancelled. Empty text is a real answer, given for a repeated outline. The checks run
// from cheap to costly, and those on kind and permission must stay ahead of anything that opens
// the file.
std::optional<QString> VTDocumentIncludes::loadIncludedFile(const QUrl& fileURL,
                                                            const QString& title,
                                                            bool withMarkers) {
    const QString path = VTPath::standardizingPath(pathOfURL(fileURL));
    const QString name = VTPath::lastPathComponent(path);
    // A link that leads back to itself names something that cannot be read: not a missing file.
    if (isLinkLoop(path)) {
        DDLogWarn(QStringLiteral("Include of %1 refused: its symbolic links form a loop").arg(path));
        return VTIncludeRead::vt_includeReadFailureHTMLForFileName(name, false);
    }
    // This has to follow the link loop test: the existence check follows links and answers no for
    // a loop, which would then pass for a missing file.
    if (!existsAtPath(path)) return std::nullopt;
    if (!isFileOrFolder(path)) {
        DDLogWarn(QStringLiteral("Include of %1 refused: not a regular file").arg(path));
        return errorParagraph(kNotAFile, name);
    }
    // A document may pull in files of other folders only where the user said so.
    QString grantFolder;
    // A refusal comes in two forms, told apart by grantFolder: empty means the user cannot allow
    // it, otherwise it names the folder to ask for.
    if (!VTFileAccess::documentMayRead(path, documentFolder(), &grantFolder)) {
        if (grantFolder.isEmpty()) {
            DDLogWarn(QStringLiteral("Include of %1 refused: a hidden or system file").arg(path));
            return errorParagraph(kOutsideBox, name);
        }
        DDLogInfo(QStringLiteral("Include of %1 waits for permission to read %2").arg(path, grantFolder));
        // The answer may come after the document is gone. The QPointer turns null then, and the
        // callback does nothing; otherwise the document is loaded again and this include gets
        // another try. Until then the page shows the paragraph returned below.
        QPointer<MarkdownDocument> document(&m_document);
        VTFileAccess::askToReadFolder(fileURLPath(), grantFolder, [document] {
            if (document) document->loadFromBaseURL();
        });
        return errorParagraph(kNeedsGrant, name);
    }

    const QString parent = folderOf(path);
    if (!VTFileAccess::isAccessible(parent)) {
        // With a bookmark already open for this folder, opening it once more is not tried.
        if (VTIncludeState::of(m_document).hasOpenSecurityBookmark(parent) || !openAccess(parent))
            return std::nullopt;
    }

    bool stillRemote = false;
    const bool ready = VTIncludeRead::vt_prepareUbiquitousItemForReadingAtURL(
        QUrl::fromLocalFile(path), 8.0, &stillRemote, [this] { return cancelled(); });
    // Tested before the result of the wait, so that a cancelled render does not report a file as
    // waiting for its download. A file that is not ready but no longer remote goes on to the
    // normal read.
    if (cancelled()) return std::nullopt;
    if (!ready && stillRemote)
        return VTIncludeRead::vt_includeReadFailureHTMLForFileName(name, true);

    const QString extension = VTPath::pathExtension(path).toLower();
    const QString key = loadKey(path);
    if (isOutlineExtension(extension) &&
        VTIncludeState::of(m_document).fileLoadCountContains(key)) {
        DDLogDebug(QStringLiteral("Skipping duplicate mind map include for %1").arg(path));
        // Empty text rather than no value, which would tell the caller that the file could not be
        // loaded.
        return QString(QLatin1String(""));
    }

    bool isError = false;
    if (auto converted = convertByKind(path, name, extension, &isError)) {
        // An error is returned without markers and is not entered in the load list, so another
        // include of the same file is tried afresh and shows its own message.
        if (isError) return converted;
        // Kinds outside isOutlineExtension, such as RTF, may get here a second time; the test
        // keeps their key from being entered twice.
        if (!VTIncludeState::of(m_document).fileLoadCountContains(key))
            VTIncludeState::of(m_document).appendFileLoadCount(key);
        return finishLoaded(path, *converted, withMarkers);
    }
    return loadTextFile(path, name, extension, title, withMarkers);
}
