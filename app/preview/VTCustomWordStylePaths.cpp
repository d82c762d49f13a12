/*
 * Finds Word style files by name in the built-in folder and the custom one. Listing and lookup
 * share the walk in styleFiles, so a listed name can be resolved again by
 * referenceStylePathForName. The order of the folders matters: the built-in one comes first and
 * wins when both hold the same name. Nothing is cached, so each call reads the disk and sees files
 * added since the last one.
 */
#include "app/preview/VTCustomWordStylePaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"

namespace {

bool isStyleFile(const QFileInfo& info) {
    return info.isFile() && info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0;
}

// Style files below the folder in a stable order (a folder's own files before its subfolders').
QList<QFileInfo> styleFiles(const QString& directory) {
    QList<QFileInfo> files;
    if (directory.isEmpty() || !QFileInfo(directory).isDir()) return files;
    QDirIterator it(directory, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (isStyleFile(it.fileInfo())) files << it.fileInfo();
    }
    const QString root = QDir(directory).absolutePath();
    std::sort(files.begin(), files.end(), [&](const QFileInfo& a, const QFileInfo& b) {
        // Depth is the number of slashes in the relative path: "b.xml" has 0 and "sub/a.xml" has
        // 1, so "b.xml" comes first. The path settles ties, since QDirIterator promises no order
        // and the first match decides which file a name means.
        const int da = QDir(root).relativeFilePath(a.absoluteFilePath()).count(u'/');
        const int db = QDir(root).relativeFilePath(b.absoluteFilePath()).count(u'/');
        if (da != db) return da < db;
        return a.absoluteFilePath() < b.absoluteFilePath();
    });
    return files;
}

QString withoutExtension(const QFileInfo& info) {
    // completeBaseName drops only the last extension, so "My.Style.xml" keeps the name "My.Style".
    return info.dir().filePath(info.completeBaseName());
}

QString builtInFolder() {
    return platform::ResourceLocator::resourcePath(QStringLiteral("wordstyles"));
}

}  // namespace

QString VTCustomWordStylePaths::documentedDirectory() {
    return QDir(platform::supportFolder()).filePath(QStringLiteral("Custom Word Styles"));
}

QString VTCustomWordStylePaths::writableDirectory() {
    return documentedDirectory();
}

QString VTCustomWordStylePaths::revealDirectory() {
    return writableDirectory();
}

QStringList VTCustomWordStylePaths::searchDirectories() {
    QStringList folders;
    addDirectory(documentedDirectory(), folders);
    return folders;
}

void VTCustomWordStylePaths::addDirectory(const QString& directory, QStringList& orderedSet) {
    // Folders are compared as plain strings, so two spellings of one folder both stay in the list.
    if (directory.isEmpty() || orderedSet.contains(directory)) return;
    orderedSet << directory;
}

void VTCustomWordStylePaths::collectStyleNamesInDirectory(const QString& directory, QSet<QString>& names) {
    // The set merges equal names from different subfolders; stylePathForName picks the file that
    // counts.
    for (const QFileInfo& file : styleFiles(directory)) names.insert(file.completeBaseName());
}

QSet<QString> VTCustomWordStylePaths::styleNamesInDirectories(const QStringList& directories) {
    QSet<QString> names;
    for (const QString& d : directories) collectStyleNamesInDirectory(d, names);
    return names;
}

QString VTCustomWordStylePaths::stylePathForName(const QString& name, const QStringList& directories) {
    if (name.isEmpty()) return QString();
    for (const QString& d : directories) {
        // The file the name says first, then the first the listing walk finds.
        const QFileInfo exact(QDir(d).filePath(name + QStringLiteral(".xml")));
        // A direct hit saves the walk. The walk is still needed for files in subfolders and for
        // extensions in other case, such as "XML".
        if (exact.isFile()) return withoutExtension(exact);
        for (const QFileInfo& file : styleFiles(d))
            if (file.completeBaseName() == name) return withoutExtension(file);
    }
    return QString();
}

QStringList VTCustomWordStylePaths::availableStyleNames() {
    QStringList folders;
    // An empty built-in path is dropped by addDirectory, which leaves just the custom folder.
    addDirectory(builtInFolder(), folders);
    for (const QString& d : searchDirectories()) addDirectory(d, folders);
    QStringList names = styleNamesInDirectories(folders).values();
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        // Names that differ only in case are separate styles. The exact comparison fixes their
        // order, "APA" before "apa", which would otherwise depend on the unordered set.
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

QString VTCustomWordStylePaths::referenceStylePathForName(const QString& name) {
    if (name.isEmpty()) return QString();
    const QString builtIn = builtInFolder();
    if (!builtIn.isEmpty()) {
        // Searched alone first, so a custom file cannot replace a built-in style of the same name.
        const QString found = stylePathForName(name, {builtIn});
        if (!found.isEmpty()) return found;
    }
    return stylePathForName(name, searchDirectories());
}

bool VTCustomWordStylePaths::createWritableDirectory() {
    // mkpath makes missing parent folders too and also succeeds when the folder already exists.
    return QDir().mkpath(writableDirectory());
}
