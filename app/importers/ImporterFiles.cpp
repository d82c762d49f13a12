#include "app/importers/ImporterFiles.h"

#include <QSaveFile>

namespace importers {

QString distinctFileName(const QString& name, const std::function<bool(const QString&)>& taken) {
    if (!taken(name)) return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1-%2%3").arg(stem, QString::number(n), suffix);
        if (!taken(candidate)) return candidate;
    }
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, VTError* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = VTError(QStringLiteral("QFileDevice"), int(file.error()), file.errorString());
        return false;
    }
    return true;
}

bool isUnusableFileName(const QString& name) {
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

}  // namespace importers
