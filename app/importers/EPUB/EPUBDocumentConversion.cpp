// An .epub opened as a document: converted by the EPUB importer into a cache folder of its
// own, named after the book's path so that each render replaces the last one's files.
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "app/importers/EPUB/EPUBImporter.h"
#include "app/importers/ImporterFiles.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "platform/core/Log.h"
#include "platform/core/StandardFolders.h"

namespace {

QString conversionFolderForPath(const QString& path) {
    const QString watchers = QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    return QDir(watchers).filePath(QStringLiteral("epub-") +
                                   ScrivenerImporter::stableAssetDirectoryIDForProjectPath(path));
}

}  // namespace

VTDocxConversion epubConversionAtPath(const QString& path) {
    VTDocxConversion conversion;
    const QString folder = conversionFolderForPath(path);
    importers::trimConversionCaches(folder);
    // Only what an earlier conversion of this book left.
    if (QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink()) QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        conversion.error = VTError(QString::fromLatin1(EPUBImporter::kErrorDomain), 8,
                                   QStringLiteral("The folder %1 could not be made.").arg(folder));
        return conversion;
    }
    EPUBImporter importer;
    importer.setAbsoluteImageReferences(true);
    const QString name = QFileInfo(path).completeBaseName();
    QString assets;
    const QString markdown = importer.markdownForEPUBAtPath(
        path, QUrl::fromLocalFile(QDir(folder).filePath(name + QStringLiteral(".md"))), &assets);
    if (importer.lastError()) {
        conversion.error = importer.lastError();
        QDir(folder).removeRecursively();
        return conversion;
    }
    conversion.markdown = markdown;
    conversion.assetPath = assets;
    conversion.notice = importer.notice();
    return conversion;
}

namespace {

const bool g_epubConversionInstalled = [] {
    VTPipelineSourceServices services;
    services.convertEpubAtPath = epubConversionAtPath;
    VTPipelineSourceServices::installDefaults(services);
    return true;
}();

}  // namespace
