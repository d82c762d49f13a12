// Colon-path volumes: the root volume by name or unnamed, another mounted volume, and the
// "/Volumes" form for a volume that is not mounted.
#include <gtest/gtest.h>

#include "platform/core/VolumeLookup.h"

using namespace platform;

namespace {
class NamedVolumes : public VolumeLookup {
public:
    QString root;
    QString rootVolumeName() const override { return root; }
    // An empty result means "not mounted". The mount point ends in a slash, so the joined path
    // must not gain a second one.
    QString mountPointForVolumeName(const QString& name) const override {
        return name.compare("Backup", Qt::CaseInsensitive) == 0 ? "/media/me/Backup/" : QString();
    }
};
}  // namespace

TEST(VolumeLookup, ColonVolumesMapToMountPoints) {
    auto volumes = std::make_shared<NamedVolumes>();
    setVolumeLookup(volumes);
    struct Case { QString root, volume, rest, expected; };
    // The root name matches in either case, and an unnamed root takes any volume name. "Data" is
    // neither root nor mounted, so it becomes /Volumes/Data.
    const Case cases[] = {
        {"Macintosh HD", "Macintosh HD", "Users/me/a.md", "/Users/me/a.md"},
        {"Macintosh HD", "macintosh hd", "Users/me/a.md", "/Users/me/a.md"},
        {"", "Anything", "notes/a.md", "/notes/a.md"},
        {"Macintosh HD", "Data", "notes/a.md", "/Volumes/Data/notes/a.md"},
        {"Macintosh HD", "backup", "x.md", "/media/me/Backup/x.md"},
    };
    for (const Case& c : cases) {
        // The installed object is shared, so changing its field is enough for each row.
        volumes->root = c.root;
        EXPECT_EQ(posixPathForVolumePath(c.volume, c.rest), c.expected) << c.volume.toStdString();
    }
    // Null brings back a usable lookup instead of leaving none.
    setVolumeLookup(nullptr);
    EXPECT_NE(volumeLookup(), nullptr);
}
