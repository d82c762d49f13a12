#include "app/publishing/VTShareLoginURL.h"

#include <QUrlQuery>

VTShareLoginURL::RawParts VTShareLoginURL::rawParts(const QString& text) {
    RawParts parts;
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0) return parts;
    parts.scheme = text.left(colon);
    QString rest = text.mid(colon + 1);
    const qsizetype hash = rest.indexOf(u'#');
    if (hash >= 0) rest.truncate(hash);
    const qsizetype question = rest.indexOf(u'?');
    if (question >= 0) {
        parts.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    if (rest.startsWith(QLatin1String("//"))) {
        parts.hasAuthority = true;
        QString authority = rest.mid(2);
        const qsizetype slash = authority.indexOf(u'/');
        if (slash >= 0) authority.truncate(slash);
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) authority = authority.mid(at + 1);
        if (authority.startsWith(u'[')) {
            const qsizetype close = authority.indexOf(u']');
            parts.host = close > 0 ? authority.mid(1, close - 1) : authority;
        } else {
            const qsizetype port = authority.indexOf(u':');
            parts.host = port >= 0 ? authority.left(port) : authority;
        }
        parts.host = QUrl::fromPercentEncoding(parts.host.toUtf8());
    }
    return parts;
}

QMap<QString, QString> VTShareLoginURL::queryItemsForURL(const QString& urlText) {
    QMap<QString, QString> items;
    const RawParts parts = rawParts(urlText);
    const QUrlQuery query(parts.query);
    for (const auto& item : query.queryItems(QUrl::FullyDecoded))
        if (!item.second.isEmpty()) items.insert(item.first, item.second);
    return items;
}

bool VTShareLoginURL::isAllowedLoginScheme(const QString& scheme) {
    const QString lower = scheme.toLower();
    return !scheme.isEmpty() && (lower == u"x-vantry" || lower == u"x-vantry-3");
}

VTShareError VTShareLoginURL::errorWithCode(int code, const QString& message) {
    return VTShareError{QString::fromLatin1(kVTShareLoginURLErrorDomain), code, message, {}};
}

std::optional<VTShareLoginURL> VTShareLoginURL::loginURLFromURL(const QString& urlText,
                                                                const QStringList& allowedHosts,
                                                                VTShareError* error) {
    auto fail = [error](int code, const QString& message) -> std::optional<VTShareLoginURL> {
        if (error) *error = errorWithCode(code, message);
        return std::nullopt;
    };
    const RawParts parts = rawParts(urlText);
    if (!isAllowedLoginScheme(parts.scheme) || parts.host != u"login")
        return fail(1, QStringLiteral("Not a Vantry Share login URL."));
    const QMap<QString, QString> items = queryItemsForURL(urlText);
    for (const char* name : {"api_token", "device_key", "api_base"})
        if (items.value(QLatin1String(name)).isEmpty())
            return fail(2, QStringLiteral("Login link is missing %1.").arg(QLatin1String(name)));
    const QString baseText = items.value(QStringLiteral("api_base"));
    const RawParts base = rawParts(baseText);
    const QUrl apiBase(baseText, QUrl::StrictMode);
    if (base.scheme != u"https" || !apiBase.isValid() || !base.hasAuthority)
        return fail(3, QStringLiteral("Login link uses an insecure server address."));
    if (base.host.isEmpty() || !allowedHosts.contains(base.host))
        return fail(4, QStringLiteral("Login link points at an unexpected server (%1).")
                           .arg(base.host.isEmpty() ? QStringLiteral("unknown") : base.host));
    VTShareLoginURL login;
    login.apiToken = items.value(QStringLiteral("api_token"));
    login.deviceKey = items.value(QStringLiteral("device_key"));
    login.apiBase = apiBase;
    login.label = items.value(QStringLiteral("label"));
    return login;
}

QString VTShareLoginURL::redactedStringForURL(const QString& urlText) {
    const qsizetype question = urlText.indexOf(u'?');
    if (urlText.isEmpty() || urlText.indexOf(u':') <= 0) return QStringLiteral("x-vantry://login?REDACTED");
    if (question < 0) return urlText;
    QString query = urlText.mid(question + 1);
    QString fragment;
    const qsizetype hash = query.indexOf(u'#');
    if (hash >= 0) {
        fragment = query.mid(hash);
        query.truncate(hash);
    }
    QStringList items = query.split(u'&');
    for (QString& item : items) {
        const qsizetype eq = item.indexOf(u'=');
        const QString name = QUrl::fromPercentEncoding((eq >= 0 ? item.left(eq) : item).toUtf8());
        if (name == u"api_token" || name == u"device_key")
            item = (eq >= 0 ? item.left(eq) : item) + QStringLiteral("=REDACTED");
    }
    // A fragment could carry anything: it is not kept.
    (void)fragment;
    return urlText.left(question + 1) + items.join(u'&');
}
