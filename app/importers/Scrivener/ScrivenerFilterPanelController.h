#pragma once
// The binder filter panel of a Scrivener document: a floating tool window beside the document
// window with the binder as a tree of checkboxes. Folders show on, off or mixed from their
// text documents; section rows (draft, research) have "All" and "None". Every change goes to
// the target document at once. Closing the panel only hides it. Main thread only.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <memory>

#include "app/importers/Scrivener/ScrivenerBinderItem.h"

class MarkdownDocument;
class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

class ScrivenerFilterPanelController : public QObject {
    Q_OBJECT
  public:
    ScrivenerFilterPanelController();
    ~ScrivenerFilterPanelController() override;

    void setTargetDocument(MarkdownDocument* document);
    MarkdownDocument* targetDocument() const;
    void setBinderSections(const QList<std::shared_ptr<ScrivenerBinderItem>>& sections,
                           const QSet<QString>& selectedUUIDs);
    QSet<QString> selectedUUIDs() const { return m_selectedUUIDs; }
    QList<std::shared_ptr<ScrivenerBinderItem>> binderSections() const { return m_binderSections; }

    // Places the panel 8 points left of the window, top edges level, and keeps it there while
    // the window moves.
    void presentLeftOfWindow(QWidget* window);
    void dismiss();
    bool isVisible() const;

    // The actions behind the controls (also for tests).
    void selectAll();
    void deselectAll();
    void selectAllInSection(const ScrivenerBinderItem* section);
    void deselectAllInSection(const ScrivenerBinderItem* section);
    void sectionSelectAll(int sectionIndex);
    void sectionDeselectAll(int sectionIndex);
    void checkboxClicked(const ScrivenerBinderItem* item);
    Qt::CheckState checkboxStateForItem(const ScrivenerBinderItem* item) const;
    bool folderHasAnySelectedTextDescendant(const ScrivenerBinderItem* folder) const;

    QWidget* panel() const { return m_panel.data(); }
    QTreeWidget* outlineView() const { return m_outline; }
    // The tree row of an item (nullptr when it is not shown).
    QTreeWidgetItem* rowForItem(const ScrivenerBinderItem* item) const;
    static constexpr int kPanelWidth = 260;
    static constexpr int kPanelHeight = 420;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildUI();
    void reloadOutline();
    void refreshStates();
    void addRows(QTreeWidgetItem* parent, const ScrivenerBinderItem* item, int sectionIndex);
    void toggleBinderItem(const ScrivenerBinderItem* item);
    void setCheckboxState(bool on, const ScrivenerBinderItem* folder);
    QList<const ScrivenerBinderItem*> allSelectableItems() const;
    void selectionChanged();
    void placeBesideParent();
    void onItemChanged(QTreeWidgetItem* row, int column);

    QPointer<QObject> m_target;  // the MarkdownDocument
    QPointer<QWidget> m_panel;  // may end up owned by the window it is attached to
    QTreeWidget* m_outline = nullptr;
    QPointer<QWidget> m_parentWindow;
    QList<std::shared_ptr<ScrivenerBinderItem>> m_binderSections;
    QSet<QString> m_mutableSelectedUUIDs;
    QSet<QString> m_selectedUUIDs;
    bool m_reloading = false;
};
