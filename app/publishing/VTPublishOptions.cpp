/*
 * Reads collections from JSON and writes them back, and translates the numeric choices for
 * visibility and reading style into the words used as parameter values. Reading is lenient: a
 * collection is refused for an unusable id, while its other fields fall back to empty, zero or a
 * derived value. The mappings for visibility and for style come in opposite pairs that have to be
 * changed together, and unknown input lands on a default instead of an error.
 */
#include "app/publishing/VTPublishOptions.h"

#include <QFileInfo>

#include "app/publishing/VTShareLibraryPath.h"

namespace {

QString stringField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

QUrl urlField(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? QUrl(v.toString()) : QUrl();
}

}  // namespace

// A number counts as seconds since the epoch with fractions, so 1.5 becomes 1500 ms in UTC;
// dictionaryRepresentation writes this form. Text is tried as an ISO date, and any other type or
// unreadable text gives nullopt.
std::optional<QDateTime> VTShareCollection::dateFromField(const QJsonValue& value) {
    if (value.isDouble()) return QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble() * 1000.0), Qt::UTC);
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid()) date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<VTShareCollection> VTShareCollection::collectionWithDictionary(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    VTShareCollection c;
    const QJsonValue id = o.value(QLatin1String("id"));
    if (id.isDouble()) {
        c.collectionID = qint64(id.toDouble());
    } else if (id.isString()) {
        const QString text = id.toString();
        // The integer value at the start of the text, as a number reader would take it.
        qsizetype end = 0;
        // An optional sign and the digits after it are taken and the rest is ignored, so " 42abc"
        // gives 42.
        const QString trimmed = text.trimmed();
        if (end < trimmed.size() && (trimmed.at(end) == u'-' || trimmed.at(end) == u'+')) ++end;
        while (end < trimmed.size() && trimmed.at(end).isDigit()) ++end;
        const qint64 number = trimmed.left(end).toLongLong();
        // toLongLong also gives 0 for no digits and for a number beyond 64 bits, so a zero passes
        // just when the text is exactly "0"; "abc" is refused here.
        if (number == 0 && text != u"0") return std::nullopt;
        c.collectionID = number;
    } else {
        return std::nullopt;
    }
    const QString slug = stringField(o, "slug");
    // The slug falls back to the id and the title to the slug, so neither is empty afterwards: an
    // entry holding just id 7 gets "7" for both.
    c.slug = slug.isEmpty() ? QString::number(c.collectionID) : slug;
    const QString title = stringField(o, "title");
    c.title = title.isEmpty() ? c.slug : title;
    c.summary = stringField(o, "description");
    c.visibility = stringField(o, "visibility");
    c.displayMode = stringField(o, "display_mode");
    c.blogPostStyle = stringField(o, "blog_post_style");
    const QJsonValue feed = o.value(QLatin1String("feed_enabled"));
    // A nonzero number or true switches the feed on; a missing field, null or text leaves it off.
    c.feedEnabled = feed.isDouble() ? feed.toDouble() != 0 : (feed.isBool() && feed.toBool());
    c.url = urlField(o, "url");
    c.shareURL = urlField(o, "share_url");
    c.feedURL = urlField(o, "feed_url");
    c.customDomain = stringField(o, "custom_domain");
    const QJsonValue count = o.value(QLatin1String("documents_count"));
    // The sign is checked before the cast because a negative double has no defined conversion to
    // an unsigned type; such a count stays 0.
    if (count.isDouble() && count.toDouble() > 0) c.documentsCount = quint64(count.toDouble());
    c.createdAt = dateFromField(o.value(QLatin1String("created_at")));
    c.updatedAt = dateFromField(o.value(QLatin1String("updated_at")));
    return c;
}

QJsonObject VTShareCollection::dictionaryRepresentation() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), double(collectionID));
    // Empty text is left out, which loses nothing because the reader treats a missing key like an
    // empty one.
    auto put = [&o](const char* key, const QString& value) {
        if (!value.isEmpty()) o.insert(QLatin1String(key), value);
    };
    put("slug", slug);
    put("title", title);
    put("description", summary);
    put("visibility", visibility);
    put("display_mode", displayMode);
    put("blog_post_style", blogPostStyle);
    o.insert(QStringLiteral("feed_enabled"), feedEnabled);
    put("url", url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded));
    put("share_url", shareURL.isEmpty() ? QString() : shareURL.toString(QUrl::FullyEncoded));
    put("feed_url", feedURL.isEmpty() ? QString() : feedURL.toString(QUrl::FullyEncoded));
    put("custom_domain", customDomain);
    o.insert(QStringLiteral("documents_count"), double(documentsCount));
    if (createdAt) o.insert(QStringLiteral("created_at"), double(createdAt->toMSecsSinceEpoch()) / 1000.0);
    if (updatedAt) o.insert(QStringLiteral("updated_at"), double(updatedAt->toMSecsSinceEpoch()) / 1000.0);
    return o;
}

QString VTShareCollection::displayTitle() const {
    const QString shown = title.isEmpty() ? QStringLiteral("Untitled") : title;
    if (displayMode == u"blog") return QStringLiteral("%1 (Blog)").arg(shown);
    return shown;
}

namespace VTShareReadingStyle {

// The position in this list is the selection number, from 0 for "editorial" to 4 for "typewriter",
// so a new order would change the meaning of existing selections. menuTitles has to keep the same
// order, with "None" after it as 5.
QStringList allStyleValues() {
    return {QStringLiteral("editorial"), QStringLiteral("manuscript"), QStringLiteral("alpine"),
            QStringLiteral("contrast"), QStringLiteral("typewriter")};
}

QStringList menuTitles() {
    return {QStringLiteral("Editorial"), QStringLiteral("Manuscript"), QStringLiteral("Alpine"),
            QStringLiteral("Contrast"), QStringLiteral("Typewriter"), QStringLiteral("None")};
}

// The empty value that stands for "None" elsewhere is not valid here, and the comparison is
// case-sensitive.
bool isValidStyleValue(const QString& value) {
    return !value.isEmpty() && allStyleValues().contains(value);
}

QString styleValueForSelection(qint64 selection) {
    if (selection == 5) return QString();
    // The bounds keep at() inside the list. Selection 0 and numbers out of range, such as -1 or 9,
    // share the fallback below.
    if (selection >= 1 && selection <= 4) return allStyleValues().at(selection);
    return QStringLiteral("editorial");
}

qint64 selectionForStyleValue(const QString& value) {
    if (value.isEmpty()) return 5;
    const qsizetype i = allStyleValues().indexOf(value);
    // An unknown value has index -1 and becomes 0, the same as "editorial", while "typewriter"
    // gives 4.
    return i >= 1 ? i : 0;
}

// The results are positions in allStyleValues, so "Ink" gives 3, "contrast". An identifier without
// a match, the empty one included, gives 0.
qint64 defaultSelectionForPreviewStyleIdentifier(const QString& identifier) {
    const QString lower = identifier.toLower();
    if (lower == u"alpine") return 2;
    if (lower == u"manuscript") return 1;
    if (lower == u"ink" || lower == u"grouch") return 3;
    return 0;
}

}  // namespace VTShareReadingStyle

VTPublishOptions VTPublishOptions::defaultOptionsWithTitle(const QString& title, bool hasHighlights,
                                                           const QString& previewStyleIdentifier) {
    VTPublishOptions o;
    o.title = title;
    o.visibility = 1;
    o.includeHighlights = hasHighlights;
    o.allowRemix = false;
    o.readingStyleSelection = VTShareReadingStyle::defaultSelectionForPreviewStyleIdentifier(previewStyleIdentifier);
    return o;
}

QString VTPublishOptions::defaultTitleFromDisplayName(const QString& displayName) {
    if (displayName.isEmpty()) return QStringLiteral("Untitled");
    const qsizetype dot = displayName.lastIndexOf(u'.');
    // With no dot the index is -1, and a dot at 0 begins a name like ".notes"; both names stay
    // whole. "a.tar.gz" loses just its last part and becomes "a.tar".
    if (dot <= 0) return displayName;
    return displayName.left(dot);
}

// Unknown or empty text becomes 1, "unlisted", so it is not mistaken for public.
// visibilityParameterValue is the reverse and has the same fallback.
qint64 VTPublishOptions::visibilityFromParameterValue(const QString& value) {
    if (value == u"private") return 0;
    if (value == u"public") return 2;
    return 1;
}

QString VTPublishOptions::visibilityParameterValue() const {
    if (visibility == 0) return QStringLiteral("private");
    if (visibility == 2) return QStringLiteral("public");
    return QStringLiteral("unlisted");
}

QString VTPublishOptions::readingStyleValue() const {
    return VTShareReadingStyle::styleValueForSelection(readingStyleSelection);
}

// A chosen folder is sent for a first publish and an update alike. With none chosen, an update
// still sends the parameter if the stored path has a folder part, so a document stored in a folder
// and now without one is not passed over in silence.
bool VTPublishOptions::sendsLibraryPathParameterForUpdate(bool update, const QString& existingStoredPath) const {
    if (!folderControlAvailable) return false;
    if (libraryPath && !libraryPath->isEmpty()) return true;
    if (!update) return false;
    return !VTShareLibraryPath::folderPathByStrippingLeaf(existingStoredPath).isEmpty();
}
