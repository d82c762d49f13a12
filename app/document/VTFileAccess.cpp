/*
 * Decides which local files may be read on behalf of a document, and whether their bytes are text,
 * binary data or a picture. Reads for includes and for exports meet in documentMayRead, which
 * resolves links first and then weighs the document's folder, hidden entries and the grants kept
 * in the settings. Exports add shared folders to that decision and judge a file through one open
 * descriptor. askToReadFolder is where a new grant comes from: it asks on the main thread, stores
 * the answer and then runs the caller's continuation. The replaceable read check, the picture
 * sources and the set of questions already asked are process-wide, each behind its own mutex.
 */
#include "app/document/VTFileAccess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"

namespace VTFileAccess {

namespace {

// A function-local static is built on first use, so the check can be set or asked even while other
// static objects are still being initialised.
std::mutex& readErrorCheckMutex() {
    static std::mutex mutex;
    return mutex;
}

// The reference is to shared state: hold readErrorCheckMutex for as long as it is used, the call
// of the check included.
std::function<int(const QString&)>& readErrorCheck() {
    static std::function<int(const QString&)> check;
    return check;
}

}  // namespace

bool isAccessible(const QString& path) {
    return readErrorOf(path) == 0;
}

// An empty path counts as a missing file. Otherwise the installed check speaks first, and its
// non-zero error is final; a zero from it still leaves the decision to the system.
int readErrorOf(const QString& path) {
    if (path.isEmpty()) return ENOENT;
    {
        // The check runs with this lock held and the mutex is not recursive, so a check must not
        // call readErrorOf, isAccessible or setReadErrorCheck itself.
        std::lock_guard lock(readErrorCheckMutex());
        if (readErrorCheck())
            if (const int error = readErrorCheck()(path)) return error;
    }
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0 ? 0 : errno;
}

void setReadErrorCheck(std::function<int(const QString& path)> check) {
    std::lock_guard lock(readErrorCheckMutex());
    readErrorCheck() = std::move(check);
}

namespace {

// Tab, line ends, form feed and escape (terminal colours in logs) occur in text.
bool isTextControl(uint c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x1B;
}

// UTF-32 without a mark, in either byte order: each unit of four bytes is a code point other
// than NUL and a surrogate, and control characters are as rare as in other text.
bool looksLikeUtf32(const unsigned char* bytes, qsizetype size) {
    // A sample cut inside a unit would fail here. The 64 KiB that holdsBinaryData reads divide
    // evenly by four, so its cut falls between units.
    if (size < 4 || size % 4) return false;
    // The wrong byte order rules itself out quickly: "A" stored as 41 00 00 00 is 0x41 read
    // little-endian, but 0x41000000 read big-endian, far above the last code point 0x10FFFF.
    for (const bool bigEndian : {false, true}) {
        qsizetype controls = 0;
        bool unit = true;
        for (qsizetype i = 0; i < size && unit; i += 4) {
            const unsigned char* b = bytes + i;
            const uint c = bigEndian ? uint(b[0]) << 24 | uint(b[1]) << 16 | uint(b[2]) << 8 | b[3]
                                     : uint(b[3]) << 24 | uint(b[2]) << 16 | uint(b[1]) << 8 | b[0];
            unit = c != 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
            if (c < 0x20 && !isTextControl(c)) ++controls;
        }
        // Too many means at least 8 control characters and more than one unit in twenty. In 4000
        // bytes, which are 1000 units, 50 of them still pass (50 * 20 is not above 1000) and 51 do
        // not.
        if (unit && !(controls >= 8 && controls * 20 > size / 4)) return true;
    }
    return false;
}

}  // namespace

// The order of the tests matters: a byte-order mark settles the question, then NUL bytes are
// explained as UTF-32 or UTF-16 or taken as binary, and the share of control characters counts
// only for samples without a NUL.
bool looksBinary(const QByteArray& sample) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(sample.constData());
    const qsizetype size = sample.size();
    if (size == 0) return false;
    // The last mark needs its explicit length. Built as a C string it would end at its first NUL
    // and be empty, and every sample starts with an empty array, so nothing would be binary any
    // more.
    static const QByteArray marks[] = {QByteArray("\xEF\xBB\xBF"), QByteArray("\xFF\xFE"),
                                       QByteArray("\xFE\xFF"), QByteArray("\x00\x00\xFE\xFF", 4)};
    for (const QByteArray& mark : marks)
        if (sample.startsWith(mark)) return false;
    qsizetype nulAtEven = 0, nulAtOdd = 0, controls = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c == 0) (i % 2 ? nulAtOdd : nulAtEven)++;
        else if (c < 0x20 && !isTextControl(c))
            ++controls;
    }
    // This has to come before the UTF-16 test: Latin text in UTF-32 has NULs at even and odd
    // offsets alike, which that test takes for binary data.
    if (nulAtEven && nulAtOdd && looksLikeUtf32(bytes, size)) return false;
    if (nulAtEven || nulAtOdd) {
        // UTF-16 without a mark: Latin text puts its NULs in the high byte of each unit, all on
        // one side, and in many units.
        const qsizetype units = size / 2;
        const bool oneSide = nulAtEven == 0 || nulAtOdd == 0;
        const qsizetype many = std::max(nulAtEven, nulAtOdd);
        // At least a quarter of the units must hold a NUL. With 100 bytes, or 50 units, 13 NULs on
        // one side pass as text (52 >= 50), while 12 make the sample binary (48 < 50).
        return !(oneSide && units > 0 && many * 4 >= units);
    }
    // A stray control character or two (a pasted form mark) leave a text a text.
    return controls >= 8 && controls * 20 > size;
}

bool holdsBinaryData(const QString& path) {
    QFile file;
    // A FIFO at the path would hold the open for good; what is no regular file is not read.
    if (!platform::openRegularFile(file, path)) return false;
    // A failed read gives an empty array, which looksBinary takes as text, the same answer as for
    // a file that could not be opened.
    return looksBinary(file.read(64 * 1024));
}

QStringList findFilesInFolder(const QString& folder, const QString& pattern) {
    const platform::Regex regex(pattern);
    if (!regex.isValid() || folder.isEmpty()) return {};
    const QDir dir(folder);
    // The System flag brings in entries that are neither plain files nor folders, such as broken
    // links and FIFOs, so a caller must not assume that a returned name can be opened.
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList found;
    for (const QString& name : names)
        if (regex.hasMatch(name)) found << name;
    return found;
}

namespace {

// Compares whole path components, so "/a/bc" is not inside "/a/b" as a plain prefix test would
// say. A folder is inside itself. Empty folder parts, from an unknown folder or from "/", contain
// nothing, so a missing document folder does not open the whole disk.
bool isInside(const QStringList& parts, const QStringList& folderParts) {
    if (folderParts.isEmpty() || parts.size() < folderParts.size()) return false;
    for (qsizetype i = 0; i < folderParts.size(); ++i)
        if (parts[i] != folderParts[i]) return false;
    return true;
}

// A stored folder names the real path it was given as, as long as that path still leads to
// itself: a folder replaced by a link (or reached through one put in its path) is not it.
bool stillLeadsToItself(const QString& stored) {
    // A path that no longer exists has an empty canonical form and fails the comparison, so a
    // grant for a deleted folder lies idle until the folder is back. cleanPath takes off a
    // trailing slash that would otherwise spoil the match.
    return QDir::isAbsolutePath(stored) && QFileInfo(stored).canonicalFilePath() == QDir::cleanPath(stored) &&
           QFileInfo(stored).isDir();
}

// Whether the user let documents of `documentFolder` (a real path) read `folder`. The grants
// of earlier versions were for every document; they are kept as they were but open nothing
// here: the user is asked again, once, for the folder of the document that includes.
bool grantCovers(const QString& folder, const QString& documentFolder) {
    if (documentFolder.isEmpty()) return false;
    const QStringList parts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The settings are read on each call, so a grant just stored by askToReadFolder counts at the
    // next decision. An entry that is not a map turns into empty strings and matches no document
    // folder.
    for (const QVariant& value :
         platform::UserDefaults::standardUserDefaults().arrayForKey(QLatin1String(kIncludeGrantsKey))) {
        const QVariantMap grant = value.toMap();
        const QString forFolder = grant.value(QStringLiteral("documentFolder")).toString();
        const QString granted = grant.value(QStringLiteral("folder")).toString();
        // A stale grant is passed over rather than ending the search, since a later entry may
        // still cover the folder.
        if (QDir::cleanPath(forFolder) != documentFolder || !stillLeadsToItself(forFolder) ||
            !stillLeadsToItself(granted))
            continue;
        if (isInside(parts, QDir::cleanPath(granted).split(QLatin1Char('/'), Qt::SkipEmptyParts))) return true;
    }
    return false;
}

// Expects both folders as real paths, because grantCovers compares them with canonical ones. A
// grant already present is not added twice, and success is reported only when the value was both
// set and synchronised.
bool storeGrant(const QString& documentFolder, const QString& folder) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    QVariantList grants = d.arrayForKey(QLatin1String(kIncludeGrantsKey));
    QVariantMap grant;
    grant.insert(QStringLiteral("documentFolder"), documentFolder);
    grant.insert(QStringLiteral("folder"), folder);
    if (!grants.contains(grant)) grants.append(grant);
    return d.setObject(grants, QLatin1String(kIncludeGrantsKey)) && d.synchronize();
}

}  // namespace

bool documentMayRead(const QString& path, const QString& documentFolder, QString* grantFolder) {
    if (grantFolder) grantFolder->clear();
    // The canonical path is empty when the file does not exist, so a missing file is refused with
    // grantFolder left empty and gives no reason to ask the user.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return false;
    // Tested on the resolved path, so a link leading into these trees is caught too. The added
    // slash keeps a folder such as "/system" from matching "/sys".
    for (const char* system : {"/proc", "/sys", "/dev"}) {
        const QString root = QLatin1String(system);
        if (target == root || target.startsWith(root + QLatin1Char('/'))) return false;
    }
    const QString folder =
        documentFolder.isEmpty() ? QString() : QFileInfo(documentFolder).canonicalFilePath();
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList folderParts = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // A hidden entry is private wherever it lies: a key in ".ssh", a token in ".git/config".
    if (isInside(parts, folderParts)) {
        // Starts below the document's folder: for a document in "/home/u/.notes", the file
        // "/home/u/.notes/a.md" is allowed, but "/home/u/.notes/.git/config" is not. The refusal
        // leaves grantFolder empty, so no grant is offered for it.
        for (qsizetype i = folderParts.size(); i < parts.size(); ++i)
            if (parts[i].startsWith(QLatin1Char('.'))) return false;
        return true;
    }
    // Outside the folder, components common to both paths are not held against the target. From
    // "/home/u/.notes/a" to "/home/u/.notes/b/x.md" three are shared, so only "b" and "x.md" are
    // tested for a leading dot.
    qsizetype shared = 0;
    while (shared < parts.size() && shared < folderParts.size() && parts[shared] == folderParts[shared])
        ++shared;
    for (qsizetype i = shared; i < parts.size(); ++i)
        if (parts[i].startsWith(QLatin1Char('.'))) return false;
    // A grant is for a folder: a file is judged by the one that holds it, a folder by itself.
    const QString parent = QFileInfo(target).isDir() ? target : QFileInfo(target).absolutePath();
    if (grantCovers(parent, folder)) return true;
    if (grantFolder) *grantFolder = parent;
    return false;
}

namespace {

std::mutex& pictureSourcesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Holds plain function pointers, read and extended under pictureSourcesMutex.
std::vector<QStringList (*)()>& pictureSources() {
    static std::vector<QStringList (*)()> sources;
    return sources;
}

// Inside one of the folders, with no hidden entry below it.
bool insideSharedFolder(const QString& target, const QStringList& folders) {
    const QStringList parts = target.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        // Resolved like the target, since the two are compared component by component; a shared
        // folder reached through a link would otherwise match nothing. One that does not exist is
        // skipped.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty()) continue;
        const QStringList folderParts = canonical.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!isInside(parts, folderParts)) continue;
        bool hidden = false;
        // Hidden components above the shared folder do not count, so a cache folder below
        // "~/.cache" still works. A hidden entry found below one folder does not end the search,
        // as another listed folder may lie deeper.
        for (qsizetype i = folderParts.size(); i < parts.size() && !hidden; ++i)
            hidden = parts[i].startsWith(QLatin1Char('.'));
        if (!hidden) return true;
    }
    return false;
}

// A link that stays inside the picture: a fragment of it, or data it carries.
bool linksInside(QStringView href) {
    // Whatever is not recognised counts as outside, an empty href and a relative name such as
    // "other.svg" included.
    const QStringView value = href.trimmed();
    return value.startsWith(u'#') || value.startsWith(QLatin1String("data:"), Qt::CaseInsensitive);
}

// Works on its own copy and drops the bytes, so a refused picture carries no contents even if it
// was already read. The non-empty reason is what makes taken() false.
ExportPicture refused(ExportPicture picture, const QString& why) {
    picture.bytes.clear();
    picture.refusal = why;
    DDLogWarn(QStringLiteral("Export left out %1: %2").arg(picture.path, why));
    return picture;
}

}  // namespace

bool exportMayRead(const QString& path, const QString& documentFolder) {
    QStringList shared;
    {
        // The sources are called with the lock held, so a source must not call
        // addPictureFolderSource.
        std::lock_guard lock(pictureSourcesMutex());
        for (auto source : pictureSources()) shared += source();
    }
    // Vantry's own: its resources, and the private folders where it puts the pictures it makes
    // for an export (diagrams) and the assets of converted documents.
    for (const QString& own : {platform::ResourceLocator::resourcesFolder(), platform::privateTempFolder(),
                               platform::cacheFolder()})
        if (!own.isEmpty()) shared << own;
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return false;
    // No grantFolder is passed: an export uses the grants that exist and does not lead to a
    // question. The shared folders can still admit a file that the document's own rules refuse.
    return documentMayRead(target, documentFolder) || insideSharedFolder(target, shared);
}

// Each call adds an entry, so registering the same source twice makes exportMayRead ask it twice.
void addPictureFolderSource(QStringList (*folders)()) {
    if (!folders) return;
    std::lock_guard lock(pictureSourcesMutex());
    pictureSources().push_back(folders);
}

// Opens first and asks afterwards: type, real location, size and contents are all taken from the
// one descriptor, so they concern the same file even if the path is changed in between. Each
// failed step returns through refused with its reason.
ExportPicture readPictureForExport(const QString& path, const QString& documentFolder, qint64 maxBytes,
                                   bool mediaToo) {
    ExportPicture picture;
    picture.path = path;
    if (path.isEmpty()) return refused(picture, QStringLiteral("no file is named"));
    // Non-blocking, so that a pipe named like a picture cannot hold the export.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return refused(picture, QStringLiteral("it cannot be read (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the descriptor on every return below. The QFile is opened with DontCloseHandle so
    // that it is not closed a second time.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return refused(picture, QStringLiteral("it is not a regular file"));
    char real[4096];
    // This link names the file the descriptor is open on, with the links of the given path already
    // followed.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(link.constData(), real, sizeof real - 1);
    if (length <= 0) return refused(picture, QStringLiteral("where it lies cannot be told"));
    // readlink does not end its result with a NUL, so the length must be passed along.
    picture.path = QFile::decodeName(QByteArray(real, int(length)));
    if (!exportMayRead(picture.path, documentFolder))
        return refused(picture, QStringLiteral("it lies outside the document's folder, or in a hidden or "
                                               "system folder"));
    if (info.st_size > maxBytes) return refused(picture, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return refused(picture, QStringLiteral("it cannot be read"));
    // The size seen by fstat can be outdated by the time of the read. The one extra byte shows it:
    // with a limit of 100, getting 101 bytes means the file has grown too large, and no more than
    // that is held in memory.
    picture.bytes = platform::readAtMost(file, maxBytes + 1);
    if (picture.bytes.size() > maxBytes) return refused(picture, QStringLiteral("it is larger than %1 bytes").arg(maxBytes));
    // The type comes from the leading bytes and not from the file name, so a renamed text file is
    // refused.
    picture.mimeType = platform::sniffedMediaType(picture.bytes.left(4096));
    if (mediaToo && picture.mimeType.isEmpty() && picture.bytes.startsWith("%PDF-"))
        picture.mimeType = QStringLiteral("application/pdf");
    const bool media = picture.mimeType.startsWith(QLatin1String("audio/")) ||
                       picture.mimeType.startsWith(QLatin1String("video/")) ||
                       picture.mimeType == QLatin1String("application/pdf");
    if (!picture.mimeType.startsWith(QLatin1String("image/")) && !(mediaToo && media))
        return refused(picture, mediaToo ? QStringLiteral("its contents are no picture or media")
                                         : QStringLiteral("its contents are not a picture"));
    return picture;
}

// Copies the document token by token and leaves out what must not remain, so the output is written
// anew rather than cut from the input.
QByteArray svgWithoutOutsideReferences(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
            case QXmlStreamReader::StartElement: {
                bool outside = false;
                // name() is the local name without its prefix, so this catches both "href" and
                // "xlink:href".
                for (const QXmlStreamAttribute& attribute : reader.attributes())
                    outside = outside || (attribute.name() == QLatin1String("href") && !linksInside(attribute.value()));
                if (outside) {
                    // Reads on to the matching end tag, so neither tag of the element reaches the
                    // writer and the output stays balanced.
                    reader.skipCurrentElement();
                    continue;
                }
                writer.writeCurrentToken(reader);
                break;
            }
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::Comment:
            // With the document type dropped, a reference to an entity declared there would have
            // no meaning, so it goes as well.
            case QXmlStreamReader::EntityReference:
            case QXmlStreamReader::Invalid:
                break;
            default:
                writer.writeCurrentToken(reader);
                break;
        }
    }
    // An error ends the loop with part of the picture already written; that part is thrown away.
    if (reader.hasError()) return {};
    return out;
}

void askToReadFolder(const QString& documentPath, const QString& folder,
                     std::function<void()> granted) {
    static std::mutex mutex;
    static QSet<QString> asked;
    {
        std::lock_guard lock(mutex);
        // The line break keeps the two paths apart, so that different pairs do not run together
        // into the same key.
        const QString key = documentPath + QLatin1Char('\n') + folder;
        if (asked.contains(key)) return;
        // Noted before the question is shown, so calls arriving meanwhile do not queue a second
        // one. A refusal or a grant that could not be saved also counts as asked until the program
        // ends.
        asked.insert(key);
    }
    platform::dispatchMain([documentPath, folder, granted = std::move(granted)] {
        // The grant is for the documents of the including document's folder, and says so.
        const QFileInfo document(documentPath);
        // The path may itself be a folder, which then is the folder the grant is for.
        const QString ownFolder = document.isDir() ? document.canonicalFilePath()
                                                   : QFileInfo(document.absolutePath()).canonicalFilePath();
        if (ownFolder.isEmpty()) return;
        VTAlertRequest request;
        request.messageText =
            QStringLiteral("\u201C%1\u201D in the folder \u201C%2\u201D includes files from the folder \u201C%3\u201D.")
                .arg(VTPath::lastPathComponent(documentPath), ownFolder, folder);
        request.informativeText =
            QStringLiteral("Allow the documents of the folder \u201C%1\u201D to show the files of \u201C%2\u201D? "
                           "Documents in other folders will still be asked. Only allow this for documents you trust.")
                .arg(ownFolder, folder);
        // The order matters: "Allow" is first, and the first button's return value is what is
        // taken as consent below. Any other answer is a refusal.
        request.buttons = {QStringLiteral("Allow"), QStringLiteral("Don\u2019t Allow")};
        request.style = VTAlertRequest::Style::Warning;
        const int answer =
            VTSharedAccessPrompter()->runAlert(request, QApplication::activeWindow());
        if (answer != kAlertFirstButtonReturn) {
            DDLogInfo(QStringLiteral("Reading files of %1 for %2 not allowed").arg(folder, documentPath));
            return;
        }
        // The real path has to be stored: stillLeadsToItself would reject a grant that names the
        // folder through a link.
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty()) return;
        if (!storeGrant(ownFolder, real)) {
            DDLogError(QStringLiteral("The grant to read %1 for the documents of %2 could not be saved").arg(real, ownFolder));
            VTAlertRequest failed;
            failed.messageText = QStringLiteral("Vantry could not save that the documents of \u201C%1\u201D may show "
                                                "files of \u201C%2\u201D.").arg(ownFolder, real);
            failed.informativeText = QStringLiteral("The settings could not be written. The files are not shown.");
            failed.buttons = {QStringLiteral("OK")};
            failed.style = VTAlertRequest::Style::Warning;
            VTSharedAccessPrompter()->runAlert(failed, QApplication::activeWindow());
            return;
        }
        // Runs after the grant is stored, so a continuation that reads the file again finds it. An
        // empty function may be passed; calling one would throw.
        if (granted) granted();
    });
}

}  // namespace VTFileAccess
