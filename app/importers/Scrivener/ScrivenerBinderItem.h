#pragma once
// One entry of a Scrivener project's binder as a tree node: what the filter panel shows and
// what the default selection is computed from. Filled by the binder reader, then only read.
#include <QList>
#include <QString>
#include <memory>

class ScrivenerBinderItem {
  public:
    QString uuid;
    QString title;
    QString type;
    QList<std::shared_ptr<ScrivenerBinderItem>> children;
    unsigned depth = 0;
    bool isFolder = false;
    bool isBinderSectionRoot = false;
    bool isSelectable = false;
    bool includeInCompile = false;
    bool rtfExists = false;

    // The item when selectable, then every selectable item below it, in pre-order.
    QList<const ScrivenerBinderItem*> flattenedSelectableItems() const;
    // The same for the children only; the item itself is never in it.
    QList<const ScrivenerBinderItem*> flattenedDescendantSelectableItems() const;
    // Every item of the subtree in pre-order, the item first.
    QList<const ScrivenerBinderItem*> flattenedItemsIncludingFolders() const;
    // Walks every child whether or not the item itself was appended.
    void flattenInto(QList<const ScrivenerBinderItem*>& list, bool selectableOnly) const;
};
