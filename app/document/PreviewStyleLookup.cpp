#include "app/document/PreviewStyleLookup.h"

#include <mutex>

namespace {

struct StyleLookupSlot {
    std::mutex mutex;
    VTPreviewStyleLookup lookup{
        [](qint64) { return QVariantMap(); },
        [](const QString&) { return VTPreviewStyleLookup::kNotFound; },
        [](const QString&) { return false; },
        [] { return qint64(0); },
    };
};

StyleLookupSlot& styleLookupSlot() {
    static StyleLookupSlot installed;
    return installed;
}

}  // namespace

VTPreviewStyleLookup VTPreviewStyleLookup::current() {
    StyleLookupSlot& s = styleLookupSlot();
    std::lock_guard lock(s.mutex);
    return s.lookup;
}

void VTPreviewStyleLookup::install(const VTPreviewStyleLookup& lookup) {
    StyleLookupSlot& s = styleLookupSlot();
    std::lock_guard lock(s.mutex);
    if (lookup.entryAtIndex) s.lookup.entryAtIndex = lookup.entryAtIndex;
    if (lookup.indexForEntryWithIdentifier)
        s.lookup.indexForEntryWithIdentifier = lookup.indexForEntryWithIdentifier;
    if (lookup.isPreviewStyleNoneIdentifier)
        s.lookup.isPreviewStyleNoneIdentifier = lookup.isPreviewStyleNoneIdentifier;
    if (lookup.resolvedDefaultPreviewStyleIndex)
        s.lookup.resolvedDefaultPreviewStyleIndex = lookup.resolvedDefaultPreviewStyleIndex;
}
