/*
 * Picks usable content out of clipboard data: the HTML or RTF type among the offered formats, the
 * HTML fragment inside raw clipboard bytes, and web addresses in plain text. The functions keep no
 * state and report "nothing found" with a null string, an empty list or false.
 */
#include "app/shell/VTClipboardPreview.h"

#include <QStringDecoder>
#include <QUrl>
#include <functional>

namespace VTClipboardPreview {

namespace {

QString firstTypeContaining(const QStringList& formats, QLatin1String part) {
    // The order of the formats decides between several matches.
    for (const QString& type : formats)
        if (type.contains(part, Qt::CaseInsensitive)) return type;
    return QString();
}

// Strict UTF-8: null when the bytes are not valid UTF-8.
QString strictUTF8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The assignment performs the decoding, so hasError() has to come after it. Stateless decoding
    // makes a character cut off at the end an error instead of holding it back.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return QString();
    return text.isNull() ? QStringLiteral("") : text;
}

// The decimal number right after the marker, found (case-insensitively) wholly inside the
// window; -1 when the marker is missing, has no digits, or the number is absurd.
qint64 offsetAfterMarker(QByteArrayView window, QByteArrayView marker) {
    const qsizetype at = QByteArray(window.data(), window.size()).toLower().indexOf(
        QByteArray(marker.data(), marker.size()).toLower());
    if (at < 0) return -1;
    qsizetype i = at + marker.size();
    qint64 value = 0;
    int digits = 0;
    while (i < window.size() && window[i] >= '0' && window[i] <= '9') {
        // Eighteen digits always fit a qint64, so the sum can't overflow.
        if (++digits > 18) return -1;
        value = value * 10 + (window[i] - '0');
        ++i;
    }
    return digits == 0 ? -1 : value;
}

// Calls `piece` for each non-empty run of non-space characters until it answers false.
void forEachPiece(const QString& text, const std::function<bool(const QString&)>& piece) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && text[i].isSpace()) ++i;
        const qsizetype start = i;
        while (i < n && !text[i].isSpace()) ++i;
        if (i > start && !piece(text.mid(start, i - start))) return;
    }
}

}  // namespace

QString htmlTypeFromFormats(const QStringList& formats) {
    // The exact type is preferred over one that merely contains "html".
    if (formats.contains(QStringLiteral("text/html"))) return QStringLiteral("text/html");
    return firstTypeContaining(formats, QLatin1String("html"));
}

QString rtfTypeFromFormats(const QStringList& formats) {
    for (const char* type : {"text/rtf", "application/rtf"})
        if (formats.contains(QLatin1String(type))) return QLatin1String(type);
    return firstTypeContaining(formats, QLatin1String("rtf"));
}

QString htmlFragmentFromClipboardData(const QByteArray& data) {
    if (data.isEmpty()) return QString();
    // The offsets are looked for near the start only, not in the content.
    const QByteArrayView window(data.constData(), std::min(data.size(), kFragmentHeaderWindow));
    const qint64 start = offsetAfterMarker(window, "StartFragment:");
    const qint64 end = offsetAfterMarker(window, "EndFragment:");
    // The offsets count bytes from the start of the data, so the slice is taken before decoding:
    // 105 and 150 give the 45 bytes from 105 to 149. Missing, reversed or too large offsets, or a
    // slice that is not valid UTF-8, lead to the whole data from its first '<'.
    if (start >= 0 && end >= 0 && start < end && end <= data.size()) {
        const QString fragment = strictUTF8(QByteArrayView(data.constData() + start, end - start));
        if (!fragment.isNull()) return fragment;
    }
    const QString whole = strictUTF8(data);
    if (whole.isEmpty()) return QString();
    const qsizetype tag = whole.indexOf(QLatin1Char('<'));
    return tag < 0 ? whole : whole.mid(tag);
}

bool isValidURL(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    for (const QChar c : trimmed)
        if (c.isSpace()) return false;
    if (!trimmed.startsWith(QLatin1String("http://")) && !trimmed.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(trimmed, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

QStringList urlsFromPlainText(const QString& text) {
    QStringList urls;
    forEachPiece(text, [&urls](const QString& piece) {
        // Duplicates are kept, in text order.
        if (isValidURL(piece)) urls << piece;
        return true;
    });
    return urls;
}

bool plainTextContainsOnlyURLs(const QString& text) {
    bool any = false;
    bool all = true;
    forEachPiece(text, [&](const QString& piece) {
        any = true;
        all = isValidURL(piece);
        return all;
    });
    // Blank text has no pieces, so it gives false.
    return any && all;
}

}  // namespace VTClipboardPreview
