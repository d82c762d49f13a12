#pragma once
// A small file system that a test can fill: a tmpfs mounted over a folder in the test
// program's own mount namespace (made before main, so every thread of the program sees it and
// nothing outside does). Needs root, as the tests' containers run.
#include <QString>

namespace testsupport {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` over `folder` (made when missing). ok() says whether it worked;
    // failure() says why not.
    SmallDisk(const QString& folder, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool ok() const { return m_mounted; }
    QString failure() const { return m_failure; }
    // Writes a filler file until at most `leaveFree` bytes are left free.
    bool fill(qint64 leaveFree);
    qint64 freeBytes() const;
    // Mounts it again read-only, as a disk the system turned read-only.
    bool makeReadOnly();

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_failure;
};

}  // namespace testsupport
