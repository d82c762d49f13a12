/*
 * Turns a volume name and the rest of a path into a POSIX path, asking whichever lookup is
 * current. A null gLookup stands for the system's lookup, which is created on first use. The mutex
 * covers just the pointer, so volume queries run outside it.
 */
#include "platform/core/VolumeLookup.h"

#include <QStorageInfo>

#include <mutex>

namespace platform {

namespace {
std::mutex gLookupMutex;
std::shared_ptr<VolumeLookup> gLookup;

const std::shared_ptr<VolumeLookup>& systemLookup() {
    static const std::shared_ptr<VolumeLookup> system = std::make_shared<VolumeLookup>();
    return system;
}
}  // namespace

QString VolumeLookup::rootVolumeName() const {
    return QStorageInfo::root().name();
}

QString VolumeLookup::mountPointForVolumeName(const QString& name) const {
    if (name.isEmpty()) return {};
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // The root volume is skipped, so its own name yields an empty result here;
        // posixPathForVolumePath() compares that name first.
        if (!volume.isValid() || volume.isRoot()) continue;
        if (volume.name().compare(name, Qt::CaseInsensitive) == 0) return volume.rootPath();
    }
    return {};
}

std::shared_ptr<const VolumeLookup> volumeLookup() {
    std::lock_guard<std::mutex> lock(gLookupMutex);
    return gLookup ? gLookup : systemLookup();
}

void setVolumeLookup(std::shared_ptr<VolumeLookup> lookup) {
    std::lock_guard<std::mutex> lock(gLookupMutex);
    gLookup = std::move(lookup);
}

QString posixPathForVolumePath(const QString& volume, const QString& rest) {
    const auto lookup = volumeLookup();
    const QString root = lookup->rootVolumeName();
    if (root.isEmpty() || root.compare(volume, Qt::CaseInsensitive) == 0) return "/" + rest;
    QString mount = lookup->mountPointForVolumeName(volume);
    if (!mount.isEmpty()) {
        while (mount.endsWith('/')) mount.chop(1);
        return mount + "/" + rest;
    }
    return "/Volumes/" + volume + "/" + rest;
}

}  // namespace platform
