#pragma once
// Hand-built zip archives for tests of what reads them: entries whose headers may lie about
// their size, stored or deflated, marked as made on Unix with a file mode (a link, say).
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace testsupport {

struct ZipEntry {
    ZipEntry(QByteArray n, QByteArray d, bool c = true, std::optional<quint64> declared = {},
             unsigned mode = 0)
        : name(std::move(n)), data(std::move(d)), compress(c), declaredSize(declared), unixMode(mode) {}
    QByteArray name;
    QByteArray data;
    bool compress;
    // The size the headers claim; the data is still written as it is.
    std::optional<quint64> declaredSize;
    // Non-zero: made on Unix with this st_mode (S_IFLNK | 0777 for a link).
    unsigned unixMode;
};

// Writes the entries in order to path and gives back the path.
QString buildZip(const QString& path, const QList<ZipEntry>& entries);

}  // namespace testsupport
