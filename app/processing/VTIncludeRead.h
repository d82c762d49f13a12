#pragma once
// Reading the file an include names: waiting (boundedly, cancellably) for a file that a cloud
// store has not downloaded yet, reading its text while trying several encodings, and the HTML
// error paragraph that stands in for an include that could not be read.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "platform/core/VTError.h"

// What the platform knows of files kept by a cloud store. Linux has none, so the default
// answers that no file is such an item; tests install fakes.
class VTUbiquitousItemProvider {
  public:
    enum class DownloadingStatus { Unknown, NotDownloaded, Downloaded, Current };

    virtual ~VTUbiquitousItemProvider() = default;
    // Nothing when the attribute cannot be read.
    virtual std::optional<bool> isUbiquitousItem(const QString& path) = 0;
    // Fresh values, never cached ones.
    virtual DownloadingStatus downloadingStatus(const QString& path) = 0;
    virtual bool isDownloading(const QString& path) = 0;
    virtual VTError startDownloading(const QString& path) = 0;

    static std::shared_ptr<VTUbiquitousItemProvider> current();
    // Null restores the default.
    static void setCurrent(std::shared_ptr<VTUbiquitousItemProvider> provider);
};

namespace VTIncludeRead {

// Encoding numbers as the platform names them (what the callers log).
inline constexpr quint64 kUTF8Encoding = 4;
inline constexpr quint64 kISOLatin1Encoding = 5;
inline constexpr quint64 kUTF16Encoding = 10;
inline constexpr quint64 kMacOSRomanEncoding = 30;

// True when the URL names a cloud item that is not available locally yet.
bool vt_ubiquitousItemNeedsDownloadAtURL(const QUrl& url);

// Starts the download of a cloud item and waits for it, testing every 0.2 s until the
// time-out (seconds; negative counts as 0) passes or `shouldCancel` answers true. True when
// the file can be read now; `stillRemote` is set when the time-out passed.
bool vt_prepareUbiquitousItemForReadingAtURL(const QUrl& url, double timeout, bool* stillRemote,
                                             const std::function<bool()>& shouldCancel);

// The file's text, or nothing (with the error of the last attempt). `textExtension` tells that
// the file's extension is one of the text extensions.
std::optional<QString> vt_stringByReadingIncludeAtURL(const QUrl& url, bool textExtension,
                                                      quint64* usedEncoding, VTError* error);

// "<p class="vterrormsg">..." naming the file (escaped), or the word "include" for no name.
QString vt_includeReadFailureHTMLForFileName(const QString& fileName, bool stillInICloud);

// The encodings tried: the detected one (byte-order mark, the file's encoding attribute, else
// UTF-8), then UTF-8 for text files, then Mac OS Roman, ISO Latin 1 and UTF-16.
std::optional<QString> VTReadTextTryingEncodings(const QUrl& url, bool textExtension,
                                                 quint64* usedEncoding, VTError* error);

// Reads the file with encoding detection only: a byte-order mark, else the encoding its
// attribute names, else strict UTF-8. `usedEncoding` gets the encoding found.
std::optional<QString> readTextWithDetectedEncoding(const QString& path, quint64* usedEncoding,
                                                    VTError* error);

}  // namespace VTIncludeRead
