#pragma once
// Writes of a user's file or of settings that either reach the disk whole or leave the old
// file as it was.
//
// QSaveFile alone is not enough on Qt 6.4: write() may only fill its buffer, and when the flush
// at commit() fails (a full disk) commit() still renames the cut temporary file over the
// original and returns true. SaveFile checks the flush, the recorded write error and fsync
// before it lets QSaveFile rename, and cancels otherwise.
#include <QByteArrayView>
#include <QSaveFile>
#include <QString>

#include "platform/core/VTError.h"

namespace platform {

class SaveFile : public QSaveFile {
public:
    using QSaveFile::QSaveFile;

    // Replaces the file with what was written only when every byte reached the disk. False
    // leaves the old file (or no file) and errorString() says why.
    bool commit();
};

// The whole of bytes into path, atomically: true, or false with the old file kept and *why
// (when given) saying what failed.
bool writeFileAtomically(const QString& path, QByteArrayView bytes, QString* why = nullptr);

// The whole of bytes as a new file at path with exactly `mode`: never over a file already there,
// never through a link. True once every byte reached the disk; otherwise no file is left and
// *why (when given) says what failed.
bool writeNewFile(const QString& path, QByteArrayView bytes, int mode, QString* why = nullptr);

// Where a damaged file at path is kept for the user: "<path>.damaged-<UTC yyyyMMdd-HHmmss>",
// with "-2", "-3" ... after it while that name is taken.
QString damagedAsidePath(const QString& path);

// The same with a VTError: domain "NSCocoaErrorDomain", code 512 (a file that could not be
// saved), a message naming the file.
VTError writeFileAtomicallyError(const QString& path, QByteArrayView bytes);

}  // namespace platform
