#include "app/web_import/PageTextDecoding.h"

#include "platform/core/HTTPFetch.h"

namespace webimport {

namespace {

// The printable ASCII and white space the bytes begin with (at most 256 bytes of it).
QByteArray leadingASCII(const QByteArray& bytes) {
    qsizetype n = 0;
    while (n < bytes.size() && n < 256) {
        const unsigned char c = static_cast<unsigned char>(bytes.at(n));
        if (!((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r')) break;
        ++n;
    }
    return bytes.left(n);
}

// The decoded text begins with the ASCII bytes as they read; a byte-order mark may stand first.
bool readsLeadingASCIIAsWritten(const QString& text, const QByteArray& ascii) {
    if (ascii.isEmpty()) return true;
    const QStringView view = text.startsWith(QChar(0xFEFF)) ? QStringView(text).mid(1) : QStringView(text);
    return view.startsWith(QLatin1String(ascii));
}

}  // namespace

bool decodePageText(const QByteArray& bytes, const QString& contentType, QString* text) {
    const QByteArray ascii = leadingASCII(bytes);
    QString decoded;
    if (platform::decodeWebPageText(bytes, contentType, &decoded) && readsLeadingASCIIAsWritten(decoded, ascii)) {
        *text = std::move(decoded);
        return true;
    }
    // A charset named in a header wins over a meta, so this reads the bytes as UTF-8 whatever
    // the page says.
    if (!platform::decodeWebPageText(bytes, QStringLiteral("text/html; charset=utf-8"), &decoded)) return false;
    *text = std::move(decoded);
    return true;
}

}  // namespace webimport
