#include "app/document/VTFileAccess.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

#include "platform/core/Regex.h"

namespace VTFileAccess {

bool isAccessible(const QString& path) {
    if (path.isEmpty()) return false;
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

QStringList findFilesInFolder(const QString& folder, const QString& pattern) {
    const platform::Regex regex(pattern);
    if (!regex.isValid() || folder.isEmpty()) return {};
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    QStringList found;
    for (const QString& name : names)
        if (regex.hasMatch(name)) found << name;
    return found;
}

}  // namespace VTFileAccess
