// Zip packages for the targets that read them (the app's zip writer makes them).
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/document/TWZipCreator.h"
#include "fuzz/FuzzTarget.h"

namespace fuzz {

bool writeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries, bool compress) {
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    auto zip = TWZipCreator::zipCreatorWithFile(path);
    if (!zip || !zip->isOpen()) return false;
    for (const auto& [name, bytes] : entries) zip->addData(bytes, name, compress);
    zip->commitToFile();
    return true;
}

}  // namespace fuzz
