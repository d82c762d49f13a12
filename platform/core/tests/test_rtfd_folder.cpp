// An RTFD folder whose text is not an ordinary file: the reader says why and never waits on it
// nor takes it whole into memory.
#include <QDir>
#include <QFile>
#include <future>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/core/RTFReader.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace {

// Bytes this process has read through the system's read calls so far.
qint64 processBytesRead() {
    // The rchar count covers what read calls returned to the whole process, cached data and other
    // threads included, so only the difference between two calls is of use.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    // The prefix is six characters long, so "rchar: 4096" leaves " 4096", which is trimmed and
    // converted.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

TEST(RTFDFolder, AHugeTextIsRefusedUnreadAndAFIFOIsNotWaitedOn) {
    const QString dir = testsupport::scratchDir("rtfd");
    const QString plain = dir + "/plain.rtfd";
    ASSERT_TRUE(QDir().mkpath(plain));
    testsupport::writeFile(plain + "/TXT.rtf", "{\\rtf1\\ansi Hello from the folder.\\par}");
    const platform::RTFReadResult read = platform::RTFReader::readRTFD(plain);
    EXPECT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_TRUE(read.plainText.contains("Hello from the folder.")) << read.plainText.toStdString();

    // 3 GB of hole.
    const QString huge = dir + "/huge.rtfd";
    ASSERT_TRUE(QDir().mkpath(huge));
    QFile file(huge + "/TXT.rtf");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Growing the file without writing gives it the full size while it takes up almost no disk
    // space.
    ASSERT_TRUE(file.resize(qint64(3) * 1024 * 1024 * 1024));
    file.close();
    const qint64 before = processBytesRead();
    const platform::RTFReadResult big = platform::RTFReader::readRTFD(huge);
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.error.contains("larger than")) << big.error.toStdString();
    // Leaves 64 MB for other reads in the process, far below the 3072 MB that reading the text
    // would add.
    EXPECT_LT(processBytesRead() - before, qint64(64) * 1024 * 1024);
    QFile::remove(huge + "/TXT.rtf");

    const QString piped = dir + "/piped.rtfd";
    ASSERT_TRUE(QDir().mkpath(piped));
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped + "/TXT.rtf").constData(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so the read runs on its own
    // thread and the test can stop waiting.
    auto pipe = std::async(std::launch::async, [piped] { return platform::RTFReader::readRTFD(piped); });
    if (pipe.wait_for(testsupport::kEndsWithin) != std::future_status::ready) {
        // Opening the other end releases the stuck reader. Without it the test would hang on its
        // way out, because the destructor of a future from std::async waits for the task.
        QFile writer(piped + "/TXT.rtf");
        EXPECT_TRUE(writer.open(QIODevice::WriteOnly));
        FAIL() << "reading a FIFO waited for a writer";
    }
    EXPECT_FALSE(pipe.get().ok);
}
