#include "app/document/ProcessingSender.h"

#include <QMutexLocker>

bool VTOpenedAccessPaths::contains(const QString& path) const {
    QMutexLocker lock(&m_mutex);
    return m_paths.contains(path);
}

bool VTOpenedAccessPaths::add(const QString& path) {
    QMutexLocker lock(&m_mutex);
    if (m_paths.contains(path)) return false;
    m_paths.append(path);
    return true;
}

void VTOpenedAccessPaths::remove(const QString& path) {
    QMutexLocker lock(&m_mutex);
    m_paths.removeAll(path);
}

QStringList VTOpenedAccessPaths::paths() const {
    QMutexLocker lock(&m_mutex);
    return m_paths;
}
