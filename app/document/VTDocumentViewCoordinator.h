#pragma once
// The shared registry of the documents (views) open on each file. The first window on a file
// is its default view; every further window ("New View into Current File") is an alternate
// view: a separate MarkdownDocument on the same file with a view identity of its own
// ("view-<ordinal>"), so that each keeps its own per-document state and rule overrides.
//
// Documents are held weakly and keyed by the file URL's path as it stands (no links resolved,
// no standardising); a URL that is not a file URL has no key and is never registered.
// Everything here runs on the main thread.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QPair>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class MarkdownDocument;

// What a document's views and rule overrides need of their neighbours: the shared rules, the
// rules controller, the document controller, the state store, the menus, the preview and the
// source text. Every call is made on the main thread except setTessaryProcessingContext(),
// isStreamingPreviewDocument() and streamingPreviewValues(), which also run on the render's
// worker.
class VTDocumentViewEnvironment {
  public:
    struct TessaryRule {
        QString ruleID;
        QString name;  // empty when the rule has none
        bool enabled = true;
        QString phase = QString();  // "Preprocess", "Process" or ""
        // The rule's condition names the manually-enabled criterion.
        bool manualCriterion = false;
    };

    virtual ~VTDocumentViewEnvironment() = default;

    // The shared rule set's rules in order, each with its ID made sure of.
    virtual QList<TessaryRule> tessaryRules() = 0;
    // The shared rules controller's processing context (nullopt clears it).
    virtual void setTessaryProcessingContext(const std::optional<QVariantMap>& context) = 0;

    // The application's document controller, when it is ours.
    virtual bool hasDocumentController() = 0;
    // The URL whose duplicate-open check is being bypassed (an alternate view is opening).
    virtual QUrl bypassDuplicateOpenForURL() = 0;
    // The ordinal the controller took for the view it is opening (0: none).
    virtual quint64 pendingAlternateViewOrdinal() = 0;
    virtual void openAlternateViewForDocument(MarkdownDocument* document) = 0;

    // Merges the updates into the stored state of that view before returning.
    virtual bool saveStateUpdatesSynchronously(const QVariantMap& updates, const QUrl& documentURL,
                                               const QString& viewInstanceID,
                                               bool isAlternateView) = 0;
    // Whether the document keeps per-document window state.
    virtual bool shouldPersistPerDocumentUIState(MarkdownDocument* document) = 0;

    // The Preview menu's rule submenus and the document's override indicator.
    virtual void updateTessaryPreviewMenusForCurrentDocument() = 0;
    virtual void updateTessaryStatusIndicator(MarkdownDocument* document) = 0;
    // A full re-render of the document's preview (storing the scroll point first).
    virtual void refreshPreview(MarkdownDocument* document) = 0;

    // Whether the document is the streaming (pasteboard) preview; nullopt when the document
    // does not answer the question.
    virtual std::optional<bool> isStreamingPreviewDocument(MarkdownDocument* document) = 0;
    // The "source" and "format" fields of the streaming-preview comment in the document's text
    // ("" when absent).
    virtual QPair<QString, QString> streamingPreviewValues(MarkdownDocument* document) = 0;
};

// What the environment in force until the application sets its own asks of the layers above
// the document: the shared rules and their controller (installed by the rules) and the
// streaming-preview comment's fields (installed by processing), each from the program's start.
// A member nobody installed answers nothing: no rules, no context, empty fields.
struct VTDocumentViewDefaults {
    std::function<QList<VTDocumentViewEnvironment::TessaryRule>()> tessaryRules;
    std::function<void(const std::optional<QVariantMap>& context)> setTessaryProcessingContext;
    std::function<QPair<QString, QString>(const QString& text)> streamingPreviewValues;
};

class VTDocumentViewCoordinator {
  public:
    static VTDocumentViewCoordinator& sharedCoordinator();

    VTDocumentViewCoordinator() = default;
    VTDocumentViewCoordinator(const VTDocumentViewCoordinator&) = delete;
    VTDocumentViewCoordinator& operator=(const VTDocumentViewCoordinator&) = delete;

    // The URL's path, or its whole text when a file URL has no path; "" for no key.
    static QString keyForURL(const QUrl& url);

    void registerDocument(MarkdownDocument* document);
    void unregisterDocument(MarkdownDocument* document);
    // The live documents registered for the file.
    QList<MarkdownDocument*> documentsForFileURL(const QUrl& url) const;
    // All registered views of the file, the default view included.
    quint64 alternateViewCountForFileURL(const QUrl& url) const;
    // The ordinal for a new view: the lowest one no registered view of the file holds, so two
    // open views never share an identity (and its stored state).
    quint64 nextViewOrdinalForFileURL(const QUrl& url) const;
    bool canOpenAlternateViewForDocument(MarkdownDocument* document) const;

    // "<title> — View <ordinal>" while more than one view of the document's file is
    // registered, else the title.
    QString displayTitleForDocument(MarkdownDocument* document, const QString& title) const;

    // The neighbours of documents' views (an environment that does nothing unless set).
    static std::shared_ptr<VTDocumentViewEnvironment> environment();
    static void setEnvironment(std::shared_ptr<VTDocumentViewEnvironment> environment);
    // Empty members keep what was installed before. Thread-safe.
    static void installDefaults(const VTDocumentViewDefaults& defaults);

  private:
    QList<MarkdownDocument*> liveDocumentsLocked(const QString& key) const;

    mutable std::mutex m_mutex;
    // A key's list exists only while it holds a registered document; dead entries are
    // dropped when seen.
    mutable QHash<QString, QList<QPointer<MarkdownDocument>>> m_documentsByPath;
};
