#include "app/Tessary/VTTessaryShortcutRecorder.h"

#include <QHBoxLayout>
#include <QEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>

VTTessaryShortcutRecorder::VTTessaryShortcutRecorder(QWidget* parent) : QWidget(parent) {
    setFixedSize(168, 25);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QKeySequenceEdit(this);
    m_edit->setClearButtonEnabled(true);
    layout->addWidget(m_edit);
    // Recording starts with the first key pressed in the field; the field tells only when it
    // ends.
    m_edit->installEventFilter(this);
    if (auto* line = m_edit->findChild<QLineEdit*>()) {
        line->installEventFilter(this);
        // The clear button empties the field without ending a recording.
        connect(line, &QLineEdit::textChanged, this, [this](const QString& text) {
            if (m_settingValue || m_recording || !text.isEmpty() || !m_value) return;
            m_value.reset();
            Q_EMIT valueChanged();
        });
    }
    connect(m_edit, &QKeySequenceEdit::editingFinished, this, [this] {
        if (m_settingValue) return;
        const QKeySequence sequence = m_edit->keySequence();
        // Only one combination is kept; a key without a stored form leaves the field empty.
        setValue(sequence.isEmpty() ? Value() : VTTessaryShortcutKeys::storedShortcutFor(sequence[0]));
        setRecording(false);
        Q_EMIT valueChanged();
    });
}

void VTTessaryShortcutRecorder::setValue(Value value) {
    m_settingValue = true;
    std::optional<QKeyCombination> combination;
    if (value) combination = VTTessaryShortcutKeys::combinationFor(value->keyCode, value->flags);
    // A stored code the table lacks is kept as it is (and shown empty), so that reading the
    // recorder back does not lose it.
    m_value = value;
    m_edit->setKeySequence(combination ? QKeySequence(*combination) : QKeySequence());
    m_settingValue = false;
}

void VTTessaryShortcutRecorder::setRecording(bool on) {
    if (m_recording == on) return;
    m_recording = on;
    Q_EMIT recordingChanged(on);
}

bool VTTessaryShortcutRecorder::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !m_settingValue) setRecording(true);
    return false;
}
