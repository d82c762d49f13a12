#pragma once
// The self-drawn parts of the Ask About Document panel and the palette they share with it: the
// root view that reports appearance changes, the capsule behind the question field and the round
// send button. Every colour is chosen by the dark test at the moment it is applied.
#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

// The application's appearance (not a view's): dark when its window colour is dark.
bool VTDocumentIntelligenceUsesDarkAppearance();
// The text colour of the formatted response, the Markdown source and the plain fallback.
QColor VTDocumentIntelligenceTextColor();

namespace VTDocumentIntelligencePalette {
QColor panelBackground();
QColor presetButtonBackground();
QColor copyButtonBackground();
QColor capsuleFill();
QColor sendButtonCircle();
// The text colour written into the response's style sheet.
QString cssTextColor();
// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor& color);
}  // namespace VTDocumentIntelligencePalette

// The panel's root view: paints the panel background and calls the block after the
// application's appearance changed.
class VTDocumentIntelligenceChromeView : public QWidget {
    Q_OBJECT
  public:
    explicit VTDocumentIntelligenceChromeView(QWidget* parent = nullptr);
    std::function<void()> onEffectiveAppearanceChanged() const { return m_onChanged; }
    void setOnEffectiveAppearanceChanged(std::function<void()> block) { m_onChanged = std::move(block); }

  protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    std::function<void()> m_onChanged;
};

// The capsule behind the question field.
class VTDocumentIntelligenceRoundedBackgroundView : public QWidget {
    Q_OBJECT
  public:
    explicit VTDocumentIntelligenceRoundedBackgroundView(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The round send button with its symbol.
class VTDocumentIntelligenceSendButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit VTDocumentIntelligenceSendButton(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    QImage image() const { return m_image; }
    // The circle's rectangle in the button's coordinates.
    QRectF circleRect() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QImage m_image;
};

// The symbols the panel draws: an upward arrow for the send button (white at 0.92) and two
// stacked squares for the copy button, in the given colour.
QImage VTDocumentIntelligenceArrowSymbol(int size);
QImage VTDocumentIntelligenceCopySymbol(int size, const QColor& color);
