#pragma once
// Mounted volumes by name, for the classic colon paths ("Disk:Users:me:a.md") that other
// programs and old scripts still hand over. Linux has no "/Volumes": the root volume's name
// comes from the file system label of "/", other volumes from the mount table. Replaceable so
// tests can name the volumes.
#include <QString>

#include <memory>

namespace platform {

class VolumeLookup {
public:
    virtual ~VolumeLookup() = default;
    // Name of the volume mounted at "/"; empty when it has none.
    virtual QString rootVolumeName() const;
    // Mount point of another mounted volume whose name equals `name` ignoring case; empty when
    // no such volume is mounted.
    virtual QString mountPointForVolumeName(const QString& name) const;
};

// The lookup in use (the system's unless a test set another).
std::shared_ptr<const VolumeLookup> volumeLookup();
// Replaces the lookup; null restores the system's.
void setVolumeLookup(std::shared_ptr<VolumeLookup> lookup);

// The POSIX path of volume `volume` and the rest `rest` of a colon path whose ":" are already
// "/": "/" + rest when the root volume is unnamed or has that name (ignoring case), the mount
// point + "/" + rest for another mounted volume of that name, else "/Volumes/<volume>/<rest>".
QString posixPathForVolumePath(const QString& volume, const QString& rest);

}  // namespace platform
