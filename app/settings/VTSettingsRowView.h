#pragma once
// One row of a settings card: the item's label and the control its kind asks for, showing the
// current value of its defaults key. The row dims (opacity 0.45) and hides itself by the
// item's conditions, stores what the user changes through the shared settings writes and then
// tells its card, which refreshes all of its rows. Built in code only. Main thread.
#include <QPointer>
#include <QSlider>
#include <functional>
#include <QString>
#include <QWidget>

#include "app/settings/VTSettingsCatalog.h"

class QLabel;
class QLineEdit;
class QComboBox;
class QCheckBox;
class QGraphicsOpacityEffect;
class VTSettingsHelpButtonView;

class VTSettingsRowViewDelegate {
  public:
    virtual ~VTSettingsRowViewDelegate() = default;
    virtual void settingsRowViewDidChange() = 0;
};

// A slider over doubles (the toolkit's slider counts in whole steps).
class VTSettingsSlider : public QSlider {
    Q_OBJECT
  public:
    VTSettingsSlider(double min, double max, QWidget* parent = nullptr);
    double doubleValue() const;
    void setDoubleValue(double value);
    double minimumValue() const { return m_min; }
    double maximumValue() const { return m_max; }
    static constexpr int kSteps = 10000;

  private:
    double m_min;
    double m_max;
};

class VTSettingsRowView : public QWidget {
    Q_OBJECT
  public:
    // Its fields report a last edit as focus leaves them while they are destroyed: by then
    // this row is gone, so they are cut off first.
    ~VTSettingsRowView() override;
    VTSettingsRowView(const VTSettingItem& item, const QString& sectionID, const QString& subsectionID,
                      QWidget* parent = nullptr);

    VTSettingsRowViewDelegate* delegate = nullptr;  // the card (it outlives its rows)
    // What a slider's value view shows for a value; unset: the plain number. Set it before
    // the next refresh.
    std::function<QString(double)> sliderValueText;
    const VTSettingItem& item() const { return m_item; }
    QString sectionID() const { return m_sectionID; }
    QString subsectionID() const { return m_subsectionID; }
    QLabel* labelField() const { return m_label; }
    QWidget* controlContainer() const { return m_container; }
    QWidget* controlView() const { return m_control; }
    VTSettingsHelpButtonView* helpButton() const { return m_helpButton; }
    bool rowEnabled() const { return m_enabled; }
    double rowOpacity() const;

    void refresh();
    void updateHiddenState();
    void updateEnabledState();

    // The change operations (the controls' actions).
    void checkboxChanged(QCheckBox* box);
    void popupChanged(QComboBox* popup);
    void stringPopupChanged(QComboBox* popup);
    void yamlHandlingChanged(QComboBox* popup);
    void textFieldChanged(QLineEdit* field);
    void integerFieldChanged(QLineEdit* field);
    void tokenListChanged(QLineEdit* field);
    void sliderChanged(VTSettingsSlider* slider);
    void sliderValueFieldChanged(QLineEdit* field);
    void actionButtonClicked(QWidget* button);

    // The pop-up fillers, for the row's own pop-ups.
    static void fillOptionPopup(QComboBox* popup, const QString& key, bool tagKey, const QList<VTSettingOption>& options);
    static void fillStringOptionPopup(QComboBox* popup, const QString& key, const QList<VTSettingStringOption>& options);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void setUpViews();
    QWidget* makeControl();
    QWidget* makeSliderGroup();
    void applyToolTip();
    void notify();
    void refreshValue();
    QString valueText(double value) const;

    VTSettingItem m_item;
    QString m_sectionID;
    QString m_subsectionID;
    QLabel* m_label = nullptr;
    QWidget* m_container = nullptr;
    QWidget* m_control = nullptr;
    VTSettingsHelpButtonView* m_helpButton = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    bool m_enabled = true;
    bool m_filling = false;  // pop-ups being refilled send no change
    bool m_sideBySide = false;
};
