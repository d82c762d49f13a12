/*
 * Reads the text of an included file and, as a separate step, waits for a cloud-held file to
 * arrive. The reading functions neither check for nor start a download, so a caller that needs one
 * calls vt_prepareUbiquitousItemForReadingAtURL before them. Reading loads the whole file, detects
 * its encoding and, for includes, tries further encodings until one yields text. Failures come
 * back as an empty optional, with details in a VTError where one is set. The shared state is the
 * current provider, kept in one slot behind a mutex.
 */
#include "app/processing/VTIncludeRead.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>
#include <algorithm>
#include <mutex>

#include "app/document/FileTextEncodingAttribute.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/Callouts.h"
#include "app/processing/TextFileReading.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"

namespace {

// No cloud store on this platform: nothing is a cloud item.
class NoUbiquitousItems : public VTUbiquitousItemProvider {
  public:
    std::optional<bool> isUbiquitousItem(const QString&) override { return false; }
    DownloadingStatus downloadingStatus(const QString&) override {
        return DownloadingStatus::Current;
    }
    bool isDownloading(const QString&) override { return false; }
    VTError startDownloading(const QString&) override { return {}; }
};

std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}

// Hold providerMutex() for as long as the returned reference is used, since setCurrent replaces
// the pointer in place.
std::shared_ptr<VTUbiquitousItemProvider>& providerSlot() {
    static std::shared_ptr<VTUbiquitousItemProvider> provider =
        std::make_shared<NoUbiquitousItems>();
    return provider;
}

// Error codes as the platform's file reading reports them.
constexpr int kNoSuchFileError = 260;
constexpr int kReadError = 256;
constexpr int kUnknownEncodingError = 264;
constexpr int kInapplicableEncodingError = 261;
const QString kErrorDomain = QStringLiteral("NSCocoaErrorDomain");

// The optional is empty only on failure; a file of length zero gives a present but empty array.
struct FileBytes {
    std::optional<QByteArray> bytes;
    VTError error;
};

FileBytes readBytes(const QString& path) {
    QFile file(path);
    if (!QFileInfo::exists(path))
        return {std::nullopt, VTError(kErrorDomain, kNoSuchFileError,
                                      QStringLiteral("The file %1 does not exist.").arg(path))};
    if (QFileInfo(path).isDir())
        return {std::nullopt, VTError(kErrorDomain, kReadError,
                                      QStringLiteral("%1 is a folder, not a file.").arg(path))};
    QString why;
    // The two-argument arg fills both places at once, so a path that itself holds "%2" is not
    // filled in again.
    if (!platform::openRegularFile(file, path, &why))
        return {std::nullopt, VTError(kErrorDomain, kReadError,
                                      QStringLiteral("The file %1 could not be opened: %2")
                                          .arg(path, why))};
    QByteArray bytes = file.readAll();
    // readAll cannot report a failure itself, so without this test a partly read file would pass
    // as complete.
    if (file.error() != QFileDevice::NoError)
        return {
            std::nullopt,
            VTError(
                kErrorDomain, kReadError,
                QStringLiteral("The file %1 could not be read: %2").arg(path, file.errorString()))};
    return {std::move(bytes), {}};
}

VTError encodingError(const QString& path, const char* encoding) {
    return VTError(
        kErrorDomain, kInapplicableEncodingError,
        QStringLiteral("The file %1 could not be read as %2.").arg(path, QLatin1String(encoding)));
}

std::optional<QString> decodeStrict(const QByteArray& bytes, const char* name) {
    // Stateless makes a sequence cut off at the end of the bytes an error instead of holding it
    // back for a next call.
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    // decode returns a lazy object that converts when it becomes a QString. Declared auto, it
    // would leave hasError with nothing to report yet.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The same detection as a document's own text (a byte-order mark, the file's attribute, UTF-8,
// a UTF-8 text with a stray byte, ICU's guess): an included Windows or Shift JIS file read as
// Mac OS Roman showed every character outside ASCII wrong.
std::optional<QString> detectAndDecode(const QString& path, const QByteArray& bytes,
                                       quint64* encoding) {
    VTTextFileReading::TextReadResult read = VTTextFileReading::decodeDetectingEncoding(bytes, path);
    if (!read.text) return std::nullopt;
    *encoding = read.encoding;
    return std::move(read.text);
}

}  // namespace

std::shared_ptr<VTUbiquitousItemProvider> VTUbiquitousItemProvider::current() {
    // The caller gets its own shared pointer, so a provider replaced by setCurrent in the meantime
    // stays alive until that caller is done. The lock covers the slot only, so calls on the
    // provider can overlap between threads.
    std::lock_guard<std::mutex> guard(providerMutex());
    return providerSlot();
}

void VTUbiquitousItemProvider::setCurrent(std::shared_ptr<VTUbiquitousItemProvider> provider) {
    std::lock_guard<std::mutex> guard(providerMutex());
    providerSlot() = provider ? std::move(provider) : std::make_shared<NoUbiquitousItems>();
}

namespace VTIncludeRead {

bool vt_ubiquitousItemNeedsDownloadAtURL(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    const QString path = url.toLocalFile();
    const auto provider = VTUbiquitousItemProvider::current();
    const auto ubiquitous = provider->isUbiquitousItem(path);
    if (!ubiquitous || !*ubiquitous) return false;
    switch (provider->downloadingStatus(path)) {
        case VTUbiquitousItemProvider::DownloadingStatus::NotDownloaded:
            return true;
        case VTUbiquitousItemProvider::DownloadingStatus::Downloaded:
        case VTUbiquitousItemProvider::DownloadingStatus::Current:
            return false;
        case VTUbiquitousItemProvider::DownloadingStatus::Unknown:
            break;
    }
    return provider->isDownloading(path);
}

// False with stillRemote set means that time ran out; false with it clear means cancelled. A
// download that fails to start is only logged, and the wait goes on.
bool vt_prepareUbiquitousItemForReadingAtURL(const QUrl& url, double timeout, bool* stillRemote,
                                             const std::function<bool()>& shouldCancel) {
    if (stillRemote) *stillRemote = false;
    if (!vt_ubiquitousItemNeedsDownloadAtURL(url)) return true;
    const QString path = url.toLocalFile();
    if (const VTError error = VTUbiquitousItemProvider::current()->startDownloading(path))
        DDLogError(
            QStringLiteral("Could not start iCloud download for %1: %2").arg(path, error.message));
    // Seconds become milliseconds, 1.5 giving 1500, with a cap of one day applied before the
    // conversion so that a huge or infinite timeout fits. Zero, negative and NaN give 0, which
    // ends the wait on the first turn of the loop.
    const qint64 limitMs = timeout > 0 ? qint64(std::min(timeout, 86400.0) * 1000.0) : 0;
    QElapsedTimer clock;
    clock.start();
    if (!vt_ubiquitousItemNeedsDownloadAtURL(url)) return true;
    const bool onMainThread = QCoreApplication::instance() &&
                              QThread::currentThread() == QCoreApplication::instance()->thread();
    for (;;) {
        if (shouldCancel && shouldCancel()) return false;
        if (clock.elapsed() >= limitMs) {
            if (stillRemote) *stillRemote = true;
            return false;
        }
        if (onMainThread) {
            // Keep the main thread's events flowing while waiting.
            const QDeadlineTimer slice(200);
            while (!slice.hasExpired()) {
                // Event handlers run inside this call and can re-enter it, so callers on the main
                // thread must expect state to change meanwhile. The sleep below keeps an empty
                // event queue from spinning the processor.
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                QThread::msleep(10);
            }
        } else {
            QThread::msleep(200);
        }
        if (!vt_ubiquitousItemNeedsDownloadAtURL(url)) return true;
    }
}

std::optional<QString> VTReadTextTryingEncodings(const QUrl& url, bool textExtension,
                                                 quint64* usedEncoding, VTError* error) {
    quint64 encoding = 0;
    VTError lastError;
    const QString path = url.toLocalFile();
    const FileBytes file = readBytes(path);
    // Reads encoding and lastError at the moment it is called, so both must be set first. error is
    // written only on failure and keeps its old value on success.
    auto finish = [&](std::optional<QString> text) {
        if (usedEncoding) *usedEncoding = text ? encoding : 0;
        if (!text && error) *error = lastError;
        return text;
    };
    if (!file.bytes) {
        lastError = file.error;
        return finish(std::nullopt);
    }
    const QByteArray& bytes = *file.bytes;

    std::optional<QString> detected = detectAndDecode(path, bytes, &encoding);
    if (!detected)
        lastError =
            VTError(kErrorDomain, kUnknownEncodingError,
                    QStringLiteral("The text encoding of %1 could not be determined.").arg(path));
    // With textExtension an empty detected text is not accepted yet: strict UTF-8 is tried first,
    // and the empty text is returned only if that fails. encoding still holds the detected value
    // then.
    if (detected && (!textExtension || !detected->isEmpty())) return finish(detected);

    if (textExtension) {
        if (auto text = VTPath::decodeUtf8Strict(bytes)) {
            encoding = VTIncludeRead::kUTF8Encoding;
            return finish(text);
        }
        lastError = encodingError(path, "UTF-8");
        if (detected) return finish(detected);
    }
    if (auto text = decodeStrict(bytes, "macintosh")) {
        encoding = kMacOSRomanEncoding;
        return finish(text);
    }
    lastError = encodingError(path, "Mac OS Roman");
    encoding = kISOLatin1Encoding;
    // Latin-1 maps every byte to a character and cannot fail, so once the bytes are read some text
    // is always returned.
    return finish(QString::fromLatin1(bytes));
}

std::optional<QString> vt_stringByReadingIncludeAtURL(const QUrl& url, bool textExtension,
                                                      quint64* usedEncoding, VTError* error) {
    // Cleared here because the reader leaves error alone on success. A URL that is not a local
    // file gives none with no error set.
    if (error) *error = VTError();
    if (usedEncoding) *usedEncoding = 0;
    if (!url.isLocalFile()) return std::nullopt;
    // Linux has no file coordination: the file is read directly.
    return VTReadTextTryingEncodings(url, textExtension, usedEncoding, error);
}

QString vt_includeReadFailureHTMLForFileName(const QString& fileName, bool stillInICloud) {
    const QString name =
        fileName.isEmpty() ? QStringLiteral("include") : MultiMarkdown::escapeHTML(fileName);
    const QString message =
        stillInICloud
            ? QStringLiteral("File \"%1\" is stored in iCloud and has not been downloaded")
                  .arg(name)
            : QStringLiteral("Could not read file \"%1\"").arg(name);
    return QStringLiteral("<p class=\"vterrormsg\"><em><strong>Error:</strong> %1</em></p>")
        .arg(message);
}

// Unlike VTReadTextTryingEncodings this has no fallback encoding: when detection gives nothing,
// the result is none, with usedEncoding 0 and an error.
std::optional<QString> readTextWithDetectedEncoding(const QString& path, quint64* usedEncoding,
                                                    VTError* error) {
    quint64 encoding = 0;
    const FileBytes file = readBytes(path);
    if (!file.bytes) {
        if (error) *error = file.error;
        if (usedEncoding) *usedEncoding = 0;
        return std::nullopt;
    }
    auto text = detectAndDecode(path, *file.bytes, &encoding);
    if (usedEncoding) *usedEncoding = text ? encoding : 0;
    if (!text && error)
        *error =
            VTError(kErrorDomain, kUnknownEncodingError,
                    QStringLiteral("The text encoding of %1 could not be determined.").arg(path));
    return text;
}

}  // namespace VTIncludeRead
