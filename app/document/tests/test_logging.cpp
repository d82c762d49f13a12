/*
 * Checks how log messages become text and how the log window shows them. The formatter tests feed
 * fixed messages in directly, then attach the formatter to the logging layer and read back the
 * file it produced. The viewer tests share one VTLogViewer instance, so text left by one test is
 * seen by the next unless it is cleared. Calls from background threads reach the widget later,
 * which is why those tests wait for the text instead of reading it at once.
 */
#include "app/document/LogFormatter.h"
#include "app/document/VTLogViewer.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

using platform::log::Level;

namespace {

// Month, day, hour, minute and second include single digits, so the expected "2024/03/05
// 14:07:09:123" also proves the zero padding.
const QDateTime kAt(QDate(2024, 3, 5), QTime(14, 7, 9, 123));

TEST(DDVTLogFormatter, LinePerLevel) {
    // Fixes the default locale so that the expected date does not depend on the regional settings
    // of the machine.
    QLocale::setDefault(QLocale::c());
    DDVTLogFormatter formatter;
    struct Case {
        Level level;
        const char16_t* line;
    } cases[] = {
        {Level::Error, u"\U0001F53A: 2024/03/05 14:07:09:123 | Rule failed\n"},
        {Level::Warning, u"\u26A0\uFE0F: 2024/03/05 14:07:09:123 | Rule failed\n"},
        {Level::Info, u"\u2139\uFE0F: 2024/03/05 14:07:09:123 | Rule failed\n"},
        {Level::Debug, u"\U0001F50D: 2024/03/05 14:07:09:123 | Rule failed\n"},
        {Level::Verbose, u"2024/03/05 14:07:09:123 | Rule failed\n"},  // no icon
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatter.formatLogMessage({c.level, kAt, "Rule failed"}),
                  QString::fromUtf16(c.line));
    // The message's own line feed is kept, and the formatter adds its own.
    EXPECT_EQ(formatter.formatLogMessage({Level::Verbose, kAt, "done\n"}),
              "2024/03/05 14:07:09:123 | done\n\n");
    // The same lines as the logging layer's built-in format.
    EXPECT_EQ(formatter.formatLogMessage({Level::Warning, kAt, "x"}),
              platform::log::builtInFormatter()->formatLogMessage({Level::Warning, kAt, "x"}));
}

TEST(DDVTLogFormatter, LoggerCountAndStringFromDate) {
    QLocale::setDefault(QLocale::c());
    DDVTLogFormatter formatter;
    EXPECT_EQ(formatter.loggerCount(), 0);
    EXPECT_EQ(formatter.stringFromDate(kAt), "2024/03/05 14:07:09:123");
    formatter.didAddToLogger();
    EXPECT_EQ(formatter.stringFromDate(kAt), "2024/03/05 14:07:09:123");
    formatter.didAddToLogger();
    EXPECT_EQ(formatter.loggerCount(), 2);
    EXPECT_EQ(formatter.stringFromDate(kAt), "2024-03-05 14:07");
    // Repeats the call on a fresh thread, which must see the same logger count and give the same
    // short form.
    QString fromThread;
    std::thread([&] { fromThread = formatter.stringFromDate(kAt); }).join();
    EXPECT_EQ(fromThread, "2024-03-05 14:07");
    formatter.willRemoveFromLogger();
    EXPECT_EQ(formatter.loggerCount(), 1);
    EXPECT_EQ(formatter.stringFromDate(kAt), "2024/03/05 14:07:09:123");
}

// Attaches the formatter through the logging layer itself, where the expected count of 2 comes
// from its two sinks. The formatter has to be set and the folder chosen before logging is switched
// on.
TEST(DDVTLogFormatter, AttachedToBothSinksWritesTheFile) {
    const QString folder = testsupport::scratchDir("logs");
    auto formatter = std::make_shared<DDVTLogFormatter>();
    platform::log::setFormatter(formatter);
    platform::log::setLogFolder(folder);
    platform::log::configure(true, Level::Info);
    DDLogWarn("[WatchSetup] watching");
    platform::log::configure(false, Level::Info);
    EXPECT_EQ(formatter->loggerCount(), 2);
    const QString text = QString::fromUtf8(testsupport::readFile(platform::log::currentLogFile()));
    // The date between icon and message is the time of the run, so only the two ends of the text
    // are compared.
    EXPECT_TRUE(text.startsWith(QString::fromUtf16(u"\u26A0\uFE0F: ")));
    EXPECT_TRUE(text.endsWith(" | [WatchSetup] watching\n"));
}

// Splitting "a\nb\n" gives "a", "b" and an empty tail, which is dropped. An empty document splits
// into one empty string and so becomes an empty list.
QStringList lines(VTLogViewer* viewer) {
    QStringList all = viewer->logTextView()->document()->toPlainText().split('\n');
    if (!all.isEmpty() && all.last().isEmpty()) all.removeLast();
    return all;
}

TEST(VTLogViewer, SharedInstanceHasAHiddenWindow) {
    VTLogViewer* viewer = VTLogViewer::sharedLogViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(VTLogViewer::sharedLogViewer(), viewer);
    VTLogViewer* fromThread = nullptr;
    std::thread t([&] { fromThread = VTLogViewer::sharedLogViewer(); });
    t.join();
    EXPECT_EQ(fromThread, viewer);
    ASSERT_NE(viewer->window(), nullptr);
    EXPECT_FALSE(viewer->window()->isVisible());
    EXPECT_TRUE(viewer->logTextView()->isReadOnly());
}

// Covers the colour for each type and the rule that a message already ending in a line feed gets
// no second one. The whole document is compared, so the log must be empty when this test starts.
TEST(VTLogViewer, ColoursByTypeAndLineFeedRule) {
    VTLogViewer* viewer = VTLogViewer::sharedLogViewer();
    ASSERT_NE(viewer, nullptr);
    // Type 7 has no colour of its own and must use the normal text colour, which is read from the
    // widget because it varies with the theme.
    const QColor text = viewer->logTextView()->palette().color(QPalette::Text);
    struct Case {
        unsigned type;
        QColor colour;
    } cases[] = {{0, QColor(0, 122, 255)},
                 {1, QColor(48, 176, 199)},
                 {2, QColor(52, 199, 89)},
                 {3, QColor(255, 59, 48)},
                 {7, text}};
    for (const Case& c : cases) viewer->logMessage(QString("type %1").arg(c.type), c.type);
    viewer->logMessage("ends with a line feed\n", 2);
    viewer->logMessage("with icon", 3, QString::fromUtf16(u"\u2705"));

    EXPECT_EQ(lines(viewer),
              QStringList({"type 0", "type 1", "type 2", "type 3", "type 7",
                           "ends with a line feed", QString::fromUtf16(u"\u2705 with icon")}));
    // Each of the first five messages is one text block, so blocks and cases can be walked in
    // step; the first fragment carries the character format of the text.
    QTextBlock block = viewer->logTextView()->document()->begin();
    for (const Case& c : cases) {
        ASSERT_TRUE(block.isValid());
        const QTextCharFormat format = block.begin().fragment().charFormat();
        EXPECT_EQ(format.foreground().color(), c.colour) << c.type;
        EXPECT_EQ(format.font().pointSizeF(), 12.0);
        block = block.next();
    }

    viewer->clearLog();
    EXPECT_TRUE(viewer->logTextView()->document()->toPlainText().isEmpty());
}

// Four threads send 50 messages each, and the viewer must show all 200 in the order in which they
// were queued.
TEST(VTLogViewer, BackgroundThreadsArriveInQueueOrder) {
    VTLogViewer* viewer = VTLogViewer::sharedLogViewer();
    ASSERT_NE(viewer, nullptr);
    viewer->clearLog();
    std::mutex mutex;
    QStringList sent;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Recording and queueing under one lock fixes the order they reach the queue.
                std::lock_guard<std::mutex> lock(mutex);
                sent << QString("t%1 #%2").arg(t).arg(i);
                viewer->logMessage(sent.last(), unsigned(t));
            }
        });
    for (auto& th : threads) th.join();
    // The joins only prove that the messages were handed over. The text is complete once the main
    // thread has handled them, so the test waits for 200 lines.
    EXPECT_TRUE(testsupport::waitUntil([&] { return lines(viewer).size() >= 200; },
                                       testsupport::kEndsWithin));
    EXPECT_EQ(lines(viewer), sent);

    // A clear from a background thread also runs on the main thread.
    std::thread([&] { viewer->clearLog(); }).join();
    // The clear may still be pending after the join, hence another wait.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return viewer->logTextView()->document()->toPlainText().isEmpty(); },
        testsupport::kEndsWithin));
}

}  // namespace
