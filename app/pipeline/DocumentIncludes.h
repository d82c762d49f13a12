#pragma once
// Expansion of the files a document pulls into its text: Markdown includes and transclusions,
// raw HTML includes, code includes and index files, with the loading of each included file by
// its kind. Every pass also registers the files the text depends on in the document's watch
// list (`includedFiles`), so that a change to any of them re-renders the document.
//
// One VTDocumentIncludes serves one render on its worker thread. The include state it keeps
// between passes lives on the document (`includedFiles`) and its VTIncludeState
// (`fileLoadCount`, `metaBaseURL`, `processedTextPackIncludes`); what the render knows of its
// source comes in as facts, and the services of other parts of the application (cancellation,
// access prompts, importers) come in as replaceable functions.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/processing/Metadata.h"

class MarkdownDocument;
class VTDocumentImporters;
namespace includes {
class VTIncludeLiterals;
}

// What the render knows of the source it shows.
struct VTIncludeSourceFacts {
    QString text;  // the document's source text
    std::optional<MultiMarkdown::MetadataDictionary> metadata;
    bool isScrivenerDocument = false;
    bool isTextBundle = false;
    bool isiThoughtsDocument = false;
    bool isFerventMindDocument = false;
    bool isDOCXDocument = false;
    bool isPDFImportDocument = false;
    bool isHTML = false;
    bool isFolder = false;
    bool origDocIsFolder = false;
    QString docxAssetPath;
    QString pdfImportCacheDirectory;
};

struct VTIncludeServices {
    // True once the render has been superseded; unset: never.
    std::function<bool()> isCancelled;
    // Seeks read access to a folder, possibly asking the user; unset: the folder is readable.
    std::function<bool(const QString& path)> openAccessFor;
    // Records an included file for task-checkbox write-back; set only while the document
    // records them on this thread.
    std::function<void(const QString& absolutePath, const QString& relativePath)>
        recordIncludeForTaskCheckboxes;
    // Null: the shared importers.
    std::shared_ptr<VTDocumentImporters> importers;
    // The text is for the page (a render's), not for another program (an export, the
    // pasteboard): files outside the document's folder are named by the page scheme's names
    // for their folders instead of their real paths (MarkdownDocument::includeServices sets
    // it inside a render).
    bool forPage = false;
};

// The text between the include marker comments; the title and path are escaped so that they
// cannot end the comment.
QString VTWrapIncludedText(const QString& title, const QString& path, const QString& text);

// The language a code include's class names for a file extension (as written, case kept).
QString VTCodeIncludeLanguageForExtension(const QString& extension);

class VTDocumentIncludes {
  public:
    // The entry of `fileLoadCount` that tells that the index of this render was merged.
    static constexpr const char* kMergeFlag = "ALREADYMERGED";
    // Nested includes deeper than this are not expanded further.
    static constexpr int kMaxIncludeDepth = 16;
    // Size limits of included text files.
    static constexpr qint64 kMaxIncludeSize = 500000;
    static constexpr qint64 kMaxTextIncludeSize = 1000000;

    VTDocumentIncludes(MarkdownDocument& document, VTIncludeSourceFacts facts,
                       VTIncludeServices services = {});

    // The Markdown pass (`willProcess` true) or the HTML pass over a text, with its includes
    // expanded. `baseURL` is the folder of a nested pass, empty for a render's own passes.
    QString insertIncludedFiles(const QString& text, const QUrl& baseURL, bool willProcess);
    // "<<(path)" and "<<[title](path)" lines replaced by HTML code blocks of the file's text.
    QString insertIncludedCode(const QString& text, const QUrl& baseURL);
    // One included file as text for the document; nothing when it cannot be reached (the
    // include then stays as written).
    std::optional<QString> loadIncludedFile(const QUrl& fileURL, const QString& title,
                                            bool withMarkers);
    // Refreshes the document's `metaBaseURL` (VTIncludeState's).
    void getMetaBaseURL();
    // The index text merged, its files read from the document's own folder.
    QString mmdMerge(const QString& indexText);
    // VTWrapIncludedText, recording the file for task-checkbox write-back when asked to.
    QString wrapIncludedText(const QString& title, const QString& path, const QString& text);

    const VTIncludeSourceFacts& facts() const { return m_facts; }

    // The key under which a loaded file stands in `fileLoadCount`: its path with symbolic
    // links resolved, so that two names of one file are one file to the loop guard.
    static QString loadKey(const QString& path);

  private:
    QString includeBaseForFiles(const QUrl& baseURL) const;
    QString includeBaseForCode(const QUrl& baseURL) const;
    QString baseURLPath() const;
    QString baseURLFolder() const;
    QString fileURLPath() const;
    // The folder of the document being rendered, whose hidden entries its includes may use.
    QString documentFolder() const;
    bool cancelled() const;
    bool openAccess(const QString& path);
    // Read access to the folder: granted earlier and readable, else sought now.
    bool folderAccessible(const QString& folder);
    void registerCandidates(const QStringList& candidates);

    // Index files (Markdown pass): the text the pass returns, or nothing to go on.
    std::optional<QString> handleIndexFile(const QString& text, const QString& base);

    // Images and resources of the text of a pass.
    QString resolveImageReferences(const QString& text, bool willProcess, const QString& base,
                                   QStringList& candidates);
    QString rewriteBundleAssetPaths(const QString& text);
    // `literals`, when given, may answer for the text which of the pass's literals it holds.
    QString rewriteImagePaths(const QString& text, const QString& base, QStringList& candidates,
                              const includes::VTIncludeLiterals* literals = nullptr);
    void watchHTMLResources(const QString& text, const QString& base);
    QString imageFolder() const;

    QString loadTextFile(const QString& path, const QString& name, const QString& extension,
                         const QString& title, bool withMarkers);
    // The file converted by its kind; nothing when text reading decides. `isError` tells that
    // the answer is an error paragraph.
    std::optional<QString> convertByKind(const QString& path, const QString& name,
                                         const QString& extension, bool* isError);
    QString ferventMindMarkdown(const QString& path, const QString& name);
    QString finishLoaded(const QString& path, const QString& text, bool withMarkers);

    MarkdownDocument& m_document;
    VTIncludeSourceFacts m_facts;
    VTIncludeServices m_services;
    std::shared_ptr<VTDocumentImporters> m_importers;
    int m_depth = 0;
};
