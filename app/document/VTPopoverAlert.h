#pragma once
// An alert shown as a small popover above a view, answering through a callback. One such
// alert is on screen at a time: showing another displaces it (its callback is not called)
// into a waiting list, and checkForPreviouslyShownAlerts() brings back the one displaced
// last. Main thread only.
#include <QFrame>
#include <QList>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class QHBoxLayout;

class VTPopoverAlert : public QFrame {
    Q_OBJECT
  public:
    // The answer of the first button; later buttons count on from it.
    static constexpr int kFirstButtonReturn = 1000;
    enum class Edge { MinX, MinY, MaxX, MaxY };
    using Completion = std::function<void(int response)>;

    explicit VTPopoverAlert(QWidget* parent = nullptr);
    ~VTPopoverAlert() override;

    void setMessageText(const QString& text);
    void setInformativeText(const QString& text);
    QString messageText() const;
    QString informativeText() const;
    QPushButton* addButtonWithTitle(const QString& title);
    QList<QPushButton*> buttons() const { return m_buttons; }

    // Shows the alert in a popover at the top edge of the view (every edge gives the top).
    void runAsPopoverForView(QWidget* view, Completion completion);
    void runAsPopoverForView(QWidget* view, Edge preferredEdge, Completion completion);
    // The action of every button: answers 1000 + the button's position, closes the popover.
    void stopSynchronousPopoverAlert(QPushButton* button);
    // Shows the most recently displaced alert again, if any.
    static void checkForPreviouslyShownAlerts();

    Completion completionBlock() const { return m_completion; }
    void setCompletionBlock(Completion c) { m_completion = std::move(c); }
    QWidget* targetView() const { return m_target; }
    void setTargetView(QWidget* v) { m_target = v; }
    // The popover that carries the alert while it is shown (the alert's own window here).
    QWidget* parentPopover() const { return m_popover; }

    static VTPopoverAlert* alertOnScreen();
    static QList<VTPopoverAlert*> waitingAlerts();

  private:
    void present();
    void closePopover();

    QLabel* m_message = nullptr;
    QLabel* m_informative = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    QList<QPushButton*> m_buttons;
    Completion m_completion;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_popover;
};
