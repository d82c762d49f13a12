/*
 * Writes archives through minizip in one of two ways. An entry without a claimed size is
 * compressed and measured by minizip; one with a claimed size is deflated here and handed over
 * raw, so that the false size reaches the headers.
 */
#include "tests/support/TestZip.h"

#include <QFile>

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

namespace testsupport {

namespace {

// Negative window bits leave out the zlib header and trailer, as zip entries need. The buffer has
// the size deflateBound() gives, so a single Z_FINISH call can take all the input.
QByteArray rawDeflate(const QByteArray& data) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

}  // namespace

QString buildZip(const QString& path, const QList<ZipEntry>& entries) {
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    EXPECT_NE(zf, nullptr) << path.toStdString();
    if (!zf) return path;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        info.tmz_date.tm_year = 2024;
        info.tmz_date.tm_mday = 1;
        // The upper 16 bits carry the Unix mode: a link's 0xA1FF becomes 0xA1FF0000. Readers heed
        // it when the upper byte of madeBy names Unix, which is 3.
        info.external_fa = uLong(e.unixMode) << 16;
        const uLong madeBy = e.unixMode ? (3 << 8) | 20 : 0;
        // A claimed size is written raw: minizip would otherwise count the real one.
        const bool raw = e.declaredSize.has_value();
        // Sizes beyond 32 bits fit only in the zip64 extra field, which must be asked for when the
        // entry is opened.
        const int zip64 = raw && *e.declaredSize > 0xFFFFFFFFull ? 1 : 0;
        zipOpenNewFileInZip4_64(zf, e.name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, e.compress ? Z_DEFAULT_COMPRESSION : 0, raw ? 1 : 0,
                                -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, madeBy, 0, zip64);
        if (raw) {
            const QByteArray packed = rawDeflate(e.data);
            zipWriteInFileInZip(zf, packed.constData(), unsigned(packed.size()));
            // The checksum is that of the real, unpacked data, so the size is the only false value
            // in the entry.
            const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size()));
            zipCloseFileInZipRaw64(zf, *e.declaredSize, crc);
        } else {
            zipWriteInFileInZip(zf, e.data.constData(), unsigned(e.data.size()));
            zipCloseFileInZip(zf);
        }
    }
    // Closing writes the central directory, without which readers find no entries.
    zipClose(zf, nullptr);
    return path;
}

}  // namespace testsupport
