/*
 * Turns a binder tree into flat lists in which a parent comes before its children. The three list
 * methods share flattenInto(), which appends to the list it is given. The lists hold borrowed
 * pointers, valid only while the tree is alive.
 */
#include "app/importers/Scrivener/ScrivenerBinderItem.h"

#include <utility>
#include <vector>

void ScrivenerBinderItem::flattenInto(QList<const ScrivenerBinderItem*>& list,
                                      bool selectableOnly) const {
    // Iterative pre-order: binder trees come from outside and may be deep.
    std::vector<const ScrivenerBinderItem*> stack{this};
    while (!stack.empty()) {
        const ScrivenerBinderItem* item = stack.back();
        stack.pop_back();
        if (!selectableOnly || item->isSelectable) list.append(item);
        // Pushed last to first, so the first child is popped next: A with children B and C gives
        // A, B, C.
        for (qsizetype i = item->children.size() - 1; i >= 0; --i)
            if (item->children[i]) stack.push_back(item->children[i].get());
    }
}

QList<const ScrivenerBinderItem*> ScrivenerBinderItem::flattenedSelectableItems() const {
    QList<const ScrivenerBinderItem*> list;
    flattenInto(list, true);
    return list;
}

QList<const ScrivenerBinderItem*> ScrivenerBinderItem::flattenedDescendantSelectableItems() const {
    QList<const ScrivenerBinderItem*> list;
    for (const auto& child : children)
        if (child) child->flattenInto(list, true);
    return list;
}

QList<const ScrivenerBinderItem*> ScrivenerBinderItem::flattenedItemsIncludingFolders() const {
    QList<const ScrivenerBinderItem*> list;
    flattenInto(list, false);
    return list;
}
