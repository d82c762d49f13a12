#pragma once
// A PDF opened in the application is previewed as Markdown: the PDF is converted (PDFScribe,
// through its wrapper) into a Markdown file and an "assets" folder inside a cache folder named
// after the PDF's content, and the document renders that file. PDFs with Skim notes ask once
// whether the preview shows the notes only, the PDF followed by its notes, or the PDF alone.
//
// VTPDFImport holds the import's own state for one document and reaches the document, its
// window and the render queue through VTPDFImportHost, which the document implements.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class MarkdownDocument;
class VTLongImport;

// What the import needs of its document. Called on the main thread unless noted.
class VTPDFImportHost {
  public:
    virtual ~VTPDFImportHost() = default;

    // Document state (read from any thread).
    virtual bool isPDFImportDocument() const = 0;
    virtual QString originalFileLocation() const = 0;
    virtual QString origDoc() const = 0;
    virtual QString watcherFolder() const = 0;
    virtual QString noteTitle() const = 0;
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;
    virtual QUrl baseURL() const = 0;
    virtual void setBaseURL(const QUrl& url) = 0;
    virtual void setOldBaseURL(const QUrl& url) = 0;
    virtual void setDocxAssetPath(const QString& path) = 0;
    virtual void setShouldReload(bool reload) = 0;
    virtual bool isWatching() const = 0;
    // Sets up the file-event stream and starts it; true when the document now watches.
    virtual bool setupAndStartStream() = 0;
    virtual bool scrivenerCoalescedReloadRefreshing() const = 0;
    virtual void setScrivenerCoalescedReloadRefreshing(bool refreshing) = 0;
    virtual void resetBlankPreviewAttempts() = 0;

    // Services of the render queue, the window and the file watch.
    virtual void queueProcessorReloadFromCompiledText() = 0;
    virtual void updateTimestampForPath(const QString& path) = 0;
    virtual void showStatusMessage(const QString& message) = 0;
    // What the user should know of a conversion that succeeded: a short line and the whole text.
    virtual void showNotice(const QString& headline, const QString& notice) {
        (void)headline;
        showStatusMessage(notice);
    }
    virtual void clearStatusMessage() = 0;
    virtual void stopSpinner() = 0;
    virtual void showErrorPage(const QString& title, const QString& headline, const QString& subhead,
                               const QString& subhead2, const QString& suggestion,
                               const QString& suggestion2) = 0;
    // A modal warning alert with one "OK" button.
    virtual void showWarningAlert(const QString& message, const QString& informative) = 0;
    // The Skim-notes question: 1 comments only, 2 PDF with comments, 3 PDF only.
    virtual int askSkimNotesMode() = 0;
    // Another open document previews from this cache folder.
    virtual bool cacheFolderInUseByAnotherDocument(const QString& folder) const = 0;
    // The document whose window shows the conversion's progress and offers its Cancel.
    virtual const MarkdownDocument* importingDocument() const { return nullptr; }
};

class VTPDFImport : public QObject {
    Q_OBJECT

  public:
    // Markdown of the PDF at `path` written to `destination`: the text (possibly empty), or
    // none with `error` set. Runs on a worker thread.
    using Converter = std::function<std::optional<QString>(const QString& path, const QString& destination,
                                                           QString* assetPath, QString* error)>;
    // The same with the pages read so far (done, total), from any thread; answering false stops
    // the conversion.
    using PageProgress = std::function<bool(int done, int total)>;
    using PagedConverter =
        std::function<std::optional<QString>(const QString& path, const QString& destination, QString* assetPath,
                                             QString* error, const PageProgress& pages)>;

    explicit VTPDFImport(VTPDFImportHost& host, QObject* parent = nullptr);

    // The wrapper over PDFScribe (a converter that fails when the module is not built in).
    static Converter defaultConverter();
    static PagedConverter defaultPagedConverter();
    void setConverter(Converter converter);
    // "" for a sound PDF; for one whose cross-reference table does not lead to its objects (so
    // that the reader had to rebuild it by scanning the file) the notice the user gets.
    static QString repairNotice(const QString& path);
    static constexpr const char* kRepairedHeadline = "The PDF was damaged and repaired to be read";
    void setPagedConverter(PagedConverter converter) { m_converter = std::move(converter); }
    // Stops the running conversion after the page it is on; the document then says so.
    void cancelConversion();

    enum SkimNotesMode { Undecided = 0, CommentsOnly = 1, PDFWithComments = 2, PDFOnly = 3 };
    int skimNotesMode() const { return m_skimNotesMode; }
    bool pdfImportConversionInProgress() const { return m_conversionInProgress; }

    QString pdfImportCacheDirectory() const;
    QString pdfImportSourcePath() const;
    bool isPDFImportCachePath(const QString& path) const;
    // The converted file inside the cache folder ("<noteTitle>.md").
    QString convertedFilePath() const;

    // Produces the document's text by mode; the conversion runs on a worker, its completion on
    // the main thread. Callable from the render's worker thread or the main thread.
    void renderPDFDocumentToURL(const QUrl& url);
    // What the render does at each read of a PDF import: decides the mode; in mode 1 loads the
    // notes; at the first read prepares the cache folder, the placeholder and the watch and
    // starts the conversion; later reads in mode 2 append the notes. Returns the text to render.
    QString readForRender();

    void vt_resolveSkimNotesMode();
    QString vt_markdownAppendingSkimNotes(const QString& text, bool append) const;
    QString vt_skimNotesMarkdown() const;
    void vt_loadSkimCommentsOnly();


    static constexpr const char* kPlaceholder = "## Converting Document\n\n";
    static constexpr const char* kNoNotesMarkdown = "## Notes\n\nThis PDF has no Skim notes with text.";
    static constexpr const char* kCancelledMarkdown =
        "## Conversion Cancelled\n\nThe conversion of this PDF was cancelled. Open it again to "
        "convert it.\n";

  Q_SIGNALS:
    // A conversion's completion has been applied (tests and the window wait on it).
    void conversionFinished();

  private:
    void completeConversion(const QUrl& url, const std::optional<QString>& markdown, const QString& assetPath,
                            const QString& error, bool cancelled, const QString& notice);
    void showProgress(const MarkdownDocument* document);
    void removeSupersededCacheFolder(const QString& current);

    // The text of the last conversion until a render has read it: a render already under way
    // may overwrite the document's text after the conversion's completion set it.
    std::optional<QString> takeConvertedText();

    VTPDFImportHost& m_host;
    std::mutex m_convertedTextMutex;
    std::optional<QString> m_convertedText;
    PagedConverter m_converter;
    std::weak_ptr<VTLongImport> m_running;
    int m_skimNotesMode = Undecided;
    std::atomic<bool> m_conversionInProgress{false};
    QString m_lastConvertedFolder;
    // The folder is named by the PDF's content hash: hashed again only when the file's path,
    // size or modification time changes (every render asks).
    struct CacheFolderMemo {
        QString source;
        qint64 size = -1;
        qint64 modifiedMs = 0;
        quint64 hash = 0;
    };
    mutable std::mutex m_cacheFolderMutex;
    mutable CacheFolderMemo m_cacheFolderMemo;
};
