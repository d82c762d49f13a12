#pragma once
// The publish sheet (title, visibility, library folder, collection, reading style, highlights,
// remix; a new library folder can be made from it) and the alert shown when the published copy
// changed on another device.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/publishing/VTPublishOptions.h"

class QCheckBox;
class QComboBox;
#include <QDialog>
class QLineEdit;
class QWidget;

class VTPublishSheetController : public QObject {
    Q_OBJECT
  public:
    using Completion = std::function<void(std::optional<VTPublishOptions>)>;
    // Shows the sheet (on the window when given) and returns at once; the completion gets an
    // edited copy of the options on "Publish" and nothing on "Cancel".
    static VTPublishSheetController* presentForWindow(QWidget* window, const VTPublishOptions& options,
                                                      Completion completion);
    // The sheets now showing.
    static QList<VTPublishSheetController*> showingSheets();

    std::optional<VTShareCollection> selectedCollection() const;
    void updateVisibilityState();
    void collectionChanged();
    void visibilityChanged();
    void rebuildFolderPopupSelectingPath(const QString& path);
    void folderChanged();
    void promptForNewFolder();
    static void openCreateCollectionURL();

    // Ends the sheet as the "Publish" (true) or "Cancel" button would.
    void finish(bool publish);

    QDialog* dialog() const { return m_dialog; }
    QLineEdit* titleField() const { return m_title; }
    QComboBox* visibilityPopup() const { return m_visibility; }
    QComboBox* collectionPopup() const { return m_collection; }
    QComboBox* folderPopup() const { return m_folder; }
    QComboBox* readingStylePopup() const { return m_readingStyle; }
    QCheckBox* highlightsCheckbox() const { return m_highlights; }
    QCheckBox* remixCheckbox() const { return m_remix; }
    QStringList folderPaths() const { return m_folderPaths; }
    qint64 lastUserVisibility() const { return m_lastUserVisibility; }

  private:
    VTPublishSheetController(QWidget* window, const VTPublishOptions& options, Completion completion);
    ~VTPublishSheetController() override;
    void build(QWidget* window);
    VTPublishOptions result() const;

    VTPublishOptions m_options;
    Completion m_completion;
    QPointer<QDialog> m_dialog;
    QLineEdit* m_title = nullptr;
    QComboBox* m_visibility = nullptr;
    QComboBox* m_collection = nullptr;
    QComboBox* m_folder = nullptr;
    QComboBox* m_readingStyle = nullptr;
    QCheckBox* m_highlights = nullptr;
    QCheckBox* m_remix = nullptr;
    QStringList m_folderPaths;
    qint64 m_lastFolderIndex = 0;
    qint64 m_lastUserVisibility = 1;
    bool m_finished = false;
    bool m_rebuilding = false;
};

namespace VTPublishConflictAlert {
enum Choice { Overwrite = 0, OpenOnWeb = 1, Cancel = 2 };
QString messageForDeviceLabel(const QString& label);
int choiceForButtonIndex(qint64 index);
void presentForWindow(QWidget* window, const QString& deviceLabel, std::function<void(int choice)> completion);
}  // namespace VTPublishConflictAlert
