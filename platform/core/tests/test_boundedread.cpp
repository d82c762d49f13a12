// Reading under a cap: what comes back, and what the read holds in memory while it runs.
#include <QFile>
#include <QIODevice>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <functional>
#include <malloc.h>

#include "platform/core/BoundedRead.h"
#include "tests/support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define VANTRY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTRY_TEST_ASAN 1
#endif
#endif
#ifdef VANTRY_TEST_ASAN
// From the sanitizer runtime (GCC ships no header of its allocator interface).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Heap bytes in use, from whichever allocator the build runs on.
qint64 heapInUse() {
#ifdef VANTRY_TEST_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#endif
}

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = char('a' + i % 26);
    return bytes;
}

// A file that notes the most heap in use at any of its reads: the buffer a read fills is
// allocated by then.
class SampledFile : public QFile {
  public:
    using QFile::QFile;
    qint64 peak = 0;

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        peak = std::max(peak, heapInUse());
        return QFile::readData(data, maxSize);
    }
};

// A pipe-like device: no size, a few bytes per read.
class TrickleDevice : public QIODevice {
  public:
    explicit TrickleDevice(QByteArray bytes) : m_bytes(std::move(bytes)) { open(ReadOnly); }
    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = std::min<qint64>({maxSize, 1000, m_bytes.size() - m_at});
        std::copy_n(m_bytes.constData() + m_at, n, data);
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray m_bytes;
    qint64 m_at = 0;
};

}  // namespace

TEST(BoundedRead, GivesTheBytesUpToTheCapFromFilesAndPipes) {
    const QString dir = testsupport::scratchDir("bounded");
    struct Case {
        qsizetype size;
        qint64 cap;
    };
    const Case cases[] = {{0, 10},  {1, 1},           {100, 101},      {100, 100},       {100, 99},
                          {100, 1}, {200000, 200001}, {200000, 65536}, {200000, 1 << 30}};
    for (const Case& c : cases) {
        const QByteArray content = pattern(c.size);
        const QByteArray expected = content.left(qsizetype(std::min<qint64>(c.size, c.cap)));
        QFile file(testsupport::writeFile(dir + "/f", content));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(platform::readAtMost(file, c.cap), expected) << c.size << " under " << c.cap;
        TrickleDevice pipe(content);
        EXPECT_EQ(platform::readAtMost(pipe, c.cap), expected) << c.size << " under " << c.cap;
    }
    // From where the device stands; nothing from a closed one.
    QFile file(dir + "/f");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(199990));
    EXPECT_EQ(platform::readAtMost(file, 1 << 20), pattern(200000).mid(199990));
    file.close();
    EXPECT_TRUE(platform::readAtMost(file, 100).isEmpty());
}

TEST(BoundedRead, ASmallFileUnderALargeCapTakesWhatItNeeds) {
    const qint64 cap = qint64(256) * 1024 * 1024;
    const QByteArray content = pattern(3000);
    const QString path =
        testsupport::writeFile(testsupport::scratchDir("bounded") + "/small", content);

    // The measure sees a buffer of a few megabytes.
    {
        const qint64 before = heapInUse();
        QByteArray big(8 * 1024 * 1024, '\0');
        ASSERT_GE(heapInUse() - before, big.size());
    }

    SampledFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
    const qint64 before = heapInUse();
    const QByteArray bytes = platform::readAtMost(file, cap + 1);
    const qint64 held = heapInUse() - before;
    EXPECT_EQ(bytes, content);
    // A few kilobytes (the file and the allocator's own bookkeeping), not the cap: well under
    // one megabyte while reading and after.
    EXPECT_LT(file.peak - before, 1 << 20);
    EXPECT_LT(held, 1 << 20);
    EXPECT_LE(bytes.capacity(), content.size() + 64);
}

// Some regular files of the system stream events: a read of /proc/kmsg waits for the next
// kernel message, and would hold its thread for good. The descriptor an open gives stays
// non-blocking, so such a read returns at once. (The test does not read /proc/kmsg itself: a
// read there takes the messages away from the system's own log reader.)
TEST(BoundedRead, AnOpenedFilesReadsNeverWait) {
    const QString path = testsupport::scratchDir(QStringLiteral("nonblocking")) + QStringLiteral("/plain.txt");
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write("words"), 5);
    }
    QFile file;
    ASSERT_TRUE(platform::openRegularFile(file, path));
    const int flags = ::fcntl(file.handle(), F_GETFL);
    ASSERT_GE(flags, 0);
    EXPECT_TRUE(flags & O_NONBLOCK);
    EXPECT_EQ(platform::readAtMost(file, 1024), QByteArray("words"));
}
