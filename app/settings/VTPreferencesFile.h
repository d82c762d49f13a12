#pragma once
// The import plan of a preferences file: which of its members are written and which are
// skipped, and why. Pure: it reads the current defaults and writes nothing.
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

struct VTPreferencesImportPlan {
    QList<QPair<QString, QVariant>> writes;
    QStringList warnings;  // one line per skipped key (silently skipped keys have none)
};

// The largest preferences file read.
inline constexpr qint64 kVTPreferencesFileMaxBytes = 16 * 1024 * 1024;

// The members of the file that name programs or paths, in file order.
QStringList VTPreferencesProgramKeysInFile(const QVariantMap& file);
// `tickedProgramKeys`: the keys naming programs or paths the user chose to import.
VTPreferencesImportPlan VTPlanPreferencesImport(const QVariantMap& file, const QSet<QString>& tickedProgramKeys);
// The share of the file's keys the current defaults hold (1 for an empty file).
double VTPreferencesKnownKeyShare(const QVariantMap& file);
