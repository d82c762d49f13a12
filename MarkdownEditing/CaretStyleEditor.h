#pragma once
// A ready-made settings widget for a caret style: its shape, an optional custom colour with
// opacity and its motion. It edits a style the host owns: every control writes the whole
// style back (styleChanged), and the host hands its style in with setStyle. Nothing in the
// module shows it. Texts go through Qt's translation tables (context "CaretStyleEditor").
#include <QColor>
#include <QWidget>

#include "MarkdownEditing/CaretStyle.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace MarkdownEditing {

class CaretStyleEditor : public QWidget {
    Q_OBJECT
  public:
    // fallbackColor: offered when a custom colour is switched on and shown while the style has
    // none (normally the view's caret colour).
    explicit CaretStyleEditor(const CaretStyle& style, const QColor& fallbackColor,
                              QWidget* parent = nullptr);

    const CaretStyle& style() const { return m_style; }
    void setStyle(const CaretStyle& style);
    QColor fallbackColor() const { return m_fallbackColor; }
    void setFallbackColor(const QColor& color);

    // The colour the colour well shows.
    QColor shownColor() const;
    // What picking a colour in the well does.
    void chooseColor(const QColor& color);

    QComboBox* shapeBox() const { return m_shape; }
    QCheckBox* customColorBox() const { return m_customColor; }
    QPushButton* colorButton() const { return m_color; }
    QAbstractButton* motionButton(CaretStyle::Motion motion) const;

  Q_SIGNALS:
    void styleChanged(const MarkdownEditing::CaretStyle& style);

  private:
    void write(const CaretStyle& style);
    void showStyle();
    void pickColor();

    CaretStyle m_style;
    QColor m_fallbackColor;
    QComboBox* m_shape = nullptr;
    QCheckBox* m_customColor = nullptr;
    QLabel* m_colorLabel = nullptr;
    QPushButton* m_color = nullptr;
    QButtonGroup* m_motion = nullptr;
};

}  // namespace MarkdownEditing
