#pragma once
// Folder paths of the user's library on the service ("Work/Client A"; the top level is "") and
// the indented folder menu made from a flat list of them.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct VTShareLibraryFolderNode {
    QString name;
    QString path;
    quint64 depth = 0;
};

namespace VTShareLibraryPath {
bool isValidFolderPath(const QVariant& value);
QString folderPathByStrippingLeaf(const QString& documentPath);
bool folderPathIsKnownInPaths(const QString& folderPath, const QVariantList& knownPaths);
bool folderPathIsKnownInPaths(const QString& folderPath, const QStringList& knownPaths);
QStringList pathsFromResponseData(const QByteArray& data);
QList<VTShareLibraryFolderNode> menuNodesFromPaths(const QVariantList& paths);
QList<VTShareLibraryFolderNode> menuNodesFromPaths(const QStringList& paths);
}  // namespace VTShareLibraryPath
