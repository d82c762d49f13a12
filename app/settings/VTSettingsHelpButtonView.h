#pragma once
// The 16 × 16 help button beside a section title, a card title or a row: it opens the help
// window at its target (a help page address), through the settings environment's `showHelp`.
#include <QString>
#include <QWidget>

class QToolButton;

class VTSettingsHelpButtonView : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsHelpButtonView(const QString& helpTarget, QWidget* parent = nullptr);
    QToolButton* button() const { return m_button; }
    QString helpTarget() const { return m_target; }
    // What a click does.
    void openHelp();

  private:
    QToolButton* m_button = nullptr;
    QString m_target;
};
