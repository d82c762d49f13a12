// vantry-share [PATH|URL]... [--text TEXT]: hands a file, a web page or text to Vantry. Each
// argument is one attachment of the shared item; without arguments the item is the text on
// standard input. Exit status: 0 handed over, 1 nothing usable, 2 Vantry could not be reached.
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstdio>
#include <unistd.h>

#include "share_extension/VTShareInstanceHost.h"
#include "share_extension/VTShareRequest.h"

namespace {

constexpr qint64 kMaxTextBytes = qint64(16) * 1000 * 1000;

void say(const QString& text) {
    std::fprintf(stderr, "%s %s\n", VTShareRequest::kLogTag, text.toLocal8Bit().constData());
}

VTShareAttachment attachmentForArgument(const QString& argument) {
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    VTShareAttachment attachment;
    if (argument.startsWith(QLatin1String("file://"))) {
        const QUrl url(argument, QUrl::StrictMode);
        attachment.registeredTypes = {QLatin1String(VTShareHandoff::kFileURLType)};
        attachment.load = [url](const QString&, QString* error) -> QVariant {
            if (!url.isValid()) {
                *error = QStringLiteral("not a valid URL");
                return {};
            }
            return url;
        };
    } else if (!argument.startsWith(u'/') && scheme.match(argument).hasMatch()) {
        attachment.registeredTypes = {QLatin1String(VTShareHandoff::kURLType),
                                      QLatin1String(VTShareHandoff::kPlainTextType)};
        attachment.load = [argument](const QString& type, QString* error) -> QVariant {
            if (type == QLatin1String(VTShareHandoff::kPlainTextType)) return argument;
            const QUrl url(argument, QUrl::StrictMode);
            if (!url.isValid()) {
                *error = QStringLiteral("not a valid URL");
                return {};
            }
            return url;
        };
    } else {
        const QString path =
            argument.startsWith(u'/') ? argument : QDir::cleanPath(QDir::current().absoluteFilePath(argument));
        attachment.registeredTypes = {QLatin1String(VTShareHandoff::kPathType)};
        attachment.load = [path](const QString&, QString*) -> QVariant { return path; };
    }
    return attachment;
}

VTShareAttachment attachmentForText(const QString& text) {
    VTShareAttachment attachment;
    attachment.registeredTypes = {QLatin1String(VTShareHandoff::kUTF8PlainTextType)};
    attachment.load = [text](const QString&, QString*) -> QVariant { return text; };
    return attachment;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    VTShareInputItem item;
    bool onlyPaths = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (!onlyPaths && argument == u"--") {
            onlyPaths = true;
            continue;
        }
        if (!onlyPaths && argument == u"--text") {
            if (i + 1 >= argc) {
                say(QStringLiteral("--text needs a text"));
                return 1;
            }
            const QByteArray bytes(argv[++i]);
            if (bytes.size() > kMaxTextBytes) {
                say(QStringLiteral("The text is larger than 16 MB"));
                return 1;
            }
            item.attachments << attachmentForText(QString::fromLocal8Bit(bytes));
            continue;
        }
        if (!onlyPaths && argument.startsWith(u'-')) {
            say(QStringLiteral("Unknown option %1 (usage: vantry-share [PATH|URL]... [--text TEXT])").arg(argument));
            return 1;
        }
        if (argument.isEmpty() || argument.contains(QChar(0))) continue;
        item.attachments << attachmentForArgument(argument);
    }
    if (argc == 1) {
        // The shared text comes from standard input.
        QByteArray bytes;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(buffer, n);
            if (bytes.size() > kMaxTextBytes) {
                say(QStringLiteral("The text is larger than 16 MB"));
                return 1;
            }
        }
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            say(QStringLiteral("Standard input is not UTF-8 text"));
        else
            item.contentText = text;
    }

    VTShareInstanceHost host;
    VTShareRequest request(host);
    request.beginRequest({item});
    if (request.errorCode() == VTShareRequest::kFeatureUnsupportedError)
        say(request.errorMessage());
    return request.exitStatus();
}
