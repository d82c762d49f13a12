// The fetch service's entries: runs and cancellation, the page fetch, the conversion run and
// the measuring clean-up. The HTML preparation, the Markdown finish and the content location
// are in the VTPellixService*.cpp files beside this one.
#include "app/web_import/VTPellixService.h"
#include "app/web_import/PageTextDecoding.h"
#include "app/web_import/VTPellixServiceText.h"
#include "app/processing/Metadata.h"

#include <QThread>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>

#include "gleaner/Read.h"
#include "gleaner/html/Cleaner.h"
#include "gleaner/html/Node.h"
#include "platform/core/Dispatch.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/MarkdownLiterals.h"
#include "platform/core/Regex.h"
#include "platform/core/TextBreaks.h"
#include "textifier/textifier.h"

using platform::Regex;

namespace {

// The mutex and the slot below are function-local statics: each is built on first use, so a
// diagnostic line written during another file's static initialisation still finds them ready.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
// Returns a reference to the one shared sink, so callers must hold sinkMutex() for as long as they
// read, replace or call it.
std::function<void(const QString&)>& sinkSlot() {
    static std::function<void(const QString&)> sink;
    return sink;
}

using vtpellix::chars;

QString trimmedAll(const QString& s) {
    return s.trimmed();
}

using vtpellix::utf8;

using vtpellix::fromUtf8;

const char* boolText(bool b) {
    return b ? "true" : "false";
}

// The title of the large-page path: cut at the first separator of the list that occurs.
QString cutTitle(const QString& title) {
    // The order of this list decides, not the position in the title: "A – B | C" is cut at " | "
    // and gives "A – B", although the dash comes first. The spaces around each separator keep
    // hyphenated words and paths whole.
    static const QStringList separators = {
        QStringLiteral(" | "), QString::fromUtf8(" \u00B7 "), QString::fromUtf8(" \u2014 "),
        QString::fromUtf8(" \u2013 "), QStringLiteral(" :: ")};
    for (const QString& separator : separators) {
        const qsizetype at = title.indexOf(separator);
        if (at >= 0) return title.left(at).trimmed();
    }
    return title.trimmed();
}

}  // namespace

// ---- Cancellation

void PellixOperationCancellation::linkFlag(std::shared_ptr<const std::atomic<bool>> flag) {
    // The lock is the one isCurrentOperationCancelled and processURL take when they read the
    // pointer, so a flag may be linked while the run is already working on another thread. A fetch
    // already under way keeps the flag it copied at its start.
    std::lock_guard<std::mutex> guard(lock);
    linked = std::move(flag);
}

// processURL copies host and addresses together under the same lock, just before it fetches. A pin
// set after that point has no effect on the fetch in flight.
void PellixOperationCancellation::pinHost(const QString& host, const QList<QHostAddress>& addresses) {
    std::lock_guard<std::mutex> guard(lock);
    pinnedHost = host;
    pinnedAddresses = addresses;
}

// Nothing here clears a record's cancelled flag again, so a new run needs a new record; reusing a
// cancelled one makes processURL return an empty result at once.
PellixRun VTPellixService::beginCancellableOperation() {
    return std::make_shared<PellixOperationCancellation>();
}

// The handle is moved out under the lock and aborted after it is released, so the thread that
// fetches can take the lock in the meantime. The local shared pointer keeps the handle alive until
// the abort returns, even if processURL drops its own.
void VTPellixService::cancelCurrentOperation(const PellixRun& run) {
    if (!run) return;
    std::shared_ptr<platform::HTTPFetchHandle> task;
    {
        std::lock_guard<std::mutex> guard(run->lock);
        run->cancelled = true;
        task = std::move(run->dataTask);
        run->dataTask.reset();
    }
    if (task) task->abort();
}

// Two sources count: the record's own flag, set by cancelCurrentOperation, and the linked flag,
// which its owner sets without touching this record. A null run is one that cannot be cancelled.
bool VTPellixService::isCurrentOperationCancelled(const PellixRun& run) {
    if (!run) return false;
    std::lock_guard<std::mutex> guard(run->lock);
    return run->cancelled || (run->linked && run->linked->load());
}

// ---- Results and diagnostics

QVariantMap VTPellixService::emptyResult() {
    QVariantMap r;
    // A null QVariant, not an empty string, marks an unknown title or address; "markdown" is an
    // empty string instead, so it can be read as text without a check.
    r.insert(QStringLiteral("title"), QVariant::fromValue(nullptr));
    r.insert(QStringLiteral("markdown"), QString());
    r.insert(QStringLiteral("sourceURL"), QVariant::fromValue(nullptr));
    return r;
}

// Starts from emptyResult() so that the three keys are present in any case; an optional without a
// value leaves its null in place.
QVariantMap VTPellixService::resultMap(const std::optional<QString>& title, const QString& markdown,
                                       const std::optional<QString>& sourceURL) {
    QVariantMap r = emptyResult();
    if (title) r.insert(QStringLiteral("title"), *title);
    r.insert(QStringLiteral("markdown"), markdown);
    if (sourceURL) r.insert(QStringLiteral("sourceURL"), *sourceURL);
    return r;
}

// Waits for a line being delivered on another thread, so the old sink is not replaced in the
// middle of a call. An empty function brings standard output back.
void VTPellixService::setDiagnosticSink(std::function<void(const QString&)> sink) {
    std::lock_guard<std::mutex> guard(sinkMutex());
    sinkSlot() = std::move(sink);
}

// The sink runs with the mutex held, which keeps lines from several threads apart. For the same
// reason a sink must not call diagnostic() or setDiagnosticSink() itself: the mutex is not
// recursive and the thread would wait for itself.
void VTPellixService::diagnostic(const QString& line) {
    std::lock_guard<std::mutex> guard(sinkMutex());
    if (sinkSlot()) {
        sinkSlot()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    // The byte count is passed explicitly, so a NUL character inside page text does not cut the
    // line short. The flush below makes the line visible at once when output goes to a pipe.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---- The page fetch

QVariantMap VTPellixService::extractFromURL(const QString& url, const PellixRun& run) {
    // Any letter case of the scheme: "HTTP://" is as good as "http://".
    const QString lower = url.left(8).toLower();
    if (lower.startsWith(u"http://") || lower.startsWith(u"https://")) return processURL(url, run);
    diagnostic(QStringLiteral("Error: URL must start with http:// or https://"));
    QVariantMap r = emptyResult();
    r.insert(QStringLiteral("error"), QStringLiteral("Invalid URL format"));
    return r;
}

void VTPellixService::extractFromURL(const QString& url, const PellixRun& run,
                                     std::function<void(const QVariantMap&)> completion) {
    (void)QtConcurrent::run([url, run, completion = std::move(completion)] {
        // Two arguments select the blocking overload, which is why this runs on a worker. The
        // lambda holds copies of the address and of the shared run, so the caller may let go of
        // both before the fetch ends.
        const QVariantMap result = extractFromURL(url, run);
        platform::dispatchMainAsync([completion, result] {
            if (completion) completion(result);
        });
    });
}

QVariantMap VTPellixService::processURL(const QString& urlText, const PellixRun& run) {
    // Tracking parameters: only the utm_* ones go, the others and the fragment stay.
    QString cleaned = urlText;
    {
        const qsizetype q = urlText.indexOf(u'?');
        const qsizetype firstHash = urlText.indexOf(u'#');
        // A '?' behind the first '#' belongs to the fragment and is no query, so such an address
        // is left as it is.
        if (q >= 0 && (firstHash < 0 || firstHash > q)) {
            const QString fragment = firstHash >= 0 ? urlText.mid(firstHash) : QString();
            // The length stops before the '#': in "?a#b" q is 0 and firstHash is 2, so one
            // character, "a", is taken. Without a fragment the length -1 means up to the end.
            const QString query = urlText.mid(q + 1, firstHash >= 0 ? firstHash - q - 1 : -1);
            QStringList kept;
            for (const QString& item : query.split(u'&', Qt::SkipEmptyParts))
                if (!item.toLower().startsWith(u"utm_")) kept << item;
            // "/p?utm_source=x&id=7#top" becomes "/p?id=7#top". When nothing is kept the '?' goes
            // too, so "/p?utm_source=x" becomes "/p". Empty items were skipped by the split, so
            // "a=1&&b=2" comes back with a single '&'.
            cleaned = urlText.left(q) + (kept.isEmpty() ? QString() : u'?' + kept.join(u'&')) + fragment;
        }
    }
    // Strict mode makes an address with characters that are not allowed invalid, where the
    // tolerant default would try to correct it; the check below then reports it.
    const QUrl url(cleaned, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A failure carries its reason as "error", so that the one who asked can say why.
    const auto failed = [](const QString& reason) {
        QVariantMap r = emptyResult();
        r.insert(QStringLiteral("error"), reason);
        return r;
    };
    if (!url.isValid() || url.host().isEmpty()) {
        diagnostic(QStringLiteral("Error: Invalid URL"));
        return failed(QStringLiteral("Invalid URL"));
    }
    // Repeated here because processURL is public and can be called without extractFromURL in front
    // of it.
    if (scheme != u"http" && scheme != u"https") {
        diagnostic(QStringLiteral("Error: URL must start with http:// or https://"));
        return failed(QStringLiteral("URL must start with http:// or https://"));
    }
    // Cancellation answers an empty result without "error", here and at the later checks, so a
    // caller can tell a stopped run from a failed one.
    if (isCurrentOperationCancelled(run)) return emptyResult();

    auto task = std::make_shared<platform::HTTPFetchHandle>();
    platform::HTTPFetchPin pin;
    if (run) {
        std::shared_ptr<const std::atomic<bool>> linked;
        {
            std::lock_guard<std::mutex> guard(run->lock);
            // The handle is published before the blocking call starts: this is how
            // cancelCurrentOperation, on another thread, reaches the fetch. The flag and the pin
            // are copied under the same lock, so the fetch works without holding it.
            run->dataTask = task;
            linked = run->linked;
            pin = {run->pinnedHost, run->pinnedAddresses};
        }
        // Setting the linked flag calls nobody, so the fetch is given a function to ask. The
        // lambda owns a share of the flag, which therefore outlives the record if need be.
        if (linked) task->setExternalAbort([linked] { return linked->load(); });
    }
    const platform::HTTPFetchResult fetched = platform::fetchBlocking(url, task, {}, pin);
    if (run) {
        std::lock_guard<std::mutex> guard(run->lock);
        // The comparison leaves alone a handle that another fetch of the same run has put there
        // since, and does nothing when a cancel has already taken this one.
        if (run->dataTask == task) run->dataTask.reset();
    }
    // Asked before the outcome is looked at, so a cancelled run ends as cancelled even if the
    // response arrived whole or the abort was reported as a failure.
    if (isCurrentOperationCancelled(run)) {
        diagnostic(QStringLiteral("[VTPellixService] URL processing cancelled"));
        return emptyResult();
    }
    switch (fetched.outcome) {
    case platform::HTTPFetchResult::Outcome::Aborted:
        diagnostic(QStringLiteral("[VTPellixService] URL fetch cancelled"));
        return emptyResult();
    case platform::HTTPFetchResult::Outcome::Failed:
        diagnostic(QStringLiteral("Error: Could not load page: ") + fetched.errorDescription);
        return failed(QStringLiteral("Could not load page: ") + fetched.errorDescription);
    case platform::HTTPFetchResult::Outcome::Response:
        break;
    }
    // Only status 200 goes on; other success codes such as 204 or 206 are reported as failures
    // too, with their number in the reason.
    if (fetched.httpStatus != 200) {
        diagnostic(QStringLiteral("Error: Could not load page: HTTP request failed"));
        return failed(QStringLiteral("Could not load page: HTTP status %1").arg(fetched.httpStatus));
    }
    QString html;
    if (!webimport::decodePageText(fetched.body, fetched.contentType, &html)) {
        diagnostic(QStringLiteral("Error: Could not convert data to string"));
        return failed(QStringLiteral("Could not convert data to string"));
    }

    const qsizetype count = chars(html);
    diagnostic(QStringLiteral("[VTPellixService] Page loaded successfully, length: %1 chars").arg(count));
    diagnostic(QStringLiteral("[VTPellixService] HTML preview (first 1000 chars):"));
    diagnostic(html.left(1000));
    // A short page is only reported in more detail; it still goes on to processHTML.
    if (count < 100) {
        diagnostic(QStringLiteral("[VTPellixService] WARNING: HTML content is very short (%1 chars)").arg(count));
        diagnostic(QStringLiteral("[VTPellixService] Full HTML content: '%1'").arg(html));
    }
    const QString lowerHTML = html.toLower();
    diagnostic(QStringLiteral("[VTPellixService] HTML structure check:"));
    diagnostic(QStringLiteral("[VTPellixService] - Has <html> tag: %1").arg(QLatin1String(boolText(lowerHTML.contains(u"<html")))));
    diagnostic(QStringLiteral("[VTPellixService] - Has <body> tag: %1").arg(QLatin1String(boolText(lowerHTML.contains(u"<body")))));
    diagnostic(QStringLiteral("[VTPellixService] - Has <title> tag: %1").arg(QLatin1String(boolText(lowerHTML.contains(u"<title")))));
    if (isCurrentOperationCancelled(run)) return emptyResult();
    // The page's name led to this machine or a private network: its pictures there are its own.
    const bool fromPrivateNetwork = std::any_of(fetched.pin.addresses.cbegin(), fetched.pin.addresses.cend(),
                                                [](const QHostAddress& a) { return platform::isNonPublicAddress(a); });
    // The cleaned address serves as both page address and base, so the source link in the Markdown
    // carries no utm_ parameters either.
    return processHTML(html, cleaned, cleaned, run, fromPrivateNetwork);
}

// The footnotes section of a page is foreign HTML that goes into the Markdown as it stands:
// only a few inline and list elements survive, with in-page or web links.
QString VTPellixService::cleanFootnotesSection(const QString& footnotes) {
    gleaner::html::Safelist safelist;
    safelist.tags = {"a", "sup", "sub", "ol", "ul", "li", "p", "em", "strong", "code", "br"};
    safelist.attributes["a"] = {"href", "id"};
    safelist.attributes["*"] = {"id"};
    const gleaner::html::Cleaner cleaner(safelist);
    // The text is a fragment of a page, so it is wrapped in a body element to give the cleaner and
    // the selection below one known root.
    auto doc = gleaner::html::Document::parse("<body>" + utf8(footnotes) + "</body>");
    if (!doc || !doc->body()) return QString();
    gleaner::html::Element* body = doc->body();
    cleaner.clean(*body);
    // The safelist decides by element and attribute name; the link targets themselves are judged
    // here. "#fn:1" keeps its href, "#top" loses it, and in both cases the a element with its text
    // and id stays.
    for (gleaner::html::Element* a : body->select("a[href]")) {
        const QString href = fromUtf8(a->attrOr("href")).trimmed();
        const QString lower = href.toLower();
        const bool keep = lower.startsWith(u"http://") || lower.startsWith(u"https://") ||
                          lower.startsWith(u"#fn");
        if (!keep) a->removeAttr("href");
    }
    return fromUtf8(body->innerHTML()).trimmed();
}

// ---- The conversion run

bool VTPellixService::isEncyclopediaAddress(const QString& url) {
    // Matching part of the address covers the language and mobile hosts, such as "en." and
    // "de.m.", without listing them.
    return url.toLower().contains(u"wikipedia.org");
}

QVariantMap VTPellixService::processHTML(const QString& html, const std::optional<QString>& url,
                                         const QString& baseurl, const PellixRun& run, bool fromPrivateNetwork) {
    if (isCurrentOperationCancelled(run)) return emptyResult();
    // QString::size() counts UTF-16 units, so a character outside the basic plane counts twice.
    // This is the number compared with kLargePageCharacters: 499,999 goes to Gleaner, 500,000 is
    // tried by direct extraction first.
    const qsizetype length = html.size();
    diagnostic(QStringLiteral("[VTPellixService] Starting Gleaner processing..."));
    diagnostic(QStringLiteral("[VTPellixService] HTML input length: %1 chars").arg(length));

    std::optional<QString> content;
    std::optional<QString> title;
    std::optional<QString> sourceURL;
    bool contentIsMarkdown = false;
    bool done = false;

    if (length >= kLargePageCharacters) {
        diagnostic(QStringLiteral("[VTPellixService] Large HTML (%1 chars); skipping Gleaner, using direct extraction").arg(length));
        content = extractContentDirectly(html, url);
        // Parsed here for the title alone. If the direct extraction finds nothing, this title is
        // kept and stands unless Gleaner finds a non-empty one.
        if (auto doc = gleaner::html::Document::parse(utf8(html))) {
            const QString pageTitle = fromUtf8(doc->title());
            if (!pageTitle.trimmed().isEmpty()) title = cutTitle(pageTitle);
        }
        if (content && !content->isEmpty()) {
            diagnostic(QStringLiteral("[VTPellixService] Title extracted: %1").arg(title ? *title : QStringLiteral("nil")));
            diagnostic(QStringLiteral("[VTPellixService] Content extracted, length: %1 chars").arg(content->size()));
            // This path does not look at the page's canonical address; the source is the address
            // the caller gave.
            sourceURL = url;
            done = true;
        } else {
            diagnostic(QStringLiteral("[VTPellixService] Direct extraction found no content; falling back to Gleaner"));
            content.reset();
        }
    }

    if (!done) {
        gleaner::Gleaner extractor(utf8(html), std::nullopt);
        extractor.allSpecialHandling = true;
        extractor.acceptedAnswerOnly = false;
        extractor.includeAnswerComments = false;
        extractor.minimumAnswerUpvotes = 0;
        if (!extractor.parse()) {
            diagnostic(QStringLiteral("[VTPellixService] Gleaner was unable to parse the HTML"));
            diagnostic(QStringLiteral("[VTPellixService] This suggests the HTML may be malformed or too simple"));
            diagnostic(QStringLiteral("[VTPellixService] Attempting fallback Textifier conversion..."));
            // The whole page is converted, so its pictures are judged as the article's are.
            const QString pageBase = !baseurl.isEmpty() ? baseurl : (url ? *url : QString());
            // pageBase is used twice: to resolve picture addresses and as the place they are
            // judged from. An empty second value, for a page from a private network, turns the
            // judging off.
            const QString page = withoutPrivatePictures(html, pageBase, fromPrivateNetwork ? QString() : pageBase);
            content = fromUtf8(textifier::Textifier::convert_page(utf8(page), ""));
            diagnostic(QStringLiteral("[VTPellixService] Fallback conversion complete, length: %1 chars").arg(content->size()));
            sourceURL = url;
            // Already Markdown: it only goes through the finish.
            contentIsMarkdown = true;
        } else {
            diagnostic(QStringLiteral("[VTPellixService] Gleaner parsing succeeded"));
            if (extractor.articleTitle) {
                const QString t = fromUtf8(extractor.articleTitle->text()).simplified();
                // An empty title element names nothing: no "# " heading of its own.
                if (!t.isEmpty()) title = t;
                diagnostic(QStringLiteral("[VTPellixService] Title extracted: %1").arg(t));
            } else {
                diagnostic(QStringLiteral("[VTPellixService] No title element found"));
            }
            if (extractor.canonical && !extractor.canonical->empty()) {
                // A relative canonical address names a page of the same site.
                QString canonical = fromUtf8(*extractor.canonical).trimmed();
                QUrl canonicalURL(canonical);
                // An address without a scheme counts as relative, so "/a/b" takes scheme and host
                // from the page, and "//host/p" takes the scheme only. Without a page address it
                // stays relative and fails the test below.
                if (canonicalURL.isRelative() && url && !url->isEmpty()) canonicalURL = QUrl(*url).resolved(canonicalURL);
                // Only a web address names the page: a script, a file of this machine or any
                // other scheme is the page's own text and leaves the page's address in place.
                const QString scheme = canonicalURL.scheme().toLower();
                if (canonicalURL.isValid() && !canonicalURL.host().isEmpty() && (scheme == u"http" || scheme == u"https"))
                    sourceURL = canonicalURL.toString(QUrl::FullyEncoded);
                else
                    sourceURL = url;
            } else {
                sourceURL = url;
            }
            diagnostic(QStringLiteral("[VTPellixService] Source URL: %1").arg(sourceURL ? *sourceURL : QStringLiteral("nil")));
            std::optional<QString> encyclopedia;
            // Judged by the source address, which may be the canonical one, so a copy of an
            // article that names its original there gets the same treatment. When the special
            // extraction finds nothing, the general one below takes over.
            if (sourceURL && isEncyclopediaAddress(*sourceURL)) encyclopedia = extractEncyclopediaContent(html);
            if (encyclopedia) {
                diagnostic(QStringLiteral("[VTPellixService] Using Wikipedia-specific content extraction"));
                content = encyclopedia;
            } else {
                content = extractMultiContainerContent(html, extractor);
            }
            if (content && !content->isEmpty()) {
                diagnostic(QStringLiteral("[VTPellixService] Content extracted, length: %1 chars").arg(content->size()));
                diagnostic(QStringLiteral("[VTPellixService] Content preview: %1...").arg(content->left(200)));
            } else {
                diagnostic(QStringLiteral("[VTPellixService] No content containers found"));
            }
        }
    }

    // Conversion.
    const QString base = !baseurl.isEmpty() ? baseurl : (url ? *url : QString());
    const QString origin = baseOrigin(base);
    QString markdown;
    std::optional<QString> footnotes;
    if (contentIsMarkdown) {
        markdown = content.value_or(QString());
    } else {
        // With no container found at all, the whole page is converted rather than nothing.
        QString source = content ? *content : html;
        source = normalizeCodeBlocks(source);
        source = absolutizeResourceURLs(source, base, fromPrivateNetwork ? QString() : base);
        // The footnotes section is set aside before the conversion: it skips Textifier, is reduced
        // by cleanFootnotesSection and is appended to the Markdown as HTML further down. Links
        // protected in the next step are brought back by restoreFootnoteLinks after the
        // conversion, so the two calls must stay a pair.
        FootnotesSplit split = extractFootnotesSection(source);
        source = protectFootnoteLinks(split.html);
        footnotes = split.footnotes;
        textifier::Textifier converter(std::nullopt, utf8(origin));
        converter.links_after_paragraph = true;
        // Links come out in reference form, "[text][1]", which is the form the linkedImages
        // pattern below looks for.
        converter.inline_links = false;
        converter.unicode_literal = true;
        converter.escape_all = true;
        converter.body_width = 0;
        markdown = fromUtf8(converter.convert_page_with_options(utf8(origin), utf8(source), false, false,
                                                                false, false, false, false, 0, 36,
                                                                false, false));
    }

    // Removes blank lines between list items: "* a\n\n* b\n\n* c" becomes "* a\n* b\n* c". The
    // next marker is only looked at, not consumed, so it can open the following match; otherwise
    // every second gap would stay.
    static const Regex tightLists(QStringLiteral("([\\*\\-\\+] .*?)\\n+(?=[\\*\\-\\+] )"));
    static const Regex rules(QStringLiteral("(?m)^(\\* \\* \\*)$"));
    static const Regex blankRuns(QStringLiteral("(?m)\\n{2,}"));
    static const Regex linkedImages(QStringLiteral("\\[\\s*\\[!\\[([^\\]]*)\\]\\[([^\\]]+)\\]\\s*\\]\\[([^\\]]+)\\]"));
    markdown = tightLists.replaceAll(markdown, QStringLiteral("$1\n"));
    // Comes after the list step, which reads "* * *" as an item and may pull it against its
    // neighbour; this puts the blank lines back. Where they were there already, four newlines now
    // stand in a row, and the next step reduces them to two.
    markdown = rules.replaceAll(markdown, QStringLiteral("\n\n$1\n\n"));
    markdown = blankRuns.replaceAll(markdown, QStringLiteral("\n\n"));
    // Two spaces at the end of a line are Markdown's hard line break.
    markdown.replace(QStringLiteral("__BR__"), QStringLiteral("  "));
    markdown = normalizeMarkdownTables(markdown);
    markdown = restoreFootnoteLinks(markdown);
    // Drops a stray outer bracket and the spaces around a linked picture: "[ [![Logo][3] ][4]"
    // becomes "[![Logo][3]][4]". The proper form does not match the pattern and passes unchanged.
    markdown = linkedImages.replaceAll(markdown, QStringLiteral("[![$1][$2]][$3]"));
    if (footnotes && !footnotes->isEmpty()) {
        const QString cleaned = cleanFootnotesSection(*footnotes);
        if (!cleaned.isEmpty()) markdown += QStringLiteral("\n\n") + cleaned + u'\n';
    }
    if (sourceURL && isEncyclopediaAddress(*sourceURL)) markdown = repairEncyclopediaTables(markdown);
    // Runs after the footnotes are appended, so they are covered, and before the header is built,
    // so a dollar sign in the source address is not touched by it.
    markdown = escapeDollarSigns(markdown);

    QString header;
    // The address is a stranger's text: one destination, whatever it holds.
    if (sourceURL) header = QStringLiteral("[source](") + platform::markdown::linkDestination(*sourceURL) + QStringLiteral(")\n\n");
    {
        // These three patterns find a level-one heading in any of its forms: "# Title", a line
        // underlined with "=", or an h1 element at a line start. "## Part" does not count, because
        // whitespace must follow the first "#". The page title is added only when none is found
        // and markdownHasTitleHeading does not find the title either.
        static const Regex atx(QStringLiteral("(?m)^#\\s+"));
        static const Regex setext(QStringLiteral("(?m)^[^\\n]+?\\n=+\\s*$"));
        static const Regex h1(QStringLiteral("(?m)^<h1[^>]*>"));
        const QString trimmed = markdown.trimmed();
        if (!atx.hasMatch(trimmed) && !setext.hasMatch(trimmed) && !h1.hasMatch(trimmed) && title &&
            !markdownHasTitleHeading(markdown, *title))
            header += QStringLiteral("# ") + escapeMarkdownTitle(*title) + QStringLiteral("\n\n");
    }
    const QString final = header + markdown;
    diagnostic(QStringLiteral("[VTPellixService] Final markdown length: %1 chars").arg(final.size()));
    diagnostic(QStringLiteral("[VTPellixService] Final markdown preview:"));
    diagnostic(final.left(500));
    // The page's words: a first line that reads "key: value" is no metadata of the document.
    return resultMap(title, MultiMarkdown::withFirstLineAsText(final.trimmed()), sourceURL);
}

// ---- The measuring clean-up

QString VTPellixService::validateAndCleanMarkdownContent(const QString& markdown) {
    // The result is for measuring only, as isMarkdownTooShort does: it loses headings, link texts
    // and punctuation and is not fit to be shown or saved.
    diagnostic(QStringLiteral("[VTPellixService] Starting content validation..."));
    diagnostic(QStringLiteral("[VTPellixService] Original length: %1 chars").arg(chars(markdown)));
    static const Regex newlines(QStringLiteral("\\r\\n|[\\n\\x{000B}\\x{000C}\\r\\x{0085}\\x{2028}\\x{2029}]"));
    // Trimmed first so that blank lines at the top do not hide an opening "---".
    QString text = trimmedAll(markdown);
    if (text.startsWith(QStringLiteral("---"))) {
        const QStringList lines = newlines.split(text);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            if (lines[i].trimmed() == u"---") {
                text = lines.mid(i + 1).join(u'\n');
                break;
            }
        }
    }
    {
        const QStringList lines = newlines.split(text);
        static const Regex metadata(QStringLiteral("^\\w+:\\s+\\S"));
        if (!lines.isEmpty() && metadata.hasMatch(lines.first().trimmed())) {
            // A first line such as "Author: X" opens a metadata block that runs to the first blank
            // line. Without a blank line the whole text is metadata, and the measured text is
            // empty.
            qsizetype blank = -1;
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (lines[i].trimmed().isEmpty()) {
                    blank = i;
                    break;
                }
            text = blank < 0 ? QString() : lines.mid(blank).join(u'\n');
        }
    }
    // The order matters. Reference definitions go as whole lines first; if the bracket step came
    // earlier, it would take "[1]" away and leave the rest of the line behind. The bracket step
    // also removes link texts: "read [more][2] now" ends, after the space step, as "read now", 8
    // characters.
    static const Regex steps[] = {
        Regex(QStringLiteral("(?m)^\\[[^\\]]+\\]:\\s*.*$")),
        Regex(QStringLiteral("(?m)^#\\s+.*$")),
        Regex(QStringLiteral("\\[Source\\]\\([^)]+\\)")),
        Regex(QStringLiteral("data:[^)\\s]+")),
        Regex(QStringLiteral("\\[[^\\]]*\\]")),
        Regex(QStringLiteral("https?://[^\\s\\)]+")),
    };
    for (const Regex& step : steps) text = step.replaceAll(text, QString());
    // Letters and digits of every script count as prose.
    static const Regex punctuation(QStringLiteral("[^\\p{L}\\p{N}\\s]"));
    static const Regex spaces(QStringLiteral("\\s+"));
    // Each sign becomes a space instead of vanishing, so "one-two" stays two words; the step after
    // it reduces the runs of spaces this leaves to one.
    text = punctuation.replaceAll(text, QStringLiteral(" "));
    text = spaces.replaceAll(text, QStringLiteral(" "));
    text = text.trimmed();
    diagnostic(QStringLiteral("[VTPellixService] After aggressive cleaning: %1 chars").arg(chars(text)));
    diagnostic(QStringLiteral("[VTPellixService] Cleaned content preview:"));
    diagnostic(text.left(300));
    return text;
}

// The comparison is strict: text of exactly minimumLength characters is long enough, and a minimum
// of 0 lets even empty text pass.
bool VTPellixService::isMarkdownTooShort(const QString& markdown, qint64 minimumLength) {
    return qint64(chars(validateAndCleanMarkdownContent(markdown))) < minimumLength;
}
