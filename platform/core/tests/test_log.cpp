/*
 * Checks the log module from the formatted line to the file on disk. The module's settings
 * (switch, level, folder, console and formatter) are global to the process, so the fixture points
 * them at a scratch folder before each test and switches logging off afterwards. The tests log
 * through the DDLog macros and then read the file back to see which messages arrived and in what
 * form. A test that installs a formatter has to remove it itself, because the fixture does not.
 */
#include "platform/core/Log.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/Regex.h"
#include "tests/support/TestSupport.h"

namespace lg = platform::log;

namespace {

// Decodes the file as UTF-8, so the emoji and accents in the expected lines compare as text.
QString readAll(const QString& path) {
    return QString::fromUtf8(testsupport::readFile(path));
}

class LogTest : public ::testing::Test {
  protected:
    // Logging stays off here, and each test turns it on when it needs it. The C locale keeps the
    // machine's regional settings out of the formatted text.
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        lg::setConsoleEnabled(false);
        folder = testsupport::scratchDir("logs");
        lg::setLogFolder(folder);
    }
    // The switch outlives the test, and FileGetsFormattedLinesOnlyWhileOn expects to start with
    // logging off.
    void TearDown() override { lg::configure(false, lg::Level::Info); }
    QString folder;
};

TEST_F(LogTest, BuiltInLineFormatPerLevel) {
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    struct Case {
        lg::Level level;
        // UTF-16 literals with escapes spell out the variation selector U+FE0F, which can't be
        // seen in the source but is part of the prefix.
        const char16_t* line;
    } cases[] = {
        {lg::Level::Error, u"\U0001F53A: 2024/03/05 14:07:09:123 | m\n"},
        {lg::Level::Warning, u"\u26A0\uFE0F: 2024/03/05 14:07:09:123 | m\n"},
        {lg::Level::Info, u"\u2139\uFE0F: 2024/03/05 14:07:09:123 | m\n"},
        {lg::Level::Debug, u"\U0001F50D: 2024/03/05 14:07:09:123 | m\n"},
        {lg::Level::Verbose, u"2024/03/05 14:07:09:123 | m\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lg::builtInFormatter()->formatLogMessage({c.level, at, "m"}),
                  QString::fromUtf16(c.line));
    // The formatter always adds its own line feed, so a message that ends in one produces two.
    EXPECT_EQ(lg::builtInFormatter()->formatLogMessage({lg::Level::Info, at, "two\n"}),
              QString::fromUtf16(u"\u2139\uFE0F: 2024/03/05 14:07:09:123 | two\n\n"));
}

// Only 1 and 2 narrow the output; any other number tried here, including 0 and -1, means Verbose.
TEST_F(LogTest, LevelsFollowDebugLevel) {
    struct Case {
        int debugLevel;
        lg::Level max;
    } cases[] = {{1, lg::Level::Error},   {2, lg::Level::Warning}, {3, lg::Level::Verbose},
                 {0, lg::Level::Verbose}, {4, lg::Level::Verbose}, {-1, lg::Level::Verbose}};
    for (const Case& c : cases) EXPECT_EQ(lg::levelForDebugLevel(c.debugLevel), c.max);

    lg::configureFromDefaults(true, 2);
    EXPECT_TRUE(lg::enabled(lg::Level::Error));
    EXPECT_TRUE(lg::enabled(lg::Level::Warning));
    EXPECT_FALSE(lg::enabled(lg::Level::Info));
    // The switch wins over the level: even errors are off when it is false.
    lg::configureFromDefaults(false, 3);
    EXPECT_FALSE(lg::enabled(lg::Level::Error));
}

TEST_F(LogTest, FileGetsFormattedLinesOnlyWhileOn) {
    DDLogError("before configuring");  // off by default
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 0);

    lg::configure(true, lg::Level::Info);
    DDLogInfo("[WatchEvent] hello");
    DDLogWarn(QString::fromUtf16(u"caf\u00e9 \U0001F600"));
    // Debug lies beyond the configured Info level, so this message must not show up in the line
    // count below.
    DDLogDebug("too verbose");
    // Kept in a variable so the same file can be read again after logging is switched off.
    const QString file = lg::currentLogFile();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(folder + "/Vantry_"));
    EXPECT_TRUE(file.endsWith(QDate::currentDate().toString("yyyy-MM-dd") + ".log"));

    QStringList lines = readAll(file).split('\n');
    ASSERT_EQ(lines.size(), 3);  // two lines and the text after the last line feed
    EXPECT_TRUE(lines[0].startsWith(QString::fromUtf16(u"\u2139\uFE0F: ")));
    EXPECT_TRUE(lines[0].endsWith(" | [WatchEvent] hello"));
    EXPECT_TRUE(lines[1].endsWith(QString::fromUtf16(u" | caf\u00e9 \U0001F600")));
    EXPECT_EQ(lines[2], "");

    lg::configure(false, lg::Level::Verbose);
    DDLogError("while off");
    EXPECT_FALSE(readAll(file).contains("while off"));
}

// Counts the sinks it is attached to: one up when added, one down when removed. Its output has the
// numeric level in front, so a Verbose "v" becomes "[4] v".
class CountingFormatter : public lg::Formatter {
  public:
    QString formatLogMessage(const lg::Message& m) override {
        return QString("[%1] %2\n").arg(int(m.level)).arg(m.text);
    }
    void didAddToLogger() override { ++count; }
    void willRemoveFromLogger() override { --count; }
    std::atomic<int> count{0};
};

TEST_F(LogTest, InstalledFormatterServesEverySink) {
    auto formatter = std::make_shared<CountingFormatter>();
    lg::setFormatter(formatter);
    lg::setConsoleEnabled(true);
    lg::configure(true, lg::Level::Verbose);
    DDLogVerbose("v");
    EXPECT_EQ(formatter->count.load(), 2);  // console and file
    EXPECT_EQ(readAll(lg::currentLogFile()), "[4] v\n");

    // An empty folder drops the file sink, which must tell the formatter; the count goes from 2 to
    // 1.
    lg::setLogFolder(QString());  // console only
    DDLogVerbose("console");
    EXPECT_EQ(formatter->count.load(), 1);
    EXPECT_TRUE(lg::currentLogFile().isEmpty());

    // Removes the formatter from the console too, bringing the count to 0, and brings back the
    // built-in format for the tests that follow.
    lg::setFormatter(nullptr);
    DDLogVerbose("built-in again");
    EXPECT_EQ(formatter->count.load(), 0);
}

TEST_F(LogTest, DefaultFolderIsInTheCache) {
    EXPECT_TRUE(lg::defaultLogFolder().endsWith("/Vantry/Logs"));
    EXPECT_TRUE(lg::defaultLogFolder().startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));
}

TEST_F(LogTest, UnwritableFolderKeepsLoggingAlive) {
    // A regular file stands where a parent folder would be needed, so creating the folder fails
    // whatever rights the user has.
    const QString blocker = testsupport::writeFile(folder + "/file", "x");
    lg::setLogFolder(blocker + "/sub");
    lg::configure(true, lg::Level::Info);
    DDLogError("still fine");
    EXPECT_TRUE(lg::currentLogFile().isEmpty());
    EXPECT_EQ(readAll(blocker), "x");
}

}  // namespace

namespace {

TEST_F(LogTest, ConcurrentWritersKeepLinesWhole) {
    lg::configure(true, lg::Level::Verbose);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // t is captured by value because the loop changes it while the threads run.
            for (int i = 0; i < 200; ++i) DDLogInfo(QString("thread %1 line %2").arg(t).arg(i));
        });
    // All writers must be finished before the file is read, or the count of 8 × 200 = 1600 lines
    // could fall short.
    for (auto& th : threads) th.join();
    QStringList lines = readAll(lg::currentLogFile()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1600);
    // Threads are numbered 0 to 7, so a single digit is enough. Two lines mixed together would
    // break this pattern or the count above.
    const platform::Regex shape(
        QString::fromUtf16(u"^\u2139\uFE0F: \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3} \\| "
                           u"thread \\d line \\d+$"));
    for (const QString& line : lines)
        ASSERT_TRUE(shape.matchesEntirely(line)) << line.toStdString();
}

}  // namespace
