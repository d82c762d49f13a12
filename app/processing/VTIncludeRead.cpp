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
    if (!platform::openRegularFile(file, path, &why))
        return {std::nullopt, VTError(kErrorDomain, kReadError,
                                      QStringLiteral("The file %1 could not be opened: %2")
                                          .arg(path, why))};
    QByteArray bytes = file.readAll();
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
    QStringDecoder decoder(name, QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) return std::nullopt;
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

std::optional<QString> decodeUtf16(const QByteArray& bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        return decodeStrict(bytes.mid(2), "UTF-16LE");
    if (bytes.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF)
        return decodeStrict(bytes.mid(2), "UTF-16BE");
    return decodeStrict(bytes, "UTF-16BE");
}

// The decoder name for an encoding number of the file's attribute.
const char* decoderNameForEncoding(quint64 encoding) {
    using namespace FileTextEncodingAttribute;
    switch (encoding) {
        case kASCIIStringEncoding:
            return "US-ASCII";
        case kJapaneseEUCStringEncoding:
            return "EUC-JP";
        case kUTF8StringEncoding:
            return "UTF-8";
        case kISOLatin1StringEncoding:
            return "ISO-8859-1";
        case kShiftJISStringEncoding:
            return "Shift_JIS";
        case kISOLatin2StringEncoding:
            return "ISO-8859-2";
        case kWindowsCP1251StringEncoding:
            return "windows-1251";
        case kWindowsCP1252StringEncoding:
            return "windows-1252";
        case kWindowsCP1253StringEncoding:
            return "windows-1253";
        case kWindowsCP1254StringEncoding:
            return "windows-1254";
        case kWindowsCP1250StringEncoding:
            return "windows-1250";
        case kISO2022JPStringEncoding:
            return "ISO-2022-JP";
        case kMacOSRomanStringEncoding:
            return "macintosh";
        case kUTF16BigEndianStringEncoding:
            return "UTF-16BE";
        case kUTF16LittleEndianStringEncoding:
            return "UTF-16LE";
        case kUTF32BigEndianStringEncoding:
            return "UTF-32BE";
        case kUTF32LittleEndianStringEncoding:
            return "UTF-32LE";
        default:
            return nullptr;
    }
}

std::optional<QString> detectAndDecode(const QString& path, const QByteArray& bytes,
                                       quint64* encoding) {
    using namespace FileTextEncodingAttribute;
    const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        *encoding = kUTF8StringEncoding;
        return VTPath::decodeUtf8Strict(bytes.mid(3));
    }
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xFE && d[2] == 0 && d[3] == 0) {
        *encoding = kUTF32StringEncoding;
        return decodeStrict(bytes.mid(4), "UTF-32LE");
    }
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0xFE && d[3] == 0xFF) {
        *encoding = kUTF32StringEncoding;
        return decodeStrict(bytes.mid(4), "UTF-32BE");
    }
    if (n >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF))) {
        *encoding = kUnicodeStringEncoding;
        return decodeUtf16(bytes);
    }
    const StringEncoding named = textEncodingAttributeOfPath(path);
    if (const char* name = decoderNameForEncoding(named)) {
        if (auto text = decodeStrict(bytes, name)) {
            *encoding = named;
            return text;
        }
    }
    if (auto text = VTPath::decodeUtf8Strict(bytes)) {
        *encoding = kUTF8StringEncoding;
        return text;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<VTUbiquitousItemProvider> VTUbiquitousItemProvider::current() {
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

bool vt_prepareUbiquitousItemForReadingAtURL(const QUrl& url, double timeout, bool* stillRemote,
                                             const std::function<bool()>& shouldCancel) {
    if (stillRemote) *stillRemote = false;
    if (!vt_ubiquitousItemNeedsDownloadAtURL(url)) return true;
    const QString path = url.toLocalFile();
    if (const VTError error = VTUbiquitousItemProvider::current()->startDownloading(path))
        DDLogError(
            QStringLiteral("Could not start iCloud download for %1: %2").arg(path, error.message));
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
    return finish(QString::fromLatin1(bytes));
}

std::optional<QString> vt_stringByReadingIncludeAtURL(const QUrl& url, bool textExtension,
                                                      quint64* usedEncoding, VTError* error) {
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
