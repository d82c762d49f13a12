/*
 * Turns the computed styles and fonts taken from a web page into stylesheet text, and decides
 * which addresses, requests and navigations are accepted on the way there. The address functions
 * add a missing scheme, check what was entered and derive a file name or a display name from the
 * host. generateCSSFromStyles writes a notice, default rules, fonts and then the scoped rules,
 * leaving out text that could break the sheet and noting it in an optional DroppedParts.
 * filterRequest tests a request against a fixed series of rules, where the first match decides.
 * The functions keep no state between calls beyond constant tables, so their results depend on
 * their arguments alone.
 */
#include "app/styles/VTStyleStealerRules.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace VTStyleStealerRules {

namespace {

bool hasWebPrefix(const QString& text) {
    return text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"));
}

// Text that could end a declaration, a rule or the <style> element it is put in.
bool breaksOutOfRule(const QString& text) {
    // The semicolon test also refuses values that hold one legitimately:
    // "url(data:image/png;base64,AAAA)" is dropped, since the text is not parsed to see whether
    // the semicolon lies inside parentheses.
    return text.contains(u'<') || text.contains(u'{') || text.contains(u'}') || text.contains(u';');
}

bool unsafeValue(const QString& text) {
    return breaksOutOfRule(text) || text.contains(QLatin1String("/*")) ||
           text.contains(QLatin1String("*/"));
}

QString valueText(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool) return value.toBool() ? QStringLiteral("true")
                                                                 : QStringLiteral("false");
    return value.toString();
}

// Confines a rule to the document's wrapper: "h1" becomes "#wrapper h1", while a selector that
// already starts with "#wrapper" is kept, so the prefix is not written twice.
QString scopedSelector(const QString& selector) {
    if (selector.startsWith(QLatin1String("#wrapper"))) return selector;
    return QStringLiteral("#wrapper ") + selector;
}

QStringList sortedKeys(const QVariantMap& map) {
    QStringList keys = map.keys();  // QMap keys come sorted by QString's operator<
    std::sort(keys.begin(), keys.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    return keys;
}

// Writes "selector {" + sorted properties + "}" + an empty line; nothing for no properties.
void writeRule(QString& out, const QString& selector, const QVariantMap& properties,
               DroppedParts* dropped) {
    // Lines are collected before anything goes to the output, because only after the checks is it
    // known whether a property is left and the rule is worth opening.
    QStringList lines;
    for (const QString& name : sortedKeys(properties)) {
        const QString value = valueText(properties.value(name));
        // A colon in the name would move the split between name and value: "color: red" as a name
        // would turn the real value into trailing text. A refused property costs only itself; the
        // rest of the rule is still written.
        if (name.trimmed().isEmpty() || breaksOutOfRule(name) || name.contains(u':') ||
            unsafeValue(value)) {
            if (dropped) dropped->properties << selector + QStringLiteral(": ") + name;
            continue;
        }
        // The two-argument form of arg fills both places in one pass. With chained calls, a "%2"
        // inside the name would be taken for a place and filled with the value.
        lines << QStringLiteral("    %1: %2;\n").arg(name, value);
    }
    if (lines.isEmpty()) return;
    out += selector + QStringLiteral(" {\n");
    for (const QString& line : lines) out += line;
    out += QStringLiteral("}\n\n");
}

// A missing member and one of another type both give an empty list, so callers can loop over the
// result without checking the shape of data that came from the page.
QVariantList listMember(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

// An import address we can write inside url('...') without it ending early.
bool safeImport(const QString& address) {
    if (address.isEmpty() || breaksOutOfRule(address)) return false;
    // Quotes, parentheses and backslashes could end or alter the url('...') text, and a raw line
    // break would end the string. A space must come percent-encoded: an address with "%20" passes,
    // one with a plain space does not.
    for (QChar c : address)
        if (c == u'\'' || c == u'"' || c == u'(' || c == u')' || c == u'\\' || c.isSpace() ||
            c.unicode() < 0x20)
            return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Addresses

QString normalizedAddress(const QString& text) {
    return hasWebPrefix(text) ? text : QStringLiteral("https://") + text;
}

bool isValidURL(const QString& text) {
    if (text.isEmpty()) return false;
    // The scheme is added before parsing, since QUrl reads a bare "example.com" as a relative path
    // with an empty host and the host test would then refuse it.
    const QUrl url(normalizedAddress(text));
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

// Accepts a value only if it is a string that, apart from white space at its ends, is one complete
// http or https address. No scheme is added here, so a bare "example.com" gives nothing, unlike in
// isValidURL.
std::optional<QString> singleFullyQualifiedURLFromString(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // One link covering the whole text: no white space or control character anywhere in it.
    for (QChar c : trimmed)
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f) return std::nullopt;
    // Strict mode makes QUrl refuse malformed text, which its default tolerant mode would try to
    // repair.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    // The scheme must be followed by "//host" (not "http:example.com").
    const qsizetype colon = trimmed.indexOf(u':');
    if (trimmed.mid(colon + 1, 2) != u"//") return std::nullopt;
    // Returns the text as it was written, without outer white space, and not QUrl's normalized
    // spelling of it.
    return trimmed;
}

QString rawHostOfAddress(const QString& address) {
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd < 0) return QString();
    QString rest = address.mid(schemeEnd + 3);
    const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("[/?#]")));
    if (end >= 0) rest.truncate(end);
    // The user part goes before the port is looked for, as it may hold a colon itself: in
    // "me:pw@host:80" the first colon belongs to the password.
    const qsizetype at = rest.lastIndexOf(u'@');
    if (at >= 0) rest = rest.mid(at + 1);
    // A bracketed IPv6 host contains colons, so it must return before the port cut. "[::1]:80"
    // gives "[::1]"; section() drops the bracket, which is why it is added back.
    if (rest.startsWith(u'[')) return rest.section(u']', 0, 0) + u']';
    const qsizetype colon = rest.indexOf(u':');
    if (colon >= 0) rest.truncate(colon);
    return rest;
}

QString generateFilenameFromURL(const QString& address) {
    static const QString untitled = QStringLiteral("untitled.css");
    if (address.isEmpty()) return untitled;
    const QString text = normalizedAddress(address.trimmed());
    const QUrl url(text);
    if (!url.isValid() || url.host().isEmpty()) return untitled;
    QString host = rawHostOfAddress(text);
    if (host.isEmpty() || host == u"(null)") return untitled;
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    QString kept;
    // Only ASCII letters, digits, dots and hyphens stay, which keeps path separators and the
    // colons of an IPv6 host out of the name. Other letters vanish without a substitute:
    // "münchen.de" gives "mnchen.de.css".
    for (QChar c : host) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            u == '.' || u == '-')
            kept += c;
    }
    if (kept.isEmpty()) return untitled;
    return kept + QStringLiteral(".css");
}

// Makes a display name such as "Example.com" from a full address. Unlike generateFilenameFromURL
// it adds no scheme, so an address without one has no host and gives nothing. QUrl lowers the host
// first, so only the first letter ends up as a capital.
std::optional<QString> extractDomainFromURL(const QString& address) {
    if (address.isEmpty()) return std::nullopt;
    const QUrl url(address);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    QString host = url.host();
    if (host.startsWith(QLatin1String("www."))) host = host.mid(4);
    if (host.isEmpty()) return std::nullopt;
    host[0] = host.at(0).toUpper();
    return host;
}

// ---------------------------------------------------------------------------------------------
// The stylesheet

const QStringList& preferredSelectorOrder() {
    // Names are compared exactly, so a key "H1" does not count as "h1" and is sorted among the
    // other selectors.
    static const QStringList order = {
        "body", "div",   "section", "article", "main", "header",  "footer", "nav",  "aside",
        "h1",   "h2",    "h3",      "h4",      "h5",   "h6",      "p",      "blockquote",
        "pre",  "code",  "ul",      "ol",      "li",   "dl",      "dt",     "dd",   "table",
        "th",   "td",    "thead",   "tbody",   "tfoot", "a",      "strong", "em",   "u",
        "s",    "ins",   "del",     "mark",    "small", "sub",    "sup",    "abbr", "hr",
        "details", "summary"};
    return order;
}

// Both pointers may be null: without fonts the font sections are left out, and without dropped the
// refused parts vanish unrecorded. Text from the page is checked piece by piece before it is
// appended, as nothing checks the finished sheet afterwards.
QString generateCSSFromStyles(const QVariantMap& styles, const QVariantMap* fonts,
                              const QString& sourceURL, DroppedParts* dropped) {
    QString out;
    out += QStringLiteral("/*\n");
    out += QStringLiteral("This document has been created with Vantry.app <https://vantry.app>\n");
    if (!sourceURL.isEmpty() && !sourceURL.contains(QLatin1String("*/")) &&
        !sourceURL.contains(u'\n'))
        out += QStringLiteral("Styles extracted from: %1\n").arg(sourceURL);
    out += QStringLiteral("Content is property of the document author\n");
    out += QStringLiteral("Please leave this notice in place, along with any additional credits below.\n");
    out += QString(63, u'-') + u'\n';
    out += QStringLiteral("Title: Your style title\n");
    out += QStringLiteral("Author: Your Name\n");
    out += QStringLiteral("URL: <your url>\n");
    out += QStringLiteral("Description: Description of theme\n");
    out += QStringLiteral("Fonts: (optional) [Rockwell, Rokkit, etc.]\n");
    out += QStringLiteral("Note: (optional) Additional notes, where to get custom fonts, etc.\n");
    out += QStringLiteral("---\n");
    out += QStringLiteral("*/\n\n");

    // These defaults come before the extracted rules, so that an extracted "#wrapper" rule, having
    // the same specificity, overrides them by coming later.
    out += QStringLiteral("#wrapper {\n"
                          "    font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif;\n"
                          "    line-height: 1.6;\n"
                          "    margin: 0 auto;\n"
                          "    padding: 2em;\n"
                          "}\n\n");

    if (fonts) {
        const QVariantList imports = listMember(*fonts, "imports");
        QStringList importLines;
        for (const QVariant& item : imports) {
            const QString address = item.toString();
            if (!safeImport(address)) {
                if (dropped) dropped->imports << address;
                continue;
            }
            importLines << QStringLiteral("@import url('%1');\n").arg(address);
        }
        if (!importLines.isEmpty()) {
            out += QStringLiteral("/* Google Fonts imports */\n");
            for (const QString& line : importLines) out += line;
            out += u'\n';
        }
        const QVariantList faces = listMember(*fonts, "fontFaces");
        if (!faces.isEmpty()) {
            QStringList rules;
            for (const QVariant& item : faces) {
                QString rule;
                // An item may be a map with the rule under "fullRule" or the rule's text itself.
                // Other shapes leave the rule empty and are skipped without being counted as
                // dropped.
                if (item.typeId() == QMetaType::QVariantMap) {
                    const QVariant full = item.toMap().value(QStringLiteral("fullRule"));
                    if (full.typeId() == QMetaType::QString) rule = full.toString();
                } else if (item.typeId() == QMetaType::QString &&
                           item.toString().contains(QLatin1String("@font-face"))) {
                    rule = item.toString();
                }
                if (rule.isEmpty()) continue;
                // A whole rule needs its braces and semicolons, so breaksOutOfRule cannot be used
                // here. What is refused is "</", the start of an end tag, and such rules are
                // counted, not listed.
                if (rule.contains(QLatin1String("</"))) {
                    if (dropped) ++dropped->fontFaces;
                    continue;
                }
                rules << resolveRelativeURLsInFontFace(rule, sourceURL);
            }
            // The section stands for the member's items, as the list had some.
            out += QStringLiteral("/* Custom @font-face declarations */\n");
            for (const QString& rule : rules) out += rule + u'\n';
            out += u'\n';
        }
    }

    // Known element names come first in their fixed order, then the remaining selectors by
    // character code. Keys "zebra", "p", ".note" and "body" are written as body, p, .note, zebra.
    // Between rules of equal specificity the later one wins, so this order affects the look as
    // well as the layout.
    QStringList order;
    for (const QString& name : preferredSelectorOrder())
        if (styles.contains(name)) order << name;
    QStringList others;
    for (auto it = styles.cbegin(); it != styles.cend(); ++it)
        if (!preferredSelectorOrder().contains(it.key())) others << it.key();
    std::sort(others.begin(), others.end(),
              [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    order += others;

    for (const QString& selector : order) {
        if (selector.trimmed().isEmpty() || breaksOutOfRule(selector) ||
            selector.contains(QLatin1String("/*"))) {
            if (dropped) dropped->selectors << selector;
            continue;
        }
        const QVariant styleValue = styles.value(selector);
        if (styleValue.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap style = styleValue.toMap();
        QVariantMap properties;
        QVariantMap states;
        // Keys that start with a colon hold a nested map for a state, not a value. For "a" with
        // color "red" and ":hover" holding color "blue", the output is a rule for "#wrapper a" and
        // then one for "#wrapper a:hover".
        for (auto it = style.cbegin(); it != style.cend(); ++it) {
            if (it.key().startsWith(u':'))
                states.insert(it.key(), it.value());
            else
                properties.insert(it.key(), it.value());
        }
        const QString scoped = scopedSelector(selector);
        writeRule(out, scoped, properties, dropped);
        // States are written even if the base rule came out empty, so an element with nothing but
        // a ":hover" map still gets its hover rule.
        for (const QString& state : sortedKeys(states)) {
            const QVariant v = states.value(state);
            if (v.typeId() != QMetaType::QVariantMap) continue;
            if (breaksOutOfRule(state) || state.contains(QLatin1String("/*"))) {
                if (dropped) dropped->selectors << selector + state;
                continue;
            }
            writeRule(out, scoped + state, v.toMap(), dropped);
        }
    }
    return out;
}

// Rewrites relative font addresses as absolute ones, since the saved sheet is no longer read from
// the page's folder. If the source address is empty or lacks a scheme or host, there is nothing to
// resolve against and the rule comes back unchanged.
QString resolveRelativeURLsInFontFace(const QString& rule, const QString& sourceURL) {
    if (sourceURL.isEmpty()) return rule;
    const QUrl source(sourceURL);
    if (!source.isValid() || source.scheme().isEmpty() || source.host().isEmpty()) return rule;
    const QString origin = source.scheme() + QStringLiteral("://") + source.host();
    // The page's folder, as a list of directories.
    QStringList dirs = source.path().split(u'/', Qt::SkipEmptyParts);
    // For a page at "/blog/post/index.html" the list becomes blog, post, so "a.woff" resolves to
    // "/blog/post/a.woff" on that host.
    if (!dirs.isEmpty()) dirs.removeLast();  // the page's own name (a trailing "/" is ignored)
    auto join = [&origin](const QStringList& parts, const QString& rest) {
        QString out = origin;
        for (const QString& p : parts) out += u'/' + p;
        out += u'/' + rest;
        // Doubled slashes after "://" become one.
        const qsizetype start = out.indexOf(QLatin1String("://")) + 3;
        // Only the part after "://" is collapsed; otherwise the scheme's own two slashes would
        // shrink to one.
        QString tail = out.mid(start);
        while (tail.contains(QLatin1String("//"))) tail.replace(QLatin1String("//"), QLatin1String("/"));
        return out.left(start) + tail;
    };

    static const QRegularExpression pattern(QStringLiteral("url\\(['\"]?([^'\"]+)['\"]?\\)"));
    QList<QRegularExpressionMatch> matches;
    auto it = pattern.globalMatch(rule);
    while (it.hasNext()) matches << it.next();
    QString out = rule;
    // Goes from the last match to the first: the positions were taken from the original rule, and
    // a replacement of another length shifts only the text after it, which has been dealt with by
    // then.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const QRegularExpressionMatch& m = matches.at(i);
        const QString address = m.captured(1);
        QString resolved;
        static const QRegularExpression otherScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
        // The order of these tests matters. An address starting with "//" also starts with "/", so
        // it must be caught first, or its host would be taken for a folder on the page's own host.
        if (address.startsWith(QLatin1String("http://")) ||
            address.startsWith(QLatin1String("https://"))) {
            continue;
        } else if (address.startsWith(QLatin1String("//"))) {
            // Relative to the scheme.
            resolved = source.scheme() + u':' + address;
        } else if (otherScheme.match(address).hasMatch()) {
            // data: and other schemes stand on their own.
            continue;
        } else if (address.startsWith(u'/')) {
            resolved = join({}, address.mid(1));
        } else if (address.startsWith(QLatin1String("../"))) {
            QStringList base = dirs;
            QString rest = address;
            // Each leading "../" removes one folder, and any beyond the root are ignored. With
            // folders blog, post, "../f/a.woff" gives "/blog/f/a.woff", and "../../../f/a.woff"
            // gives "/f/a.woff".
            while (rest.startsWith(QLatin1String("../"))) {
                rest = rest.mid(3);
                if (!base.isEmpty()) base.removeLast();
            }
            resolved = join(base, rest);
        } else {
            QString rest = address;
            while (rest.startsWith(QLatin1String("./"))) rest = rest.mid(2);
            resolved = join(dirs, rest);
        }
        // Replaces only the captured address, so the surrounding url(...) and its quotes stay as
        // the page wrote them.
        out.replace(m.capturedStart(1), m.capturedLength(1), resolved);
    }
    return out;
}

// Lets a stylesheet stand inside an HTML style element: "</style" becomes "<\/style", which the
// HTML parser does not take for the end tag. The captured word is put back, so "</STYLE" keeps its
// capitals.
QString escapedForStyleElement(const QString& css) {
    QString out = css;
    static const QRegularExpression close(QStringLiteral("</(style)"),
                                          QRegularExpression::CaseInsensitiveOption);
    out.replace(close, QStringLiteral("<\\/\\1"));
    return out;
}

// ---------------------------------------------------------------------------------------------
// The request filter

const QStringList& mediaExtensions() {
    // Entries must be lower case and without a dot, as they are compared with a lowered file
    // suffix. The list is built once, on first use, which C++ guards against several threads, and
    // is only read afterwards.
    static const QStringList list = {"mp4", "webm", "mp3", "wav", "ogg", "avi",
                                     "mov", "wmv",  "m4v", "flv", "mkv"};
    return list;
}

const QStringList& contentWords() {
    // These are looked for anywhere in the lowered address, including host and query, so a short
    // or common word added here would block many unrelated requests.
    static const QStringList list = {"youtube.com", "vimeo.com", "player",   "embed",
                                     "video",       "audio",     "streaming", "playback",
                                     "tracking",    "analytics", "metrics"};
    return list;
}

const QStringList& pathFragments() {
    // The slashes on both sides demand a whole path step: "/media/" matches "/media/a.css" but not
    // "/mediaplan/a.css".
    static const QStringList list = {"/media/", "/video/",    "/audio/",   "/stream/",
                                     "/embed/", "/player/",   "/playback/"};
    return list;
}

const QStringList& blockedHosts() {
    // An entry is searched for inside the request's host, so "hotjar.com" also covers
    // "static.hotjar.com". Entries must be lower case, as the host is lowered first.
    static const QStringList list = {
        // analytics and tag management, and advertising, of one search company
        "google-analytics.com", "googletagmanager.com", "doubleclick.net", "googlesyndication.com",
        // the widget hosts of four social networks
        "connect.facebook.net", "platform.twitter.com", "platform.linkedin.com",
        "assets.pinterest.com",
        // advertising systems of two large web companies
        "amazon-adsystem.com", "assoc-amazon.com", "bat.bing.com", "ads.microsoft.com",
        // content recommendation, retargeting, audience measurement
        "outbrain.com", "taboola.com", "criteo.com", "scorecardresearch.com", "quantserve.com",
        // visitor recording, product analytics, customer data and messaging, help desk
        "hotjar.com", "mixpanel.com", "amplitude.com", "segment.com", "intercom.io",
        "zendesk.com",
        // A/B testing and landing pages
        "optimizely.com", "visualwebsiteoptimizer.com", "unbounce.com"};
    return list;
}

QString newsSiteDomain() {
    return QStringLiteral("theatlantic.com");
}

// The rules run in a fixed order and the first match names the decision, so a request that fits
// several is reported under the earliest. An empty isImageSafe skips the image check, and an empty
// pageHost skips the external script rule.
FilterDecision filterRequest(const QUrl& url, const QString& pageHost,
                             const std::function<bool(const QUrl&)>& isImageSafe) {
    // The encoded, lowered text serves the searches, while shown keeps the address's own case for
    // the log. The extension comes from the path alone, so "/clip.MP4?x=1" gives "mp4" despite the
    // query.
    const QString text = url.toString(QUrl::FullyEncoded).toLower();
    const QString host = url.host().toLower();
    const QString path = url.path();
    const QString extension = QFileInfo(path).suffix().toLower();
    const QString shown = url.toString();
    auto block = [](FilterRule rule, const QString& line) { return FilterDecision{rule, line}; };

    // The image check is called for .png paths only. An image that passes it is not accepted yet;
    // it still goes through the rules below.
    if (extension == u"png" && isImageSafe && !isImageSafe(url))
        return block(FilterRule::UnsafePNG,
                     QStringLiteral("[Style Stealer] Blocking unsafe PNG image: %1").arg(shown));
    if (mediaExtensions().contains(extension))
        return block(FilterRule::MediaExtension,
                     QStringLiteral("[Style Stealer] Blocking media request by extension: %1").arg(shown));
    // The word search needs a file extension, so a page at "/video-tips" is not refused for its
    // name, while "/js/video.js" is.
    if (path.size() >= 2 && path != u"/" && !extension.isEmpty()) {
        for (const QString& word : contentWords())
            if (text.contains(word))
                return block(FilterRule::ContentWord,
                             QStringLiteral("[Style Stealer] Blocking media request by content: %1").arg(shown));
    }
    for (const QString& fragment : pathFragments())
        if (text.contains(fragment))
            return block(FilterRule::PathFragment,
                         QStringLiteral("[Style Stealer] Blocking media request by path: %1").arg(shown));
    // On this one site the words are enough without a file extension, and "media" counts too,
    // which is not among the general content words.
    if (host.contains(newsSiteDomain()) &&
        (text.contains(u"video") || text.contains(u"media") || text.contains(u"player")))
        return block(FilterRule::NewsSiteMedia,
                     QStringLiteral("[Style Stealer] Blocking news-site media request: %1").arg(shown));
    // With page host "example.com", scripts from "example.com" and "cdn.example.com" pass this
    // rule, while one from "cdn.other.net" is blocked. While no page host is known, the rule must
    // not apply: there is nothing to compare with.
    const QString page = pageHost.toLower();
    if ((text.endsWith(QLatin1String(".js")) || text.contains(QLatin1String(".js?"))) &&
        !page.isEmpty() && !host.contains(page))
        return block(FilterRule::ExternalScript,
                     QStringLiteral("[Style Stealer] Blocking external JavaScript from %1 (target domain: %2): %3")
                         .arg(host, page, shown));
    // Applies to every kind of request, not only scripts, so images and frames from these hosts
    // are refused as well.
    for (const QString& entry : blockedHosts())
        if (host.contains(entry))
            return block(FilterRule::BlockedHost,
                         QStringLiteral("[Style Stealer] Blocking ad/tracking script from %1: %2")
                             .arg(entry, shown));
    return {};
}

bool navigationAllowed(bool selectionLockEnabled, bool isLinkClick, bool commandDown) {
    // Only a plain link click under the lock is refused. Navigation that is not a link click
    // passes even while the lock is on, and so does a link click with the command key down.
    return !(selectionLockEnabled && isLinkClick && !commandDown);
}

}  // namespace VTStyleStealerRules
