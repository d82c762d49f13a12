#pragma once
// Export profile controls: the reusable pop-up with Save and Save As (ExportProfileViewController)
// and the "Export Profiles" window, a table of every profile with its description, edited in
// place (Tab moves from a name to its description), with Add, Remove, Duplicate and Close.
// Main thread; errors reach the user as alerts through the access prompter.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class ExportProfileManager;
class QComboBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// Asks for a profile name: (title, informative text, starting text, default button) → the text,
// or nothing when cancelled. Tests replace it; null restores the input dialog.
using VTProfileNamePrompt =
    std::function<std::optional<QString>(const QString& title, const QString& informative,
                                         const QString& initial, const QString& okButton)>;
void VTSetProfileNamePrompt(VTProfileNamePrompt prompt);
std::optional<QString> VTAskForProfileName(const QString& title, const QString& informative,
                                           const QString& initial, const QString& okButton, QWidget* parent);

class ExportProfileManagementWindowController : public QWidget {
    Q_OBJECT
  public:
    explicit ExportProfileManagementWindowController(QWidget* parent = nullptr);
    ~ExportProfileManagementWindowController() override;

    static constexpr const char* kNameColumn = "nameColumn";
    static constexpr const char* kDescriptionColumn = "descriptionColumn";
    // The column of an identifier, -1 when none.
    int columnWithIdentifier(const QString& identifier) const;

    bool shouldCreateNewProfile = false;
    bool isEditingProfileName() const { return m_isEditingProfileName; }
    QStringList profileNames() const { return m_profileNames; }

    void showWindow();
    void refreshProfileList();
    void updateButtonStates();
    void addProfile();
    void removeProfile();
    void duplicateProfile();
    void closeWindow();
    QString generateUniqueProfileName() const;
    void startEditingProfileNameAtRow(int row);

    QTableWidget* profilesTableView = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* duplicateButton = nullptr;
    QPushButton* closeButton = nullptr;

  Q_SIGNALS:
    void profileManagementWindowDidUpdateProfiles();
    void profileManagementWindowDidCreateProfile(const QString& name);
    void profileManagementWindowClosed();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void createNewProfileAndEdit();
    void selectNewProfileForEditing(const QString& name);
    void commitItem(QTableWidgetItem* item);
    void showError(const QString& title, const QString& message);

    QStringList m_profileNames;
    bool m_isEditingProfileName = false;
    bool m_filling = false;
    std::vector<quint64> m_observers;
};

// The one profile pop-up of every window that offers profiles (the save panels, the PDF export
// window, the older preferences window): the profiles, a separator, "Add Profile..." and
// "Manage Profiles..."; choosing a profile loads it. It follows every profile change and
// settings change by itself, and posts "ExportProfileDidChange" after it loads, saves or
// creates one, so the other windows follow too. Windows lay out and relabel its views freely.
class ExportProfileViewController : public QWidget {
    Q_OBJECT
  public:
    explicit ExportProfileViewController(QWidget* parent = nullptr);
    ~ExportProfileViewController() override;

    void refreshProfileList();
    void selectProfile(const QString& name);
    void updateSaveButtonStates();
    void profileSelectionChanged(int index);
    void saveProfile();
    void showSaveAsDialog();
    void addProfile();
    void showProfileManagementWindow();

    // What "Add Profile..." runs (unset: the Save As question) and what "Manage Profiles..."
    // opens (unset: this controller's own profile window).
    std::function<void()> addProfileCommand;
    std::function<void()> manageProfilesCommand;

    QComboBox* profilePopupButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* saveAsButton = nullptr;
    ExportProfileManagementWindowController* managementWindow() const { return m_management; }

  Q_SIGNALS:
    void profileViewControllerDidSelectProfile(const QString& name);
    void profileViewControllerDidSaveProfile(const QString& name);
    void profileViewControllerDidUpdateProfiles();

  private:
    QPointer<ExportProfileManagementWindowController> m_management;
    std::vector<quint64> m_observers;
};
