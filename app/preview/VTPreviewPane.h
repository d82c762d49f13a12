#pragma once
// The preview tab's page: the web view with the current-heading bar above it, the bottom
// drawer that slides up over its lower edge, the title-bar strip of a frameless window, and,
// for files the program cannot render, the Quick Look stand-in in the web view's place.
// The pane lays its children out itself: bar on top, drawer at the bottom, the web view (or
// its stand-in) in between, and a strip beside it on the right (the mini map) that takes its
// width from the page's, so that it never lies over the page.
#include <QPointer>
#include <QWidget>

// Complete types: the accessors below hand out their QPointers.
#include "app/preview/VTCollapseTitlebarView.h"
#include "app/preview/VTCurrentHeaderBar.h"

class VTPreviewPane : public QWidget {
    Q_OBJECT
    // How far the drawer has slid up (0 closed, its height - 1 open).
    Q_PROPERTY(int drawerOffset READ drawerOffset WRITE setDrawerOffset)
  public:
    explicit VTPreviewPane(QWidget* webView, QWidget* parent = nullptr);

    QWidget* webView() const { return m_webView; }
    // The widget shown where the web view is (the web view unless replaced).
    QWidget* contentView() const;
    void replaceWebView(QWidget* view);
    QWidget* replacement() const { return m_replacement; }

    void setHeaderBar(VTCurrentHeaderBar* bar);
    VTCurrentHeaderBar* headerBar() const { return m_headerBar; }
    // The bar's height while it is shown (0 hides it).
    void setHeaderBarHeight(int height);
    int headerBarHeight() const { return m_headerHeight; }

    // A bar across the top, above the heading bar, while it is shown (the document's held
    // scripts).
    void setNoticeBar(QWidget* bar);
    QWidget* noticeBar() const { return m_notice; }

    void setTitlebarStrip(VTCollapseTitlebarView* strip);
    VTCollapseTitlebarView* titlebarStrip() const { return m_strip; }

    void setDrawer(QWidget* drawer);
    QWidget* drawer() const { return m_drawer; }
    void setDrawerHeight(int height) { m_drawerHeight = height; relayout(); }
    int drawerHeight() const { return m_drawerHeight; }
    int drawerOffset() const { return m_drawerOffset; }
    void setDrawerOffset(int offset);

    // The strip beside the page; width 0 gives the page the whole width.
    void setSideStrip(QWidget* strip);
    QWidget* sideStrip() const { return m_side; }
    void setSideStripWidth(int width);
    int sideStripWidth() const { return m_side ? m_sideWidth : 0; }

    void relayout();

  Q_SIGNALS:
    void resized();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QPointer<QWidget> m_webView;
    QPointer<QWidget> m_replacement;
    QPointer<VTCurrentHeaderBar> m_headerBar;
    QPointer<VTCollapseTitlebarView> m_strip;
    QPointer<QWidget> m_drawer;
    QPointer<QWidget> m_notice;
    QPointer<QWidget> m_side;
    int m_sideWidth = 0;
    int m_headerHeight = 0;
    int m_drawerHeight = 30;
    int m_drawerOffset = 0;
};
