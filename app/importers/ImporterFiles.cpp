#include "app/importers/ImporterFiles.h"

#include "platform/core/SaveFile.h"

namespace importers {

QString DistinctFileNames::claim(const QString& name) {
    QString candidate = name;
    if (m_taken.contains(candidate)) {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString suffix = dot > 0 ? name.mid(dot) : QString();
        int n = m_next.value(name, 2);
        do {
            candidate = QStringLiteral("%1-%2%3").arg(stem, QString::number(n++), suffix);
        } while (m_taken.contains(candidate));
        m_next.insert(name, n);
    }
    m_taken.insert(candidate);
    return candidate;
}

void DistinctFileNames::clear() {
    m_taken.clear();
    m_next.clear();
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, VTError* error) {
    QString why;
    if (platform::writeFileAtomically(path, bytes, &why)) return true;
    if (error) *error = VTError(QStringLiteral("QFileDevice"), int(QFileDevice::WriteError), why);
    return false;
}

bool isUnusableFileName(const QString& name) {
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

}  // namespace importers
