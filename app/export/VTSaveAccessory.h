#pragma once
// The layout of a save panel's option accessory: one row per understood option name, packed
// from the top, the reveal option always last. Frames are worked out with the origin at the
// bottom left (as the option rows are specified) and turned into the toolkit's top-left
// coordinates in one place.
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

// The 22 option names that stand for prepared option views, in their table order.
const QStringList& VTSaveAccessoryOptionViewNames();
inline constexpr const char* kSaveAccessoryCoverImage = "EPUBCoverImage";
inline constexpr const char* kSaveAccessoryProfileRow = "ProfileAccessory";
inline constexpr const char* kSaveAccessoryBundleAssets = "BundleAssets";
inline constexpr const char* kSaveAccessoryReveal = "RevealInFinder";
inline constexpr int kSaveAccessoryWidth = 340;

struct VTSaveAccessoryRow {
    QString name;
    QRect frame;  // bottom-left origin
};

struct VTSaveAccessoryLayout {
    int width = kSaveAccessoryWidth;
    int height = 0;
    QList<VTSaveAccessoryRow> rows;
};

// `hasView` tells whether a prepared option view (or the cover group) exists for a name.
VTSaveAccessoryLayout VTLayoutSaveAccessory(const QStringList& names,
                                            const std::function<bool(const QString& name)>& hasView);

// A bottom-left frame inside a container of the given height, as a top-left frame.
QRect VTTopLeftFrameFromBottomLeft(const QRect& frame, int containerHeight);
