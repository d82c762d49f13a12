#pragma once
// The style stealer's pure parts: the address checks of its URL field and clipboard, the file
// and display names taken from a page's host, the stylesheet built from an extraction result,
// and the filter every request of the inspected page passes. No window, no web view: every
// function here is a plain text or URL transformation, safe on any thread.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace VTStyleStealerRules {

// ---- addresses
// True when the text, with "https://" in front when it lacks "http://" and "https://", parses
// as a URL with a scheme and a host.
bool isValidURL(const QString& text);
// The text with "https://" in front when it lacks both prefixes.
QString normalizedAddress(const QString& text);
// The trimmed text when it is exactly one http(s) address (nothing before or after it), else
// nothing.
std::optional<QString> singleFullyQualifiedURLFromString(const QVariant& value);
// The host as it was written in the address (letter case kept), "" when there is none.
QString rawHostOfAddress(const QString& address);
// "Example.com.css" for an address on www.Example.com; "untitled.css" without a usable host.
QString generateFilenameFromURL(const QString& address);
// The host without "www." and with its first character upper-cased; nothing without a host.
std::optional<QString> extractDomainFromURL(const QString& address);

// ---- the stylesheet
// What was left out of a stolen stylesheet because it could break out of its rule.
struct DroppedParts {
    QStringList selectors;
    QStringList properties;  // "selector: property"
    QStringList imports;
    qsizetype fontFaces = 0;
};
// The preferred order of element selectors (46 names).
const QStringList& preferredSelectorOrder();
// The Vantry stylesheet for an extraction result. `fonts` may be null (no fonts member).
QString generateCSSFromStyles(const QVariantMap& styles, const QVariantMap* fonts,
                              const QString& sourceURL, DroppedParts* dropped = nullptr);
// The font-face rule with relative font addresses made absolute against the page's folder.
QString resolveRelativeURLsInFontFace(const QString& rule, const QString& sourceURL);
// Text put into a <style> element with every "</style" written so that it cannot close it.
QString escapedForStyleElement(const QString& css);

// ---- the request filter
enum class FilterRule {
    Allowed = 0,
    UnsafePNG = 1,
    MediaExtension = 2,
    ContentWord = 3,
    PathFragment = 4,
    NewsSiteMedia = 5,
    ExternalScript = 6,
    BlockedHost = 7,
};
struct FilterDecision {
    FilterRule rule = FilterRule::Allowed;
    QString logLine;  // the warning for a block, "" when allowed
    bool blocked() const { return rule != FilterRule::Allowed; }
};
const QStringList& mediaExtensions();
const QStringList& contentWords();
const QStringList& pathFragments();
const QStringList& blockedHosts();  // 26 entries
QString newsSiteDomain();
// The first rule that applies to a request, given the host of the page shown ("" when none)
// and the PNG check (null: every PNG is safe).
FilterDecision filterRequest(const QUrl& url, const QString& pageHost,
                             const std::function<bool(const QUrl&)>& isImageSafe = {});
// While the selection lock is on, a plain link click (no Ctrl) is refused.
bool navigationAllowed(bool selectionLockEnabled, bool isLinkClick, bool commandDown);

}  // namespace VTStyleStealerRules
