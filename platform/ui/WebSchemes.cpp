/*
 * Answers requests for the page scheme, looking in turn at page parts in memory, whole pages in
 * memory, and local files. A file request first has any named folder turned back into its real
 * path; the decision is then made on the path with its links resolved, and only an allowed file is
 * opened and handed to the engine. Pages, parts, access and the log of refusals are kept in the
 * handler under lower-case hosts, while the table of named folders is shared by the whole process
 * behind a mutex. A host needs its access set before its pages ask for files, or those requests
 * are refused.
 */
#include "platform/ui/WebSchemes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <mutex>
#include <utility>

#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"

namespace platform {

namespace {

// A refused request is logged once per page and path; past this many a page logs no more.
constexpr int kMaxLoggedRefusals = 50;

// What a file's kind is told from: enough for two frames of audio without a tag.
constexpr qint64 kMediaHeadBytes = 4096;

// Strictly below: "/a/b" is under "/a", but "/ab" and "/a" itself are not. It compares text only,
// so both paths must be cleaned and free of a trailing slash. "/" needs its own case because it
// already ends in the slash looked for at index folder.size().
bool isUnder(const QString& path, const QString& folder) {
    if (folder == QLatin1String("/")) return path.startsWith(u'/');
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == u'/';
}

// Matches the tree itself and whatever is below it, by whole components: "/dev" and "/dev/sda"
// match, "/devices" does not.
bool inSystemTree(const QString& path) {
    for (const char* tree : {"/proc", "/sys", "/dev"})
        if (path == QLatin1String(tree) || isUnder(path, QLatin1String(tree))) return true;
    return false;
}

// Whether some component of the relative path `rest` starts with ".".
bool hasHiddenComponent(QStringView rest) {
    // A doubled slash yields an empty part, which does not count as hidden.
    for (const QStringView part : rest.split(u'/'))
        if (part.startsWith(u'.')) return true;
    return false;
}

// Only whole components count: "a/../b" has one, "a..b" and "..a" do not.
bool hasDotSegment(QStringView path) {
    for (const QStringView part : path.split(u'/'))
        if (part == u"." || part == u"..") return true;
    return false;
}

// Brings an access folder to the same link-resolved form as the file it is compared with. A folder
// that does not exist has no canonical path and falls back to its cleaned text; an empty or
// relative one gives "", which decidePageLoad skips.
QString canonicalFolder(const QString& folder) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return QString();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

// An unreadable file gives no bytes, which sniffedMediaType takes for no media, so the file ends
// up refused.
QByteArray headOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.read(kMediaHeadBytes);
}

// The length of the MPEG audio frame whose header is at `at`, 0 when there is no valid header
// there (a reserved version, layer, bit rate, sample rate or emphasis).
struct MpegFrame {
    int length = 0;
    int version = 0, layer = 0, rate = 0;
};
MpegFrame mpegAudioFrameAt(const QByteArray& head, qsizetype at) {
    // A header cut off by the end of the bytes counts as none.
    if (at + 4 > head.size()) return {};
    const auto byte = [&](qsizetype i) { return uchar(head[at + i]); };
    if (byte(0) != 0xff || (byte(1) & 0xe0) != 0xe0) return {};
    const int version = (byte(1) >> 3) & 3;  // 0: 2.5, 2: 2, 3: 1
    const int layer = (byte(1) >> 1) & 3;    // 1: III, 2: II, 3: I
    const int bitrateIndex = byte(2) >> 4;
    const int rateIndex = (byte(2) >> 2) & 3;
    const int padding = (byte(2) >> 1) & 1;
    // Besides being invalid in a header, these values protect the lookups below: bit rate index 15
    // and sample rate index 3 lie past the ends of the tables. Bit rate index 0 means "free
    // format", which gives no rate to compute a length from.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (byte(3) & 3) == 2)
        return {};
    // In kbit/s: MPEG 1 first, then MPEG 2 and 2.5 together; within each, a row for Layer I, II
    // and III, indexed by the header's bit rate field.
    static const int kKbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int layerNumber = 4 - layer;  // 1, 2 or 3
    const long bitrate = long(kKbps[mpeg1 ? 0 : 1][layerNumber - 1][bitrateIndex]) * 1000;
    // The table holds the MPEG 1 rates; MPEG 2 halves them and 2.5 quarters them, so 44100 becomes
    // 22050 or 11025.
    const long rate = kRates[rateIndex] / (version == 3 ? 1 : version == 2 ? 2 : 4);
    MpegFrame frame;
    // These keep the raw header fields, rate being the index and not Hz, since they serve only to
    // compare two frames.
    frame.version = version;
    frame.layer = layer;
    frame.rate = rateIndex;
    if (layerNumber == 1)
        frame.length = int((12 * bitrate / rate + padding) * 4);
    else
        frame.length = int((layerNumber == 3 && !mpeg1 ? 72 : 144) * bitrate / rate + padding);
    return frame;
}

// MPEG audio without a tag: a frame header, and another of the same stream where the first
// frame ends. One header alone is no proof: a text saved as UTF-16 starts with FF FE, which
// reads as one.
bool startsMpegAudioStream(const QByteArray& head) {
    const MpegFrame first = mpegAudioFrameAt(head, 0);
    if (first.length < 4) return false;
    const MpegFrame second = mpegAudioFrameAt(head, first.length);
    return second.length >= 4 && second.version == first.version && second.layer == first.layer &&
           second.rate == first.rate;
}

// The named folders: the resources are "resources" wherever they lie, the others are numbered
// as they are first named.
struct ServedFolders {
    // Guards both hashes, which hold the same pairs in the two directions and must be filled
    // together.
    std::mutex mutex;
    QHash<QString, QString> nameOf;  // cleaned folder -> name
    QHash<QString, QString> folderOf;
};
ServedFolders& servedFolders() {
    static ServedFolders folders;
    return folders;
}
const QLatin1StringView kResourcesName("resources");

QString resourcesRoot() {
    return platform::ResourceLocator::resourcesFolder();
}

}  // namespace

// "/" gets no name, since a name for it would cover every file.
void nameServedFolder(const QString& folder) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return;
    const QString cleaned = QDir::cleanPath(folder);
    if (cleaned == QLatin1String("/")) return;
    ServedFolders& folders = servedFolders();
    std::lock_guard lock(folders.mutex);
    if (folders.nameOf.contains(cleaned)) return;
    // Entries are never removed, so the count plus one is always a new name: "f1", "f2" and so on.
    // None of them can clash with "resources".
    const QString name = QStringLiteral("f%1").arg(folders.nameOf.size() + 1);
    folders.nameOf.insert(cleaned, name);
    folders.folderOf.insert(name, cleaned);
}

// With "/home/u/css" named "f1", "/home/u/css/a.css" becomes the served root followed by
// "f1/a.css". The match is on cleaned text without resolving links, and a path that no named
// folder holds comes back as it was given.
QString servedPath(const QString& path) {
    if (path.isEmpty() || !path.startsWith(u'/')) return path;
    const QString cleaned = QDir::cleanPath(path);
    // The resources (a folder of theirs is named by them), else the deepest folder that holds it.
    QString best, bestName;
    // Only a longer folder replaces the best so far, so the deepest one wins whatever order the
    // hash is walked in: with "/a" and "/a/b" both named, "/a/b/c.css" goes under "/a/b".
    const auto consider = [&](const QString& folder, const QString& name) {
        if (folder.size() > best.size() && folder != QLatin1String("/") &&
            (cleaned == folder || isUnder(cleaned, folder))) {
            best = folder;
            bestName = name;
        }
    };
    const QString resources = resourcesRoot();
    if (!resources.isEmpty()) {
        consider(QDir::cleanPath(resources), kResourcesName);
        // The resources may be reached through a link, and a caller may hold either spelling of
        // the path. Both go by the same name, and `best` keeps the spelling that matched so that
        // the right length is cut off below.
        const QString canonical = QFileInfo(resources).canonicalFilePath();
        if (!canonical.isEmpty()) consider(canonical, kResourcesName);
    }
    if (best.isEmpty()) {
        ServedFolders& folders = servedFolders();
        std::lock_guard lock(folders.mutex);
        for (auto it = folders.nameOf.constBegin(); it != folders.nameOf.constEnd(); ++it)
            consider(it.key(), it.value());
    }
    if (best.isEmpty()) return path;
    QString out = QLatin1String(kServedFoldersRoot) + bestName + cleaned.sliced(best.size());
    // cleanPath dropped any trailing slash. A folder needs it back, or relative URLs would resolve
    // against its parent.
    if (cleaned == best || (path.endsWith(u'/') && !out.endsWith(u'/'))) out += u'/';
    return out;
}

// An unchanged result means no named folder holds the file, so its own folder is named and the
// lookup repeated. A file directly in "/" still comes back unchanged, because "/" is never named.
QString servedPathOfFile(const QString& path) {
    const QString served = servedPath(path);
    if (served != path || path.isEmpty() || !QDir::isAbsolutePath(path)) return served;
    nameServedFolder(QFileInfo(path).absolutePath());
    return servedPath(path);
}

QString realPathOfServed(const QString& path) {
    const QLatin1StringView root(kServedFoldersRoot);
    if (!path.startsWith(root)) return path;
    const qsizetype slash = path.indexOf(u'/', root.size());
    // After the root, "f1/css/a.css" splits into the name "f1" and the rest "/css/a.css"; without
    // a slash, all that follows the root is the name.
    const QString name = path.mid(root.size(), slash < 0 ? -1 : slash - root.size());
    const QString rest = slash < 0 ? QString() : path.sliced(slash);
    QString folder;
    if (name == kResourcesName) {
        folder = resourcesRoot();
    } else {
        ServedFolders& folders = servedFolders();
        std::lock_guard lock(folders.mutex);
        folder = folders.folderOf.value(name);
    }
    if (folder.isEmpty()) return QString();
    // Steps up in the rest lead out of the folder the name stands for: that names none.
    const QString named = QDir::cleanPath(folder);
    // The cleaned form serves only for the check: the rest "/../y" on the folder "/x/f" gives
    // "/x/y", which is not under it. Links are not resolved here; decidePageLoad does that and
    // judges where they lead.
    const QString real = QDir::cleanPath(named + rest);
    if (real != named && !isUnder(real, named)) return QString();
    return named + rest;
}

QString sniffedMediaType(const QByteArray& head) {
    // Past the end, mid() gives fewer bytes, so a short head simply fails to match. The length
    // comes from qstrlen, which stops at a zero byte; signatures containing one are therefore
    // compared through a QByteArray with an explicit length.
    const auto at = [&head](qsizetype offset, const char* magic) {
        return head.mid(offset, qsizetype(qstrlen(magic))) == QByteArray(magic);
    };
    if (at(0, "\x89PNG\r\n\x1a\n")) return QStringLiteral("image/png");
    if (at(0, "\xff\xd8\xff")) return QStringLiteral("image/jpeg");
    if (at(0, "GIF87a") || at(0, "GIF89a")) return QStringLiteral("image/gif");
    if (at(0, "RIFF") && at(8, "WEBP")) return QStringLiteral("image/webp");
    if (at(0, "RIFF") && at(8, "WAVE")) return QStringLiteral("audio/wav");
    if (at(0, "RIFF") && at(8, "AVI ")) return QStringLiteral("video/x-msvideo");
    // A bitmap: "BM", four reserved zero bytes, and a header size of one of its versions.
    if (at(0, "BM") && head.size() >= 18 && head.mid(6, 4) == QByteArray(4, '\0')) {
        // The low two bytes of the header size, little-endian: 28 00 gives 40.
        const int dib = uchar(head[14]) | uchar(head[15]) << 8;
        if (dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 108 || dib == 124)
            return QStringLiteral("image/bmp");
    }
    if (head.startsWith(QByteArray("\x00\x00\x01\x00", 4))) return QStringLiteral("image/x-icon");
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("image/tiff");
    // The first four bytes are the size of the box, so its tag stands at 4 and its brand at 8. A
    // brand not listed here counts as video.
    if (at(4, "ftyp")) {
        const QByteArray brand = head.mid(8, 4);
        if (brand == "avif" || brand == "avis") return QStringLiteral("image/avif");
        if (brand.startsWith("hei") || brand == "mif1") return QStringLiteral("image/heic");
        if (brand.startsWith("M4A")) return QStringLiteral("audio/mp4");
        return QStringLiteral("video/mp4");
    }
    if (head.startsWith(QByteArray("\x1a\x45\xdf\xa3", 4))) return QStringLiteral("video/webm");
    if (at(0, "OggS")) return QStringLiteral("audio/ogg");
    if (at(0, "fLaC")) return QStringLiteral("audio/flac");
    if (at(0, "ID3") || startsMpegAudioStream(head)) return QStringLiteral("audio/mpeg");
    if (at(0, "wOFF")) return QStringLiteral("font/woff");
    if (at(0, "wOF2")) return QStringLiteral("font/woff2");
    if (at(0, "OTTO")) return QStringLiteral("font/otf");
    if (at(0, "ttcf")) return QStringLiteral("font/collection");
    if (head.startsWith(QByteArray("\x00\x01\x00\x00", 4))) return QStringLiteral("font/ttf");
    // SVG: text that opens with an svg element, after an XML declaration, comments or a
    // document type.
    QByteArray text = head;
    if (text.startsWith("\xef\xbb\xbf")) text = text.mid(3);
    // Each pass strips one item before the root element, at most eight in all. An item whose end
    // is not within the bytes read means no SVG. "<!--" must be tested before "<!", since a
    // comment may contain a ">" before its end.
    for (int guard = 0; guard < 8; ++guard) {
        text = text.trimmed();
        if (text.startsWith("<?")) {
            const qsizetype end = text.indexOf("?>");
            if (end < 0) return QString();
            text = text.mid(end + 2);
        } else if (text.startsWith("<!--")) {
            const qsizetype end = text.indexOf("-->");
            if (end < 0) return QString();
            text = text.mid(end + 3);
        } else if (text.startsWith("<!")) {
            const qsizetype end = text.indexOf('>');
            if (end < 0) return QString();
            text = text.mid(end + 1);
        } else {
            break;
        }
    }
    // The byte after the name is checked so that a longer element name starting with "svg" does
    // not match.
    if (text.startsWith("<svg") && text.size() > 4 &&
        (text[4] == ' ' || text[4] == '>' || text[4] == '\n' || text[4] == '\t' || text[4] == '\r'))
        return QStringLiteral("image/svg+xml");
    return QString();
}

PageLoadDecision decidePageLoad(const PageAccess& access, const QString& requested) {
    PageLoadDecision d;
    if (requested.isEmpty() || !QDir::isAbsolutePath(requested)) {
        d.reason = QStringLiteral("not an absolute path");
        return d;
    }
    const QString cleaned = QDir::cleanPath(requested);
    // Tested before links are resolved as well as after: "/proc/self/cwd/a.png" resolves to an
    // ordinary path and would pass the later test alone.
    if (inSystemTree(cleaned)) {
        d.reason = QStringLiteral("a system file");
        return d;
    }
    const QFileInfo info(cleaned);
    const QString path = info.canonicalFilePath();
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        // requestStarted compares this very text to answer "not found" instead of "denied", so the
        // two must change together.
        d.reason = QStringLiteral("no such file");
        return d;
    }
    // Catches a link elsewhere that leads into one of these trees.
    if (inSystemTree(path)) {
        d.reason = QStringLiteral("a system file");
        return d;
    }
    static const QMimeDatabase db;
    for (const QString& folder : access.folders) {
        const QString root = canonicalFolder(folder);
        if (root.isEmpty() || !isUnder(path, root)) continue;
        // Skips the slash after the folder; for "/" the folder is that slash.
        const QStringView rest = QStringView(path).sliced(root == QLatin1String("/") ? 1 : root.size() + 1);
        // Goes on to the next folder instead of refusing, since a later one may start below the
        // hidden part: "/home/u/.config/x/a.css" is hidden within "/home/u" but not within
        // "/home/u/.config/x".
        if (hasHiddenComponent(rest)) continue;
        d.allowed = true;
        // Goes by the name alone, without reading the file.
        d.mimeType = db.mimeTypeForFile(QFileInfo(path), QMimeDatabase::MatchExtension).name();
        return d;
    }
    if (!access.outsideMedia) {
        d.reason = QStringLiteral("outside the page's folders, and the page runs scripts of its own");
        return d;
    }
    // Here every component from the root down counts, so a picture at "/home/u/.cache/a.png" is
    // refused.
    if (hasHiddenComponent(QStringView(path).sliced(1))) {
        d.reason = QStringLiteral("hidden, and outside the page's folders");
        return d;
    }
    const QString media = sniffedMediaType(headOf(path));
    if (media.isEmpty()) {
        d.reason = QStringLiteral("outside the page's folders, and not a picture, font or media file");
        return d;
    }
    d.allowed = true;
    d.mimeType = media;
    return d;
}

void registerWebSchemes() {
    // An unregistered scheme comes back with an empty name; a filled one means an earlier call has
    // done the work.
    if (!QWebEngineUrlScheme::schemeByName(kPageScheme).name().isEmpty()) return;
    QWebEngineUrlScheme scheme(kPageScheme);
    // A host per view keeps views apart; standard (host) syntax gives ordinary relative
    // resolution. Local so that pages may show file:// images and follow file:// links.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                    QWebEngineUrlScheme::LocalAccessAllowed | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PageSchemeHandler::PageSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

// The handler is a child of the profile and lives as long as it does. Views on one profile share
// it and are kept apart by their hosts alone. The cast drops the const of the profile's getter;
// with nothing installed, qobject_cast gets null and gives null.
PageSchemeHandler* PageSchemeHandler::forProfile(QWebEngineProfile* profile) {
    auto* existing =
        const_cast<QWebEngineUrlSchemeHandler*>(profile->urlSchemeHandler(kPageScheme));
    if (auto* handler = qobject_cast<PageSchemeHandler*>(existing)) return handler;
    auto* handler = new PageSchemeHandler(profile);
    profile->installUrlSchemeHandler(kPageScheme, handler);
    return handler;
}

QString PageSchemeHandler::key(const QUrl& url) {
    return url.host().toLower() + url.path(QUrl::FullyDecoded);
}

void PageSchemeHandler::setPage(const QUrl& url, const QByteArray& html) {
    // Replaces only a page at the same host and path; a host's page at another path stays until
    // removePage.
    m_pages[key(url)] = html;
    m_refused.remove(url.host().toLower());
}

void PageSchemeHandler::removePage(const QUrl& url) {
    m_pages.remove(key(url));
}

bool PageSchemeHandler::servesPage(const QUrl& url) const {
    return url.scheme() == QLatin1String(kPageScheme) && m_pages.contains(key(url));
}

// The "?" is added even without a query. The query stays encoded, so an escaped "&" in a value
// remains distinct from a separator.
QString PageSchemeHandler::partKey(const QUrl& url) {
    return key(url) + u'?' + url.query(QUrl::FullyEncoded);
}

namespace {
// A page's part comes as text: were it ever shown, it would run nothing.
void replyWithPagePart(QWebEngineUrlRequestJob* job, const QByteArray& text) {
    // The buffer is a child of the job, so it lasts while the engine reads the reply and goes with
    // the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(text);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/plain;charset=utf-8", buffer);
}
}  // namespace

void PageSchemeHandler::reservePagePart(const QUrl& url) {
    // Operator [] inserts an empty part with `given` off. On a part that exists it changes
    // nothing, so its text and waiting requests are kept.
    m_parts[partKey(url)];
}

// Works with or without a reservation; a second call replaces the text for later requests.
void PageSchemeHandler::setPagePart(const QUrl& url, const QByteArray& text) {
    PagePart& part = m_parts[partKey(url)];
    part.text = text;
    part.given = true;
    // The list is emptied as it is taken, so no job is answered twice if the text is set again. A
    // job that ended while waiting has become null and is skipped.
    for (const QPointer<QWebEngineUrlRequestJob>& job : std::exchange(part.waiting, {}))
        if (job) replyWithPagePart(job, text);
}

void PageSchemeHandler::removePagePart(const QUrl& url) {
    const auto part = m_parts.constFind(partKey(url));
    if (part == m_parts.constEnd()) return;
    // Copied first because erasing the part destroys its list. The waiting jobs must be failed
    // here, as nothing else would answer them once the part is gone.
    const QList<QPointer<QWebEngineUrlRequestJob>> waiting = part->waiting;
    m_parts.erase(part);
    for (const QPointer<QWebEngineUrlRequestJob>& job : waiting)
        if (job) job->fail(QWebEngineUrlRequestJob::RequestAborted);
}

// True for a reserved part too, even before its text is given.
bool PageSchemeHandler::servesPagePart(const QUrl& url) const {
    return url.scheme() == QLatin1String(kPageScheme) && m_parts.contains(partKey(url));
}

void PageSchemeHandler::setAccess(const QString& host, const PageAccess& access) {
    m_access[host.toLower()] = access;
}

void PageSchemeHandler::removeAccess(const QString& host) {
    m_access.remove(host.toLower());
    m_refused.remove(host.toLower());
}

// `host` must come in lower case, the form under which setPage and removeAccess clear the log. The
// first 50 paths are logged one by one; the 51st is stored and brings the closing message, and the
// size of 51 then silences the rest.
void PageSchemeHandler::logRefusal(const QString& host, const QString& path, const QString& reason) {
    QSet<QString>& logged = m_refused[host];
    if (logged.contains(path) || logged.size() > kMaxLoggedRefusals) return;
    logged.insert(path);
    if (logged.size() > kMaxLoggedRefusals) {
        DDLogWarn(QStringLiteral("[PageAccess] The page of %1 asked for more files it may not "
                                 "load; no more are logged for it")
                      .arg(host));
        return;
    }
    DDLogWarn(QStringLiteral("[PageAccess] Refused %1 to the page of %2: %3").arg(path, host, reason));
}

// Having no access entry differs from having an empty one: a default PageAccess names no folders
// but still lets media from elsewhere through.
PageLoadDecision PageSchemeHandler::decide(const QString& hostIn, const QString& path) {
    const QString host = hostIn.toLower();
    const auto access = m_access.constFind(host);
    PageLoadDecision d;
    if (access == m_access.constEnd())
        d.reason = QStringLiteral("the view serves no files");
    else
        d = decidePageLoad(*access, path);
    if (!d.allowed) logRefusal(host, path, d.reason);
    return d;
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Only the view's own pages reach its host: a page of another view, or of another scheme,
    // gets nothing (loads the view starts itself have no initiator).
    const QUrl initiator = job->initiator();
    if (!initiator.isEmpty() &&
        (initiator.scheme() != QLatin1String(kPageScheme) ||
         initiator.host().compare(url.host(), Qt::CaseInsensitive) != 0)) {
        logRefusal(url.host().toLower(), url.path(QUrl::FullyDecoded),
                   QStringLiteral("asked by another origin, %1").arg(initiator.toString()));
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Parts come before pages because a page's key ignores the query: a part at the page's own
    // path plus a query would otherwise be answered with the whole page.
    auto part = m_parts.find(partKey(url));
    if (part != m_parts.end()) {
        if (part->given)
            replyWithPagePart(job, part->text);
        else
            part->waiting.append(job);
        return;
    }
    auto page = m_pages.constFind(key(url));
    if (page != m_pages.constEnd()) {
        auto* buffer = new QBuffer(job);
        buffer->setData(page.value());
        buffer->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", buffer);
        return;
    }

    // The engine resolves the steps of a path written plainly; those left came encoded
    // ("..%2F"), and would lead past the folder that the page's policy names by its prefix
    // (the resources, whose scripts run in every page).
    const QString requested = url.path(QUrl::FullyDecoded);
    if (hasDotSegment(requested)) {
        logRefusal(url.host().toLower(), requested, QStringLiteral("a step of its path is written encoded"));
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // A named folder's file is judged by where it lies.
    const QString path = realPathOfServed(requested);
    if (path.isEmpty()) {
        logRefusal(url.host().toLower(), url.path(QUrl::FullyDecoded), QStringLiteral("names no folder"));
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // decide() has already logged a refusal, so only the job is left to fail.
    const PageLoadDecision decision = decide(url.host(), path);
    if (!decision.allowed) {
        job->fail(decision.reason == QLatin1String("no such file")
                      ? QWebEngineUrlRequestJob::UrlNotFound
                      : QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QFileInfo info(path);
    if (info.size() > kPageSchemeMaxFileSize) {
        DDLogWarn(QStringLiteral("Page asked for a file too large to serve: %1").arg(path));
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // Opened by its link-resolved path, the form the decision is based on. As a child of the job,
    // the file stays open while the reply is read and closes with it.
    auto* file = new QFile(info.canonicalFilePath(), job);
    if (!file->open(QIODevice::ReadOnly)) {
        DDLogWarn(QStringLiteral("Page asked for an unreadable file: %1 (%2)")
                      .arg(path, file->errorString()));
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    job->reply(decision.mimeType.toUtf8(), file);
}

// "/home/u/a.md" gives "/home/u/a.md.html" and "/home/u/" gives "/home/u/.vantry-page.html". A
// base that is not a local file gives "/.vantry-page.html".
QUrl pageUrlForBase(const QUrl& baseUrl, const QString& host) {
    QUrl url;
    url.setScheme(kPageScheme);
    url.setHost(host);
    QString path = baseUrl.isLocalFile() ? baseUrl.toLocalFile() : QString();
    if (path.isEmpty() || path.endsWith('/'))
        path += (path.isEmpty() ? QStringLiteral("/") : QString()) +
                QStringLiteral(".vantry-page.html");
    else
        path += QStringLiteral(".html");
    // Decoded mode takes "%", "?" and "#" in a file name literally and encodes them as needed, so
    // key() decodes the URL back to the same name.
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

}  // namespace platform
