#pragma once
// EPUB books to one Markdown file and an assets folder with the book's images. The container
// file names the package document (metadata, manifest, spine); the navigation document (the
// EPUB 3 navigation page or an NCX table of contents) gives chapter titles; every content
// document of the spine is converted, in spine order, with the HTML-to-Markdown converter,
// behind a metadata block. An .epub opened as a document renders the Markdown of
// `epubConversionAtPath` (File > Import and every other way of opening a file reach it).
//
// What one import inflates is bounded in all (Limits): a book past the bound fails with code 7,
// and a chapter that is in the book but cannot be read (damaged, or larger than one entry may
// be) fails the import with code 6, never giving a book without it.
//
// The three readers are strict event readers of one archive entry each; a malformed file gives
// what was read before the error, and a package document that gave no chapter before its
// error fails the import with the parser's reason. A DOCTYPE is accepted (navigation pages
// have one), its DTD never loaded, and a declared entity ends the parse.
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

#include "app/importers/ImporterFiles.h"
#include "app/importers/XMLEventParser.h"
#include "platform/core/VTError.h"

class TWZipReader;
class EPUBImporter;

// Every message is optional. Progress and success arrive on the main thread after the call has
// returned (the delegate must outlive them); failures are sent at once on the calling thread.
class EPUBImporterDelegate {
  public:
    virtual ~EPUBImporterDelegate() = default;
    virtual void epubImporterDidUpdateProgress(EPUBImporter*, float) {}
    virtual void epubImporterDidFinishWithMarkdown(EPUBImporter*, const QString&, const QUrl&) {}
    virtual void epubImporterDidFailWithError(EPUBImporter*, const VTError&) {}
};

class EPUBContainerParserDelegate : public importers::XMLEventDelegate {
  public:
    QString rootfilePath;

    void didStartElement(const QString& name, const importers::XMLAttributes& a) override;
    void didEndElement(const QString&) override {}
    void foundCharacters(const QString&) override {}
};

class EPUBPackageParserDelegate : public importers::XMLEventDelegate {
  public:
    QHash<QString, QString> manifest;  // item id -> href
    QStringList spine;                 // itemref ids in order
    QMap<QString, QString> metadata;   // "title", "author", ...
    QHash<QString, QString> mediaTypes;
    QString navigationId;  // the manifest item with the "nav" property (EPUB 3)
    QString tocId;         // the spine's "toc" attribute: the NCX table of contents (EPUB 2)
    bool inManifest = false, inSpine = false, inMetadata = false;
    bool spineEnded = false;  // the spine was read to its end
    std::optional<QString> currentId, currentHref, currentMediaType, currentIdref;
    std::optional<QString> currentMetadataElement;
    QString currentMetadataText;

    void didStartElement(const QString& name, const importers::XMLAttributes& a) override;
    void didEndElement(const QString& name) override;
    void foundCharacters(const QString& text) override;
};

struct EPUBTocItem {
    QString title;
    QString src;
    unsigned level = 0;
};

// The titles of a table of contents by the documents they name, built once for a book: a
// lookup costs the length of the path asked for, however many entries the table holds (a
// book's table may list tens of thousands). The answers are findTitleForPath's.
class EPUBTitleIndex {
  public:
    explicit EPUBTitleIndex(const QList<EPUBTocItem>& navigation);
    std::optional<QString> titleForPath(const QString& href) const;

  private:
    // A path's folders and name, from its name outwards: "Text/ch1.xhtml" is "ch1.xhtml", then
    // "Text". A path is a folder boundary's end of another when its steps begin the other's.
    struct Step {
        QHash<QString, qsizetype> next;  // the following step -> its node
        qsizetype exact = -1;            // the first entry whose document ends here
        qsizetype below = -1;            // the first entry whose document ends further on
    };
    QStringList m_titles;
    std::vector<Step> m_steps;
};

// A title whose entry holds entries of its own ("Part One" above its chapters) is kept too.
class EPUBNavigationParserDelegate : public importers::XMLEventDelegate {
  public:
    QList<EPUBTocItem> tocItems;
    QString currentText;
    std::optional<QString> currentSrc;
    unsigned currentLevel = 0;

    void didStartElement(const QString& name, const importers::XMLAttributes& a) override;
    void didEndElement(const QString& name) override;
    void foundCharacters(const QString& text) override;
};

class EPUBImporter {
  public:
    static constexpr const char* kErrorDomain = "com.quenfield.vantry.epub";

    struct Limits {
        qint64 maxEntrySize = 256LL * 1024 * 1024;  // one chapter, document or picture, inflated
        // The book's XML documents (container, package, navigation, chapters) together: each is
        // held and converted (about 6 s for 32 MB), and every entry the spine lists again counts
        // again. Far above what the longest books hold.
        qint64 maxTotalDocumentSize = 128LL * 1024 * 1024;
        qint64 maxTotalSize = 1024LL * 1024 * 1024;  // documents and pictures together
    };
    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits) { m_limits = limits; }
    // Pictures are referenced by their file's full path (percent-encoded) instead of
    // "images/<name>": the Markdown is then shown from anywhere.
    void setAbsoluteImageReferences(bool absolute) { m_absoluteImageReferences = absolute; }
    // The error of the last run that failed (also sent to the delegate).
    const VTError& lastError() const { return m_lastError; }
    // What the last run that succeeded left out of the book, for the user ("" when nothing):
    // chapters and pictures the book names but does not hold or that could not be read, items
    // of the reading order its manifest does not name, and what stood after an error in its
    // package or navigation document.
    const QString& notice() const { return m_notice; }

    EPUBImporter();
    ~EPUBImporter();
    EPUBImporter(const EPUBImporter&) = delete;
    EPUBImporter& operator=(const EPUBImporter&) = delete;

    EPUBImporterDelegate* delegate() const { return m_delegate; }
    void setDelegate(EPUBImporterDelegate* delegate) { m_delegate = delegate; }

    // The Markdown of the book, or "" after any failure. The Markdown file is written into the
    // destination's folder (else the cache folder's "Watchers") and copied to the destination
    // when one is given; the assets folder's path is handed out before any other work. Every
    // file is written whole or not at all; a run that fails removes what it wrote (the assets
    // folder, the Markdown file) and keeps a destination's old file.
    QString markdownForEPUBAtPath(const QString& path, const QUrl& destinationURL = {},
                                  QString* assetPath = nullptr);

    static void appendMetadata(const QMap<QString, QString>& metadata, QString& markdown);
    // An archive path for a reference made by the entry at `base`: percent escapes decoded, a
    // fragment ("#part") dropped, "." and ".." resolved.
    static QString resolvePath(const QString& path, const QString& base);
    // The title of the entry whose reference names the same document (its fragment aside), else
    // of one whose reference ends in the same path from a folder boundary on ("ch2.xhtml" for
    // "Text/ch2.xhtml", never "1.xhtml" for "11.xhtml").
    static std::optional<QString> findTitleForPath(const QString& href,
                                                   const QList<EPUBTocItem>& navigation);
    // A chapter's text: its byte-order mark, else the encoding its XML declaration or its
    // <meta charset> names, else UTF-8 (also for a named encoding that reads the chapter's
    // leading ASCII as other characters, webimport::decodePageText); bytes that are not valid
    // in it are shown as U+FFFD, never the chapter left out.
    static QString decodedChapter(const QByteArray& data);
    QString convertXHTMLToMarkdown(const QString& xhtml, const std::optional<QString>& title,
                                   const QString& assetsDir, const QString& basePath);
    // The source a chapter's picture is written with: its file in the images folder, copied out
    // of the book, or a web address as it stands; none for a picture the book does not hold.
    std::optional<QString> pictureSource(const QString& reference, const QString& assetsDir, const QString& basePath);
    static QString preprocessXHTMLForEPUB(const QString& xhtml);
    static QString urlSafeString(const QString& string);

    QString documentUUID() const { return m_documentUUID; }
    QString documentName() const { return m_documentName; }
    // New reference ("images/<name>") -> the reference the book used, for the last run.
    const QHash<QString, QString>& imagePathMap() const { return m_imagePathMap; }

  private:
    QString fail(int code, const QString& message);
    QString failWith(const VTError& error);
    QString failTooLarge();
    enum class Extraction { Read, Missing, Unreadable, PastBudget };
    // The entry's data, counted against the limits; none when it is missing, empty, refused
    // or past what the import may still inflate (m_lastExtraction says which).
    std::optional<QByteArray> extract(const QString& entry, bool picture = false);

    EPUBImporterDelegate* m_delegate = nullptr;
    std::unique_ptr<TWZipReader> m_zipFile;
    QString m_documentUUID;
    QString m_documentName;
    QHash<QString, QString> m_imagePathMap;
    // Images written in this run: archive path -> file name in the images folder.
    QHash<QString, QString> m_imageFiles;
    importers::DistinctFileNames m_imageFileNames;
    // The archive's entry names, and each by its lower-case form (a reference that differs from
    // its entry only in case, as made on a file system that ignores case).
    QSet<QString> m_entries;
    QHash<QString, QString> m_entriesByLowerCase;
    // The entry a reference names: as written, else the entry that differs only in case.
    QString entryNamed(const QString& path) const;
    Limits m_limits;
    bool m_absoluteImageReferences = false;
    VTError m_lastError;
    qint64 m_inflated = 0;
    qint64 m_inflatedDocuments = 0;
    Extraction m_lastExtraction = Extraction::Missing;
    // What this run writes, removed when it fails.
    QString m_assetsDir;
    QString m_markdownPath;
    // A picture that could not be written ends the run.
    VTError m_writeFailure;
    // What this run left out, for the notice.
    struct LeftOut {
        QSet<QString> picturesNotHeld;     // references of pictures the book does not hold
        QSet<QString> picturesUnreadable;  // entries that are damaged or too large
        QStringList chaptersNotHeld;
        QStringList unnamedItems;  // spine ids without a manifest item
        QString packageDamage, navigationDamage;
    };
    LeftOut m_leftOut;
    QString m_notice;
    QString noticeText(const QString& packagePath, const QString& navigationPath) const;
};

// An .epub shown as a document: the book converted into its own cache folder
// ("Watchers/epub-<stable id of the path>", emptied first, removed when the conversion fails),
// pictures referenced by full path; what the book left out is the conversion's notice.
struct VTDocxConversion;
VTDocxConversion epubConversionAtPath(const QString& path);
