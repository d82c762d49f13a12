#include "platform/core/BoundedRead.h"

#include <QIODevice>
#include <algorithm>

namespace platform {

QByteArray readAtMost(QIODevice& device, qint64 maxBytes) {
    QByteArray bytes;
    if (maxBytes <= 0 || !device.isReadable()) return bytes;
    constexpr qint64 kPiece = 64 * 1024;
    // Room for what the file says it holds and one byte more, which is where a read ends.
    const qint64 left = device.isSequential() ? 0 : device.size() - device.pos();
    if (left > 0) bytes.reserve(qsizetype(std::min(left, maxBytes - 1) + 1));
    while (bytes.size() < maxBytes) {
        const qint64 room = bytes.capacity() - bytes.size();
        const qint64 want = std::min(maxBytes - bytes.size(), room > 0 ? room : kPiece);
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(want));
        const qint64 got = device.read(bytes.data() + at, want);
        bytes.resize(at + qsizetype(std::max<qint64>(0, got)));
        if (got <= 0) break;
    }
    return bytes;
}

}  // namespace platform
