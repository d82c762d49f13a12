#pragma once
// The trigger-shortcut recorder of the rules window: a key-sequence field in a 168 x 25 control
// whose value is one key combination in the stored form (virtual key code and flags,
// VTTessaryShortcutKeys) or none. Recording runs from the first key pressed in the field to the
// end of the toolkit's editing; the value is reported when recording ends or the field is
// cleared. A combination whose key has no stored form gives none.
#include <QWidget>
#include <optional>

#include "app/Tessary/VTTessaryShortcutKeys.h"

class QKeySequenceEdit;

class VTTessaryShortcutRecorder : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool recording READ isRecording NOTIFY recordingChanged)
  public:
    explicit VTTessaryShortcutRecorder(QWidget* parent = nullptr);

    using Value = std::optional<VTTessaryShortcutKeys::StoredShortcut>;
    Value value() const { return m_value; }
    // Shows the value (none, or a code the table lacks: empty); tells nobody.
    void setValue(Value value);
    bool isRecording() const { return m_recording; }
    QKeySequenceEdit* editor() const { return m_edit; }

  Q_SIGNALS:
    void recordingChanged(bool recording);
    // The user changed the value (recorded or cleared).
    void valueChanged();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void setRecording(bool on);

    QKeySequenceEdit* m_edit = nullptr;
    Value m_value;
    bool m_recording = false;
    bool m_settingValue = false;
};
