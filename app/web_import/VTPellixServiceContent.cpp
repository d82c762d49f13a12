// Finding a page's main content: the direct extraction of very large pages, the encyclopedia's
// own layout, the container tests and score, and the multi-container search that joins the
// article extractor's result with the best containers.
#include <QSet>

#include <algorithm>

#include "app/web_import/VTPellixService.h"
#include "app/web_import/VTPellixServiceText.h"
#include "gleaner/Read.h"
#include "gleaner/html/Node.h"
#include "platform/core/Regex.h"
#include "platform/core/TextBreaks.h"

using platform::Regex;

namespace {

using vtpellix::utf8;
using vtpellix::fromUtf8;
using vtpellix::chars;

// Runs of whitespace collapse to one space and the ends are trimmed, so the length limits below
// measure words and not the indentation of the page's source.
QString elementText(const gleaner::html::Node& node) {
    return fromUtf8(node.text()).simplified();
}

// The inner HTML handed to isNonContentContainer leaves out the container's own tag, so its class
// and id travel separately, joined by a space that later splits them into tokens.
QString ownAttributes(const gleaner::html::Element& e) {
    return fromUtf8(e.className()) + u' ' + fromUtf8(e.id());
}

// Counts matches that do not overlap. The needle must not be empty: the search moves on by the
// needle's length, and a length of zero would find the same place forever.
qsizetype occurrences(const QString& haystack, QStringView needle) {
    qsizetype count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + needle.size()))
        ++count;
    return count;
}

// Expects text already in lower case, and matches a class attribute whose whole value is
// "paywall"; "paywall wide" does not count.
bool paywall(const QString& lowerHTML) {
    return lowerHTML.contains(u"class='paywall'") || lowerHTML.contains(u"class=\"paywall\"");
}

// Whether a class or id token names boilerplate: the token itself, or one of its parts
// between hyphens and underscores, is a marker or its plural ("site-nav", "comments_list";
// "canvas" is not).
bool tokenIsNonContent(const QString& token) {
    static const QStringList words = {
        QStringLiteral("nav"), QStringLiteral("navigation"), QStringLiteral("menu"),
        QStringLiteral("sidebar"), QStringLiteral("footer"), QStringLiteral("advertisement"),
        QStringLiteral("banner"), QStringLiteral("promo"), QStringLiteral("subscribe"),
        QStringLiteral("cookie"), QStringLiteral("privacy"), QStringLiteral("terms"),
        QStringLiteral("copyright"), QStringLiteral("social"), QStringLiteral("share"),
        QStringLiteral("comment"), QStringLiteral("related"), QStringLiteral("recommended"),
        QStringLiteral("popular"), QStringLiteral("breadcrumb"), QStringLiteral("breadcrumbs"),
        QStringLiteral("toc"), QStringLiteral("table-of-contents")};
    // These tests come before the split because it would break the phrases apart:
    // "table-of-contents" would become three harmless parts. "ad" is not in the word list, so it
    // counts just at the start ("ad-slot") or between hyphens ("top-ad-box").
    if (token.startsWith(u"ad-") || token.contains(u"-ad-") || token.contains(u"table-of-contents"))
        return true;
    static const Regex separators(QStringLiteral("[-_]"));
    // With "user-comments", the part "comments" is not in the list, but without its last letter it
    // is "comment", which is.
    for (const QString& part : separators.split(token))
        if (words.contains(part) || (part.endsWith(u's') && words.contains(part.chopped(1)))) return true;
    return words.contains(token);
}

}  // namespace

// Gives nothing when the page cannot be parsed, when it has no ".mw-parser-output" element, or
// when that element is empty after the removals. Everything is done on a tree parsed here, so the
// caller's HTML stays as it was.
std::optional<QString> VTPellixService::extractEncyclopediaContent(const QString& html) {
    auto doc = gleaner::html::Document::parse(utf8(html));
    if (!doc) {
        diagnostic(QStringLiteral("[VTPellixService] Wikipedia extraction failed: the page could not be parsed"));
        return std::nullopt;
    }
    gleaner::html::Element* content = doc->selectFirst(".mw-parser-output");
    if (!content) return std::nullopt;
    for (gleaner::html::Element* e : content->select(
             ".mw-editsection, .navbox, .vertical-navbox, .metadata, .toc, .ambox, .mbox, .hatnote, table.sidebar"))
        e->remove();
    // Header cells of an infobox's first row become ordinary cells; those in later rows keep their
    // tag.
    for (gleaner::html::Element* th : content->select("table.infobox > tbody > tr:first-child > th"))
        th->setTagName("td");
    const QString inner = fromUtf8(content->innerHTML()).trimmed();
    if (inner.isEmpty()) return std::nullopt;
    return inner;
}

// An encyclopedia address is settled by its own extraction alone: when that finds nothing, the
// general selectors below are not tried. For other pages the first selector whose element has
// enough text wins, without any scoring; scores come into play when none of them does.
std::optional<QString> VTPellixService::extractContentDirectly(const QString& html,
                                                               const std::optional<QString>& url) {
    if (url && isEncyclopediaAddress(*url)) return extractEncyclopediaContent(html);
    auto doc = gleaner::html::Document::parse(utf8(html));
    if (!doc) {
        diagnostic(QStringLiteral("[VTPellixService] Direct content extraction failed: the page could not be parsed"));
        return std::nullopt;
    }
    // The order is a preference, since the loop returns at the first match that passes. Just the
    // first element of each selector is looked at.
    static const char* const selectors[] = {
        "#htmltextbody", "#content", "#main-content", "#page-content", "#text", "article", "main",
        "[role='main']", ".post-content", ".entry-content", ".article-body", ".article-content",
        "#mw-content-text", ".mw-parser-output"};
    for (const char* selector : selectors) {
        gleaner::html::Element* e = doc->selectFirst(selector);
        if (!e) continue;
        // Clutter goes before the text is measured, so scripts and menus cannot lift an element
        // over the limit. The removal changes the shared document, so later selectors and
        // bestScoredContainer see the tree without these parts, even when this element is then
        // turned down.
        for (gleaner::html::Element* clutter :
             e->select("script, style, noscript, nav, footer, .noprint, #text-optional-footer"))
            clutter->remove();
        if (chars(elementText(*e)) < 200) continue;
        const QString inner = fromUtf8(e->innerHTML()).trimmed();
        if (!inner.isEmpty()) return inner;
    }
    return bestScoredContainer(*doc);
}

// Returns the inner HTML of the highest scoring container, or nothing when none reaches 51. An
// element that matches several selectors is scored again each time, which is harmless because an
// equal score never replaces the best.
std::optional<QString> VTPellixService::bestScoredContainer(gleaner::html::Document& document) {
    static const char* const selectors[] = {
        "article", "[role='main']", "main", "[class*='article-body']", "[class*='story-body']",
        "[class*='post-content']", ".content, .post, .entry, .article", "#content, #main, #post, #article"};
    int best = 0;
    std::optional<QString> bestHTML;
    for (const char* selector : selectors) {
        for (gleaner::html::Element* e : document.select(selector)) {
            const QString html = fromUtf8(e->innerHTML());
            const QString text = elementText(*e);
            if (chars(text) < 200 || isNonContentContainer(html, text, ownAttributes(*e))) continue;
            // The strict comparison below lets the first of two equal scores stand, so the order
            // of the selectors, then the order within each result, breaks ties.
            const int s = scoreContainer(html, text);
            if (s > best) {
                best = s;
                bestHTML = html;
            }
        }
    }
    // The same lower limit as in extractMultiContainerContent. Five paragraphs (15), 1200
    // characters (8 + 12 + 15) and almost no link text (10) give 60 and pass; the same paragraphs
    // with 900 characters give 15 + 20 = 35 and fail, if no scored words add to them.
    if (best >= 51) return bestHTML;
    return std::nullopt;
}

// True when the container should be dropped. The tests run in order: a paywall class clears it at
// once, then marker tokens, links per character, share of linked text, shortness and finally
// link-heavy lists. The text must be that of the given HTML, or the ratios mean nothing.
bool VTPellixService::isNonContentContainer(const QString& html, const QString& text,
                                            const QString& ownAttributes) {
    const QString h = html.toLower();
    if (paywall(h)) return false;
    // The markers name boilerplate only in class and id values: prose that mentions sharing
    // or comments is still prose.
    static const Regex attributes(QStringLiteral("(?i)\\b(?:class|id)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    // The container's own values come first, followed by those of its descendants; one marker
    // token anywhere among them is enough to reject the whole container.
    QStringList values{ownAttributes.toLower()};
    attributes.enumerate(h, [&](const platform::RegexMatch& m) {
        // The first group holds a double-quoted value, the second a single-quoted one.
        values << (m.hasGroup(1) ? m.captured(h, 1) : m.captured(h, 2));
        return true;
    });
    for (const QString& value : values)
        for (const QString& token : value.split(u' ', Qt::SkipEmptyParts))
            if (tokenIsNonContent(token)) return true;
    const qsizetype links = occurrences(h, u"<a");
    const qsizetype n = chars(text);
    // More than one link per ten characters: 25 links in 200 characters make 0.125 and reject. The
    // check of n keeps an empty text from dividing by zero.
    if (n > 0 && double(links) / double(n) > 0.1) return true;
    if (linkTextDensity(html, text) > 0.3) return true;
    // This matters to the multi-container search, which lets texts from 100 characters through;
    // bestScoredContainer has already asked for 200.
    if (n < 150) return true;
    const qsizetype items = occurrences(h, u"<li");
    if (items < 3) return false;
    // A container with three or more list items may hold one link per 50 characters: at 1000
    // characters 20 links pass and 21 do not.
    return links > n / 50;
}

// The share of the text that lies inside links, from 0 upwards. Empty text and HTML that cannot be
// parsed both give 0, which callers read as a container without links.
double VTPellixService::linkTextDensity(const QString& html, const QString& text) {
    const qsizetype n = chars(text);
    if (n == 0) return 0;
    auto doc = gleaner::html::Document::parse(utf8(html));
    if (!doc) return 0;
    qsizetype linked = 0;
    for (gleaner::html::Element* a : doc->select("a")) linked += chars(elementText(*a));
    return double(linked) / double(n);
}

// Adds points for telling words, paragraphs, headings and length, and takes points off for links,
// pictures and link lists. The words are looked for in the whole lower-case HTML, so prose and
// attribute values count as much as tag names.
int VTPellixService::scoreContainer(const QString& html, const QString& text) {
    const QString h = html.toLower();
    const qsizetype n = chars(text);
    const double d = linkTextDensity(html, text);
    const qsizetype p = occurrences(html, u"<p"), hh = occurrences(html, u"<h"),
                    a = occurrences(html, u"<a"), img = occurrences(html, u"<img"),
                    li = occurrences(html, u"<li");
    qint64 score = 0;
    if (h.contains(u"article")) score += 25;
    if (h.contains(u"main")) score += 20;
    if (h.contains(u"content")) score += 15;
    if (h.contains(u"story")) score += 15;
    if (h.contains(u"post")) score += 15;
    if (paywall(h)) score += 20;
    // The caps keep sheer numbers from deciding the score: nine paragraphs would give 27 but count
    // 25, and headings stop at 20 after five.
    score += std::min<qint64>(3 * p, 25) + std::min<qint64>(4 * hh, 20);
    // These steps add up: a text over 2000 characters collects 8 + 12 + 15 + 15 = 50.
    if (n > 200) score += 8;
    if (n > 500) score += 12;
    if (n > 1000) score += 15;
    if (n > 2000) score += 15;
    // Just one of these applies, the heaviest first. Both callers have already dropped densities
    // over 0.3, except in containers with a paywall class, so the two upper steps reach those
    // alone.
    if (d > 0.5) score -= 50;
    else if (d > 0.3) score -= 30;
    else if (d > 0.2) score -= 15;
    if (a >= 16) score -= 25;
    else if (a >= 11) score -= 15;
    else if (a >= 6) score -= 5;
    if (img >= 4 && n < 500) score -= 20;
    // The product is cut to a whole number: with 10 items the limit is 8, and the ninth link costs
    // 30 points.
    if (li >= 6 && a > qint64(0.8 * double(li))) score -= 30;
    if (h.contains(u"body") && p >= 3) score += 15;
    if (n > 1000 && d < 0.1) score += 10;
    // A score never falls below zero, so heavy penalties look the same as no points at all.
    return int(std::max<qint64>(score, 0));
}

// Highest score first. The sort is stable, so equal scores keep the order in which the selectors
// found them and the joined result comes out the same on each run.
void VTPellixService::sortCandidatesByScore(std::vector<Candidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
}

// Starts from the extractor's article, if there is one, and appends strong containers that bring
// new text. Without a usable article the best container takes its place. When the page cannot be
// parsed or no container qualifies, the article is returned alone, and without an article the
// result is empty.
std::optional<QString> VTPellixService::extractMultiContainerContent(const QString& html,
                                                                     const gleaner::Gleaner& extractor) {
    diagnostic(QStringLiteral("[VTPellixService] Starting multi-container content extraction..."));
    auto doc = gleaner::html::Document::parse(utf8(html));
    if (!doc) {
        diagnostic(QStringLiteral("[VTPellixService] Error parsing HTML for multi-container extraction: the page could not be parsed"));
        if (!extractor.articleContent) return std::nullopt;
        return fromUtf8(extractor.articleContent->innerHTML()).trimmed();
    }
    std::optional<QString> primary;
    if (extractor.articleContent) {
        primary = fromUtf8(extractor.articleContent->innerHTML()).trimmed();
        diagnostic(QStringLiteral("[VTPellixService] Primary content container found, length: %1 chars").arg(chars(*primary)));
    }
    static const char* const selectors[] = {
        ".mw-parser-output", "#mw-content-text", "article", "[role='main']", "main",
        "[class*='paywall']", "[class*='article-body']", "[class*='story-body']",
        "[class*='post-content']", ".content, .post, .entry, .article", "#content, #main, #post, #article"};
    // An element matching several selectors stands here more than once; the key sets further down
    // keep it from being joined twice.
    std::vector<gleaner::html::Element*> list;
    for (const char* selector : selectors) {
        const auto found = doc->select(selector);
        list.insert(list.end(), found.begin(), found.end());
    }
    if (list.empty()) {
        if (gleaner::html::Element* body = doc->selectFirst("body")) {
            // The wide search through every div and section runs just when no selector matched.
            // Containers that matched but are rejected later do not bring it back.
            list = body->select("div, section");
            diagnostic(QStringLiteral("[VTPellixService] No main containers found, searching %1 elements within body").arg(list.size()));
        } else {
            diagnostic(QStringLiteral("[VTPellixService] No body element found"));
        }
    } else {
        diagnostic(QStringLiteral("[VTPellixService] Using %1 main content containers").arg(list.size()));
    }
    std::vector<Candidate> candidates;
    for (size_t i = 0; i < list.size(); ++i) {
        const QString inner = fromUtf8(list[i]->innerHTML());
        const QString text = fromUtf8(list[i]->text()).simplified();
        if (chars(text) <= 99) continue;
        if (isNonContentContainer(inner, text, ownAttributes(*list[i]))) {
            diagnostic(QStringLiteral("[VTPellixService] Container %1 filtered out as non-content").arg(i));
            continue;
        }
        const int score = scoreContainer(inner, text);
        if (score >= 51) {
            candidates.push_back({inner, score, text});
            diagnostic(QStringLiteral("[VTPellixService] Container %1 scored %2, text length: %3").arg(i).arg(score).arg(chars(text)));
        } else {
            diagnostic(QStringLiteral("[VTPellixService] Container %1 scored too low (%2), skipping").arg(i).arg(score));
        }
    }
    if (candidates.empty()) {
        diagnostic(QStringLiteral("[VTPellixService] No additional content containers found, using primary content"));
        return primary;
    }
    diagnostic(QStringLiteral("[VTPellixService] Found %1 content containers, processing...").arg(candidates.size()));
    sortCandidatesByScore(candidates);
    // Texts are compared whole: two different texts never count as one.
    QString combined;
    // Two keys are kept because equal text can sit in different HTML. The primary HTML is trimmed
    // and a candidate's is not, so the same container may differ as HTML and still be caught by
    // its text.
    QSet<QString> htmlKeys, textKeys;
    // The text of what is joined so far: a container nested in a piece already taken (or
    // holding the same paragraphs) adds nothing but a second copy of them.
    QString combinedText;
    auto alreadyJoined = [&combinedText](const QString& text) {
        return !text.isEmpty() && combinedText.contains(text);
    };
    if (primary && !primary->isEmpty()) {
        combined += *primary + u'\n';
        htmlKeys.insert(*primary);
        // If the primary content cannot be parsed, it stays in the result but is known by its HTML
        // alone.
        if (auto primaryDoc = gleaner::html::Document::parse(utf8(*primary))) {
            const QString text = fromUtf8(primaryDoc->text()).simplified();
            textKeys.insert(text);
            combinedText += text + u' ';
        }
        diagnostic(QStringLiteral("[VTPellixService] Seeded combined content with Gleaner primary content"));
    }
    // Taken when the extractor gave no article or an empty one. Here 51 points suffice, while the
    // loop below asks for 90.
    if (combined.isEmpty()) {
        const Candidate& best = candidates.front();
        htmlKeys.insert(best.html);
        textKeys.insert(best.textKey);
        combined += best.html + u'\n';
        combinedText += best.textKey + u' ';
        diagnostic(QStringLiteral("[VTPellixService] Added best container with score %1").arg(best.score));
    }
    // Goes from the highest score down. The cheap lookups stand first and isContentSimilar last,
    // because it parses both pieces anew. A best container used as the start is met again here and
    // skipped by its key.
    for (const Candidate& c : candidates) {
        if (c.score < 90 || htmlKeys.contains(c.html) || textKeys.contains(c.textKey) ||
            alreadyJoined(c.textKey) || isContentSimilar(combined, c.html))
            continue;
        htmlKeys.insert(c.html);
        textKeys.insert(c.textKey);
        combined += c.html + u'\n';
        combinedText += c.textKey + u' ';
        diagnostic(QStringLiteral("[VTPellixService] Added additional high-quality container with score %1").arg(c.score));
    }
    const QString result = combined.trimmed();
    diagnostic(QStringLiteral("[VTPellixService] Combined content length: %1 chars").arg(chars(result)));
    return result;
}

// Compares the sets of distinct lower-case words: shared words divided by the words of both
// together. 80 shared out of 100 count as similar, 70 do not, since the ratio must exceed 0.7. A
// small piece wholly inside a long text scores low here, which is why the caller also tests for
// contained text.
bool VTPellixService::isContentSimilar(const QString& first, const QString& second) {
    auto words = [](const QString& html, bool* ok) {
        QSet<QString> set;
        auto doc = gleaner::html::Document::parse(utf8(html));
        if (!doc) {
            *ok = false;
            return set;
        }
        const QString text = fromUtf8(doc->text()).simplified();
        // Under 100 characters a few common words would decide the ratio, so a short text, like
        // one that cannot be parsed, is reported as not similar.
        if (chars(text) <= 99) {
            *ok = false;
            return set;
        }
        for (const QString& w : text.toLower().split(u' ', Qt::SkipEmptyParts)) set.insert(w);
        return set;
    };
    bool ok1 = true, ok2 = true;
    const QSet<QString> a = words(first, &ok1);
    if (!ok1) return false;
    const QSet<QString> b = words(second, &ok2);
    if (!ok2) return false;
    QSet<QString> unionSet = a;
    unionSet.unite(b);
    if (unionSet.isEmpty()) return false;
    QSet<QString> intersection = a;
    intersection.intersect(b);
    return double(intersection.size()) / double(unionSet.size()) > 0.7;
}
