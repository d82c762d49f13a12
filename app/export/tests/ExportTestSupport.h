#pragma once
// What the export tests share: a loopback web server with canned answers that counts its
// requests, and a controller that records the calls it gets.
#include <QHash>
#include <QImage>
#include <QBuffer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <QFile>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/export/MarkdownExportController.h"
#include "tests/support/TestPictures.h"

namespace exporttest {

// While it lives, nothing can be created, renamed or removed in the folder, also for root
// (who passes permission checks): the folder's immutable flag.
class LockedFolder {
  public:
    explicit LockedFolder(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_locked = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~LockedFolder() {
        int flags = 0;
        if (m_locked && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_fd >= 0) ::close(m_fd);
    }
    bool locked() const { return m_locked; }

  private:
    int m_fd = -1;
    bool m_locked = false;
};

// The search path as a case sets it, put back as it was when the case ends.
class ScopedSearchPath {
  public:
    explicit ScopedSearchPath(const QByteArray& path) : m_saved(qgetenv("PATH")) { qputenv("PATH", path); }
    ~ScopedSearchPath() { qputenv("PATH", m_saved); }
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

  private:
    QByteArray m_saved;
};

inline QByteArray pngBytes(QColor colour = Qt::red) { return testsupport::pngBytes(4, 4, colour); }

// Paths: "/ok.png" and "/ok2.png" (200 with a PNG), "/missing.png" (404), "/noext" (200),
// "/slow.png" (never answers), "/big.png" (200 with 21 MiB). Anything else: 200 with a PNG.
class LoopbackServer : public QObject {
  public:
    // On 127.0.0.1 unless the test names another loopback address (::1) and port.
    explicit LoopbackServer(const QHostAddress& at = QHostAddress(QStringLiteral("127.0.0.1")), quint16 port = 0) {
        server.listen(at, port);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    if (!buffer->contains("\r\n\r\n")) return;
                    const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QString path = words.size() > 1 ? QString::fromLatin1(words[1]) : QString();
                    buffer->clear();
                    ++requests[path];
                    answer(socket, path);
                });
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
    }
    int count(const QString& path) const { return requests.value(path); }

    QTcpServer server;
    QHash<QString, int> requests;

  private:
    void answer(QTcpSocket* socket, const QString& path) {
        if (path == QLatin1String("/slow.png")) return;  // never answers
        QByteArray status = "200 OK";
        QByteArray body = pngBytes();
        if (path == QLatin1String("/missing.png")) {
            status = "404 Not Found";
            body = "missing";
        } else if (path == QLatin1String("/big.png")) {
            body = QByteArray(21 * 1024 * 1024, 'x');
        }
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: image/png\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        socket->write(body);
        socket->disconnectFromHost();
    }
};

// Records every format call and answers success without writing anything.
class RecordingController : public MarkdownExportController {
  public:
    QStringList calls;
    bool record(const char* name, const QUrl& url) {
        calls << QStringLiteral("%1 %2").arg(QLatin1String(name), url.fileName());
        return true;
    }
    bool exportMarkdownFromDocument(MarkdownDocument&, const QUrl& url, VTError*) override {
        return record("markdown", url);
    }
    bool exportHTMLFromDocument(MarkdownDocument&, const QUrl& url, VTError*) override {
        return record("html", url);
    }
    bool exportTextPackFromDocument(MarkdownDocument&, const QUrl& url, VTError*) override {
        return record("textpack", url);
    }
    bool exportEPUBFromDocument(MarkdownDocument&, const QUrl& url, VTError*) override {
        return record("epub", url);
    }
};

}  // namespace exporttest
