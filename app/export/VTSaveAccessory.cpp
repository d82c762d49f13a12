/*
 * Turns a list of option names into stacked row frames and a total height for the panel. The
 * height is settled first from the names alone, then a cursor y moves down from the top as rows
 * are placed, so a name that gets no row leaves spare room at the bottom. Frames count from the
 * bottom left, and the last function flips one with the same height.
 */
#include "app/export/VTSaveAccessory.h"

const QStringList& VTSaveAccessoryOptionViewNames() {
    static const QStringList names = {
        "IncludeTemplate",     "ContinuousPDFWidth",  "CriticExportType", "ExportShowComments",
        "EmbedImages",         "DownloadRemoteImages", "IncludeMathjax",  "IncludeKatex",
        "IncludeHeadersFooters", "IncludeSyntaxHighlight", "RevealInFinder", "WordStyles",
        "DOCXBlankLines",      "WrapMarkdown",        "InlineLinks",      "EPUBMetaTitle",
        "EPUBMetaDate",        "EPUBMetaAuthor",      "ValidateXHTML",    "AutoFixHTML",
        "CompressTextBundle",  "IncludeHighlights"};
    return names;
}

VTSaveAccessoryLayout VTLayoutSaveAccessory(const QStringList& names,
                                            const std::function<bool(const QString&)>& hasView) {
    VTSaveAccessoryLayout layout;
    // Every name counts towards the height, understood or not.
    layout.height = 24 * int(names.size()) + 72;
    // Added once, on top of the cover's ordinary 24, even when no cover view exists.
    if (names.contains(QLatin1String(kSaveAccessoryCoverImage))) layout.height += 115;
    // Two names give a height of 120, so the first row sits at y 84 and the next at 60.
    int y = layout.height - 36;
    const QString reveal = QLatin1String(kSaveAccessoryReveal);
    const bool revealExists = hasView && hasView(reveal);
    for (const QString& name : names) {
        if (name == reveal) {
            // Its place in the list is used up, but the view itself moves to the end.
            if (revealExists) y -= 24;
            continue;
        }
        if (name == QLatin1String(kSaveAccessoryCoverImage)) {
            if (!hasView || !hasView(name)) continue;
            layout.rows << VTSaveAccessoryRow{name, QRect(10, y - 85, 310, 111)};
            y -= 115;
        } else if (name == QLatin1String(kSaveAccessoryProfileRow)) {
            // This row and the bundle assets row need no prepared view, so hasView is not asked.
            layout.rows << VTSaveAccessoryRow{name, QRect(10, y, 310, 24)};
            y -= 24;
        } else if (name == QLatin1String(kSaveAccessoryBundleAssets)) {
            layout.rows << VTSaveAccessoryRow{name, QRect(10, y, 310, 22)};
            y -= 24;
        } else if (VTSaveAccessoryOptionViewNames().contains(name) && hasView && hasView(name)) {
            layout.rows << VTSaveAccessoryRow{name, QRect(10, y, 310, 22)};
            y -= 24;
        }
    }
    if (revealExists) layout.rows << VTSaveAccessoryRow{reveal, QRect(10, y, 310, 22)};
    return layout;
}

QRect VTTopLeftFrameFromBottomLeft(const QRect& frame, int containerHeight) {
    // In a container 120 high, a frame at y 84 and 22 high lands at 120 - 84 - 22 = 14.
    return QRect(frame.x(), containerHeight - frame.y() - frame.height(), frame.width(), frame.height());
}
