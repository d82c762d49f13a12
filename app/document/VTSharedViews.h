#pragma once
// Small views and panels shared by many windows: panels, tinted backgrounds, indicator
// lights, toolbar and hover buttons, and two small view controllers. Main thread only.
#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;

// A panel that always has the closable style only, whatever the caller asks for; it has a
// title bar and stays out of the Window menu.
class VTNSPanel : public QWidget {
    Q_OBJECT
  public:
    enum StyleMask : unsigned {
        Borderless = 0,
        Titled = 1u << 0,
        Closable = 1u << 1,
        Miniaturizable = 1u << 2,
        Resizable = 1u << 3,
    };
    explicit VTNSPanel(unsigned requestedStyle = Titled | Closable, int backing = 2,
                       bool defer = true, QWidget* parent = nullptr);
    unsigned styleMask() const { return m_style; }
    int backingType() const { return m_backing; }
    bool isDeferred() const { return m_defer; }
    bool hasTitleBar() const { return true; }
    bool isExcludedFromWindowsMenu() const { return true; }
    void awakeFromNib() {}

  private:
    unsigned m_style = Closable;
    int m_backing = 0;
    bool m_defer = false;
};

// The small floating statistics panel: a spinner and the document's title.
class VTMiniPanel : public QWidget {
    Q_OBJECT
  public:
    explicit VTMiniPanel(QWidget* parent = nullptr);
    QProgressBar* progressSpinner() const { return m_spinner; }
    QLabel* docTitle() const { return m_title; }
    void toggleProgressSpinner(bool on);
    bool spinnerRunning() const;
    // The title shortened with an ellipsis to the width of the title field in its font.
    void setDocumentTitle(const QString& title);
    // Opaque (alpha exactly 1) becomes alpha 0.75 and borderless; anything else alpha 1 with
    // a title bar and a close button. The panel's toolbar, if it has one, is toggled.
    void transparentize();
    bool isBorderless() const { return m_borderless; }
    // The panel's alpha value (the window system may round what it shows).
    double alphaValue() const { return m_alpha; }
    void setAlphaValue(double a) {
        m_alpha = a;
        setWindowOpacity(a);
    }

  private:
    QProgressBar* m_spinner = nullptr;
    QLabel* m_title = nullptr;
    bool m_borderless = false;
    double m_alpha = 1.0;
};

// Content views of the mini panel: their own drawing, then a faint grey wash.
class VTMiniPanelView : public QWidget {
    Q_OBJECT
  public:
    explicit VTMiniPanelView(QWidget* parent = nullptr) : QWidget(parent) {}
    VTMiniPanel* mainPanel = nullptr;
    virtual double washAlpha() const { return 0.07; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class VTMiniPanelSubView : public VTMiniPanelView {
    Q_OBJECT
  public:
    using VTMiniPanelView::VTMiniPanelView;
    double washAlpha() const override { return 0.05; }
};

// A borderless toolbar button that ignores the pointer entering and leaving.
class VTToolbarButtonCell : public QPushButton {
    Q_OBJECT
  public:
    explicit VTToolbarButtonCell(QWidget* parent = nullptr);
    QString oldTitle;

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// A borderless button that shows `hoverImage` while the pointer is over it.
class HoverButton : public QPushButton {
    Q_OBJECT
  public:
    explicit HoverButton(QWidget* parent = nullptr);
    void setHoverImage(const QIcon& icon) { m_hover = icon; }
    void setNormalImage(const QIcon& icon);
    QIcon hoverImage() const { return m_hover; }
    QIcon normalImage() const { return m_normal; }
    bool showsHoverImage() const { return m_showingHover; }

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QIcon m_hover;
    QIcon m_normal;
    bool m_showingHover = false;
};

// An oval light inset 2 points: its colour while lit, white 0.9 otherwise. A click calls the
// handler.
class VTLightView : public QWidget {
    Q_OBJECT
  public:
    explicit VTLightView(QWidget* parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor& c);
    // The colour the oval is filled with now.
    QColor fillColor() const;

  protected:
    bool lit() const { return m_lit; }
    void setLit(bool on);
    std::function<void()> m_handler;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    bool m_lit = false;
    QColor m_color;
};

class TrafficLightView : public VTLightView {
    Q_OBJECT
  public:
    using VTLightView::VTLightView;
    bool enabled() const { return lit(); }
    void setEnabled(bool on) { setLit(on); }
    void setToggleHandler(std::function<void()> h) { m_handler = std::move(h); }
};

class PhaseLightView : public VTLightView {
    Q_OBJECT
  public:
    explicit PhaseLightView(QWidget* parent = nullptr);
    bool selected() const { return lit(); }
    void setSelected(bool on) { setLit(on); }
    void setClickHandler(std::function<void()> h) { m_handler = std::move(h); }
};

// The settings window's alternative background: a blue-grey fill, a faint inner shadow and
// a hairline border.
class QFAltPrefBackgroundView : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

// Draws nothing and ignores key presses; always takes the focus and gives it up.
class MyView : public QWidget {
    Q_OBJECT
  public:
    explicit MyView(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The content of a small text popover.
class PopoverViewController : public QWidget {
    Q_OBJECT
  public:
    explicit PopoverViewController(QWidget* parent = nullptr);
    QLabel* popoverText() const { return m_text; }
    void setTextContent(const QString& text);
    void setTextColor(const QColor& color);

  private:
    QLabel* m_text = nullptr;
};

// A sheet with a close button that dismisses it.
class QFAdditionalJSViewController : public QWidget {
    Q_OBJECT
  public:
    explicit QFAdditionalJSViewController(QWidget* parent = nullptr);
    QPushButton* closeButton() const { return m_close; }
    void closeButtonClicked();

  private:
    QPushButton* m_close = nullptr;
};
