#pragma once
// The top strip of a window whose desktop title bar is hidden (a frameless window): a
// transparent strip over the top of the preview that shows the window's title and its close,
// minimise and zoom buttons while the pointer rests on it, moves the window when dragged
// (QWindow::startSystemMove) and passes clicks over a visible heading bar through to it.
#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;
class VTCurrentHeaderBar;

class VTCollapseTitlebarView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kHeight = 28;

    explicit VTCollapseTitlebarView(QWidget* window, QWidget* parent = nullptr);

    // The heading bar below the strip (clicks over it go to it while it is shown).
    void setHeaderBar(VTCurrentHeaderBar* bar) { m_headerBar = bar; }
    // The widget a click at the point (strip coordinates) belongs to: the heading bar under
    // it, a button, or the strip itself.
    QWidget* hitTest(const QPoint& point) const;

    void showTitlebarButtons();
    void hideTitlebarButtons();
    bool buttonsShown() const;
    QToolButton* closeButton() const { return m_close; }
    QToolButton* miniaturizeButton() const { return m_minimize; }
    QToolButton* zoomButton() const { return m_zoom; }
    void setTitle(const QString& title);

  protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void forwardToHeaderBar(QMouseEvent* event);

    QPointer<QWidget> m_window;
    QPointer<VTCurrentHeaderBar> m_headerBar;
    QToolButton* m_close = nullptr;
    QToolButton* m_minimize = nullptr;
    QToolButton* m_zoom = nullptr;
    QLabel* m_title = nullptr;
};
