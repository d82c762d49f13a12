#pragma once
// The login link the service sends back to the application's scheme, checked on the text as
// it arrived (a parsed URL would already have lower-cased its host), and its redaction for logs.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include "app/publishing/VTShareError.h"

struct VTShareLoginURL {
    QString apiToken;
    QString deviceKey;
    QUrl apiBase;
    QString label;

    static std::optional<VTShareLoginURL> loginURLFromURL(const QString& urlText,
                                                          const QStringList& allowedHosts,
                                                          VTShareError* error);
    static QString redactedStringForURL(const QString& urlText);
    // Name to value; empty values skipped, the later of two equal names wins.
    static QMap<QString, QString> queryItemsForURL(const QString& urlText);
    static bool isAllowedLoginScheme(const QString& scheme);
    static VTShareError errorWithCode(int code, const QString& message);

    // The parts of a URL's text as written: scheme, host (case kept) and raw query.
    struct RawParts {
        QString scheme;
        QString host;
        QString query;
        bool hasAuthority = false;
    };
    static RawParts rawParts(const QString& urlText);
};
