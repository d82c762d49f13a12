#pragma once
// The 16 × 16 help button beside a section title, a card title or a row: the application's help
// button, whose identifier is the help target (a help page address). It opens the help window
// at that target when the mouse button goes down, and brightens while the pointer is over it.
#include <QString>
#include <QWidget>

class VTHelpButton;

class VTSettingsHelpButtonView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsHelpButtonView(const QString& helpTarget, QWidget* parent = nullptr);
    VTHelpButton* button() const { return m_button; }
    QString helpTarget() const { return m_target; }

  private:
    VTHelpButton* m_button = nullptr;
    QString m_target;
};
