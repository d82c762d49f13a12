#pragma once
// The settings controls that are not one plain default: the default preview style (from the
// live style list), the syntax-highlight style and the PDF header and footer font (from lists
// the application computes), the export profile with New and Manage, the preferences file's
// export and import, and the application of an outside-application role. Every read and write
// goes through the settings bridge; `onSelectionChange` runs after each change the user makes.
// Main thread.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "platform/core/NotificationCenter.h"

class QComboBox;
class QPushButton;
class QToolButton;

class VTSettingsPreviewStylePopupView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsPreviewStylePopupView(QWidget* parent = nullptr);
    ~VTSettingsPreviewStylePopupView() override;
    QComboBox* popup() const { return m_popup; }
    void reload();
    void selectionChanged(int index);
    std::function<void()> onSelectionChange;

  private:
    QComboBox* m_popup = nullptr;
    platform::NotificationCenter::Token m_styleMenuObserver{};
};

// A pop-up of names: a stored name the list lacks stays at the top, selected.
class VTSettingsNamePopupView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsNamePopupView(QWidget* parent = nullptr);
    QComboBox* popup() const { return m_popup; }
    // Fills the pop-up; `insertMissing` puts a current name the list lacks at the top.
    static void fillNamePopup(QComboBox* popup, const QStringList& names, const QString& current, bool insertMissing = true);
    virtual void reload() = 0;
    std::function<void()> onSelectionChange;

  protected:
    virtual void store(const QString& name) = 0;
    void selectionChanged(int index);
    QComboBox* m_popup = nullptr;
};

class VTSettingsSyntaxStylePopupView : public VTSettingsNamePopupView {
    Q_OBJECT
  public:
    explicit VTSettingsSyntaxStylePopupView(QWidget* parent = nullptr);
    void reload() override;

  protected:
    void store(const QString& name) override;
};

class VTSettingsHeaderFooterFontPopupView : public VTSettingsNamePopupView {
    Q_OBJECT
  public:
    explicit VTSettingsHeaderFooterFontPopupView(QWidget* parent = nullptr);
    void reload() override;

  protected:
    void store(const QString& name) override;
};

class VTSettingsExportProfileView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsExportProfileView(QWidget* parent = nullptr);
    ~VTSettingsExportProfileView() override;
    QComboBox* popup() const { return m_popup; }
    QPushButton* newButton() const { return m_newButton; }
    QPushButton* manageButton() const { return m_manageButton; }
    void reload();
    void setControlsEnabled(bool enabled);
    void profileChanged(int index);
    std::function<void()> onSelectionChange;

  private:
    QComboBox* m_popup = nullptr;
    QPushButton* m_newButton = nullptr;
    QPushButton* m_manageButton = nullptr;
    platform::NotificationCenter::Token m_profileObserver{};
};

class VTSettingsPreferencesBackupView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsPreferencesBackupView(QWidget* parent = nullptr);
};

class VTSettingsExternalAppPickerView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsExternalAppPickerView(const QString& preferenceKey, QWidget* parent = nullptr);
    QString preferenceKey() const { return m_key; }
    QPushButton* button() const { return m_button; }
    QToolButton* clearButton() const { return m_clearButton; }
    bool hasSelection() const;
    QString clearButtonToolTip() const;
    void reload();
    void showPicker();
    void clearSelection();
    std::function<void()> onSelectionChange;

  private:
    QString m_key;
    QPushButton* m_button = nullptr;
    QToolButton* m_clearButton = nullptr;
    class QGraphicsOpacityEffect* m_clearOpacity = nullptr;
};
