#pragma once
// The left side of the Settings window: a search field above one list. With the field blank
// the list holds the catalogue's sections (rows 30 high); with text in it, the search results
// (rows 44 high, with a kind icon and a subtitle). A choice goes to the delegate, the window
// controller, which in turn tells the sidebar which section it shows. Main thread.
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/settings/VTSettingsCatalog.h"

class QLineEdit;
class QListWidget;

class VTSettingsSidebarDelegate {
  public:
    virtual ~VTSettingsSidebarDelegate() = default;
    virtual void sidebarDidSelectSection(const QString& sectionID) = 0;
    virtual void sidebarDidSelectSearchResult(const VTSettingsSearchResult& result) = 0;
};

class VTSettingsSidebarViewController : public QWidget {
    Q_OBJECT
  public:
    enum class Mode { sections, searchResults };

    explicit VTSettingsSidebarViewController(QWidget* parent = nullptr);

    VTSettingsSidebarDelegate* delegate = nullptr;
    QLineEdit* searchField() const { return m_searchField; }
    QListWidget* tableView() const { return m_tableView; }
    Mode mode() const { return m_mode; }
    const std::optional<QString>& selectedSectionID() const { return m_selectedSectionID; }
    const QList<VTSettingsSearchResult>& searchResults() const { return m_searchResults; }
    int rowHeight() const { return m_mode == Mode::sections ? 30 : 44; }

    void updateSearch();
    void selectSectionID(const QString& sectionID);
    // The theme icon standing for a result kind's symbol.
    static QString symbolForResultKind(VTSettingsSearchResultKind kind);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void reloadTable();
    void selectionDidChange();
    QWidget* makeCell(const QString& title, const QString& subtitle, const QString& symbol);
    QLineEdit* m_searchField = nullptr;
    QListWidget* m_tableView = nullptr;
    Mode m_mode = Mode::sections;
    std::optional<QString> m_selectedSectionID;
    QList<VTSettingsSearchResult> m_searchResults;
    bool m_reloading = false;
};
