// Preparing a page's content HTML for the converter: plain code blocks, absolute addresses,
// the footnotes section set aside and footnote references kept as markers.
#include <QUrl>

#include "app/web_import/VTPellixService.h"
#include "platform/core/HTTPFetch.h"
#include "app/web_import/VTPellixServiceText.h"
#include "gleaner/html/Node.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

using vtpellix::utf8;
using vtpellix::fromUtf8;

// Both sides of the page comparison below go through this same encoding, so they can be compared
// as plain strings.
QString withoutFragment(const QString& url) {
    return QUrl(url).adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// The in-page target a link to a footnote becomes, or "" when it stays as it is. An address
// of another page keeps its address even when its fragment names a footnote.
QString footnoteLinkTarget(const QString& address, const QStringList& pageAddresses) {
    // For an in-page link, "#fn1" comes back as it is and "#top" gives an empty string.
    if (address.startsWith(u'#'))
        return VTPellixService::isFootnoteAnchorName(address.mid(1)) ? address : QString();
    const QUrl url(address);
    if (!url.isValid() || !url.hasFragment()) return QString();
    const QString fragment = url.fragment(QUrl::FullyEncoded);
    if (!VTPellixService::isFootnoteAnchorName(fragment)) return QString();
    const QString page = withoutFragment(address);
    // On page "/a", a link to "/a#fn1" becomes "#fn1", while one to "/b#fn1" gives an empty string
    // and stays a link to the other page.
    for (const QString& p : pageAddresses)
        if (!p.isEmpty() && p == page) return u'#' + fragment;
    return QString();
}

// Gives an empty string when either address is invalid; the callers that rewrite attributes then
// keep the old value. Blanks around the reference are trimmed first.
QString resolveAgainst(const QString& base, const QString& reference) {
    const QUrl baseURL(base);
    const QUrl ref(reference.trimmed());
    if (!baseURL.isValid() || !ref.isValid()) return QString();
    return baseURL.resolved(ref).toString(QUrl::FullyEncoded);
}

}  // namespace

// A test of the beginning, in any letter case: "fn1", "fnref:2" and "Footnote-3" all pass.
bool VTPellixService::isFootnoteAnchorName(const QString& fragment) {
    const QString lower = fragment.toLower();
    return lower.startsWith(u"fn") || lower.startsWith(u"footref") || lower.startsWith(u"footnote");
}

// Reduces highlighted code to plain text in bare pre and code tags, dropping the attributes of
// both, language classes included. Character entities are left alone, as the result is still HTML.
QString VTPellixService::normalizeCodeBlocks(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex block(QStringLiteral("(?is)<pre\\b[^>]*>\\s*<code\\b[^>]*>(.*?)</code>\\s*</pre>"));
    static const Regex br(QStringLiteral("(?i)<br\\s*/?>"));
    static const Regex lineSeam(QStringLiteral(
        "(?is)</span>\\s*<span\\b[^>]*class=[\"'][^\"']*(?:line|hljs-ln-line)[^\"']*[\"'][^>]*>"));
    static const Regex spans(QStringLiteral("(?is)</?(?:span|font)\\b[^>]*>"));
    return block.replaceAll(html, [&html](const RegexMatch& m) {
        QString code = m.captured(html, 1);
        code = br.replaceAll(code, QStringLiteral("\n"));
        // Must run before the spans are stripped, since the seam between two line spans is the one
        // trace of a line break. Two spans of class "line" holding a and b become a, a line break
        // and b; stripped first, they would run together as "ab".
        code = lineSeam.replaceAll(code, QStringLiteral("\n"));
        code = spans.replaceAll(code, QString());
        return QStringLiteral("<pre><code>") + code + QStringLiteral("</code></pre>");
    });
}

// Gives scheme, host and any unusual port. An address without a scheme or host comes back
// unchanged, so the result is not always an origin.
QString VTPellixService::baseOrigin(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) return url;
    const QString scheme = parsed.scheme();
    const int port = parsed.port();
    QString origin = scheme + QStringLiteral("://") + parsed.host(QUrl::FullyEncoded);
    // An absent port reads as -1. The standard ports are left out, so https on 443 gives the same
    // origin with or without the port, while 8080 is kept.
    if (port >= 0 && ((scheme == u"http" && port != 80) || (scheme == u"https" && port != 443)))
        origin += u':' + QString::number(port);
    return origin;
}

// Drops the fragment and closes a last path segment without a dot by a slash, so it is taken as a
// folder: from "/blog/post" the picture "a.png" resolves to "/blog/post/a.png". "/blog/page.html"
// stays, and the picture resolves to "/blog/a.png".
QString VTPellixService::normalizedBaseURL(const QString& url) {
    if (url.isEmpty()) return url;
    QUrl parsed(url);
    if (!parsed.isValid()) return url;
    parsed.setFragment(QString());
    parsed = parsed.adjusted(QUrl::RemoveFragment);
    const QString path = parsed.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && !path.endsWith(u'/')) {
        const QString last = path.mid(path.lastIndexOf(u'/') + 1);
        if (!last.contains(u'.')) parsed.setPath(path + u'/', QUrl::TolerantMode);
    }
    const QString text = parsed.toString(QUrl::FullyEncoded);
    return text.isEmpty() ? url : text;
}

// The address that relative links are resolved against: the page's own base element if it has a
// usable one, otherwise the page address. An empty page address gives an empty base.
QString VTPellixService::effectiveBaseURL(const QString& html, const QString& pageURL) {
    if (pageURL.isEmpty()) return QString();
    // A cheap text search that spares pages without a base element the parsing.
    if (html.toLower().contains(u"<base")) {
        if (auto doc = gleaner::html::Document::parse(utf8(html), utf8(pageURL))) {
            if (gleaner::html::Element* base = doc->selectFirst("base[href]")) {
                const QString href = fromUtf8(base->attrOr("href"));
                if (!href.isEmpty()) {
                    // The base may itself be relative, so it is resolved against the page address
                    // first.
                    const QString resolved = resolveAgainst(pageURL, href);
                    if (!resolved.isEmpty()) return normalizedBaseURL(resolved);
                }
            }
        }
    }
    return normalizedBaseURL(pageURL);
}

// Returns true when it has taken the picture out of the document; callers must then leave the
// element alone. An empty origin or an unresolved address means there is nothing to judge, and the
// picture stays.
bool VTPellixService::leftOutAsPrivatePicture(gleaner::html::Document& doc, gleaner::html::Element* picture,
                                              const QString& resolved, const QString& pictureOrigin) {
    // The preview would load the picture from there for a stranger's page, as a browser never
    // lets a public page do.
    if (pictureOrigin.isEmpty() || resolved.isEmpty() ||
        !platform::leadsFromPublicIntoPrivateNetwork(QUrl(pictureOrigin), QUrl(resolved)))
        return false;
    diagnostic(QStringLiteral("[VTPellixService] Left out a picture on this machine or a private network: %1")
                   .arg(resolved.left(200)));
    // The picture's description takes its place as plain text; without one, nothing is left
    // behind.
    const QString alt = fromUtf8(picture->attrOr("alt")).simplified();
    if (alt.isEmpty()) picture->remove();
    else picture->replaceWith(doc.createText(utf8(alt)));
    return true;
}

// Runs the private network check by itself and leaves addresses as written. Callers must expect an
// empty string for a page that cannot be parsed, where absolutizeResourceURLs would return its
// input.
QString VTPellixService::withoutPrivatePictures(const QString& html, const QString& pageURL,
                                               const QString& pictureOrigin) {
    if (pictureOrigin.isEmpty()) return html;
    const QString base = effectiveBaseURL(html, pageURL);
    auto doc = gleaner::html::Document::parse(utf8(html), utf8(base));
    // Its pictures cannot be judged, so the page is not converted: the run ends without Markdown.
    if (!doc) {
        diagnostic(QStringLiteral("[VTPellixService] Left out a page whose pictures could not be judged: it could not be parsed"));
        return QString();
    }
    bool leftOut = false;
    for (const char* selector : {"img[src]", "source[src]"}) {
        for (gleaner::html::Element* e : doc->select(selector)) {
            const QString src = fromUtf8(e->attrOr("src"));
            // Without a page address there is nothing to resolve against, so the source is judged
            // as written; a full address can still be recognised.
            const QString resolved = base.isEmpty() ? src : resolveAgainst(base, src);
            if (leftOutAsPrivatePicture(*doc, e, resolved, pictureOrigin)) leftOut = true;
        }
    }
    // Only a page that lost a picture is written anew: the others reach the converter as sent.
    return leftOut ? fromUtf8(doc->outerHTML()) : html;
}

// Makes picture, source and link addresses absolute, except for links to places on this page. The
// HTML comes back unchanged when there is no base or it cannot be parsed, and in those cases no
// picture is judged either.
QString VTPellixService::absolutizeResourceURLs(const QString& html, const QString& pageURL,
                                               const QString& pictureOrigin) {
    const QString base = effectiveBaseURL(html, pageURL);
    if (base.isEmpty()) return html;
    auto doc = gleaner::html::Document::parse(utf8(html), utf8(base));
    if (!doc) {
        diagnostic(QStringLiteral("[VTPellixService] Failed to absolutize resource URLs: the page could not be parsed"));
        return html;
    }
    // Both forms are needed because the base may have gained a slash or come from a base element:
    // for page "/post" and base "/post/", footnote links to either are recognised as in-page.
    const QStringList pages = {withoutFragment(pageURL), withoutFragment(base)};
    auto absolutizeSources = [&](const char* selector) {
        for (gleaner::html::Element* e : doc->select(selector)) {
            const QString resolved = resolveAgainst(base, fromUtf8(e->attrOr("src")));
            if (leftOutAsPrivatePicture(*doc, e, resolved, pictureOrigin)) continue;
            if (!resolved.isEmpty()) e->setAttr("src", utf8(resolved));
        }
    };
    absolutizeSources("img[src]");
    for (gleaner::html::Element* a : doc->select("a[href]")) {
        const QString raw = fromUtf8(a->attrOr("href"));
        // Checked before resolving, since "#fn1" must not become a full address:
        // protectFootnoteLinks recognises just targets that start with the hash.
        const QString target = footnoteLinkTarget(raw, pages);
        if (!target.isEmpty()) {
            a->setAttr("href", utf8(target));
            continue;
        }
        // Other in-page links, such as "#top", also stay as they are.
        if (raw.startsWith(u'#')) continue;
        const QString absolute = resolveAgainst(base, raw);
        // A second check, because a relative link like "page.html#fn1" shows that it leads to this
        // page once it is resolved.
        const QString absoluteTarget = footnoteLinkTarget(absolute, pages);
        if (!absoluteTarget.isEmpty())
            a->setAttr("href", utf8(absoluteTarget));
        else if (!absolute.isEmpty())
            a->setAttr("href", utf8(absolute));
    }
    absolutizeSources("source[src]");
    if (gleaner::html::Element* body = doc->body()) {
        const QString inner = fromUtf8(body->innerHTML());
        if (!inner.isEmpty()) return inner;
    }
    return fromUtf8(doc->innerHTML());
}

// Splits the page into its content and the footnotes container. The second part is empty when no
// container is found or the page cannot be parsed, and the HTML is then returned as it came.
VTPellixService::FootnotesSplit VTPellixService::extractFootnotesSection(const QString& html) {
    auto doc = gleaner::html::Document::parse(utf8(html));
    if (!doc) {
        diagnostic(QStringLiteral("[VTPellixService] Failed to extract footnotes section: the page could not be parsed"));
        return {html, std::nullopt};
    }
    gleaner::html::Element* container = nullptr;
    for (const char* selector : {"div.footnotes", "#footnotes", "section.footnotes", "ol.footnotes"}) {
        if ((container = doc->selectFirst(selector))) break;
    }
    if (!container) {
        // Without a named container, the first list item whose id starts with "fn" leads to it:
        // the nearest list, div or section around the item is taken, so for an ordinary footnote
        // list that is the list itself.
        if (gleaner::html::Element* item = doc->selectFirst("li[id^=fn]")) {
            for (gleaner::html::Element* up = item->parentElement(); up; up = up->parentElement()) {
                const QString tag = fromUtf8(up->tagName()).toLower();
                if (tag == u"ol" || tag == u"ul" || tag == u"div" || tag == u"section") {
                    container = up;
                    break;
                }
            }
        }
    }
    if (!container) return {html, std::nullopt};
    // The container is written out with its own tag before it is removed from the tree.
    const QString footnotes = fromUtf8(container->outerHTML());
    container->remove();
    gleaner::html::Element* body = doc->body();
    if (!body) return {html, footnotes};
    return {fromUtf8(body->innerHTML()), footnotes};
}

// Replaces in-page footnote links with text markers that restoreFootnoteLinks turns back into
// links after conversion. Links must have been made in-page first, as absolutizeResourceURLs does;
// a full address does not match.
QString VTPellixService::protectFootnoteLinks(const QString& html) {
    static const Regex link(QStringLiteral(
        "(?i)<a\\b[^>]*\\bhref=[\"'](#fn(?:ref)?[^\"'#]+)[\"'][^>]*>([\\s\\S]*?)</a>"));
    static const Regex tags(QStringLiteral("<[^>]+>"));
    static const Regex nbsp(QStringLiteral("(?i)&nbsp;"));
    return link.replaceAll(html, [&html](const RegexMatch& m) {
        // Tags inside the link are dropped, so a superscript 1 that leads to "#fn1" becomes
        // "@@VANTRY_FN:1:#fn1@@".
        QString label = tags.replaceAll(m.captured(html, 2), QString());
        label = nbsp.replaceAll(label, QStringLiteral(" ")).trimmed();
        // A link without any text, such as one around a picture, has nothing to show as a label
        // and is put back whole.
        if (label.isEmpty()) return m.captured(html, 0);
        return QStringLiteral("@@VANTRY_FN:") + label + u':' + m.captured(html, 1) + QStringLiteral("@@");
    });
}
