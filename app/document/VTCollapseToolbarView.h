#pragma once
// The strip over the document window's status bar (its toolbar area, at the window's bottom).
// While the bar is hidden by the user's choice ("toolbarHidden") or by a slide-deck
// presentation, the pointer entering a 12-point zone along the strip's bottom edge shows the
// bar, and leaving it hides the bar again 0.2 s later unless the pointer comes back. Above the
// zone clicks pass through to the views below while the bar is hidden. Main thread only.
#include <QPointer>
#include <QTimer>
#include <QWidget>

class VTCollapseToolbarViewDelegate {
  public:
    virtual ~VTCollapseToolbarViewDelegate() = default;
    virtual void showToolbar() = 0;
    virtual void hideToolbar() = 0;
};

class VTCollapseToolbarView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRevealZoneHeight = 12;
    static constexpr int kBandHeight = 30;
    static constexpr int kHideDelayMs = 200;

    explicit VTCollapseToolbarView(QWidget* parent = nullptr);

    VTCollapseToolbarViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(VTCollapseToolbarViewDelegate* d) { m_delegate = d; }
    bool hoverRevealed() const { return m_hoverRevealed; }
    bool deckHidden() const { return m_deckHidden; }
    void setDeckHidden(bool hidden);
    // Deck mode or the "toolbarHidden" setting.
    bool vt_toolbarPreferenceHidden() const;
    // The document calls this after each show or hide of the toolbar.
    void vt_toolbarVisibilityDidChange();
    // The part of the strip that reacts to the pointer now (the tracking area).
    QRect trackingRect() const;
    bool hidePending() const { return m_hideTimer.isActive(); }
    // The widget that is shown while revealed (the status bar). Given one, the strip steps
    // aside while the bar is revealed, so the bar's own controls take the pointer, and follows
    // the pointer over the bar instead; the hide step leaves the bar up while the pointer is
    // still over it.
    void setRevealedContent(QWidget* content);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void pointerAt(const QPointF& pos);
    void mouseEntered();
    void mouseExited();
    void vt_hideToolbarFromHover();
    bool pointerOverContent() const;
    void rebuildTracking();

    VTCollapseToolbarViewDelegate* m_delegate = nullptr;
    bool m_hoverRevealed = false;
    bool m_deckHidden = false;
    bool m_inside = false;
    QTimer m_hideTimer;
    QPointer<QWidget> m_content;
};
