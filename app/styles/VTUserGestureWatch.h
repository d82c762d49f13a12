#pragma once
// Whether the user just clicked or typed in a widget and its children (a web view's input
// widgets among them): decided from the input events Qt delivers, which no script of a page
// can make. A page's own click() or dispatched event counts for nothing.
#include <QElapsedTimer>
#include <QObject>

class QWidget;

class VTUserGestureWatch : public QObject {
  public:
    explicit VTUserGestureWatch(QWidget* watched);
    // Whether a click or key press came within the last kLifetimeMs; taking it uses it up.
    bool has() const;
    bool take();
    static constexpr qint64 kLifetimeMs = 5000;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QObject* object);
    QElapsedTimer m_since;
};
