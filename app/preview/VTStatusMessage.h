#pragma once
// The status bar's one-line message field. Rendering, imports and the page put short notes
// there; when a note is cut off by the field's width, or comes with a longer explanation, the
// field becomes clickable (pointing-hand cursor) and a click opens a popover with the whole
// text. The popover is red-tinted while the window shows a file in the Quick Look stand-in.
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>

namespace VTStatusMessage {

// Device white 0.25 at alpha 0.62.
QColor defaultColor();
// "clear", "default", "reset" and "" (any case) and anything that is not 6 to 8 hexadecimal
// digits give the default colour; 6 digits are RGB at alpha 0.62, 7 or 8 carry the alpha in
// the digits after the sixth (their low byte over 255).
QColor colorForName(const QString& name);

// Width of the popover and of its label.
constexpr int kPopoverWidth = 400;
constexpr int kPopoverLabelWidth = 370;
// The popover's size for a text in a font: 400 x (30 + max(20, measured height) + 10).
QSize popoverSizeForText(const QString& text, const QFont& font);

// Longest text the field and the popover lay out; longer messages are cut there (the field is
// then always clickable).
constexpr qsizetype kFieldTextLimit = 2000;
constexpr qsizetype kPopoverTextLimit = 20000;

}  // namespace VTStatusMessage

class VTStatusMessagePopover : public QFrame {
    Q_OBJECT
  public:
    VTStatusMessagePopover(const QString& text, bool quickLookMode, QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }
    bool quickLookMode() const { return m_quickLookMode; }
    // Shown above the anchor, its right part within the anchor's screen.
    void presentFrom(QWidget* anchor);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QLabel* m_label = nullptr;
    bool m_quickLookMode = false;
};

class VTStatusMessageField : public QLabel {
    Q_OBJECT
  public:
    explicit VTStatusMessageField(QWidget* parent = nullptr);

    // Shows the message; the verbose text (may be empty) is what the popover shows first.
    void setMessage(const QString& message, const QString& verboseMessage);
    void clearMessage() { setMessage(QString(), QString()); }
    QString fullMessage() const { return m_fullMessage; }
    QString verboseMessage() const { return m_verboseMessage; }
    // A colour name or hexadecimal digits (see VTStatusMessage::colorForName).
    void setMessageColor(const QString& name);
    QColor messageColor() const { return m_color; }
    void setQuickLookMode(bool on) { m_quickLookMode = on; }
    bool quickLookMode() const { return m_quickLookMode; }

    // The text does not fit, or a longer explanation comes with it.
    bool isClickable() const { return m_clickable; }
    // Opens the popover with the whole text (nothing without a text).
    void showStatusMessagePopover();
    VTStatusMessagePopover* popover() const { return m_popover; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void checkAndSetupClickHandler();

    QString m_fullMessage;
    QString m_verboseMessage;
    QColor m_color;
    bool m_clickable = false;
    bool m_quickLookMode = false;
    QPointer<VTStatusMessagePopover> m_popover;
};
