#pragma once
// What the text transforms need from other parts of the application: the CriticMarkup
// renderer, the table-of-contents CSS builder, the export font-size CSS, a few string utilities
// and the table-of-contents conversion. Each is a replaceable function so that the transforms
// stay pure and testable; a service that nobody installed does nothing (text comes back
// unchanged, CSS and HTML come back empty).
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class MarkdownDocument;
class VTProcessingSender;
class QByteArray;
struct lirra_options;
struct lirra_result;

namespace processing {

// The shared rules controller as the front end uses it. The default has no rules; it still
// owns a real lock and the two marks, so the front end's rule steps behave the same with or
// without the rules subsystem.
class TessaryController {
  public:
    virtual ~TessaryController() = default;
    // Held around every rule run and around the changes of the marks below.
    virtual QRecursiveMutex& lock() { return m_lock; }
    // True when an enabled rule matches the phase ("Process" or "Preprocess"; "" means
    // "Preprocess").
    virtual bool hasEnabledRulesForPhase(const QString& phase) {
        (void)phase;
        return false;
    }
    // The text after the matching rules of the phase; nothing when no rule produced one.
    virtual std::optional<QString> processFileAtPath(const QString& path, const QString& content,
                                                     const QString& phase) {
        (void)path;
        (void)content;
        (void)phase;
        return std::nullopt;
    }
    // A "Run Processor" action ran: the text is already HTML.
    virtual void setProcessorRun(bool ran) { m_processorRun = ran; }
    virtual bool isProcessorRun() { return m_processorRun; }
    // The stylesheet a "Set Style" action chose for the current run.
    virtual QUrl cssURL() { return m_cssURL; }
    virtual void setCssURL(const QUrl& url) { m_cssURL = url; }

  private:
    QRecursiveMutex m_lock;
    bool m_processorRun = false;
    QUrl m_cssURL;
};

// The application's one call of the Sass compiler: the file at `path` with its text `source`
// (its folder the load path, ".sass" read as the indented syntax, excerpts in ASCII), on the
// calling thread when it has kSassMinimumStackBytes of stack left, else on a thread with a stack
// of its own (the compiler's depth guard assumes that much). The result is the compiler's (free
// it with lirra_result_free), null when none came. `replaced`, when set, stands in for
// lirra_compile (tests).
using SassCompileFunction =
    std::function<lirra_result*(const char* source, uint64_t length, const lirra_options*)>;
constexpr std::size_t kSassMinimumStackBytes = std::size_t(4) * 1024 * 1024;
lirra_result* compileSassFile(const QString& path, const QByteArray& source,
                              const SassCompileFunction& replaced = {});

// The shared style list as the page builder and the preview read it. Entries are dictionaries
// with "identifier", "name", "path", "bundleResource", "isBuiltin" and "enabled". The default
// lists the built-in stylesheets of the resources' "styles" folder ("alpine" first, every one
// enabled) and compiles Sass through the Sass compiler; the styles subsystem installs the
// user's list. Every lookup below has a default built on orderedEntries(), so a list only has
// to answer that. Called from the main thread and from render workers.
class StyleManager {
  public:
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();
    static constexpr qint64 kNoneTag = 9999;
    static constexpr const char* kNoneIdentifier = "__vantry_preview_style_none__";

    virtual ~StyleManager() = default;
    // The entries in menu order.
    virtual QVariantList orderedEntries();
    virtual QVariantList enabledEntries();
    virtual QVariantList builtinEntries();
    // The entry at the index; empty when there is none.
    virtual QVariantMap entryAtIndex(qint64 index);
    // The first index of the identifier; kNotFound when absent or empty.
    virtual qint64 indexForEntryWithIdentifier(const QString& identifier);
    virtual QVariantMap styleEntryWithIdentifier(const QString& identifier);
    // A number of the older numbering: below 100 a built-in by its old position, 100 to 999 an
    // item of the older "customCSS" list. Empty when nothing answers it.
    virtual QVariantMap entryForLegacyStyleNumber(qint64 number);
    // The style number "defaultPreviewStyle" names (0 when it names nothing listed).
    virtual qint64 resolvedDefaultPreviewStyleIndex();
    virtual bool isPreviewStyleNoneIdentifier(const QString& identifier) {
        return identifier == QLatin1String(kNoneIdentifier);
    }
    // The path of a built-in stylesheet among the resources; "" when missing.
    virtual QString builtinStylesheetPath(const QString& bundleResource);
    // The cached CSS text of a custom entry; "" when there is none.
    virtual QString cssContentsForEntryIdentifier(const QString& identifier) {
        (void)identifier;
        return QString();
    }
    // The stylesheet of the default preview style: a path, "" for no stylesheet at all, or
    // nothing for the built-in style.
    virtual std::optional<QString> defaultStylesheetPath() { return std::nullopt; }
    // True for ".css" files and for Sass files (".scss", ".sass"), in any case.
    virtual bool isStylesheetPath(const QString& path) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const qsizetype dot = path.lastIndexOf(u'.');
        if (dot <= slash + 1) return false;
        const QString extension = path.mid(dot + 1).toLower();
        return extension == u"css" || extension == u"scss" || extension == u"sass";
    }
    // ".scss" or ".sass", in any case.
    virtual bool pathUsesSass(const QString& path);
    // The compiled CSS of a Sass file, or nothing with the reason in `error` (also kept for
    // lastErrorMessageForPath).
    virtual std::optional<QString> cssForStylesheetAtPath(const QString& path, QString* error);
    // The last compile error of the (standardised) path; "" when none.
    virtual QString lastErrorMessageForPath(const QString& path);

  private:
    std::mutex m_errorsMutex;
    QHash<QString, QString> m_lastErrors;
};

struct FrontEndServices {
    // List-style CSS for the table-of-contents levels 1 to 6 (one list-style number a level).
    std::function<QString(const QList<int>& listStyles)> tocListStylesCSS;
    // CSS that forces the base font size of html, body and "#wrapper" to the given points.
    std::function<QString(double points, bool forPaginatedPDFWebView)> exportFontSizeCSS;
    // CriticMarkup notation rendered to HTML.
    std::function<QString(const QString& text)> renderCriticMarkup;
    // The text without the HTML comments that carry metadata lines.
    std::function<QString(const QString& text)> stringByStrippingMetadataHTMLComments;
    // The text without its indented code blocks.
    std::function<QString(const QString& text)> removeIndentedCodeBlocks;
    // Table-of-contents HTML made by the Ostrel framework.
    std::function<QString(const QString& markdown)> tableOfContentsHTMLWithOstrel;
    // The per-processor syntax normalisation for the default processor.
    std::function<QString(const QString& markdown)> normalizeSyntax;
    // MultiMarkdown's table-of-contents output for a text (no extensions).
    std::function<QString(const QString& markdown)> markdownToTableOfContents;
    // Folder holding the application's resources ("" when unknown).
    std::function<QString()> resourcesFolder;
    // The shared rules controller.
    std::shared_ptr<TessaryController> tessaryController;
    // A screenplay (Fountain) text rendered to HTML.
    std::function<QString(const QString& text)> stringWithProcessedFountain;
    // The file path behind a "hook://file" address, asked of the Hookmark application; nothing
    // (with the reason in `error`) when it cannot answer. Never run through a shell.
    std::function<std::optional<QString>(const QString& address, QString* error)>
        resolveHookAddress;
    // The output and error text of one processor or preprocessor run, for the processing log
    // window ("processor" or "preprocessor").
    std::function<void(const QString& phase, const QString& output, const QString& errorText)>
        reportProcessorRun;
    // The render-side view of a document, for callers that only hold the document.
    std::function<VTProcessingSender*(MarkdownDocument* document)> processingSenderForDocument;
    // The shared style list.
    std::shared_ptr<StyleManager> styleManager;
    // What the preview page builder asks of the document it renders; never called without
    // one. Defaults: no active style, links not dimmed, includes left as written.
    std::function<bool(VTProcessingSender* document, const QString& path)>
        matchesActiveOrPinnedPreviewCSSPath;
    std::function<bool(VTProcessingSender* document)> documentDimsLinks;
    // The document's file includes (a Markdown pass when `willProcess`, else an HTML pass)
    // and its code includes expanded in a text.
    std::function<QString(VTProcessingSender* document, const QString& text, bool willProcess)>
        insertIncludedFiles;
    std::function<QString(VTProcessingSender* document, const QString& text)> insertIncludedCode;
};

// The services in force. Unset members are filled with the do-nothing defaults, so callers
// can call every member without checking.
std::shared_ptr<const FrontEndServices> frontEndServices();
// Installs services (members left empty keep their defaults). Thread-safe; renders already
// running keep the services they started with.
void setFrontEndServices(const FrontEndServices& services);
// Back to the defaults.
void resetFrontEndServices();

}  // namespace processing
