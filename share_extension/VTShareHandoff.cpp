/*
 * Sorts a shared item into web page, file or text and builds the URLs that hand it over.
 * handoffForItem leads: it asks the item-based functions in that order, and these turn the
 * QVariant into a URL or text and pass it to the text-based checks. The first match wins, and an
 * empty optional means "not this kind, try the next". Only a web page gets its URL in the result;
 * for a file or text the caller builds one with the open or paste function. Nothing is kept
 * between calls except the constant type list.
 */
#include "share_extension/VTShareHandoff.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

// Used both for trimming and for refusing white space inside an address, so the two steps agree on
// what counts as white space.
bool isWhitespaceOrNewline(QChar c) {
    return c.isSpace() || c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029);
}

// The kept range is [b, e). Text that is all white space ends with b equal to e and gives an empty
// string.
QString trimmedOfWhitespace(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && isWhitespaceOrNewline(text[b])) ++b;
    while (e > b && isWhitespaceOrNewline(text[e - 1])) --e;
    return text.mid(b, e - b);
}

// "~" and "~/..." from the home folder, then ".", ".." and doubled "/" resolved.
QString standardized(const QString& path) {
    QString p = path;
    if (p == u"~" || p.startsWith(QLatin1String("~/"))) p = QDir::homePath() + p.mid(1);
    return QDir::cleanPath(p);
}

// The text is not trimmed and the prefix is matched by case: " /tmp/a" with a leading space names
// no file.
std::optional<QUrl> fileURLFromText(const QString& text) {
    if (VTShareHandoff::webURLStringFromText(text)) return std::nullopt;
    if (text.startsWith(QLatin1String("file://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid()) return url;
        return std::nullopt;
    }
    // A bare path is converted, not parsed. Parsed as a URL, "/tmp/a#b" would lose "#b" to the
    // fragment.
    if (text.startsWith(u'/')) return QUrl::fromLocalFile(text);
    return std::nullopt;
}

}  // namespace

const QStringList& VTShareHandoff::typePriority() {
    // The positions matter as well as the order: isTextTypeIdentifier takes entries 2 to 6 as the
    // text types.
    static const QStringList types = {
        QLatin1String(kPathType),    QLatin1String(kFileURLType), QLatin1String(kPlainTextType),
        QLatin1String(kUTF8PlainTextType), QLatin1String(kTextType), QLatin1String(kHTMLType),
        QLatin1String(kMarkdownType), QLatin1String(kURLType)};
    return types;
}

// With "image/png", "text/html" and "text/uri-list" registered, the result is "text/uri-list",
// "text/html", "image/png". Names are compared exactly, so a type with other parameters counts as
// unlisted.
QStringList VTShareHandoff::preferredTypeIdentifiersForRegisteredTypes(const QStringList& registered) {
    QStringList ordered;
    for (const QString& type : typePriority())
        if (registered.contains(type) && !ordered.contains(type)) ordered << type;
    for (const QString& type : registered)
        if (!ordered.contains(type)) ordered << type;
    return ordered;
}

bool VTShareHandoff::isFileTypeIdentifier(const QString& type) {
    return type == QLatin1String(kPathType) || type == QLatin1String(kFileURLType);
}

bool VTShareHandoff::isTextTypeIdentifier(const QString& type) {
    const QStringList& all = typePriority();
    // Index 2 is text/plain and 6 is text/markdown; the two file types before them and text/x-uri
    // after them stay out. Adding or moving an entry in typePriority means adjusting these bounds.
    for (int i = 2; i <= 6; ++i)
        if (all[i] == type) return true;
    return false;
}

std::optional<QString> VTShareHandoff::webURLStringFromText(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    const QString trimmed = trimmedOfWhitespace(text);
    if (trimmed.isEmpty()) return std::nullopt;
    for (const QChar c : trimmed)
        if (isWhitespaceOrNewline(c)) return std::nullopt;
    // Lower case serves the scheme test only. The address is returned with its own case, since
    // paths can depend on it.
    const QString lower = trimmed.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return std::nullopt;
    // Strict mode refuses malformed addresses that the default mode would try to repair.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || url.isLocalFile())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> VTShareHandoff::stringFromLoadedItem(const QVariant& item) {
    switch (item.typeId()) {
    case QMetaType::QString:
        return item.toString();
    case QMetaType::QUrl:
        return item.toUrl().toString(QUrl::FullyEncoded);
    case QMetaType::QByteArray: {
        const QByteArray bytes = item.toByteArray();
        // Stateless makes a character cut off at the end of the data an error instead of keeping
        // it for a next call. decode() does its work when converted to QString, so hasError() is
        // asked after that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) return std::nullopt;
        return text;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> VTShareHandoff::webURLStringFromItem(const QVariant& item) {
    if (item.typeId() == QMetaType::QUrl) {
        const QUrl url = item.toUrl();
        if (url.isLocalFile()) return std::nullopt;
        // Full encoding turns a space in the URL into %20, so the check for inner white space does
        // not refuse it.
        return webURLStringFromText(url.toString(QUrl::FullyEncoded));
    }
    const auto text = stringFromLoadedItem(item);
    return text ? webURLStringFromText(*text) : std::nullopt;
}

// A QUrl counts under any type, but text and data name a file only under the two file types. So
// "/etc/hosts" shared as text/plain remains text.
std::optional<QUrl> VTShareHandoff::fileURLFromItem(const QVariant& item, const QString& type) {
    if (item.typeId() == QMetaType::QUrl) {
        const QUrl url = item.toUrl();
        if (url.isLocalFile()) return url;
        return std::nullopt;
    }
    if (!isFileTypeIdentifier(type)) return std::nullopt;
    if (item.typeId() == QMetaType::QString) return fileURLFromText(item.toString());
    if (item.typeId() == QMetaType::QByteArray) {
        // This system has no bookmark data: the data is read as the text it holds.
        const auto text = stringFromLoadedItem(item);
        return text ? fileURLFromText(*text) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> VTShareHandoff::filePathFromURL(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (path.isEmpty() || path.contains(QChar(0))) return std::nullopt;
    const QString clean = standardized(path);
    // canonicalFilePath() is empty for a path that does not exist. The cleaned path is returned
    // then, so a result does not prove that the file is there.
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    return resolved.isEmpty() ? clean : resolved;
}

std::optional<QUrl> VTShareHandoff::vantryMarkdownifyURLForWebURLString(const QString& address) {
    if (address.isEmpty()) return std::nullopt;
    // The query-allowed characters without "&=+#?/:;".
    const QByteArray encoded = QUrl::toPercentEncoding(address, "!$'()*,-.@_~");
    return QUrl(QStringLiteral("%1://markdownify?url=%2&raise=true")
                    .arg(QLatin1String(kScheme), QString::fromLatin1(encoded)),
                QUrl::StrictMode);
}

// For example "/a b&c.txt" gives "file=/a%20b%26c.txt"; a bare "&" would end the value at "/a b".
QUrl VTShareHandoff::vantryOpenURLForFilePath(const QString& path) {
    // The query-allowed characters without "&=+".
    const QByteArray encoded = QUrl::toPercentEncoding(path, "!$'()*,-./:;?@_~");
    const QUrl url(QStringLiteral("%1://open?file=%2").arg(QLatin1String(kScheme), QString::fromLatin1(encoded)),
                   QUrl::StrictMode);
    if (url.isValid()) return url;
    QUrl built;
    built.setScheme(QLatin1String(kScheme));
    built.setHost(QStringLiteral("open"));
    built.setQuery(QStringLiteral("file=") + QString::fromLatin1(encoded));
    return built;
}

QUrl VTShareHandoff::vantryPasteURL() {
    return QUrl(QStringLiteral("%1://paste").arg(QLatin1String(kScheme)));
}

VTShareHandoffResult VTShareHandoff::handoffForItem(const QVariant& item, const QString& type) {
    VTShareHandoffResult result;
    if (const auto web = webURLStringFromItem(item)) {
        result.action = VTShareHandoffResult::WebPage;
        result.webURL = *web;
        if (const auto url = vantryMarkdownifyURLForWebURLString(*web)) result.vantryURL = *url;
        return result;
    }
    if (const auto url = fileURLFromItem(item, type)) {
        const auto path = filePathFromURL(*url);
        if (path && !path->isEmpty()) {
            result.action = VTShareHandoffResult::File;
            result.filePath = *path;
            return result;
        }
    }
    // A string under any other type, such as image/png, gives None, which lets the caller go on to
    // the next type.
    if (isTextTypeIdentifier(type)) {
        const auto text = stringFromLoadedItem(item);
        if (text && !text->isEmpty()) {
            result.action = VTShareHandoffResult::Text;
            result.text = *text;
            return result;
        }
    }
    return result;
}
