/*
 * Value types that carry publish settings and collections between the parts that choose, store and
 * send them. A VTPublishOptions holds the choices as plain numbers and optionals, and its methods
 * turn them into parameter values; VTShareReadingStyle supplies the mapping for styles.
 */
#pragma once
// What the user chooses for one publish, the reading styles the service offers, and one of the
// user's collections on the service.
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class VTShareCollection {
  public:
    qint64 collectionID = 0;
    QString slug, title, summary, visibility, displayMode, blogPostStyle;
    bool feedEnabled = false;
    QUrl url, shareURL, feedURL;
    QString customDomain;
    // Stays 0 when the service gives no count or one that is not positive.
    quint64 documentsCount = 0;
    std::optional<QDateTime> createdAt, updatedAt;

    static std::optional<VTShareCollection> collectionWithDictionary(const QJsonValue& value);
    QJsonObject dictionaryRepresentation() const;
    static std::optional<QDateTime> dateFromField(const QJsonValue& value);
    QString displayTitle() const;
    // Equality looks at the id alone, so two copies with different titles are equal and
    // QList::contains finds a collection by its id.
    bool operator==(const VTShareCollection& other) const { return collectionID == other.collectionID; }
};

namespace VTShareReadingStyle {
QStringList allStyleValues();
QStringList menuTitles();
bool isValidStyleValue(const QString& value);
// Empty for the selection 5 ("None").
QString styleValueForSelection(qint64 selection);
qint64 selectionForStyleValue(const QString& value);
qint64 defaultSelectionForPreviewStyleIdentifier(const QString& identifier);
}  // namespace VTShareReadingStyle

class VTPublishOptions {
  public:
    QString title;
    // 0 is private, 1 unlisted and 2 public; other numbers are sent as "unlisted".
    qint64 visibility = 1;
    bool includeHighlights = false;
    bool allowRemix = false;
    // An index into VTShareReadingStyle::menuTitles, from 0 to 5.
    qint64 readingStyleSelection = 0;
    std::optional<qint64> collectionID;
    QString collectionSlug;
    std::optional<QDateTime> publishedAt;
    QList<VTShareCollection> availableCollections;
    // Unset and empty both count as no folder chosen.
    std::optional<QString> libraryPath;
    QStringList availableFolderPaths;
    bool folderControlAvailable = false;

    static VTPublishOptions defaultOptionsWithTitle(const QString& title, bool hasHighlights,
                                                    const QString& previewStyleIdentifier = QString());
    static QString defaultTitleFromDisplayName(const QString& displayName);
    static qint64 visibilityFromParameterValue(const QString& value);

    QString visibilityParameterValue() const;
    QString readingStyleValue() const;  // empty for "None"
    // True even for "None", whose parameter value is then the empty text.
    bool sendsReadingStyleParameter() const { return true; }
    QString readingStyleParameterValue() const { return readingStyleValue(); }
    bool sendsLibraryPathParameterForUpdate(bool update, const QString& existingStoredPath) const;
};
