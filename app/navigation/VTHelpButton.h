#pragma once
// A small help button placed next to a feature: pressing it (on mouse-down) opens the feature's
// page of the built-in help beside the button's window. Its page is `helpURL`, else its
// identifier ("identifier" property, else objectName). It rests at half opacity and becomes
// opaque while the pointer is over it.
#include <QPushButton>
#include <QRect>
#include <functional>

class QGraphicsOpacityEffect;

class VTHelpButton : public QPushButton {
    Q_OBJECT
  public:
    static constexpr double kRestingOpacity = 0.5;
    static constexpr double kHoverOpacity = 1.0;

    // The frame is made square by its height: below 20 it becomes 10 × 10 with the small
    // images, above 20 it becomes 30 × 30 with the large ones, at 20 it stays 20 × 20.
    explicit VTHelpButton(const QRect& frame = QRect(0, 0, 16, 16), QWidget* parent = nullptr);

    QString helpURL() const { return m_helpURL; }
    void setHelpURL(const QString& url) { m_helpURL = url; }
    // "HelpButton", "HelpButtonLarge" or "" (at 20 × 20 the images stay as they were).
    QString imageName() const { return m_imageName; }
    QString alternateImageName() const { return m_alternateImageName; }
    double restingOpacity() const;
    // The address the button opens now.
    QString helpAddress() const;

    bool allowsMixedState() const { return false; }
    void setAllowsMixedState(bool allows);

    // Where presses go (unset: the shared help controller shows the page beside `frame`).
    using Opener = std::function<void(const QString& address, const QRect& windowFrame)>;
    static void setOpener(Opener opener);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void animateOpacity(double to);
    QString m_helpURL;
    QString m_imageName;
    QString m_alternateImageName;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};
