#pragma once
// Text fields with special input rules: a field that takes a dropped file's path, a ruled
// monospaced editor, an integer-only field, and shadowed label text. Main thread only.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

// Takes the path of the first file dropped on it.
class VTDragDropTextField : public QLineEdit {
    Q_OBJECT
  public:
    explicit VTDragDropTextField(QWidget* parent = nullptr);
    bool dragIsOver() const { return m_dragIsOver; }

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    bool m_dragIsOver = false;
};

// A monospaced editing view with optional ruled lines under each line of text. Escape and
// Tab move the focus on (Shift-Tab back) instead of editing.
class VTMonoTextField : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit VTMonoTextField(QWidget* parent = nullptr);
    QColor lineColor() const { return m_lineColor; }
    void setLineColor(const QColor& c);
    bool drawsLines() const { return m_drawsLines; }
    void setDrawsLines(bool on);
    bool updatesPreferences() const { return m_updatesPreferences; }
    void setUpdatesPreferences(bool on) { m_updatesPreferences = on; }
    // The y positions (viewport coordinates) of the ruled lines over `area`.
    QList<double> ruledLinePositions(const QRect& area) const;
    // Told after each text change while updatesPreferences is on (the settings window marks
    // itself dirty). Default: nothing.
    static void setPreferencesDirtyHandler(std::function<void()> handler);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    QColor m_lineColor;
    bool m_drawsLines = false;
    bool m_updatesPreferences = true;
};

// An integer-only field: only digits go in (typed or pasted); editing ends on an empty text
// (the last valid value comes back) or a whole number (it becomes the last valid value).
class VTNumberTextField : public QLineEdit {
    Q_OBJECT
  public:
    explicit VTNumberTextField(QWidget* parent = nullptr);
    qlonglong lastValidValue() const { return m_lastValid; }
    void setLastValidValue(qlonglong v);
    // Ends the edit when the text allows it; false keeps the editing going.
    bool endEditing();

  protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    qlonglong m_lastValid = 200;
};

// Label text in a soft green with a dark one-point shadow.
class VTShadowedText : public QLabel {
    Q_OBJECT
  public:
    explicit VTShadowedText(QWidget* parent = nullptr);
    static QColor textColor();
    static QColor shadowColor();
};
