/*
 * Turns an EPUB archive into one Markdown text and a folder of its pictures. The container
 * document leads to the package document, whose manifest and spine give the chapters and point to
 * the navigation document with their titles. Chapters are decoded, tidied and converted in spine
 * order, and pictures are pulled out while their chapter converts. Archive reads go through
 * extract, which charges shared size budgets and leaves its verdict in m_lastExtraction, to be
 * checked before the next read replaces it. Faults that end the run pass through failWith, which
 * undoes what was written; lesser ones gather in m_leftOut and become the notice.
 */
#include "app/importers/EPUB/EPUBImporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>
#include <optional>
#include <utility>

#include "app/document/TWZipReader.h"
#include "app/document/VTLongImport.h"
#include "app/importers/ImporterFiles.h"
#include "app/web_import/HTMLToMarkdownConverter.h"
#include "app/web_import/PageTextDecoding.h"
#include "app/processing/Metadata.h"
#include "platform/core/Dispatch.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/Log.h"
#include "platform/core/MarkdownLiterals.h"
#include "platform/core/SaveFile.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

using importers::XMLAttributes;
using webimport::attributeValue;

namespace {

const importers::XMLParseOptions kReaderOptions{false, false};

// Maps a package element to the key its value is stored under. The lookup takes the name with its
// "dc:" prefix as written, so "dc:creator" gives "author" while a bare "creator" or a "meta"
// element gives nothing and is ignored by both callers.
std::optional<QString> metadataKey(const QString& element) {
    static const QHash<QString, QString> keys = {
        {QStringLiteral("dc:title"), QStringLiteral("title")},
        {QStringLiteral("dc:creator"), QStringLiteral("author")},
        {QStringLiteral("dc:identifier"), QStringLiteral("identifier")},
        {QStringLiteral("dc:language"), QStringLiteral("language")},
        {QStringLiteral("dc:publisher"), QStringLiteral("publisher")},
        {QStringLiteral("dc:date"), QStringLiteral("date")},
        {QStringLiteral("dc:description"), QStringLiteral("description")},
    };
    const auto it = keys.constFind(element);
    if (it == keys.cend()) return std::nullopt;
    return *it;
}

QString lastPathComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

}  // namespace

// ---- readers

void EPUBContainerParserDelegate::didStartElement(const QString& name, const XMLAttributes& a) {
    if (name == QLatin1String("rootfile"))
        rootfilePath = attributeValue(a, QStringLiteral("full-path")).value_or(QString());
}

// The in... flags tie an element to its section: an item counts only inside the manifest and an
// itemref only inside the spine. The metadata branch stands last, so the section names themselves
// are never taken for metadata fields.
void EPUBPackageParserDelegate::didStartElement(const QString& name, const XMLAttributes& a) {
    if (name == QLatin1String("manifest")) {
        inManifest = true;
    } else if (name == QLatin1String("spine")) {
        inSpine = true;
        tocId = attributeValue(a, QStringLiteral("toc")).value_or(QString());
    } else if (name == QLatin1String("metadata")) {
        inMetadata = true;
    } else if (name == QLatin1String("item") && inManifest) {
        // Held as optionals until the end tag, where didEndElement decides whether the item is
        // complete enough to store.
        currentId = attributeValue(a, QStringLiteral("id"));
        currentHref = attributeValue(a, QStringLiteral("href"));
        currentMediaType = attributeValue(a, QStringLiteral("media-type"));
        const QStringList properties = attributeValue(a, QStringLiteral("properties"))
                                           .value_or(QString())
                                           .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The properties are a space-separated list, so "scripted nav" matches and "navigation"
        // does not. The first such item wins, because navigationId is no longer empty when a later
        // one comes.
        if (currentId && navigationId.isEmpty() && properties.contains(QLatin1String("nav"))) navigationId = *currentId;
    } else if (name == QLatin1String("itemref") && inSpine) {
        currentIdref = attributeValue(a, QStringLiteral("idref"));
        // Reading order is kept as listed, repeats included; the importer deals with an id that
        // stands here twice.
        if (currentIdref) spine.append(*currentIdref);
    } else if (inMetadata) {
        // A nested element takes over this slot and clears the text gathered so far. The outer end
        // tag then no longer matches, so a value is stored from an element whose text is not
        // broken up by children.
        currentMetadataElement = name;
        currentMetadataText.clear();
        // A value may stand in a content attribute instead of between the tags. It is stored at
        // once; if the element also has text, didEndElement replaces it with that text. A key that
        // comes again replaces the earlier value in the same way.
        const QString content = attributeValue(a, QStringLiteral("content")).value_or(QString());
        if (!content.isEmpty())
            if (const auto key = metadataKey(name)) metadata.insert(*key, content);
    }
}

void EPUBPackageParserDelegate::didEndElement(const QString& name) {
    if (name == QLatin1String("manifest")) {
        inManifest = false;
    } else if (name == QLatin1String("spine")) {
        inSpine = false;
        // Tells the importer that the chapter list is complete. An XML error after this point can
        // hide no chapter, so it is logged but not reported to the user as left-out content.
        spineEnded = true;
    } else if (name == QLatin1String("metadata")) {
        inMetadata = false;
    } else if (name == QLatin1String("item") && inManifest) {
        // An item without an id or an href can't be reached from the spine, so it is dropped. A
        // missing media type does no harm: it merely keeps the item out of the searches by type
        // for a navigation document.
        if (currentId && currentHref) {
            manifest.insert(*currentId, *currentHref);
            if (currentMediaType) mediaTypes.insert(*currentId, *currentMediaType);
        }
        currentId.reset();
        currentHref.reset();
        currentMediaType.reset();
    } else if (name == QLatin1String("itemref") && inSpine) {
        currentIdref.reset();
    } else if (inMetadata && currentMetadataElement == name) {
        const QString text = currentMetadataText.trimmed();
        if (!text.isEmpty())
            if (const auto key = metadataKey(name)) metadata.insert(*key, text);
        currentMetadataElement.reset();
        currentMetadataText.clear();
    }
}

void EPUBPackageParserDelegate::foundCharacters(const QString& text) {
    if (inMetadata && currentMetadataElement) currentMetadataText += text;
}

// One reader serves both kinds of table of contents: navPoint with content/src, and li with
// a/href. Text, source and level describe the innermost open entry. When a nested entry opens, the
// outer one is stored first, so parents come before their children in tocItems, and that order
// later decides which title wins.
void EPUBNavigationParserDelegate::didStartElement(const QString& name, const XMLAttributes& a) {
    if (name == QLatin1String("navPoint") || name == QLatin1String("li")) {
        // The entry around this one keeps its own title.
        if (!currentText.trimmed().isEmpty() && currentSrc) tocItems.append({currentText, *currentSrc, currentLevel});
        // The level is raised after the outer entry is stored and lowered after the inner one is.
        // An outermost entry therefore gets level 1, and one nested in it gets level 2.
        ++currentLevel;
        currentText.clear();
        currentSrc.reset();
    } else if (name == QLatin1String("content")) {
        currentSrc = attributeValue(a, QStringLiteral("src"));
    } else if (name == QLatin1String("a")) {
        currentSrc = attributeValue(a, QStringLiteral("href"));
    }
}

void EPUBNavigationParserDelegate::didEndElement(const QString& name) {
    if (name != QLatin1String("navPoint") && name != QLatin1String("li")) return;
    // An entry that held nested ones was already stored when the first of them opened. Its source
    // was reset then and again at each nested end, so it is not stored a second time here unless a
    // new link followed them.
    if (!currentText.isEmpty() && currentSrc) tocItems.append({currentText, *currentSrc, currentLevel});
    if (currentLevel > 0) --currentLevel;
    currentText.clear();
    currentSrc.reset();
}

// Collects all character data, white space and text outside links included; users of the title
// simplify it. The text is cleared at each entry's start and end.
void EPUBNavigationParserDelegate::foundCharacters(const QString& text) { currentText += text; }

// ---- importer

EPUBImporter::EPUBImporter() = default;
EPUBImporter::~EPUBImporter() = default;

// The common end of a failed run. It relies on m_assetsDir and m_markdownPath being set only for
// things this run created, since both are deleted here; a symbolic link in the folder's place is
// left alone. The empty string returned marks failure, as a finished import holds at least its
// metadata block, and the reason stays in m_lastError.
QString EPUBImporter::failWith(const VTError& error) {
    m_lastError = error;
    // Nothing of a failed run stays: neither a book cut short nor its pictures.
    if (!m_assetsDir.isEmpty() && QFileInfo(m_assetsDir).isDir() && !QFileInfo(m_assetsDir).isSymLink())
        QDir(m_assetsDir).removeRecursively();
    if (!m_markdownPath.isEmpty()) QFile::remove(m_markdownPath);
    DDLogError(QStringLiteral("EPUB import failed: %1").arg(error.message));
    if (m_delegate) m_delegate->epubImporterDidFailWithError(this, error);
    return QString(QLatin1String(""));
}

// Both limits are shown in whole megabytes, rounded down by the integer division.
QString EPUBImporter::failTooLarge() {
    const auto megabytes = [](qint64 bytes) { return QString::number(bytes / (1024 * 1024)); };
    return fail(7, QStringLiteral("This book is too large to import: its chapters inflate to more than "
                                  "%1 MB, or its chapters and pictures to more than %2 MB.")
                       .arg(megabytes(m_limits.maxTotalDocumentSize), megabytes(m_limits.maxTotalSize)));
}

// Wraps a message in the importer's error domain. The code tells the stage that failed, for
// example 1 for opening the archive, 6 for an unreadable chapter, 9 for cancelling and 10 for
// saving, pictures included.
QString EPUBImporter::fail(int code, const QString& message) {
    return failWith(VTError(QString::fromLatin1(kErrorDomain), code, message));
}

// Reads one entry and charges its inflated size to the import's budgets. Pictures count against
// the total alone, other documents against the total and the tighter document budget. The result
// is empty for several reasons, so callers look at m_lastExtraction: Missing means no such entry
// or one with no bytes, Unreadable means the entry's own fault, and PastBudget means that the
// import has run out of room.
std::optional<QByteArray> EPUBImporter::extract(const QString& entry, bool picture) {
    m_lastExtraction = Extraction::Missing;
    if (!m_zipFile || entry.isEmpty()) return std::nullopt;
    // The entry may inflate to its own cap, and no further than what the import has left: the
    // reader stops inflating there.
    qint64 room = m_limits.maxTotalSize - m_inflated;
    if (!picture) room = std::min(room, m_limits.maxTotalDocumentSize - m_inflatedDocuments);
    room = std::max<qint64>(room, 0);
    // The reader's limits are set anew before each read, because the room shrinks as entries are
    // read.
    TWZipReader::Limits limits = m_zipFile->limits();
    limits.maxEntrySize = std::min(m_limits.maxEntrySize, room);
    m_zipFile->setLimits(limits);
    const QString name = entryNamed(entry);
    if (name.isEmpty()) return std::nullopt;
    std::optional<QByteArray> data = m_zipFile->extractFile(name);
    if (!data) return std::nullopt;
    if (m_zipFile->lastReadFailed()) {
        // Too large for any entry, or damaged: the entry's own fault; else the import's room.
        const qint64 declared = m_zipFile->lastDeclaredSize();
        // Say an entry may have 50 MB and 10 MB are left. One that declares 20 MB would have been
        // allowed on its own, so the budget stopped it: PastBudget. One that declares 60 MB is too
        // large in any book, and one that declares 5 MB and still failed is damaged; both are
        // Unreadable.
        m_lastExtraction = declared <= m_limits.maxEntrySize && declared > room ? Extraction::PastBudget
                                                                               : Extraction::Unreadable;
        return std::nullopt;
    }
    // Charged by the bytes really inflated, not by the size the entry declares, and only after a
    // successful read.
    m_inflated += data->size();
    if (!picture) m_inflatedDocuments += data->size();
    // The verdict is still Missing here, so an empty entry is handled like one that the book does
    // not hold.
    if (data->isEmpty()) return std::nullopt;
    m_lastExtraction = Extraction::Read;
    return data;
}

// An exact name wins; otherwise case is ignored, so a reference to "Images/Cover.JPG" finds
// "images/cover.jpg". If entries differ only in case, the one listed last answers for the inexact
// spellings. An unknown path gives an empty string, which extract takes as Missing.
QString EPUBImporter::entryNamed(const QString& path) const {
    if (m_entries.contains(path)) return path;
    return m_entriesByLowerCase.value(path.toLower());
}

// Decodes by the encoding that the chapter declares, passed on in the form of a content type. With
// no declaration the content type is empty and decodePageText has only the bytes to go by. Should
// it refuse them, the chapter is read as UTF-8 with replacement characters, so a few wrong bytes
// don't cost the reader the whole chapter.
QString EPUBImporter::decodedChapter(const QByteArray& data) {
    // The XML declaration's encoding stands in ASCII at the start.
    static const QRegularExpression declaration(
        QStringLiteral("^\\s*<\\?xml[^>]*\\sencoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    // Latin-1 maps each byte to one character and can't fail, so the declaration can be searched
    // for before the encoding is known. The first 256 bytes are enough for it and keep the search
    // short.
    const QRegularExpressionMatch m = declaration.match(QString::fromLatin1(data.left(256)));
    const QString contentType =
        m.hasMatch() ? QStringLiteral("application/xhtml+xml; charset=") + m.captured(1) : QString();
    QString text;
    if (webimport::decodePageText(data, contentType, &text)) return text;
    DDLogWarn(QStringLiteral("EPUB: a chapter is not valid in its encoding; its wrong bytes are shown as U+FFFD"));
    QStringDecoder decoder(QStringDecoder::Utf8);
    return decoder(data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data);
}

// Runs the whole import and returns the Markdown, or an empty string after a failure. The state of
// an earlier run is cleared before anything can fail; stale paths in particular would make
// failWith delete that run's finished files.
QString EPUBImporter::markdownForEPUBAtPath(const QString& path, const QUrl& destinationURL,
                                            QString* assetPath) {
    // 1.-3. Names and folders.
    m_documentUUID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QFileInfo source(path);
    m_documentName = source.completeBaseName();
    const QString safeName = urlSafeString(m_documentName);
    m_imagePathMap.clear();
    m_imageFiles.clear();
    m_imageFileNames.clear();
    m_inflated = m_inflatedDocuments = 0;
    m_lastError = VTError();
    m_writeFailure = VTError();
    m_leftOut = LeftOut();
    m_notice.clear();
    m_assetsDir.clear();
    m_markdownPath.clear();

    // Without a local destination the output goes to the cache folder. With one, the pictures and
    // a Markdown file named by UUID land beside the destination, and the destination itself gets a
    // copy at the end.
    const bool hasDestination = destinationURL.isValid() && destinationURL.isLocalFile();
    const QString outputFolder =
        hasDestination ? QFileInfo(destinationURL.toLocalFile()).absolutePath()
                       : QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    const QString assetsDir =
        QDir(outputFolder).filePath(QStringLiteral("%1-%2-assets").arg(m_documentUUID, safeName));
    const QString imagesDir = QDir(assetsDir).filePath(QStringLiteral("images"));
    if (assetPath) *assetPath = assetsDir;
    // Must be asked before the folder is made: only a folder that did not exist yet belongs to
    // this run and may be removed if it fails.
    if (!QFileInfo::exists(assetsDir)) m_assetsDir = assetsDir;
    if (!QDir().mkpath(assetsDir))
        DDLogError(QStringLiteral("Failed to create assets directory: %1").arg(assetsDir));
    else if (!QDir().mkpath(imagesDir))
        DDLogError(QStringLiteral("Failed to create images directory: %1").arg(imagesDir));

    // 4.-6. Archive, container, package.
    m_zipFile = TWZipReader::zipReaderWithFile(path);
    if (!m_zipFile) return fail(1, QStringLiteral("Failed to open EPUB file"));
    m_entries.clear();
    m_entriesByLowerCase.clear();
    // Indexes the entry names once, for entryNamed. This has to come before the first extract,
    // which would otherwise find nothing.
    m_zipFile->recurseWithBlock([&](TWZipReader&, const QString& name, bool&) {
        m_entries.insert(name);
        m_entriesByLowerCase.insert(name.toLower(), name);
    });

    const std::optional<QByteArray> container = extract(QStringLiteral("META-INF/container.xml"));
    if (!container) return fail(2, QStringLiteral("No container.xml found in EPUB"));
    EPUBContainerParserDelegate containerReader;
    const importers::XMLParseOutcome containerRead =
        importers::parseXMLEvents(*container, containerReader, kReaderOptions);
    // A rootfile path read before an XML error is good enough to go on with. The parse error
    // matters only when no path was found, and then it goes into the message.
    if (containerReader.rootfilePath.isEmpty())
        return fail(3, containerRead.wellFormed
                           ? QStringLiteral("No rootfile found in container.xml")
                           : QStringLiteral("No rootfile found in container.xml: %1").arg(containerRead.error));
    const QString packagePath = containerReader.rootfilePath;
    const std::optional<QByteArray> packageData = extract(packagePath);
    if (!packageData) return fail(4, QStringLiteral("Failed to extract package document"));
    EPUBPackageParserDelegate package;
    const importers::XMLParseOutcome packageRead =
        importers::parseXMLEvents(*packageData, package, kReaderOptions);
    // A package document read only in part still gives the chapters read before the error; one
    // that gave none is a book that could not be read, never an empty book.
    if (!packageRead.wellFormed) {
        if (package.spine.isEmpty())
            return fail(5, QStringLiteral("The package document %1 could not be read: %2")
                               .arg(packagePath, packageRead.error));
        DDLogWarn(QStringLiteral("EPUB: the package document %1 was read only up to an error: %2")
                      .arg(packagePath, packageRead.error));
        // Damage before the spine's end hides the chapters it would still have listed.
        if (!package.spineEnded) m_leftOut.packageDamage = packageRead.error;
    }

    // 7. Navigation document: the one the manifest names (EPUB 3), else the spine's table of
    // contents (EPUB 2), else one that looks like either.
    std::optional<QString> navigationHref;
    // The order of the two ids sets the preference. An id that the manifest does not hold is
    // passed over, so a stale navigation id still lets the spine's toc attribute count.
    for (const QString& id : {package.navigationId, package.tocId})
        if (!navigationHref && !id.isEmpty() && package.manifest.contains(id)) navigationHref = package.manifest.value(id);
    for (const QString& id : std::as_const(package.spine)) {
        if (navigationHref) break;
        const QString type = package.mediaTypes.value(id);
        if (package.manifest.contains(id) &&
            (type == QLatin1String("application/x-dtbncx+xml") ||
             type == QLatin1String("application/epub+zip"))) {
            navigationHref = package.manifest.value(id);
            break;
        }
    }
    // Last resort: an XHTML item whose href contains "nav". This is a guess from the name, so it
    // is tried only after the declared ids and the media types of the spine's items.
    if (!navigationHref) {
        for (auto it = package.manifest.cbegin(); it != package.manifest.cend(); ++it)
            if (package.mediaTypes.value(it.key()) == QLatin1String("application/xhtml+xml") &&
                it.value().contains(QLatin1String("nav"))) {
                navigationHref = it.value();
                break;
            }
    }
    EPUBNavigationParserDelegate navigation;
    QString navigationPath;
    if (navigationHref) {
        // Two bases are in play: the navigation document is found from the package's folder, its
        // entries from its own. With the package at "OEBPS/content.opf", "nav/toc.ncx" becomes
        // "OEBPS/nav/toc.ncx", and an entry "../ch1.xhtml#s2" in it becomes "OEBPS/ch1.xhtml".
        // Entries and chapters are then written alike and can be compared.
        navigationPath = resolvePath(*navigationHref, packagePath);
        if (const auto navData = extract(navigationPath)) {
            const importers::XMLParseOutcome navigationRead =
                importers::parseXMLEvents(*navData, navigation, kReaderOptions);
            // Entries read before the error are kept and still give their chapters titles. A
            // damaged or absent table of contents costs headings, not the import, unless the size
            // budget is used up.
            if (!navigationRead.wellFormed) m_leftOut.navigationDamage = navigationRead.error;
        } else if (m_lastExtraction == Extraction::PastBudget) {
            return failTooLarge();
        } else {
            m_leftOut.navigationDamage = m_lastExtraction == Extraction::Unreadable
                                             ? QStringLiteral("it could not be read")
                                             : QStringLiteral("the book does not hold it");
        }
        // Each entry names its chapter from the navigation document's folder.
        for (EPUBTocItem& item : navigation.tocItems) item.src = resolvePath(item.src, navigationPath);
    }

    // 8.-9. Metadata and chapters.
    QString markdown;
    appendMetadata(package.metadata, markdown);
    // The chapters' text follows the book's own metadata and never adds to it.
    const qsizetype textStart = markdown.size();
    const qsizetype total = package.spine.size();
    qsizetype processed = 0;
    VTLongImport* const running = VTLongImport::current();
    // A chapter the spine lists again is converted once: each listing still counts its bytes
    // against the bound, so a book that repeats one small entry a thousand times is refused
    // without inflating and converting it a thousand times.
    struct Converted {
        // The size of the inflated entry, not of its Markdown, since that is what the budgets
        // measure.
        qint64 bytes = 0;
        QString markdown;
    };
    QHash<QString, Converted> converted;
    const EPUBTitleIndex titles(navigation.tocItems);
    for (const QString& id : std::as_const(package.spine)) {
        // Checked once per spine item, before its chapter is read. Cancelling goes through fail,
        // so the folder and the pictures made so far are removed.
        if (running && running->isCancelled()) return fail(9, QStringLiteral("The import was cancelled."));
        const auto href = package.manifest.constFind(id);
        if (href == package.manifest.cend()) {
            m_leftOut.unnamedItems << id;
            continue;
        }
        const QString documentPath = resolvePath(*href, packagePath);
        if (const auto again = converted.constFind(documentPath); again != converted.cend()) {
            // Tested before adding, so the counters don't pass their limits. A 10 MB chapter
            // listed three times is charged 30 MB though it is inflated once. Its pictures are not
            // charged again.
            if (m_inflated + again->bytes > m_limits.maxTotalSize ||
                m_inflatedDocuments + again->bytes > m_limits.maxTotalDocumentSize)
                return failTooLarge();
            m_inflated += again->bytes;
            m_inflatedDocuments += again->bytes;
            markdown += again->markdown;
            ++processed;
            if (running) running->setProgress(int(processed), int(total));
            continue;
        }
        const std::optional<QByteArray> data = extract(documentPath);
        // A chapter the book holds but that cannot be read is never left out in silence.
        if (m_lastExtraction == Extraction::PastBudget) return failTooLarge();
        if (m_lastExtraction == Extraction::Unreadable)
            return fail(6, QStringLiteral("The chapter %1 could not be read: it is damaged, or it inflates "
                                          "to more than %2 MB.")
                               .arg(documentPath, QString::number(m_limits.maxEntrySize / (1024 * 1024))));
        // Reached with the other two verdicts already handled, so the entry is absent or empty.
        // Nothing is put in converted, and a second listing of the same path adds its line and its
        // notice entry again.
        if (!data) {
            // A chapter the spine lists but the book does not hold: the page says so where it
            // would stand, and the rest of the book follows.
            DDLogError(QStringLiteral("EPUB error: Failed to extract content data for path: %1")
                           .arg(documentPath));
            if (m_lastExtraction == Extraction::Missing && !documentPath.isEmpty())
                markdown += QStringLiteral("*The book lists a chapter that it does not hold: %1.*\n\n")
                                .arg(platform::markdown::escapedText(documentPath));
            // The path is empty when the href names no document, such as "#p1"; the notice then
            // shows the href as the manifest wrote it.
            m_leftOut.chaptersNotHeld << (documentPath.isEmpty() ? *href : documentPath);
        } else {
            const QString xhtml = decodedChapter(*data);
            const std::optional<QString> title = titles.titleForPath(documentPath);
            const QString chapterMarkdown =
                convertXHTMLToMarkdown(xhtml, title, imagesDir, documentPath) + QLatin1String("\n\n");
            markdown += chapterMarkdown;
            // Pictures are extracted and saved during the conversion, so their failures show up
            // only now. Both checks stand before the chapter is put in converted, which therefore
            // holds complete chapters only.
            if (m_writeFailure) return failWith(m_writeFailure);
            if (m_lastExtraction == Extraction::PastBudget) return failTooLarge();
            converted.insert(documentPath, {qint64(data->size()), chapterMarkdown});
        }
        ++processed;
        if (running) running->setProgress(int(processed), int(total));
        if (m_delegate && total > 0) {
            const float progress = float(processed) / float(total);
            EPUBImporterDelegate* delegate = m_delegate;
            platform::dispatchMainAsync(
                [delegate, this, progress] { delegate->epubImporterDidUpdateProgress(this, progress); });
        }
    }

    // 10.-12. The Markdown file, its copy at the destination, the delegate.
    markdown = markdown.left(textStart) + MultiMarkdown::withFirstLineAsText(markdown.mid(textStart));
    // Named by the run's UUID, as the assets folder is, so importing the same book twice gives
    // separate files.
    const QString markdownPath =
        QDir(outputFolder).filePath(QStringLiteral("%1-%2.md").arg(m_documentUUID, m_documentName));
    const QByteArray bytes = markdown.toUtf8();
    QString why;
    if (!platform::writeFileAtomically(markdownPath, bytes, &why))
        return fail(10, QStringLiteral("The text of the book could not be saved to %1: %2").arg(markdownPath, why));
    // Set only once the file is written. If the copy to the destination then fails, failWith finds
    // the path here and removes the file.
    m_markdownPath = markdownPath;
    // The destination is replaced only by a whole copy; its old file stays otherwise.
    if (hasDestination && !platform::writeFileAtomically(destinationURL.toLocalFile(), bytes, &why))
        return fail(10, QStringLiteral("The text of the book could not be saved to %1: %2")
                            .arg(destinationURL.toLocalFile(), why));
    // The run has succeeded: forgetting both paths hands the files over, and no later failure can
    // delete them.
    m_assetsDir.clear();
    m_markdownPath.clear();
    m_notice = noticeText(packagePath, navigationPath);
    if (!m_notice.isEmpty()) DDLogWarn(QStringLiteral("EPUB: %1").arg(m_notice));
    if (m_delegate) {
        EPUBImporterDelegate* delegate = m_delegate;
        const QUrl written = QUrl::fromLocalFile(markdownPath);
        platform::dispatchMainAsync([delegate, this, markdown, written] {
            delegate->epubImporterDidFinishWithMarkdown(this, markdown, written);
        });
    }
    return markdown;
}

// Turns m_leftOut into one sentence, or an empty string when nothing was left out. Each kind of
// loss adds a part, joined by semicolons, as in "Left out of this book: 2 pictures that it does
// not hold."
QString EPUBImporter::noticeText(const QString& packagePath, const QString& navigationPath) const {
    const QLocale english(QLocale::English);
    // Numbers are grouped the English way to fit the English text, whatever the system's language:
    // 1234 chapters show as "1,234 chapters".
    const auto counted = [&english](qsizetype n, const char* one, const char* many) {
        return n == 1 ? QStringLiteral("1 ") + QLatin1String(one)
                      : QStringLiteral("%1 ").arg(english.toString(qlonglong(n))) + QLatin1String(many);
    };
    // A few names, so that the user can find them in the book.
    const auto named = [](const QStringList& names) {
        // Seven names give the first five and then " and 2 more", so a badly damaged book can't
        // make the notice endless.
        constexpr qsizetype kShown = 5;
        QString list = names.mid(0, kShown).join(QStringLiteral(", "));
        if (names.size() > kShown) list += QStringLiteral(" and %1 more").arg(names.size() - kShown);
        return list;
    };
    // Names from the book may contain a percent sign and digits. Where such a text is filled in
    // beside another, both go into one arg call, which fills the places at once; in chained calls
    // a "%2" within a name would be taken for a place to fill.
    QStringList left;
    if (!m_leftOut.packageDamage.isEmpty())
        left << QStringLiteral("any chapter its package document %1 lists after an error (%2)")
                    .arg(packagePath, m_leftOut.packageDamage);
    if (!m_leftOut.chaptersNotHeld.isEmpty())
        left << QStringLiteral("%1 that it lists but does not hold (%2)")
                    .arg(counted(m_leftOut.chaptersNotHeld.size(), "chapter", "chapters"), named(m_leftOut.chaptersNotHeld));
    if (!m_leftOut.unnamedItems.isEmpty())
        left << QStringLiteral("%1 of its reading order that its manifest does not name (%2)")
                    .arg(counted(m_leftOut.unnamedItems.size(), "item", "items"), named(m_leftOut.unnamedItems));
    if (!m_leftOut.navigationDamage.isEmpty())
        left << QStringLiteral("chapter titles of its table of contents %1 (%2)")
                    .arg(navigationPath, m_leftOut.navigationDamage);
    if (!m_leftOut.picturesNotHeld.isEmpty())
        left << counted(m_leftOut.picturesNotHeld.size(), "picture", "pictures") +
                    QStringLiteral(" that it does not hold");
    if (!m_leftOut.picturesUnreadable.isEmpty())
        left << QStringLiteral("%1 that could not be read or %2 larger than %3 MB")
                    .arg(counted(m_leftOut.picturesUnreadable.size(), "picture", "pictures"),
                         m_leftOut.picturesUnreadable.size() == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                         QString::number(m_limits.maxEntrySize / (1024 * 1024)));
    if (left.isEmpty()) return QString();
    return QStringLiteral("Left out of this book: %1.").arg(left.join(QStringLiteral("; ")));
}

// Writes the known fields in a fixed order, as MultiMarkdown header lines or inside an HTML
// comment, depending on the user's default. Fields without a value are skipped. The block's
// closing blank line is written even when no field is set, so the chapters start clear of it.
void EPUBImporter::appendMetadata(const QMap<QString, QString>& metadata, QString& markdown) {
    const bool multiMarkdown =
        platform::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("isMultiMarkdownDefault"));
    static const struct {
        const char* key;
        const char* label;
    } fields[] = {{"title", "Title"},         {"author", "Author"}, {"language", "Language"},
                  {"publisher", "Publisher"}, {"date", "Date"},     {"description", "Abstract"}};
    // The book's values are text: each on its one line, so none ends the block, escaped, and in
    // a comment without "--", so none ends the comment.
    QString lines;
    for (const auto& f : fields) {
        QString value = platform::markdown::escapedText(metadata.value(QString::fromLatin1(f.key)).simplified());
        // One pass is not enough for an odd run of hyphens: "---" becomes "- --", which still
        // holds a pair, and the second pass makes it "- - -".
        if (!multiMarkdown)
            while (value.contains(QLatin1String("--"))) value.replace(QLatin1String("--"), QLatin1String("- -"));
        if (!value.isEmpty()) lines += QStringLiteral("%1: %2\n").arg(QString::fromLatin1(f.label), value);
    }
    if (multiMarkdown) markdown += lines + QLatin1Char('\n');
    else markdown += QStringLiteral("<!--\n") + lines + QStringLiteral("-->\n\n");
}

// Turns a reference found in the document base into an archive entry name, without a fragment. Web
// addresses come back unchanged. A reference that holds only a fragment gives an empty string,
// which callers treat as no entry.
QString EPUBImporter::resolvePath(const QString& reference, const QString& base) {
    if (reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://")))
        return reference;
    // A reference is a URL: "chap%20one.xhtml#p2" names the entry "chap one.xhtml".
    QString path = reference.section(QLatin1Char('#'), 0, 0);
    if (path.contains(QLatin1Char('%'))) path = QUrl::fromPercentEncoding(path.toUtf8());
    if (path.isEmpty()) return QString();
    QString joined;
    if (path.startsWith(QLatin1Char('/'))) {
        // A leading slash means the root of the archive, not of the file system, so it is dropped.
        joined = path.mid(1);
    } else {
        const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
        const QString folder = slash > 0 ? base.left(slash) : QString();
        joined = folder.isEmpty() ? path : folder + QLatin1Char('/') + path;
    }
    // "Text/../Images/a.png" is the entry "Images/a.png".
    if (joined.isEmpty()) return joined;
    // Steps above the archive's root can't be folded away: "../a.png" from a chapter at the top
    // stays "../a.png". pictureSource relies on this prefix to refuse such paths.
    return QDir::cleanPath(joined);
}

// Builds an index for a single question. The chapter loop keeps one index for the whole book
// instead, so that the entries are not gone through again for each chapter.
std::optional<QString> EPUBImporter::findTitleForPath(const QString& href,
                                                      const QList<EPUBTocItem>& navigation) {
    return EPUBTitleIndex(navigation).titleForPath(href);
}

namespace {

QString documentOf(const QString& reference) { return reference.section(QLatin1Char('#'), 0, 0); }

}  // namespace

// A tree of path steps read from the file name backwards, so documents with the same ending share
// nodes. In a node, exact is the first entry whose document ends there and below is the first one
// that goes on further. An entry "Text/ch1.xhtml" makes a node for "ch1.xhtml" with below set, and
// under it one for "Text" with exact set. Nodes are addressed by index, which stays right while
// m_steps grows.
EPUBTitleIndex::EPUBTitleIndex(const QList<EPUBTocItem>& navigation) {
    m_steps.emplace_back();
    for (const EPUBTocItem& item : navigation) {
        // An entry without a document still takes its place in m_titles, so the index is also the
        // position in the table of contents. A smaller index thus means an earlier entry.
        const qsizetype entry = m_titles.size();
        m_titles << item.title;
        const QString document = documentOf(item.src);
        if (document.isEmpty()) continue;
        const QStringList steps = document.split(QLatin1Char('/'));
        qsizetype node = 0;
        for (qsizetype i = steps.size() - 1; i >= 0; --i) {
            // The entry's document ends further on than every step before its last.
            if (m_steps[size_t(node)].below < 0 && node != 0) m_steps[size_t(node)].below = entry;
            const auto found = m_steps[size_t(node)].next.constFind(steps[i]);
            if (found != m_steps[size_t(node)].next.cend()) {
                node = *found;
            } else {
                m_steps.emplace_back();
                const qsizetype added = qsizetype(m_steps.size()) - 1;
                m_steps[size_t(node)].next.insert(steps[i], added);
                node = added;
            }
        }
        // Several entries may point into one document; the first keeps the place, so a chapter is
        // titled by its first entry and not by a later section.
        if (m_steps[size_t(node)].exact < 0) m_steps[size_t(node)].exact = entry;
    }
}

// Follows the path backwards through the tree. For "OEBPS/Text/ch1.xhtml" and an entry
// "Text/ch1.xhtml", the walk passes the node where that entry ends, notes it in shorter and stops
// at the unknown "OEBPS", so the entry gives the title. Asked for plain "ch1.xhtml", it ends one
// node earlier and finds the same entry through below. Whole steps are compared, so "ch1.xhtml"
// never matches "anch1.xhtml".
std::optional<QString> EPUBTitleIndex::titleForPath(const QString& href) const {
    const QString path = documentOf(href);
    if (path.isEmpty()) return std::nullopt;
    const QStringList steps = path.split(QLatin1Char('/'));
    // The entry naming the same document wins; else the first entry whose document is the
    // path written from a folder further in, or the path is the entry's so written.
    qsizetype shorter = -1;
    qsizetype node = 0;
    for (qsizetype i = steps.size() - 1; i >= 0; --i) {
        const qsizetype exactHere = m_steps[size_t(node)].exact;
        // The node is looked at before the next step is taken, so this sees entries shorter than
        // the path. The node where the path itself ends is judged after the loop, where a match
        // wins outright.
        if (node != 0 && exactHere >= 0 && (shorter < 0 || exactHere < shorter)) shorter = exactHere;
        const auto found = m_steps[size_t(node)].next.constFind(steps[i]);
        if (found == m_steps[size_t(node)].next.cend()) {
            node = -1;
            break;
        }
        node = *found;
    }
    qsizetype best = shorter;
    if (node >= 0) {
        const Step& end = m_steps[size_t(node)];
        if (end.exact >= 0) return m_titles.at(end.exact);
        // Between a shorter and a longer match, the one that stands earlier in the table of
        // contents is taken.
        if (end.below >= 0 && (best < 0 || end.below < best)) best = end.below;
    }
    if (best < 0) return std::nullopt;
    return m_titles.at(best);
}

// Converts one chapter and puts its title, if it has one, on top as a first-level heading. The
// picture callback runs inside markdownFromHTML and changes m_lastExtraction and m_writeFailure,
// so the caller has to check both afterwards.
QString EPUBImporter::convertXHTMLToMarkdown(const QString& xhtml,
                                             const std::optional<QString>& title,
                                             const QString& assetsDir, const QString& basePath) {
    const QString html = preprocessXHTMLForEPUB(xhtml);
    HTMLToMarkdownConverter converter;
    // A book's text is its words: nothing in it is Markdown.
    converter.setTextIsLiteral(true);
    // Each picture is judged from the source the converter parsed.
    converter.setPictureSource([&](const QString& src) { return pictureSource(src, assetsDir, basePath); });
    QString markdown = converter.markdownFromHTML(html);
    // The entry's text with what stood around it, on one line, as text.
    const QString heading = title ? platform::markdown::escapedText(title->simplified()) : QString();
    if (!heading.isEmpty()) markdown.prepend(QStringLiteral("# %1\n\n").arg(heading));
    return markdown;
}

// Decides what a picture's source becomes in the Markdown, saving the picture on its first use. An
// empty optional means that no source can be given. The assetsDir passed here is the images folder
// inside the run's assets folder.
std::optional<QString> EPUBImporter::pictureSource(const QString& reference, const QString& assetsDir,
                                                   const QString& basePath) {
    // Past the import's bound, or once a picture could not be saved, the run fails after the
    // chapter is converted.
    if (m_writeFailure || m_lastExtraction == Extraction::PastBudget) return std::nullopt;
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty()) return reference;
    const QString scheme = QUrl(trimmed).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return reference;
    if (scheme == QLatin1String("data")) {
        // Inline image data needs no file and stays as it is; inline data of another type is
        // dropped without entering the notice.
        if (trimmed.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive)) return reference;
        return std::nullopt;
    }
    // Any other address (a file of this machine, another scheme) is no picture of the book.
    if (!scheme.isEmpty()) {
        m_leftOut.picturesNotHeld.insert(trimmed);
        return std::nullopt;
    }
    const QString entry = resolvePath(reference, basePath);
    const QString name = lastPathComponent(entry);
    // A picture used again, in this chapter or another, takes the file already saved, so it is
    // neither inflated nor charged a second time.
    QString fileName = m_imageFiles.value(entry);
    // A name unfit for a file, or a path that leaves the archive, skips the read and leaves
    // fileName empty; the check further down then counts the picture as not held.
    if (fileName.isEmpty() && !importers::isUnusableFileName(name) && !entry.startsWith(QLatin1String("../"))) {
        const std::optional<QByteArray> data = extract(entry, true);
        if (m_lastExtraction == Extraction::PastBudget) return std::nullopt;
        if (!data) {
            if (m_lastExtraction == Extraction::Unreadable) m_leftOut.picturesUnreadable.insert(entry);
            else m_leftOut.picturesNotHeld.insert(entry);
            return std::nullopt;
        }
        // Images of one name from different folders get distinct files.
        fileName = m_imageFileNames.claim(name);
        m_imageFiles.insert(entry, fileName);
        QString why;
        if (!platform::writeFileAtomically(QDir(assetsDir).filePath(fileName), *data, &why)) {
            // The converter can't be stopped from inside its callback, so the error is kept here.
            // Later pictures of the chapter return early, and the chapter loop ends the run.
            m_writeFailure = VTError(QString::fromLatin1(kErrorDomain), 10,
                                     QStringLiteral("The picture %1 could not be saved to %2: %3")
                                         .arg(entry, QDir(assetsDir).filePath(fileName), why));
            return std::nullopt;
        }
    }
    // A picture the book does not hold stands as its description: a path outside the book
    // would show a file of this machine.
    if (fileName.isEmpty()) {
        m_leftOut.picturesNotHeld.insert(entry.isEmpty() ? trimmed : entry);
        return std::nullopt;
    }
    // The absolute form is percent-encoded with its slashes kept, so a space in the folder's path
    // does not break the link.
    const QString newReference = m_absoluteImageReferences
                                     ? QString::fromLatin1(QUrl::toPercentEncoding(QDir(assetsDir).filePath(fileName), "/"))
                                     : QStringLiteral("images/") + fileName;
    m_imagePathMap.insert(newReference, reference);
    return newReference;
}

namespace {

// Where the text at `at` that opens with `open` ends past `close` (-1 when it never does).
qsizetype pastClosing(const QString& text, qsizetype at, QLatin1String open, QLatin1String close) {
    // The search starts behind the opening mark, so the two can't share characters: in "<!-->" the
    // comment is not closed by its own hyphens.
    const qsizetype end = text.indexOf(close, at + open.size());
    return end < 0 ? -1 : end + close.size();
}

// A chapter's document type declaration read as XML reads it: the name, an external id, and
// the internal subset in brackets with its declarations, quoted values, comments and processing
// instructions. Gives where the declaration starts and ends past its ">", or nothing when the
// chapter has none or it never ends.
std::optional<std::pair<qsizetype, qsizetype>> documentTypeDeclaration(const QString& text) {
    qsizetype at = 0;
    if (text.startsWith(QChar(0xFEFF))) ++at;
    // Only white space, the XML declaration, comments and processing instructions may stand before it.
    for (;;) {
        while (at < text.size() && text.at(at).isSpace()) ++at;
        if (QStringView(text).mid(at).startsWith(QLatin1String("<?"))) {
            at = pastClosing(text, at, QLatin1String("<?"), QLatin1String("?>"));
        } else if (QStringView(text).mid(at).startsWith(QLatin1String("<!--"))) {
            at = pastClosing(text, at, QLatin1String("<!--"), QLatin1String("-->"));
        } else {
            break;
        }
        if (at < 0) return std::nullopt;
    }
    if (!QStringView(text).mid(at).startsWith(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive)) return std::nullopt;
    const qsizetype start = at;
    // Steps past the nine characters of "<!DOCTYPE".
    at += 9;
    bool inSubset = false;
    while (at < text.size()) {
        const QChar c = text.at(at);
        // Quoted values are skipped whole, and so are comments and instructions in the subset,
        // since each may hold ">", "]" or a stray quote. In <!DOCTYPE html [<!ENTITY a "x>y">]>
        // the first ">" is quoted, the second lies inside the brackets, and the third ends the
        // declaration.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = text.indexOf(c, at + 1);
            if (end < 0) return std::nullopt;
            at = end + 1;
        } else if (inSubset && QStringView(text).mid(at).startsWith(QLatin1String("<!--"))) {
            at = pastClosing(text, at, QLatin1String("<!--"), QLatin1String("-->"));
            if (at < 0) return std::nullopt;
        } else if (inSubset && QStringView(text).mid(at).startsWith(QLatin1String("<?"))) {
            at = pastClosing(text, at, QLatin1String("<?"), QLatin1String("?>"));
            if (at < 0) return std::nullopt;
        } else if (c == QLatin1Char('[') && !inSubset) {
            inSubset = true;
            ++at;
        } else if (c == QLatin1Char(']') && inSubset) {
            inSubset = false;
            ++at;
        } else if (c == QLatin1Char('>') && !inSubset) {
            return std::pair{start, at + 1};
        } else {
            ++at;
        }
    }
    return std::nullopt;
}

}  // namespace

// Brings a chapter's markup into the few forms used for page breaks and footnotes before the HTML
// is parsed. The document type goes first, so the patterns below don't run over the book's own
// declarations.
QString EPUBImporter::preprocessXHTMLForEPUB(const QString& xhtml) {
    using RE = QRegularExpression;
    // Both page break patterns ask for a div with nothing but white space in it, so one that
    // carries text is left alone and no words are lost.
    static const RE pageBreakClass(
        QStringLiteral("<div[^>]*class=\"[^\"]*page-break[^\"]*\"[^>]*>\\s*</div>"),
        RE::CaseInsensitiveOption);
    static const RE pageBreakStyle(
        QStringLiteral("<div[^>]*style=\"[^\"]*page-break-before:\\s*always[^\"]*\"[^>]*>\\s*</div>"),
        RE::CaseInsensitiveOption);
    // Needs the href before the class and a link text without tags. For example, <a href="#n1"
    // class="footnoteRef">1</a> becomes <a class="footnote" href="#n1">1</a>; the target is kept,
    // so it still meets the note's id.
    static const RE footnoteLink(
        QStringLiteral("<a[^>]*href=\"#([^\"]*)\"[^>]*class=\"[^\"]*footnote[^\"]*\"[^>]*>([^<]*)</a>"),
        RE::CaseInsensitiveOption);
    // Matches the opening tag alone; the note's content and its closing tag stay as they are.
    static const RE footnoteDiv(
        QStringLiteral("<div[^>]*id=\"([^\"]*)\"[^>]*class=\"[^\"]*footnote[^\"]*\"[^>]*>"),
        RE::CaseInsensitiveOption);
    QString out = xhtml;
    // The HTML reader ends a document type at its first ">", so declarations of the book's own
    // came out as text ("]>"). They are dropped whole, never expanded: the body reads as any
    // other chapter's, a reference to one of them as written.
    if (const auto declaration = documentTypeDeclaration(out))
        out.replace(declaration->first, declaration->second - declaration->first, QStringLiteral("<!DOCTYPE html>"));
    out.replace(pageBreakClass, QStringLiteral("<div class=\"page-break\"></div>"));
    out.replace(pageBreakStyle, QStringLiteral("<div class=\"page-break\"></div>"));
    out.replace(footnoteLink, QStringLiteral("<a class=\"footnote\" href=\"#\\1\">\\2</a>"));
    out.replace(footnoteDiv, QStringLiteral("<div class=\"footnote\" id=\"\\1\">"));
    return out;
}

QString EPUBImporter::urlSafeString(const QString& string) {
    if (string.isNull()) return QString(QLatin1String(""));
    QString out = string;
    out.replace(QLatin1Char(' '), QLatin1Char('-'));
    for (const QChar c : QStringLiteral("<>:\"/\\|?*")) out.replace(c, QLatin1Char('_'));
    qsizetype from = 0, to = out.size();
    const auto trim = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_'); };
    while (from < to && trim(out[from])) ++from;
    while (to > from && trim(out[to - 1])) --to;
    out = out.mid(from, to - from);
    return out.isEmpty() ? QStringLiteral("document") : out;
}
