#pragma once
// Small views of the older preferences window: the pane background (a faint rounded card with
// an accent line down its left edge), the panel background (light grey with a shaded band at
// the bottom), the panes' text field and the preview window class kept for its two references.
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QTabWidget;

class QFPrefBackgroundView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    // Dark: white at 0.03 and the accent at 0.4; light: white at 0.5 and the accent at 0.3.
    static QColor fillColor(bool dark);
    static QColor accentLineColor(bool dark, const QColor& accent);
    static constexpr double kCornerRadius = 8;
    static constexpr double kAccentLineWidth = 2;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

class QFPrefPanelBackgroundView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    static constexpr int kBandHeight = 60;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// The panes' line edit; nothing beyond the toolkit's field.
class VTPrefsTextField : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;
};

class PreviewWindow : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;
    QPointer<QWidget> docWindow;
    QPointer<QTabWidget> myTabView;
};
