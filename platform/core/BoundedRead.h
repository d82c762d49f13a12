#pragma once
// Reading at most a given number of bytes from an open device without first allocating them
// all: QIODevice::read(maxSize) reserves maxSize bytes before it reads a single one, so a
// generous cap (tens of megabytes) costs that much for every small file read under it.
#include <QByteArray>
#include <QString>

class QFile;
class QIODevice;

namespace platform {

// What is left of the device, up to maxBytes bytes, as QIODevice::read(maxBytes) gives it: fewer
// at its end, and what came before a read error (the device's error tells). A file takes what
// it holds plus one byte of room, so a caller that asks for one byte more than its cap, to
// tell a file that grew past the cap, pays nothing for it; a pipe or a file of unknown size is
// read in pieces.
QByteArray readAtMost(QIODevice& device, qint64 maxBytes);

// Opens path for reading into `file` only when it is a regular file (its links followed): the
// open never waits (a FIFO without a writer would block open() for good) and the kind is
// checked on the opened descriptor, so a file swapped for a FIFO, socket or device between a
// check and the open is refused too. Reads never wait either: one that would (a system file
// that streams events) fails at once. False with *why (when given) otherwise.
bool openRegularFile(QFile& file, const QString& path, QString* why = nullptr);

}  // namespace platform
