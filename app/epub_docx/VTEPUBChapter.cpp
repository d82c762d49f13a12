// The one chapter of the book: plain text rewriting with regular expressions, in a fixed order.
// Every step builds the new text front to back from the matches it found (the same result as
// replacing from the last match to the first, without moving the rest of the text each time).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QEventLoop>
#include "platform/core/SaveFile.h"
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWaitCondition>

#include <libxml/HTMLparser.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "app/document/VTFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/epub_docx/VTEPUBGenerator.h"
#include "app/epub_docx/WordMarkup.h"
#include "app/document/HTMLEntityEscaping.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/StandardFolders.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// Lets "." match line breaks too, so that a pattern with ".*?" can take in a block such as a style
// element that runs over several lines.
constexpr uint32_t kDotAll = platform::RegexDotAll;
constexpr uint32_t kNoCase = platform::RegexCaseInsensitive;

// Guards g_fetcher alone. A conversion copies the function under the lock and calls it after
// release, so a slow download never holds up setRemoteFetcher.
std::mutex g_fetchMutex;
VTEPUBGenerator::RemoteFetcher g_fetcher;
// Atomic because it is read without g_fetchMutex. It is read again for each remote picture, so a
// change during a conversion counts from the next download on.
std::atomic<int> g_timeoutMs{60000};

bool isRemote(const QString& s) {
    return s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://"));
}

// A path as the page names it: "~" expanded, relative paths against the base folder.
QString resolvedPath(const QString& reference, const QString& baseDir) {
    if (reference.startsWith(QLatin1Char('/')) || reference.startsWith(QLatin1Char('~')))
        return VTPath::expandingTildeInPath(reference);
    // The reference is joined to the base folder as text. Whether the result may be read is
    // decided afterwards by the callers, through VTFileAccess.
    return VTPath::appendingPathComponent(baseDir, reference);
}

// The sizes are compared first, so a file of another length is ruled out without being read. A
// file that cannot be opened counts as different, which sends placeImage on to the next name.
bool sameContents(const QString& a, const QByteArray& bytes) {
    QFile fa(a);
    if (fa.size() != bytes.size() || !fa.open(QIODevice::ReadOnly)) return false;
    return fa.readAll() == bytes;
}

// A name the images folder can hold and a tag can quote: no folder separators, no NUL, no
// quotes, never "." or "..".
QString safeImageName(QString name) {
    // Each unwanted character becomes one underscore, so a/b"c.png turns into a_b_c.png. Two
    // different names can end up equal this way; placeImage tells them apart by contents and
    // number.
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0) || c == QLatin1Char('"') ||
            c == QLatin1Char('\''))
            c = QLatin1Char('_');
    // Runs after the replacement, so a name that is empty or means a folder gets a fresh unique
    // one instead of pointing at the images folder or its parent.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("remote-%1.bin").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    return name;
}

// The number goes before the extension: photo.png with k = 2 gives photo-2.png, and a.b.png gives
// a.b-2.png.
QString candidateName(const QString& name, int k) {
    if (k == 1) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers names with no dot and names whose only dot comes first, where nothing before the dot
    // could carry the number: README gives README-2 and .png gives .png-2.
    if (dot <= 0) return QStringLiteral("%1-%2").arg(name).arg(k);
    return QStringLiteral("%1-%2.%3").arg(name.left(dot)).arg(k).arg(name.mid(dot + 1));
}

// The first candidate that is free or already holds the same contents. `same` tests an
// existing file; `write` fills a free one. Empty, with what went wrong in `failure`, when none
// could be used.
QString placeImage(const QString& imagesFolder, const QString& name, const std::function<bool(const QString&)>& same,
                   const std::function<bool(const QString&, QString*)>& write, const QString& source, QString* failure) {
    for (int k = 1; k <= 9999; ++k) {
        const QString candidate = candidateName(name, k);
        const QString destination = QDir(imagesFolder).filePath(candidate);
        // exists() follows a link and says no when its target is gone, so links are asked about
        // separately. Without that, a dangling link would count as a free name.
        if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
            // A file with equal contents is used again, so a picture shown many times in the page
            // is stored once. A folder or a different file under this name only moves the search
            // to the next number.
            if (QFileInfo(destination).isFile() && same(destination)) return candidate;
            continue;
        }
        QString reason;
        // A free name that cannot be written ends the search at once; later numbers are not tried.
        // The caller gets an empty name and the reason in failure.
        if (write(destination, &reason)) return candidate;
        DDLogError(QStringLiteral("Failed to copy image from %1 to %2: %3").arg(source, destination, reason));
        *failure = QStringLiteral("The picture %1 could not be copied into the book: %2").arg(source, reason);
        return {};
    }
    DDLogError(QStringLiteral("Failed to copy image from %1 to %2: %3").arg(source, QDir(imagesFolder).filePath(name), QString()));
    *failure = QStringLiteral("The picture %1 could not be copied into the book: no free name in its folder").arg(source);
    return {};
}

QString rewriteImageTag(const QString& tag, const QString& name) {
    static const Regex src(QStringLiteral(R"(src=["'][^"']*["'])"));
    QString out = src.replaceAll(tag, [&](const RegexMatch&) {
        // The folder and the name are joined in one arg call and the result is put in by a second,
        // so a name that itself contains "%1" is not taken for a placeholder.
        return QStringLiteral("src=\"%1\"").arg(QStringLiteral("%1/%2").arg(QStringLiteral("images"), name));
    });
    // XML needs an element without content to be closed, so <img src="a/b.png"> with the name
    // b.png becomes <img src="images/b.png"/>. A tag already ending in "/>" is left alone.
    if (out.endsWith(QLatin1Char('>')) && !out.endsWith(QLatin1String("/>"))) out.insert(out.size() - 1, QLatin1Char('/'));
    return out;
}

// The alt text of a tag, safe as text.
QString altText(const QString& tag) {
    // The back reference makes the closing quote the same as the opening one, so alt="it's" is
    // read whole. The leading white space keeps attributes such as data-alt from matching.
    static const Regex alt(QStringLiteral(R"(\salt=(["'])(.*?)\1)"), kDotAll | kNoCase);
    const auto m = alt.firstMatch(tag);
    if (!m) return {};
    QString text = m->captured(tag, 2);
    // Only the angle brackets are escaped. The value comes from markup and may already hold
    // references such as &amp;, which escaping "&" here would double; a lone "&" is handled by the
    // later ampersand step of processHTMLContent.
    text.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    text.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return text;
}

QString urlText(const QUrl& url) {
    const QString text = url.toString();
    return text.isEmpty() ? QStringLiteral("image") : text;
}

// Decimal code points and named entities other than the five XML ones become characters, so
// that "&mdash;" reads as a dash rather than as its own name.
QString decodeNamedEntities(const QString& body) {
    // The pattern takes names only. Numeric references such as &#8212; do not match and stay as
    // written, which XML accepts.
    static const Regex entity(QStringLiteral("&([A-Za-z][A-Za-z0-9]{1,31});"));
    return entity.replaceAll(body, [&](const RegexMatch& m) {
        const QString name = m.captured(body, 1);
        const QString whole = m.captured(body);
        // Decoding these would turn text into markup: &lt;b&gt; would become a real tag in the
        // chapter.
        if (name == QLatin1String("amp") || name == QLatin1String("lt") || name == QLatin1String("gt") ||
            name == QLatin1String("quot") || name == QLatin1String("apos"))
            return whole;
        const QByteArray latin = name.toLatin1();
        const htmlEntityDesc* desc = htmlEntityLookup(reinterpret_cast<const xmlChar*>(latin.constData()));
        // An unknown name stays as it is here. The ampersand step that follows then turns &foo;
        // into &amp;foo;, so the reader sees the text as typed and the XML stays well formed.
        if (!desc) return whole;
        const char32_t cp = char32_t(desc->value);
        return QString::fromUcs4(&cp, 1);
    });
}

}  // namespace

// An empty function brings back the built-in fetchRemoteImage, since processHTMLContent falls back
// to it. A conversion that has already taken its copy keeps using that one.
void VTEPUBGenerator::setRemoteFetcher(RemoteFetcher fetcher) {
    std::lock_guard lock(g_fetchMutex);
    g_fetcher = std::move(fetcher);
}

// Zero or a negative number restores the default of 60000 ms.
void VTEPUBGenerator::setRemoteTimeoutMs(int ms) {
    g_timeoutMs = ms > 0 ? ms : 60000;
}

int VTEPUBGenerator::remoteTimeoutMs() {
    return g_timeoutMs;
}

// Returns either the body of a response with a status below 400 or an error with a readable
// message. The body of a failed status, such as a 404 page, is dropped, so it cannot end up in the
// book as a picture.
VTEPUBFetchResult VTEPUBGenerator::fetchRemoteImage(const QUrl& url, int timeoutMs) {
    // The transfer runs on the network thread, so the calling thread (any thread) only waits,
    // and a stalled server costs at most the time-out. The name is looked up once; each hop
    // (redirects included) is judged by those addresses and connects only to them, none goes
    // from https to http or from a public address into this machine or a private network, and
    // no cookie leaves or enters.
    platform::HTTPFetchLimits limits;
    limits.connectAndFirstByteMs = timeoutMs;
    limits.totalMs = timeoutMs;
    limits.maxBodyBytes = kMaxImageBytes;
    platform::HTTPFetchOptions options;
    options.cookies = false;
    const platform::HTTPFetchResult fetched = platform::fetchBlocking(url, {}, limits, {}, options);
    VTEPUBFetchResult result;
    const QString domain = QStringLiteral("NSURLErrorDomain");
    // A response is looked at first. A time-out and an aborted transfer share one error, and what
    // remains is reported with the fetcher's own description.
    if (fetched.outcome == platform::HTTPFetchResult::Outcome::Response) {
        if (fetched.httpStatus >= 400)
            result.error = VTError(domain, fetched.httpStatus, QStringLiteral("HTTP %1 downloading %2").arg(fetched.httpStatus).arg(urlText(url)));
        else
            result.data = fetched.body;
    } else if (fetched.timedOut || fetched.outcome == platform::HTTPFetchResult::Outcome::Aborted) {
        result.error = VTError(domain, -1001, QStringLiteral("Timed out downloading %1").arg(urlText(url)));
    } else if (fetched.bodyTooLarge) {
        result.error = VTError(domain, -1103, QStringLiteral("The download of %1 is larger than %2 bytes").arg(urlText(url)).arg(kMaxImageBytes));
    } else {
        result.error = VTError(domain, -1, fetched.errorDescription);
    }
    return result;
}

namespace {

QString percentDecodedText(const QString& text) {
    if (!text.contains(QLatin1Char('%'))) return text;
    // The escapes are read as UTF-8, so caf%C3%A9 becomes café.
    const QString decoded = QUrl::fromPercentEncoding(text.toUtf8());
    return decoded.isEmpty() ? text : decoded;
}

// An XML name character (the NCName rules, without the colon).
bool isIdCharacter(QChar c, bool first) {
    // A digit, hyphen, dot or combining mark may stand inside an id but not at its start; the
    // first flag makes that difference.
    if (c.isLetter() || c == QLatin1Char('_')) return true;
    if (first) return false;
    return c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.') || c.category() == QChar::Mark_NonSpacing ||
           c.category() == QChar::Mark_SpacingCombining;
}

// Makes a valid id from whatever the page wrote. "1 intro" first becomes "1-intro", then
// "id-1-intro" because a digit may not come first; an empty id becomes "id-". Different inputs can
// give the same result ("a b" and "a-b"), so the caller has to keep the ids apart.
QString xmlIdFrom(const QString& raw) {
    const QString decoded = percentDecodedText(VTHTMLEntities::stringByUnescapingFromHTML(raw));
    QString id;
    id.reserve(decoded.size() + 3);
    // Every character is tested as if it were not the first, which keeps a leading digit in the
    // id; the start is dealt with by the prefix below. A character stored as a surrogate pair is
    // no letter in either half and gives two hyphens.
    for (QChar c : decoded) id += isIdCharacter(c, false) ? c : QLatin1Char('-');
    if (id.isEmpty() || !isIdCharacter(id.at(0), true)) id.prepend(QStringLiteral("id-"));
    return id;
}

}  // namespace

// Works in two passes over the same tags: the first settles the new name of each id, the second
// rewrites ids and links. A link can therefore point to an element that comes later in the text.
QString VTEPUBGenerator::resolveIdsAndLinks(const QString& body) {
    static const Regex openTag(QStringLiteral("<[A-Za-z][^>]*>"), kDotAll);
    static const Regex idAttribute(QStringLiteral(R"(\sid=(["'])(.*?)\1)"), kDotAll);
    static const Regex hrefAttribute(QStringLiteral(R"(\shref=(["'])(.*?)\1)"), kDotAll);
    const QList<RegexMatch> tags = openTag.allMatches(body);

    // The new name of each id as written (and decoded), the first element of a name first.
    QHash<QString, QString> renamed;
    QSet<QString> used;
    for (const RegexMatch& t : tags) {
        const QString tag = t.captured(body);
        const auto m = idAttribute.firstMatch(tag);
        if (!m) continue;
        const QString written = m->captured(tag, 2);
        // A repeated id keeps the name of its first element in the table, so links to it lead to
        // the first one, as in a browser.
        if (renamed.contains(written)) continue;
        const QString base = xmlIdFrom(written);
        QString id = base;
        // Numbers are tried until one is free: with "a b" followed by "a-b", the first gets a-b
        // and the second a-b-2.
        for (int n = 2; used.contains(id); ++n) id = base + QLatin1Char('-') + QString::number(n);
        used.insert(id);
        renamed.insert(written, id);
        // The decoded spelling is entered as well, so a link finds its element whether or not it
        // uses the same escapes as the id. An entry already present wins, so an id written in
        // exactly that way is not overridden.
        const QString decoded = percentDecodedText(VTHTMLEntities::stringByUnescapingFromHTML(written));
        if (!renamed.contains(decoded)) renamed.insert(decoded, id);
    }
    // Looks up the fragment with its entities resolved, then with its percent escapes decoded too.
    // An empty answer means that the chapter has no such id.
    auto target = [&](const QString& fragment) -> QString {
        const QString raw = VTHTMLEntities::stringByUnescapingFromHTML(fragment);
        auto it = renamed.constFind(raw);
        if (it == renamed.cend()) it = renamed.constFind(percentDecodedText(raw));
        return it == renamed.cend() ? QString() : it.value();
    };
    QSet<QString> given;  // a repeated id gets a name of its own, so no two elements share one
    return openTag.replaceAll(body, [&](const RegexMatch& t) {
        QString tag = t.captured(body);
        if (const auto m = idAttribute.firstMatch(tag)) {
            QString id = renamed.value(m->captured(tag, 2));
            // With two elements called x, the first keeps x and the second becomes x-2. The new
            // name is added to used as well, so a third one moves on to x-3.
            if (given.contains(id)) {
                const QString base = id;
                for (int n = 2; used.contains(id); ++n) id = base + QLatin1Char('-') + QString::number(n);
                used.insert(id);
            }
            given.insert(id);
            // The match includes the white space before the attribute, so the replacement starts
            // with a space. The link is searched for only after this change, because its position
            // in the tag may have moved.
            tag.replace(m->start(0), m->length(0), QStringLiteral(" id=\"%1\"").arg(id));
        }
        if (const auto m = hrefAttribute.firstMatch(tag)) {
            const QString href = m->captured(tag, 2).trimmed();
            const QString lower = href.toLower();
            const bool outside = lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
                                 lower.startsWith(QLatin1String("mailto:")) || lower.startsWith(QLatin1String("tel:"));
            // The book's own files: its style sheet and pictures.
            const bool ownFile = lower == QLatin1String("style.css") || lower.startsWith(QLatin1String("images/"));
            if (!outside && !ownFile) {
                const qsizetype hash = href.indexOf(QLatin1Char('#'));
                // The part before "#" is ignored: other.html#intro becomes #intro when this
                // chapter has that id. With no "#" or an unknown id, the attribute goes and the
                // element with its text stays, so no link leads to a target the book lacks.
                const QString id = hash >= 0 ? target(href.mid(hash + 1)) : QString();
                tag.replace(m->start(0), m->length(0), id.isEmpty() ? QString() : QStringLiteral(" href=\"#%1\"").arg(id));
            }
        }
        return tag;
    });
}

namespace {

// A book shows an equation through its MathML. KaTeX keeps a drawing of each beside that copy,
// which without KaTeX's style sheet (a file outside the document's folder, so not in the book)
// showed as a second, flattened copy ("E=mc2"); the drawing goes. KaTeX's MathML also writes a
// thin space as bare text between elements, which MathML allows only inside its token elements
// (the book failed its check): such a space becomes an mtext of its own.
QString mathForTheBook(QString body) {
    if (body.contains(QLatin1String("katex-html"))) {
        static const Regex drawing(QStringLiteral(R"(<span class="katex-html"[^>]*>)"));
        QString out;
        qsizetype at = 0;
        for (const RegexMatch& m : drawing.allMatches(body)) {
            // Skips a match that lies inside a drawing already removed; copying from it would
            // bring part of that drawing back.
            if (m.start() < at) continue;
            // The drawing is built of nested spans, so the next </span> would not be its end;
            // elementEnd is asked for it instead.
            const qsizetype end = WordMarkup::elementEnd(body, m.start(), u"span");
            // With no end found, nothing more is removed, and the rest of the body is copied
            // unchanged after the loop.
            if (end < 0) break;
            out += QStringView(body).mid(at, m.start() - at);
            at = end;
        }
        out += QStringView(body).mid(at);
        body = out;
    }
    if (!body.contains(QLatin1String("<math"))) return body;
    static const Regex math(QStringLiteral("<math[ >].*?</math>"), kDotAll);
    // Group 1 is the whole tag, 2 the slash of a closing tag, 3 the element name and 4 the run of
    // spaces. The lookahead demands that the run reach the next tag, so spaces beside other text
    // do not match, and it leaves that tag free to begin the next match.
    static const Regex bareSpace(QStringLiteral(R"((<(/?)([A-Za-z:]+)[^<>]*>)([ \x{2000}-\x{200B}\x{205F}]+)(?=<))"));
    static const QStringList tokens = {QStringLiteral("mi"), QStringLiteral("mn"), QStringLiteral("mo"),
                                       QStringLiteral("mtext"), QStringLiteral("ms"), QStringLiteral("annotation")};
    return math.replaceAll(body, [&](const RegexMatch& m) {
        const QString formula = m.captured(body);
        return bareSpace.replaceAll(formula, [&](const RegexMatch& s) {
            const QString tag = s.captured(formula, 1), spaces = s.captured(formula, 4);
            // Inside an opened token element the space is allowed and must stay. After a closing
            // tag such as </mi> the text stands between elements again, so the slash matters as
            // much as the name.
            const bool opensToken = s.captured(formula, 2).isEmpty() && tokens.contains(s.captured(formula, 3));
            const bool onlyPlainSpaces = std::all_of(spaces.begin(), spaces.end(), [](QChar c) { return c == QLatin1Char(' '); });
            // Ordinary spaces between elements are mere layout and need no wrapping. A thin space
            // after </mi> gives </mi><mtext>, the space, then </mtext>; a run that mixes both
            // kinds is wrapped whole.
            if (opensToken || onlyPlainSpaces) return tag + spaces;
            return tag + QStringLiteral("<mtext>") + spaces + QStringLiteral("</mtext>");
        });
    });
}

}  // namespace

// Turns the page into the finished chapter text. The options are both input and output: baseDir,
// tempDir and downloadRemoteImages are read, collected styles are appended to customCSS, and
// failure receives a message when a picture stops the book. Pictures are written below tempDir as
// a side effect, and files already placed there remain when nullopt is returned.
std::optional<QString> VTEPUBGenerator::processHTMLContent(const QString& input, QVariantMap& options) {
    if (input.size() > kMaxHTMLBytes) {
        DDLogError(QStringLiteral("The page is too large for an EPUB chapter (%1 characters)").arg(input.size()));
        return std::nullopt;
    }
    const QString baseDir = options.value(QStringLiteral("baseDir")).toString();
    QString html = input;

    // Style blocks and linked style sheets move to the book's style sheet; both are collected
    // from the last to the first.
    QStringList collected;
    static const Regex styleBlock(QStringLiteral("<style[^>]*>(.*?)</style>"), kDotAll);
    const QList<RegexMatch> styles = styleBlock.allMatches(html);
    // The captures are positions in html, so the styles must be copied out before the next line
    // replaces that text. The same holds for the linked sheets below.
    for (auto it = styles.crbegin(); it != styles.crend(); ++it) collected << it->captured(html, 1) + QLatin1Char('\n');
    if (!styles.isEmpty()) html = styleBlock.replaceAll(html, [](const RegexMatch&) { return QString(); });

    static const Regex linkSheet(QStringLiteral(R"(<link[^>]+href=["']([^"']+)["'][^>]+rel=["']stylesheet["'][^>]*>)"), kDotAll);
    const QList<RegexMatch> links = linkSheet.allMatches(html);
    for (auto it = links.crbegin(); it != links.crend(); ++it) {
        const QString href = it->captured(html, 1);
        // A remote sheet is not fetched, yet its tag is removed with the others further down, so
        // the chapter does not refer to anything on the network for its styling.
        if (isRemote(href)) continue;
        QString reference = href;
        reference.remove(QLatin1String("file://"));
        const QString path = resolvedPath(reference, baseDir);
        // Only a style sheet the page may load goes into the book, never a file from elsewhere.
        if (!VTFileAccess::exportMayRead(path, baseDir)) {
            DDLogWarn(QStringLiteral("Export left out the style sheet %1: it lies outside the document's "
                                     "folder, or in a hidden or system folder")
                          .arg(path));
            continue;
        }
        QFile file(path);
        if (file.size() > kMaxHTMLBytes || !file.open(QIODevice::ReadOnly)) {
            DDLogError(QStringLiteral("Failed to read stylesheet at %1: %2").arg(path, file.isOpen() ? QStringLiteral("too large") : file.errorString()));
            continue;
        }
        collected << QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
    }
    if (!links.isEmpty()) html = linkSheet.replaceAll(html, [](const RegexMatch&) { return QString(); });
    if (!collected.isEmpty()) {
        // The page's styles go after what customCSS already holds, so the caller's text is kept
        // rather than replaced.
        options.insert(QStringLiteral("customCSS"), options.value(QStringLiteral("customCSS")).toString() +
                                                        QStringLiteral("\n/* Extracted styles */\n") + collected.join(QString()));
    }

    static const Regex bodyPattern(QStringLiteral("<body[^>]*>(.*?)</body>"), kDotAll);
    QString body = html;
    // A page without a body element is taken whole, which lets a bare fragment of HTML be
    // converted too.
    if (const auto m = bodyPattern.firstMatch(html)) body = m->captured(html, 1);

    // Reading systems refuse scripted chapters that do not say so, and the page's scripts and
    // event handlers mean nothing in a book: they go.
    static const Regex scripts(QStringLiteral(R"(<script\b[^>]*?(?:/>|>.*?</script\s*>))"), kDotAll | kNoCase);
    body = scripts.replaceAll(body, [](const RegexMatch&) { return QString(); });
    static const Regex openTag(QStringLiteral("<[A-Za-z][^>]*>"), kDotAll);
    static const Regex handler(QStringLiteral(R"(\s+on[A-Za-z]+\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>"']+))"), kDotAll | kNoCase);
    // Handlers are searched for only inside opening tags, so prose or code samples that contain
    // text like onclick="x" keep it. The plain test for "on" spares other tags the costlier
    // pattern.
    body = openTag.replaceAll(body, [&](const RegexMatch& m) {
        const QString tag = m.captured(body);
        if (!tag.contains(QLatin1String("on"), Qt::CaseInsensitive)) return tag;
        return handler.replaceAll(tag, [](const RegexMatch&) { return QString(); });
    });

    body = mathForTheBook(std::move(body));

    const QString tempDir = options.value(QStringLiteral("tempDir")).toString();
    const QString imagesFolder = QDir(QDir(tempDir).filePath(QStringLiteral("OEBPS"))).filePath(QStringLiteral("images"));
    // An empty tempDir is refused before mkpath runs; the path would otherwise be relative and the
    // folder would appear in the current directory.
    if (tempDir.isEmpty() || !QDir().mkpath(imagesFolder)) {
        DDLogError(QStringLiteral("Failed to create images directory: %1").arg(imagesFolder));
        return std::nullopt;
    }

    // Images, handled from the last to the first.
    static const Regex imagePattern(QStringLiteral(R"(<img[^>]+src=["']([^"']+)["'][^>]*>)"), kDotAll);
    // These positions refer to the body as it is now. The loop below therefore only fills newTags,
    // and the body is rebuilt in one go once all pictures are done.
    const QList<RegexMatch> images = imagePattern.allMatches(body);
    const qsizetype n = images.size();
    const bool download = options.value(QStringLiteral("downloadRemoteImages")).toBool();
    RemoteFetcher fetcher;
    {
        std::lock_guard lock(g_fetchMutex);
        fetcher = g_fetcher;
    }
    if (!fetcher) fetcher = &VTEPUBGenerator::fetchRemoteImage;
    QStringList newTags(n);
    QString failure;
    auto fail = [&]() -> std::optional<QString> {
        options.insert(QStringLiteral("failure"), failure);
        return std::nullopt;
    };
    // index runs backwards through the page while i counts upwards for the progress text. With
    // four pictures the progress goes 0.24, 0.40, 0.56, 0.72.
    for (qsizetype index = n - 1, i = 1; index >= 0; --index, ++i) {
        const RegexMatch& m = images.at(index);
        const QString tag = m.captured(body);
        const QString source = m.captured(body, 1);
        newTags[index] = tag;
        reportProgress(options,
                       QStringLiteral("%1 (%2 of %3)").arg(isRemote(source) ? QStringLiteral("Downloading images") : QStringLiteral("Embedding images")).arg(i).arg(n),
                       0.08 + 0.64 * double(i) / double(n));
        if (isRemote(source)) {
            const QUrl url(source, QUrl::StrictMode);
            // Stays empty when downloading is off, the address is invalid or no data came back.
            // The picture is then replaced by its alt text and the conversion goes on.
            QString name;
            if (download && url.isValid()) {
                const VTEPUBFetchResult fetched = fetcher(url, g_timeoutMs);
                if (!fetched.data.isEmpty()) {
                    // The last path part is cut off while still encoded, so an encoded slash does
                    // not split it. From .../a%2Fb.png comes a%2Fb.png, decoded to a/b.png, which
                    // safeImageName turns into a_b.png.
                    QString last = url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
                    if (const auto decoded = VTPath::removingPercentEncoding(last); decoded && !decoded->isEmpty()) last = *decoded;
                    last = safeImageName(last);
                    if (VTPath::pathExtension(last).isEmpty()) {
                        const QString ext = VTPath::pathExtension(url.path());
                        // A name without an extension gets one, jpg if the address offers none:
                        // .../picture is stored as picture.jpg.
                        last += QLatin1Char('.') + (ext.isEmpty() ? QStringLiteral("jpg") : ext);
                    }
                    name = placeImage(
                        imagesFolder, last, [&](const QString& existing) { return sameContents(existing, fetched.data); },
                        [&](const QString& destination, QString* reason) {
                            if (platform::writeFileAtomically(destination, fetched.data, reason)) return true;
                            DDLogError(QStringLiteral("Failed to write downloaded image to %1: %2").arg(destination, *reason));
                            return false;
                        },
                        source, &failure);
                    // A failed download costs only this picture, but a downloaded one that cannot
                    // be stored ends the whole conversion.
                    if (name.isEmpty()) return fail();
                } else {
                    DDLogWarn(QStringLiteral("Failed to download remote image %1: %2").arg(source, fetched.error.message));
                }
            }
            // A book may not reach out for its pictures: an image that did not arrive leaves its
            // description in its place.
            newTags[index] = name.isEmpty() ? altText(tag) : rewriteImageTag(tag, name);
            continue;
        }

        QString reference = source;
        reference.remove(QLatin1String("file://"));
        // Strict parsing rejects a reference with a bare space, such as "my pic.png", which is
        // then used as a path just as written. A valid one is decoded, so my%20pic.png names the
        // same file, and a query is dropped: a.png?v=2 reads a.png.
        const QUrl asURL(reference, QUrl::StrictMode);
        if (asURL.isValid()) {
            const QString scheme = asURL.scheme();
            // The original tag was put into newTags at the start of the round, so skipping here
            // keeps it unchanged.
            if (!scheme.isEmpty() && scheme != QLatin1String("file")) continue;  // data: and the like stay
            reference = asURL.path(QUrl::FullyDecoded);
        }
        const QString path = resolvedPath(reference, baseDir);
        const QFileInfo info(path);
        // A picture the book cannot hold leaves its description, never a reference to nothing.
        if (!info.exists() || info.isDir()) {
            DDLogError(QStringLiteral("Image file not found at path: %1").arg(path));
            newTags[index] = altText(tag);
            continue;
        }
        // Only the document's own pictures go into the book; anything else leaves its description.
        VTFileAccess::ExportPicture picture = VTFileAccess::readPictureForExport(path, baseDir, kMaxImageBytes);
        if (!picture.taken()) {
            // One of the document's own pictures, refused only for its size, is not left out quietly.
            if (VTFileAccess::exportMayRead(picture.path, baseDir) && QFileInfo(picture.path).size() > kMaxImageBytes) {
                failure = QStringLiteral("The picture %1 is larger than %2 MB, more than the book carries.")
                              .arg(picture.path)
                              .arg(kMaxImageBytes / (1024 * 1024));
                return fail();
            }
            newTags[index] = altText(tag);
            continue;
        }
        // A drawing carries what it holds, never a link to a file of this machine.
        if (picture.mimeType == QLatin1String("image/svg+xml")) {
            const QByteArray own = VTFileAccess::svgWithoutOutsideReferences(picture.bytes);
            if (!own.isEmpty()) picture.bytes = own;
        }
        // Two different files called logo.png from separate folders become logo.png and
        // logo-2.png. As the pictures are handled from the end, the later one in the page gets the
        // plain name.
        const QString name = placeImage(
            imagesFolder, safeImageName(info.fileName()),
            [&](const QString& existing) { return sameContents(existing, picture.bytes); },
            [&](const QString& destination, QString* reason) {
                return platform::writeFileAtomically(destination, picture.bytes, reason);
            },
            path, &failure);
        // A picture that arrived but could not be written would be missing from a book
        // reported as made.
        if (name.isEmpty()) return fail();
        newTags[index] = rewriteImageTag(tag, name);
    }
    // Copies the text between the pictures and puts each new tag in place of its old one. at marks
    // the end of what has been copied; the text after the last picture follows the loop.
    if (n > 0) {
        QString rebuilt;
        rebuilt.reserve(body.size() + 64 * n);
        qsizetype at = 0;
        for (qsizetype index = 0; index < n; ++index) {
            rebuilt += QStringView(body).mid(at, images[index].start() - at);
            rebuilt += newTags[index];
            at = images[index].end();
        }
        rebuilt += QStringView(body).mid(at);
        body = rebuilt;
    }

    // Images that still point into the converted-document cache keep only their file name.
    const QString watchers = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers")) + QLatin1Char('/');
    // Not static, because it contains the cache folder, known only at run time. That path is
    // escaped so that its dots and other signs match literally. Group 2 is the file name after the
    // last slash.
    const Regex cached(QStringLiteral(R"(<img[^>]+src=["']([^"']*?%1[^"']*?/)([^/"']+)["'][^>]*>)").arg(Regex::escapedPattern(watchers)), kDotAll);
    body = cached.replaceAll(body, [&](const RegexMatch& m) { return rewriteImageTag(m.captured(body), m.captured(body, 2)); });

    static const Regex anyImage(QStringLiteral("<img[^>]*>"), kDotAll);
    body = anyImage.replaceAll(body, [&](const RegexMatch& m) {
        QString tag = m.captured(body);
        if (!tag.endsWith(QLatin1String("/>"))) tag.replace(tag.size() - 1, 1, QStringLiteral("/>"));
        return tag;
    });

    // Must come before the ampersand step: otherwise &mdash; would become &amp;mdash; and show as
    // its name.
    body = decodeNamedEntities(body);
    // Matches an "&" that does not begin one of the listed references, so "AT&T" becomes
    // "AT&amp;T" while &#8212; and &lt; stay.
    static const Regex ampersand(QStringLiteral("&(?!(?:amp|lt|gt|quot|apos|nbsp|#[0-9]+|#x[0-9A-Fa-f]+);)"));
    body = ampersand.replaceAll(body, [](const RegexMatch&) { return QStringLiteral("&amp;"); });
    body.replace(QLatin1String("&nbsp;"), QString(QChar(0x00A0)));
    body.replace(QLatin1String("&#160;"), QString(QChar(0x00A0)));

    body.replace(QLatin1String("<hr>"), QLatin1String("<hr/>"));
    body.replace(QLatin1String("<br>"), QLatin1String("<br/>"));
    body.replace(QLatin1String("<br />"), QLatin1String("<br/>"));

    // XML has no attributes without a value, so <input type="checkbox" checked> gets
    // checked="checked". The lookahead leaves an attribute that already has a value alone; the
    // next step closes the tag.
    static const Regex bareChecked(QStringLiteral(R"(<input([^>]*?)\s+checked(?![="])([^>]*?)(/?)>)"), kDotAll);
    body = bareChecked.replaceAll(body, QStringLiteral(R"(<input$1 checked="checked"$2$3>)"));
    static const Regex openInput(QStringLiteral("<input([^>]*[^/])>"), kDotAll);
    body = openInput.replaceAll(body, QStringLiteral("<input$1/>"));
    body.replace(QLatin1String("<input>"), QLatin1String("<input/>"));

    for (const char* element : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
                                "source", "track", "wbr"}) {
        // Closes the elements that never have content. In the replacements, %1 is filled in by arg
        // with the element name, while $1 is the regular expression's group holding the
        // attributes.
        const QString name = QLatin1String(element);
        const Regex withAttributes(QStringLiteral("<%1([^>]*[^/])>").arg(name), kNoCase | kDotAll);
        body = withAttributes.replaceAll(body, QStringLiteral("<%1$1/>").arg(name));
        const Regex bare(QStringLiteral("<%1>").arg(name), kNoCase);
        body = bare.replaceAll(body, QStringLiteral("<%1/>").arg(name));
    }

    // The pattern for col above also matches the start of <colgroup>, which comes out as
    // <colgroup/>. That element has content, so it is opened again here; this must stay after the
    // loop.
    static const Regex closedColgroup(QStringLiteral("<colgroup([^>]*?)/>"), kNoCase | kDotAll);
    body = closedColgroup.replaceAll(body, QStringLiteral("<colgroup$1>"));
    static const Regex bareColgroup(QStringLiteral("<colgroup/>"), kNoCase);
    body = bareColgroup.replaceAll(body, QStringLiteral("<colgroup>"));
    static const Regex colgroupStart(QStringLiteral("<colgroup([^>]*)>"), kNoCase | kDotAll);
    static const Regex colgroupEnd(QStringLiteral("</colgroup>|<thead|<tbody|<tfoot|</table>"), kNoCase);
    {
        QList<qsizetype> insertions;
        for (const RegexMatch& m : colgroupStart.allMatches(body)) {
            const auto next = colgroupEnd.firstMatch(body, m.end());
            // HTML lets the closing tag be left out. If a table section or the table's end comes
            // before </colgroup>, the tag is inserted there: <colgroup><col/><tbody> becomes
            // <colgroup><col/></colgroup>, a line break, then <tbody>. Positions are only
            // collected here, so they stay valid while the search goes on.
            if (next && !next->captured(body).toLower().startsWith(QLatin1String("</colgroup"))) insertions << next->start();
        }
        std::sort(insertions.begin(), insertions.end());
        QString rebuilt;
        qsizetype at = 0;
        for (qsizetype position : insertions) {
            rebuilt += QStringView(body).mid(at, position - at);
            rebuilt += QLatin1String("</colgroup>\n");
            at = position;
        }
        if (!insertions.isEmpty()) {
            rebuilt += QStringView(body).mid(at);
            body = rebuilt;
        }
    }

    // Attribute values holding bare markup characters are escaped.
    static const Regex anyTag(QStringLiteral("<([^>]+)>"), kDotAll);
    static const Regex attribute(QStringLiteral(R"((\S+)=(["'])([^"']*?)\2)"), kDotAll);
    body = anyTag.replaceAll(body, [&](const RegexMatch& m) {
        const QString whole = m.captured(body);
        QString inner = m.captured(body, 1);
        if (!inner.contains(QLatin1Char('<')) && !inner.contains(QLatin1Char('&'))) return whole;
        const QList<RegexMatch> attributes = attribute.allMatches(inner);
        bool changed = false;
        QString updated = inner;
        for (auto it = attributes.crbegin(); it != attributes.crend(); ++it) {
            const QString value = it->captured(inner, 3);
            const bool escaped = value.contains(QLatin1String("&lt;")) || value.contains(QLatin1String("&gt;")) ||
                                 value.contains(QLatin1String("&amp;")) || value.contains(QLatin1String("&quot;")) ||
                                 value.contains(QLatin1String("&apos;"));
            // A value that already contains one of the named escapes is taken as escaped and left
            // whole, so nothing is escaped twice.
            if (escaped || !(value.contains(QLatin1Char('<')) || value.contains(QLatin1Char('>')) || value.contains(QLatin1Char('&'))))
                continue;
            const QString quote = it->captured(inner, 2);
            QString v = value;
            // "&" has to be replaced first; done later, it would also hit the "&" of the &lt; and
            // &gt; just written. The value a < b becomes a &lt; b.
            v.replace(QLatin1Char('&'), QLatin1String("&amp;"));
            v.replace(QLatin1Char('<'), QLatin1String("&lt;"));
            v.replace(QLatin1Char('>'), QLatin1String("&gt;"));
            v.replace(quote, quote == QLatin1String("\"") ? QStringLiteral("&quot;") : QStringLiteral("&apos;"));
            updated.replace(it->captured(inner), QStringLiteral("%1=%2%3%4").arg(it->captured(inner, 1), quote, v, quote));
            changed = true;
        }
        return changed ? QStringLiteral("<%1>").arg(updated) : whole;
    });

    static const Regex pageBreak(QStringLiteral(R"(<div[^>]*class="[^"]*vtpagebreak[^"]*"[^>]*>.*?</div>)"), kDotAll);
    body = pageBreak.replaceAll(body, QStringLiteral(R"(<div class="page-break"></div>)"));
    static const Regex section(QStringLiteral("<section[^>]*>(.*?)</section>"), kDotAll);
    body = section.replaceAll(body, QStringLiteral("$1"));
    // These ids go before resolveIdsAndLinks collects the names, so a link to one of them loses
    // its href instead of pointing at an id that is gone.
    static const Regex sectionId(QStringLiteral(R"( id="vtsection-[^"]*")"));
    body = sectionId.replaceAll(body, [](const RegexMatch&) { return QString(); });
    // Comes after the picture steps because it recognises the book's own files by the images/
    // prefix that rewriteImageTag writes.
    body = resolveIdsAndLinks(body);
    static const Regex blankLines(QStringLiteral(R"(\n\s*\n)"));
    body = blankLines.replaceAll(body, [](const RegexMatch&) { return QStringLiteral("\n"); });

    QString chapter;
    chapter.reserve(body.size() + 512);
    // The epub namespace has to be declared here for the epub:type attribute on the body. The
    // style sheet's name must match the one that resolveIdsAndLinks treats as the book's own file.
    chapter += QLatin1String(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE html>\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"en\" lang=\"en\">\n"
        "<head>\n"
        "  <meta charset=\"UTF-8\"/>\n"
        "  <title>Content</title>\n"
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"/>\n"
        "  <link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n"
        "</head>\n"
        "<body epub:type=\"bodymatter\">\n"
        "  <div class=\"content\">\n");
    chapter += body;
    chapter += QLatin1String("  </div>\n</body>\n</html>");
    return withMarkupForTheBook(chapter);
}
