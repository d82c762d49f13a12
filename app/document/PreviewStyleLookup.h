#pragma once
// The style list as a document's saved preview style reads it; the processing layer, which
// holds the list, fills it from the program's start because the document cannot name it.
#include <QString>
#include <QVariantMap>
#include <limits>

struct VTPreviewStyleLookup {
    // The style number of "no stylesheet", and the index of an identifier that is not listed.
    static constexpr qint64 kNoneTag = 9999;
    static constexpr qint64 kNotFound = std::numeric_limits<qint64>::max();

    // The entry at the index (empty when there is none); the first index of the identifier
    // (kNotFound when absent or empty); whether the identifier names "no stylesheet"; the style
    // number "defaultPreviewStyle" names. Until installed: nothing listed, default 0.
    QVariantMap (*entryAtIndex)(qint64 index) = nullptr;
    qint64 (*indexForEntryWithIdentifier)(const QString& identifier) = nullptr;
    bool (*isPreviewStyleNoneIdentifier)(const QString& identifier) = nullptr;
    qint64 (*resolvedDefaultPreviewStyleIndex)() = nullptr;

    // The lookup in force, every member set. Thread-safe.
    static VTPreviewStyleLookup current();
    // Empty members keep what was installed before.
    static void install(const VTPreviewStyleLookup& lookup);
};
