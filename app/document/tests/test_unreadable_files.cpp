// Files that cannot be shown as text, opened the way the user opens them (a preview window with a
// real headless page): binary data, a file the user may not read.
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/document/VTFileAccess.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

QString bodyText(VTPreviewWindow& window) {
    return platform::runJavaScriptSync(window.webView(),
                                       "document.body ? document.body.textContent : ''", 60s)
        .value_or(QVariant())
        .toString();
}

bool pageShows(VTPreviewWindow& window, const QString& text) {
    return waitUntil([&] { return bodyText(window).contains(text); }, 60s);
}

QByteArray randomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : bytes) c = char(generator.bounded(256));
    return bytes;
}

// The start of an x86-64 executable: its header, then code and padding.
QByteArray elfExecutable() {
    QByteArray bytes("\x7f" "ELF\x02\x01\x01", 7);
    bytes += QByteArray(9, '\0');
    bytes += QByteArray("\x02\x00\x3e\x00\x01\x00\x00\x00\x40\x10\x40\x00\x00\x00\x00\x00", 16);
    bytes += QByteArray("\x55\x48\x89\xe5\xb8\x3c\x00\x00\x00\x0f\x05\x5d\xc3", 13).repeated(200);
    bytes += QByteArray(512, '\0');
    return bytes;
}

// UTF-32 little-endian, without a mark.
QByteArray utf32(const QString& text) {
    QByteArray bytes;
    for (const char32_t c : text.toUcs4())
        for (int shift = 0; shift < 32; shift += 8) bytes += char((c >> shift) & 0xff);
    return bytes;
}

// Bytes this process has read through the system's read calls so far.
qint64 bytesReadByProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

QByteArray utf16WithMark(const QString& text) {
    QByteArray bytes("\xff\xfe");
    for (const QChar c : text) {
        bytes += char(c.unicode() & 0xff);
        bytes += char(c.unicode() >> 8);
    }
    return bytes;
}

// Counts the opens of the file at the path, from its making on.
class OpenCounter {
  public:
    explicit OpenCounter(const QString& path) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0) inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN);
    }
    ~OpenCounter() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->mask & IN_OPEN) ++m_opens;
                p += sizeof(inotify_event) + event->len;
            }
        return m_opens;
    }

  private:
    int m_fd;
    int m_opens = 0;
};

// Counts the pauses between read attempts: a refusal known at once needs none.
struct PauseCounter {
    VTPipelineSourceServices saved = VTPipelineSourceServices::current();
    std::shared_ptr<std::atomic<int>> pauses = std::make_shared<std::atomic<int>>(0);
    PauseCounter() {
        VTPipelineSourceServices services = saved;
        auto counter = pauses;
        services.pause = [counter](std::chrono::milliseconds) { ++*counter; };
        VTPipelineSourceServices::install(services);
    }
    ~PauseCounter() { VTPipelineSourceServices::install(saved); }
};

}  // namespace

TEST(UnreadableFiles, BinaryDataIsSaidToBeNoTextAndTextInOtherEncodingsOpens) {
    MultiMarkdown::VTInstallProcessorServices();
    const QString dir = scratchDir();
    const struct {
        QString name;
        QByteArray bytes;
        QString shown;  // what the page says
        bool text;
    } cases[] = {
        {"noise.md", randomBytes(20000), "Not a text file", false},
        {"program", elfExecutable(), "Not a text file", false},
        {"wide.md", utf16WithMark("# Wide\n\nSmörgåsbord in UTF-16\n"), "Smörgåsbord in UTF-16", true},
        {"western.txt", QByteArray("Caf\xe9 cr\xe8me, na\xefve fa\xe7" "ade\n"), "Café crème, naïve façade",
         true},
        // Text, though in an encoding a document does not take: the page says so, not "binary".
        {"wide32.md", utf32("# Wide\n\nSmörgåsbord in UTF-32\n"), "I recognized this file type", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        PauseCounter counter;
        const QString path = writeFile(dir + "/" + c.name, c.bytes);
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        ASSERT_TRUE(window);
        EXPECT_TRUE(pageShows(*window, c.shown)) << bodyText(*window).left(200).toStdString();
        if (!c.text) {
            EXPECT_EQ(window->webView()->title(), "Not a text file");
            EXPECT_TRUE(bodyText(*window).contains(c.name));
            EXPECT_EQ(*counter.pauses, 0);
            // The page looks for a change each second: it reads the file once, and not again
            // while the file stays as it is.
            OpenCounter opens(path);
            EXPECT_TRUE(waitUntil([&] { return opens.count() > 0; }, 60s));
            const int read = opens.count();
            testsupport::spin(3500ms);
            EXPECT_EQ(opens.count(), read);
            // Text saved over it is shown, without a reload asked for.
            writeFile(path, "Now it is text.\n");
            EXPECT_TRUE(pageShows(*window, "Now it is text.")) << bodyText(*window).left(200).toStdString();
        }
        window->close();
    }
}

TEST(UnreadableFiles, AFileThatMayNotBeReadIsSaidToBeDeniedAtOnce) {
    MultiMarkdown::VTInstallProcessorServices();
    PauseCounter counter;
    const QString path = writeFile(scratchDir() + "/secret.md", "# Secret\n");
    // The tests run as root, who may read anything: the system's answer is replaced.
    VTFileAccess::setReadErrorCheck([](const QString& p) { return QFileInfo(p).fileName() == "secret.md" ? EACCES : 0; });
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    EXPECT_TRUE(pageShows(*window, "You do not have permission to read")) << bodyText(*window).toStdString();
    EXPECT_EQ(window->webView()->title(), "Permission denied");
    EXPECT_FALSE(bodyText(*window).contains("# Secret"));
    EXPECT_EQ(*counter.pauses, 0);
    // The writer makes it readable (chmod): the window reads it, without a reload asked for.
    VTFileAccess::setReadErrorCheck(nullptr);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    EXPECT_TRUE(pageShows(*window, "Secret")) << bodyText(*window).toStdString();
    EXPECT_FALSE(bodyText(*window).contains("permission")) << bodyText(*window).toStdString();
    window->close();
}

// A file of 3 GB that holds nothing but a hole (all NUL bytes) is said to be no text, and the
// looks at it (a page, its watch) read a few of its bytes, never all of them.
TEST(UnreadableFiles, AHugeSparseFileIsNotReadWhole) {
    MultiMarkdown::VTInstallProcessorServices();
    const QString path = scratchDir() + "/hole.md";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(qint64(3) * 1024 * 1024 * 1024));
    file.close();
    const qint64 before = bytesReadByProcess();
    ASSERT_GE(before, 0);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    EXPECT_TRUE(pageShows(*window, "holds binary data")) << bodyText(*window).left(200).toStdString();
    testsupport::spin(3500ms);
    EXPECT_LT(bytesReadByProcess() - before, qint64(512) * 1024 * 1024);
    window->close();
    QFile::remove(path);
}

// A regular file whose read fails (here the process's own memory, whose first page is never
// mapped) is said to be unreadable, not shown as a blank page.
TEST(UnreadableFiles, AFileWhoseReadFailsIsSaidToBeUnreadable) {
    MultiMarkdown::VTInstallProcessorServices();
    const QString path = QStringLiteral("/proc/self/mem");
    QFile probe(path);
    char byte;
    ASSERT_TRUE(probe.open(QIODevice::ReadOnly));
    ASSERT_LT(probe.read(&byte, 1), 0);  // what the page must say
    probe.close();
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    ASSERT_TRUE(window);
    EXPECT_TRUE(pageShows(*window, "could not be read")) << bodyText(*window).left(300).toStdString();
    EXPECT_EQ(window->webView()->title(), "Could not read file");
    window->close();
}
