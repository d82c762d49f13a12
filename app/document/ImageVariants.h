#pragma once
// Images that come in variants (plain, "~dark" for the dark appearance, "@2x" for double
// resolution, and both) become HTML `picture` elements, so that the preview shows the variant
// for its appearance and screen. Every variant file used is reported so the document can watch
// it.
//
// VTDocCImageResolver serves documents inside a DocC documentation catalog (a folder whose
// name ends in ".docc"), whose images live anywhere under "Resources" and are named bare, as in
// "![Logo](logo)". VTImageVariantResolver serves every other document: the image is named by
// its path and the variants are looked for beside it.
//
// A variant map goes from a variant key, "dark:2x" written "%d:%d" ("0:0", "1:0", "0:1",
// "1:1"), to the path written into the HTML.
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>
#include <optional>

using VTImageVariantMap = QMap<QString, QString>;

class VTDocCImageResolver {
  public:
    // The first folder at or above the path (itself included) whose extension is "docc", any
    // case; "" when there is none.
    static QString doccCatalogRootForPath(const QString& path);
    // The catalog of the first of the base URL's path, the file URL's path and the fallback
    // path that lies in one.
    static QString doccCatalogRootForBaseURL(const QUrl& baseURL, const QUrl& fileURL,
                                             const QString& fallbackPath);
    static QString resourcesDirectoryForCatalogRoot(const QString& catalogRoot);
    // Base name -> variant map of every image under the Resources folder; paths relative to
    // the catalog. The files found are added to `watchedFiles` when given.
    static QHash<QString, VTImageVariantMap> variantMapForResourcesDirectory(
        const QString& resourcesDirectory, const QString& catalogRoot, QSet<QString>* watchedFiles);

    static QString relativePathForVariantMap(const VTImageVariantMap& map, bool isDark, bool is2x);
    static QString srcsetFromVariantMap(const VTImageVariantMap& map, bool isDark);
    static QString pictureElementForVariantMap(const VTImageVariantMap& map,
                                               const QString& altText);
    // Nothing without variants; Markdown for one variant; a picture element for more.
    static std::optional<QString> replacementForBaseName(const QString& baseName,
                                                         const VTImageVariantMap& variantMap,
                                                         const QString& altText);

    // The passes: bare catalog names in Markdown images, and in the src of HTML img tags.
    // `watchedFiles` receives the variant files found, when there are any.
    static QString resolveDocCImageReferencesInMarkdown(const QString& markdown,
                                                        const QString& catalogRoot,
                                                        QSet<QString>* watchedFiles);
    static QString resolveDocCImageReferencesInHTML(const QString& html, const QString& catalogRoot,
                                                    QSet<QString>* watchedFiles);
};

class VTImageVariantResolver {
  public:
    // The variants beside the referenced image, as the reference writes them; nothing unless
    // at least two exist. The files found are added to `watchedFiles` when given.
    static std::optional<VTImageVariantMap> variantDisplayPathsForImageReference(
        const QString& reference, const QString& documentBase, QSet<QString>* watchedFiles);

    static QString relativePathForVariantMap(const VTImageVariantMap& map, bool isDark, bool is2x);
    static QString srcsetFromVariantMap(const VTImageVariantMap& map, bool isDark);
    static QString pictureElementForVariantPaths(const VTImageVariantMap& map,
                                                 const QString& altText);
    static std::optional<QString> replacementForImageReference(const QString& reference,
                                                               const QString& altText,
                                                               const QString& documentBase,
                                                               QSet<QString>* watchedFiles);

    static QString resolveDarkVariantsInMarkdown(const QString& markdown,
                                                 const QString& documentBase,
                                                 QSet<QString>* watchedFiles);
    static QString resolveDarkVariantsInHTML(const QString& html, const QString& documentBase,
                                             QSet<QString>* watchedFiles);
};
