/*
 * Wraps three kinds of pasteboard. The general one reads and writes the system clipboard through
 * QMimeData, and its setters all go through setContents(), so each replaces whatever was there.
 * The find one is a string and a counter held in this process behind one mutex. A named one lives
 * in a file: write() takes a lock, reads the old change count, and commits a header and body as
 * one new file, while read() and changeCount() take no lock and both rely on parseHeader(). Every
 * access to a named one starts at filePath(), which checks the name and the folder again.
 */
#include "platform/ui/Pasteboard.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QRegularExpression>
#include "platform/core/SaveFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace platform {

// ---- General pasteboard ----

GeneralPasteboard& GeneralPasteboard::shared() {
    // The first call must come after the QGuiApplication exists: the constructor connects to the
    // clipboard just once, and without one the change count would stay at 0.
    static GeneralPasteboard* pasteboard = new GeneralPasteboard();  // lives for the process
    return *pasteboard;
}

GeneralPasteboard::GeneralPasteboard() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // This is the one place the count moves. Our own setters do not touch it; they are counted
        // when the clipboard signals their change.
        connect(clipboard, &QClipboard::dataChanged, this, [this] { ++m_changeCount; });
    }
}

// All representations go into one QMimeData, because each setMimeData() call replaces the one
// before: setting text and then HTML separately would leave just the HTML. With every field empty
// the old contents are still replaced, by nothing.
void GeneralPasteboard::setContents(const Contents& contents) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    auto* data = new QMimeData;
    if (!contents.text.isEmpty()) data->setText(contents.text);
    if (!contents.html.isEmpty()) data->setHtml(contents.html);
    // Programs ask for RTF under either name, so it is offered under both; rtf() looks for them in
    // the same order.
    if (!contents.rtf.isEmpty()) {
        data->setData(QStringLiteral("text/rtf"), contents.rtf);
        data->setData(QStringLiteral("application/rtf"), contents.rtf);
    }
    if (!contents.fileURLs.isEmpty()) data->setUrls(contents.fileURLs);
    // The clipboard takes ownership of the data here, so it must not be deleted or changed
    // afterwards.
    clipboard->setMimeData(data);
}

void GeneralPasteboard::clearContents() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
}

void GeneralPasteboard::setString(const QString& text) {
    // The braces fill Contents by position (text, html, rtf, fileURLs), here and in the other
    // setters, so reordering its fields would silently change what they set.
    setContents({text, {}, {}, {}});
}

QString GeneralPasteboard::string() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText() ? data->text() : QString();
}

void GeneralPasteboard::setHTML(const QString& html) {
    setContents({{}, html, {}, {}});
}

QString GeneralPasteboard::html() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasHtml() ? data->html() : QString();
}

void GeneralPasteboard::setRTF(const QByteArray& rtf) {
    setContents({{}, {}, rtf, {}});
}

QByteArray GeneralPasteboard::rtf() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) return {};
    for (const char* type : {"text/rtf", "application/rtf"})
        if (data->hasFormat(QLatin1String(type))) return data->data(QLatin1String(type));
    return {};
}

// URLs that are not local files are dropped first. If none is left, the clipboard still loses its
// old contents.
void GeneralPasteboard::setFileURLs(const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) files.append(url);
    setContents({{}, {}, {}, files});
}

QList<QUrl> GeneralPasteboard::fileURLs() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    QList<QUrl> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

// ---- Find pasteboard ----

namespace {
// Guards both variables below. It is not recursive, so the functions that hold it must not call
// one another.
QMutex g_findMutex;
QString g_findString;
qint64 g_findChangeCount = 0;
}  // namespace

namespace FindPasteboard {

QString string() {
    QMutexLocker lock(&g_findMutex);
    return g_findString;
}

void setString(const QString& text) {
    QMutexLocker lock(&g_findMutex);
    g_findString = text;
    // Counts every call, even one that sets the same text again.
    ++g_findChangeCount;
}

qint64 changeCount() {
    QMutexLocker lock(&g_findMutex);
    return g_findChangeCount;
}

}  // namespace FindPasteboard

// ---- Named pasteboards ----

namespace {

constexpr const char* kMagic = "vantry-pasteboard";
// More than any header we write; a longer one is not ours.
constexpr qint64 kMaxHeaderBytes = 16 * 1024;

// Uses lstat(), which does not follow links, so a link to a directory fails the S_ISDIR test. The
// mask 077 covers all group and other bits: mode 0700 gives 0 and passes, 0750 gives 050 and is
// refused.
bool isSafePrivateFolder(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

// The folder, created 0700 when missing; "" when what is there is not a private folder of
// ours (someone else's, a link, or open to others).
QString privateFolderIn(const QString& parent, const QString& name) {
    // A relative parent would depend on the working directory, and two processes could then end up
    // with different folders. An unset environment variable arrives here as an empty string.
    if (parent.isEmpty() || !QDir::isAbsolutePath(parent)) return QString();
    const QString path = QDir::cleanPath(parent + QLatin1Char('/') + name);
    const QByteArray encoded = QFile::encodeName(path);
    // EEXIST is not a failure, but what exists may be anything, so the check below runs in both
    // cases. mkdir() makes one level only: the parent must exist.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) return QString();
    return isSafePrivateFolder(path) ? path : QString();
}

struct Header {
    qint64 changeCount = 0;
    qint64 textLength = 0;
    QUrl fileURL;
    qint64 bodyOffset = 0;
};

// Reads the header from the start of a file; `bytes` may also hold part of the body. For
// "vantry-pasteboard 1", "change-count 7" and "text-length 11" the first empty line is found at
// 49, so the body starts at byte 51. Nothing is returned unless the first line matches exactly and
// both numbers are there. If a key is repeated, the last one counts.
std::optional<Header> parseHeader(const QByteArray& bytes) {
    // The first match ends the header even when the text itself has empty lines, since no header
    // line is empty.
    const qint64 end = bytes.indexOf("\n\n");
    if (end < 0) return std::nullopt;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    if (lines.isEmpty() || lines.first() != QByteArray(kMagic) + ' ' +
                                                QByteArray::number(NamedPasteboard::kFormatVersion))
        return std::nullopt;
    Header header;
    bool haveCount = false, haveLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype space = line.indexOf(' ');
        const QByteArray key = space < 0 ? line : line.left(space);
        const QByteArray value = space < 0 ? QByteArray() : line.mid(space + 1);
        bool ok = false;
        if (key == "change-count") {
            // toLongLong() also reports failure for a number too large for 64 bits, so an
            // overflowing count is refused rather than wrapped.
            header.changeCount = value.toLongLong(&ok);
            if (!ok || header.changeCount < 0) return std::nullopt;
            haveCount = true;
        } else if (key == "text-length") {
            header.textLength = value.toLongLong(&ok);
            if (!ok || header.textLength < 0) return std::nullopt;
            haveLength = true;
        } else if (key == "file-url") {
            header.fileURL = QUrl::fromEncoded(value, QUrl::StrictMode);
            // A bad URL costs only the URL; the text is still readable.
            if (!header.fileURL.isValid()) header.fileURL = QUrl();
        }
        // Unknown keys are left for later versions of the format.
    }
    if (!haveCount || !haveLength) return std::nullopt;
    header.bodyOffset = end + 2;
    return header;
}

const QRegularExpression& validName() {
    // The first character cannot be a dot, which rules out "." and "..", and a slash is not
    // allowed anywhere, so the name cannot lead out of the folder.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return re;
}

// Serialises writers of one pasteboard so that change counts never repeat.
class WriteLock {
  public:
    explicit WriteLock(const QString& path) {
        // The lock is on a file of its own because the pasteboard's file is replaced by a rename
        // on every write: a lock on that would stay with the old file while the next writer locked
        // the new one. The ".lock" file is left in place after use.
        m_fd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~WriteLock() {
        if (m_fd >= 0) {
            ::flock(m_fd, LOCK_UN);
            ::close(m_fd);
        }
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    int m_fd = -1;
};

}  // namespace

NamedPasteboard::NamedPasteboard(const QString& name)
    : m_name(name), m_valid(validName().match(name).hasMatch()) {
    if (!m_valid) DDLogError(QStringLiteral("[Pasteboard] Refusing pasteboard name %1").arg(name));
}

QString NamedPasteboard::folderPath() {
    // The runtime folder comes first and the temporary one is the fallback. Processes meet on a
    // pasteboard only when they arrive at the same folder.
    QString folder = privateFolderIn(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                                     QStringLiteral("vantry-pasteboards"));
    if (folder.isEmpty())
        folder = privateFolderIn(privateTempFolder(), QStringLiteral("pasteboards"));
    if (folder.isEmpty())
        DDLogError(QStringLiteral("[Pasteboard] No private folder for pasteboards"));
    return folder;
}

QString NamedPasteboard::filePath() const {
    if (!m_valid) return QString();
    const QString folder = folderPath();
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + m_name;
}

qint64 NamedPasteboard::changeCount() const {
    const QString path = filePath();
    if (path.isEmpty()) return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    // Reads at most the header limit, so polling costs the same however long the text is.
    const std::optional<Header> header = parseHeader(file.read(kMaxHeaderBytes));
    return header ? header->changeCount : 0;
}

std::optional<NamedPasteboard::Contents> NamedPasteboard::read() const {
    const QString path = filePath();
    if (path.isEmpty()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::optional<Header> header = parseHeader(file.read(kMaxHeaderBytes));
    if (!header) {
        DDLogWarn(QStringLiteral("[Pasteboard] %1 cannot be understood; ignoring it").arg(m_name));
        return std::nullopt;
    }
    // Checked before the body is read, so that a wrong length in the header cannot ask for a huge
    // buffer.
    if (header->textLength > kMaxTextBytes) {
        DDLogError(QStringLiteral("[Pasteboard] %1 holds %2 bytes of text, over the limit of %3; "
                                  "refusing it")
                       .arg(m_name)
                       .arg(header->textLength)
                       .arg(kMaxTextBytes));
        return std::nullopt;
    }
    if (!file.seek(header->bodyOffset)) return std::nullopt;
    // Still the file opened above: if a writer renames a new one into place meanwhile, this handle
    // keeps the old one, and header and body belong together without a lock.
    const QByteArray body = file.read(header->textLength);
    if (body.size() != header->textLength) {
        DDLogWarn(QStringLiteral("[Pasteboard] %1 is shorter than its header says").arg(m_name));
        return std::nullopt;
    }
    Contents contents;
    contents.changeCount = header->changeCount;
    contents.text = QString::fromUtf8(body);
    contents.fileURL = header->fileURL;
    return contents;
}

// An empty result can mean a cleared pasteboard or an unreadable one; read() tells them apart.
QString NamedPasteboard::string() const {
    const std::optional<Contents> contents = read();
    return contents ? contents->text : QString();
}

bool NamedPasteboard::write(const QString& text, const QUrl& fileURL) {
    const QString path = filePath();
    if (path.isEmpty()) return false;
    const QByteArray body = text.toUtf8();
    // The limit is on UTF-8 bytes, not characters: nine million "é" make 18,000,000 bytes, over
    // the 16,777,216 allowed.
    if (body.size() > kMaxTextBytes) {
        DDLogError(QStringLiteral("[Pasteboard] Refusing %1 bytes of text for %2 (limit %3)")
                       .arg(body.size())
                       .arg(m_name)
                       .arg(kMaxTextBytes));
        return false;
    }
    // Must be held before changeCount() is read below and until the commit. Otherwise two writers
    // could both read 7 and both write 8, and a reader polling the count would miss one of the
    // texts.
    WriteLock lock(path);
    QByteArray header = QByteArray(kMagic) + ' ' + QByteArray::number(kFormatVersion) + '\n';
    header += "change-count " + QByteArray::number(changeCount() + 1) + '\n';
    if (!fileURL.isEmpty() && fileURL.isValid())
        header += "file-url " + fileURL.toEncoded(QUrl::FullyEncoded) + '\n';
    header += "text-length " + QByteArray::number(body.size()) + "\n\n";

    platform::SaveFile file(path);
    file.setDirectWriteFallback(false);
    // The order matters: commit() is reached only when header and body were written in full, so a
    // failed write leaves the previous contents in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size() ||
        file.write(body) != body.size() || !file.commit()) {
        DDLogError(
            QStringLiteral("[Pasteboard] Could not write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool NamedPasteboard::clearContents() {
    // Writes an empty body instead of deleting the file, since without the file the count would
    // fall back to 0.
    return write(QString());
}

}  // namespace platform
