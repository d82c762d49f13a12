/*
 * Works out what one link of the page becomes in the PDF. VTPDFActionForLink trims the href and
 * finds its scheme, then either gets a destination name through VTPDFFragmentIDForLink or encodes
 * a web address; a link that fits neither keeps Kind::None. The functions hold no state between
 * calls.
 */
#include "app/pdf/VTPDFLinks.h"

#include <QUrl>

namespace {
bool hasWebPrefix(const QString& href) {
    const QString lower = href.toLower();
    return lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
           lower.startsWith(QLatin1String("mailto:")) || lower.startsWith(QLatin1String("tel:"));
}
}  // namespace

bool VTPDFHrefIsInDocumentLink(const QString& href) {
    if (href.isEmpty()) return false;
    if (href.startsWith(QLatin1Char('#'))) return href.size() > 1;
    const qsizetype hash = href.lastIndexOf(QLatin1Char('#'));
    // A trailing hash names nothing, so "notes.md#" is no jump, while "notes.md#intro" is one.
    if (hash < 0 || hash + 1 >= href.size()) return false;
    return !hasWebPrefix(href);
}

QString VTPDFFragmentIDForLink(const QString& href, const QString& target) {
    if (!target.isEmpty()) return target;
    if (!VTPDFHrefIsInDocumentLink(href)) return QString();
    if (href.startsWith(QLatin1Char('#'))) return href.mid(1);
    return href.mid(href.lastIndexOf(QLatin1Char('#')) + 1);
}

VTPDFLinkAction VTPDFActionForLink(const QString& href, const QString& target, bool isInternal) {
    VTPDFLinkAction action;
    const QString trimmed = href.trimmed();
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    const qsizetype firstSpecial = [&] {
        for (qsizetype i = 0; i < trimmed.size(); ++i)
            if (trimmed[i] == QLatin1Char('/') || trimmed[i] == QLatin1Char('?') ||
                trimmed[i] == QLatin1Char('#'))
                return i;
        return trimmed.size();
    }();
    // A scheme is what comes before a colon that precedes any path, query or fragment.
    const QString scheme = colon > 0 && colon < firstSpecial ? trimmed.left(colon).toLower() : QString();
    // VTPDFHrefIsInDocumentLink turns away just the four web prefixes, so "data:x#y" would pass
    // it; this scheme check keeps such a link from becoming a jump.
    const bool ownScheme = scheme.isEmpty() || scheme == QLatin1String("file") ||
                           scheme == QLatin1String("vantry-page");
    if (ownScheme && (isInternal || VTPDFHrefIsInDocumentLink(trimmed) || !target.isEmpty())) {
        QString name = VTPDFFragmentIDForLink(trimmed, target);
        // Percent escapes are undone so that "#a%20b" names the destination "a b". An internal
        // link without a target or fragment ends with an empty name and returns as None, without
        // reaching the URI branch.
        name = QUrl::fromPercentEncoding(name.toUtf8());
        if (!name.isEmpty()) {
            action.kind = VTPDFLinkAction::Kind::GoTo;
            action.value = name;
        }
        return action;
    }
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto") || scheme == QLatin1String("tel")) {
        // StrictMode rejects malformed addresses instead of repairing them, and a rejected one
        // leaves the action at None.
        const QUrl url(trimmed, QUrl::StrictMode);
        if (url.isValid()) {
            action.kind = VTPDFLinkAction::Kind::URI;
            action.value = QString::fromUtf8(url.toEncoded());
        }
    }
    return action;
}

QString VTPDFDestinationNameForAnchorID(const QString& id) {
    static const QString prefix = QStringLiteral("pdf-anchor-");
    return id.startsWith(prefix) ? id.mid(prefix.size()) : id;
}
