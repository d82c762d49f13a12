#pragma once
// The web-page fetch service: a web address, or a page's HTML, becomes the Markdown of the
// page's main content. Every call answers a result map with "title", "markdown" and
// "sourceURL" (null QVariants where unknown); only extractFromURL adds "error" for an address
// of another scheme. A failure shows as an empty "markdown".
//
// Fetches block their calling thread (never call them where the event loop must keep
// running; extractFromURL has a completion form for the main thread). Each run carries its own
// cancellation record: cancelling one run never stops another.
//
// Diagnostic lines go to standard output, or to the sink a caller installs.
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace gleaner {
class Gleaner;
}
namespace gleaner::html {
class Document;
class Element;
}
namespace platform {
class HTTPFetchHandle;
}

// The cancellation record of one run (a window's conversion, a URL command, a clipboard batch).
class PellixOperationCancellation {
  public:
    // A flag kept elsewhere (a shell run's) that cancels this run as well once it is set.
    void linkFlag(std::shared_ptr<const std::atomic<bool>> flag);
    // The addresses the run's host was judged by (a URL handed over from outside): the run's
    // fetches of that host connect to them only.
    void pinHost(const QString& host, const QList<QHostAddress>& addresses);

  private:
    friend class VTPellixService;
    std::mutex lock;
    bool cancelled = false;
    std::shared_ptr<platform::HTTPFetchHandle> dataTask;
    std::shared_ptr<const std::atomic<bool>> linked;
    QString pinnedHost;
    QList<QHostAddress> pinnedAddresses;
};
using PellixRun = std::shared_ptr<PellixOperationCancellation>;

class VTPellixService {
  public:
    // ---- Runs and cancellation
    static PellixRun beginCancellableOperation();
    // Sets the run's flag and aborts its fetch in flight. Any thread.
    static void cancelCurrentOperation(const PellixRun& run);
    static bool isCurrentOperationCancelled(const PellixRun& run);

    // ---- Entries
    static QVariantMap processURL(const QString& url, const PellixRun& run);
    static QVariantMap extractFromURL(const QString& url, const PellixRun& run);
    // Fetches on a worker thread and hands the result to `completion` on the main thread.
    static void extractFromURL(const QString& url, const PellixRun& run,
                               std::function<void(const QVariantMap&)> completion);
    // No download. `run` may be null (no cancellation). Pictures that would lead from the
    // page's public address (`url`, judged by what the address itself says) into this machine
    // or a private network are left out, their descriptions kept; `fromPrivateNetwork` says the
    // page itself came from there (a fetch that found its name there), where they stay.
    static QVariantMap processHTML(const QString& html, const std::optional<QString>& url,
                                   const QString& baseurl, const PellixRun& run = {},
                                   bool fromPrivateNetwork = false);

    static QString validateAndCleanMarkdownContent(const QString& markdown);
    static bool isMarkdownTooShort(const QString& markdown, qint64 minimumLength);
    static QVariantMap emptyResult();

    // Where diagnostic lines go (unset: standard output). Called from any thread.
    static void setDiagnosticSink(std::function<void(const QString& line)> sink);
    static void diagnostic(const QString& line);

    // ---- The steps of a run (public for tests)
    // HTML preparation.
    static QString normalizeCodeBlocks(const QString& html);
    static QString baseOrigin(const QString& url);
    static QString normalizedBaseURL(const QString& url);
    static QString effectiveBaseURL(const QString& html, const QString& pageURL);
    // `pictureOrigin`: the page address pictures are judged from (see processHTML); "" for none.
    static QString absolutizeResourceURLs(const QString& html, const QString& pageURL,
                                          const QString& pictureOrigin = {});
    // The whole page with the pictures left out that absolutizeResourceURLs leaves out, for the
    // conversion of a page the article extractor could not read; the page as given when none is.
    static QString withoutPrivatePictures(const QString& html, const QString& pageURL,
                                          const QString& pictureOrigin);
    struct FootnotesSplit {
        QString html;
        std::optional<QString> footnotes;
    };
    static FootnotesSplit extractFootnotesSection(const QString& html);
    static QString protectFootnoteLinks(const QString& html);
    // The footnotes section as it goes into the Markdown: only a few inline and list elements,
    // ids, and links to http, https or "#fn..." targets.
    static QString cleanFootnotesSection(const QString& footnotes);
    static bool isFootnoteAnchorName(const QString& fragment);

    // Markdown finish.
    static QString normalizeMarkdownTables(const QString& markdown);
    static QStringList normalizeTableBlock(const QStringList& lines);
    static QStringList tableCells(const QString& line);
    static QString tableRowLine(const QStringList& cells);
    static QString restoreFootnoteLinks(const QString& markdown);
    static QString repairEncyclopediaTables(const QString& markdown);
    static QString escapeDollarSigns(const QString& markdown);
    static QString escapeDollarSignsInText(const QString& text);
    static bool markdownHasTitleHeading(const QString& markdown, const QString& title);
    static QString normalizedHeadingText(const QString& text);
    static QString escapeMarkdownTitle(const QString& title);

    // Main-content location.
    static std::optional<QString> extractContentDirectly(const QString& html,
                                                         const std::optional<QString>& url);
    static std::optional<QString> extractEncyclopediaContent(const QString& html);
    static std::optional<QString> bestScoredContainer(gleaner::html::Document& document);
    // `ownAttributes`: the container element's own class and id values.
    static bool isNonContentContainer(const QString& html, const QString& text,
                                      const QString& ownAttributes = {});
    static int scoreContainer(const QString& html, const QString& text);
    static double linkTextDensity(const QString& html, const QString& text);
    struct Candidate {
        QString html;
        int score = 0;
        QString textKey;
    };
    static void sortCandidatesByScore(std::vector<Candidate>& candidates);
    static std::optional<QString> extractMultiContainerContent(const QString& html,
                                                               const gleaner::Gleaner& extractor);
    static bool isContentSimilar(const QString& first, const QString& second);

    static bool isEncyclopediaAddress(const QString& url);
    static constexpr qsizetype kLargePageCharacters = 500000;

  private:
    // Replaces a picture whose resolved address leads from `pictureOrigin` into this machine
    // or a private network by its description (or nothing); false when it may stay.
    static bool leftOutAsPrivatePicture(gleaner::html::Document& doc, gleaner::html::Element* picture,
                                        const QString& resolved, const QString& pictureOrigin);
    static QVariantMap resultMap(const std::optional<QString>& title, const QString& markdown,
                                 const std::optional<QString>& sourceURL);
};

// What the shell's web-page service and the content extractor need of this file.
struct AppServices;
void VTInstallWebImportServices(AppServices& services);
