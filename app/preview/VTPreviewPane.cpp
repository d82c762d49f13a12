/*
 * Stacks the preview's widgets by hand instead of using a Qt layout. The setters store a widget or
 * a measure, make the pane the widget's parent, and end in relayout(), which works out all
 * positions from the pane's size and the stored values. Resizing takes the same path and then
 * emits resized(). Children are held through QPointer, so one deleted elsewhere simply drops out
 * of the next layout. A caller that hides or shows the notice or heading bar itself has to call
 * relayout(), since visibility is read only there.
 */
#include "app/preview/VTPreviewPane.h"

#include "app/preview/VTCollapseTitlebarView.h"
#include "app/preview/VTCurrentHeaderBar.h"

VTPreviewPane::VTPreviewPane(QWidget* webView, QWidget* parent)
    : QWidget(parent), m_webView(webView) {
    setObjectName(QStringLiteral("VTPreviewPane"));
    if (webView) webView->setParent(this);
}

QWidget* VTPreviewPane::contentView() const {
    return m_replacement ? m_replacement.data() : m_webView.data();
}

void VTPreviewPane::replaceWebView(QWidget* view) {
    if (!view) return;
    if (m_replacement && m_replacement != view) m_replacement->deleteLater();
    m_replacement = view;
    view->setParent(this);
    if (m_webView) m_webView->hide();
    view->show();
    relayout();
}

void VTPreviewPane::setHeaderBar(VTCurrentHeaderBar* bar) {
    m_headerBar = bar;
    if (bar) bar->setParent(this);
    relayout();
}

void VTPreviewPane::setHeaderBarHeight(int height) {
    m_headerHeight = std::max(0, height);
    relayout();
}

void VTPreviewPane::setNoticeBar(QWidget* bar) {
    m_notice = bar;
    if (bar) bar->setParent(this);
    relayout();
}

void VTPreviewPane::setTitlebarStrip(VTCollapseTitlebarView* strip) {
    m_strip = strip;
    if (strip) strip->setParent(this);
    relayout();
}

void VTPreviewPane::setDrawer(QWidget* drawer) {
    m_drawer = drawer;
    if (drawer) drawer->setParent(this);
    relayout();
}

void VTPreviewPane::setDrawerOffset(int offset) {
    // Clamped to the present drawer height: with a height of 30, an offset of 45 becomes 30 and -5
    // becomes 0.
    m_drawerOffset = std::clamp(offset, 0, std::max(0, m_drawerHeight));
    relayout();
}

void VTPreviewPane::setSideStrip(QWidget* strip) {
    m_side = strip;
    if (strip) strip->setParent(this);
    relayout();
}

void VTPreviewPane::setSideStripWidth(int width) {
    width = std::max(0, width);
    if (width == m_sideWidth) return;
    m_sideWidth = width;
    relayout();
}

void VTPreviewPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
    Q_EMIT resized();
}

void VTPreviewPane::relayout() {
    const int W = width(), H = height();
    const bool noticeShown = m_notice && !m_notice->isHidden();
    // heightForWidth() is -1 for a widget whose height does not depend on its width; the size hint
    // is used then.
    const int noticeHeight = noticeShown ? m_notice->heightForWidth(W) > 0 ? m_notice->heightForWidth(W)
                                                                          : m_notice->sizeHint().height()
                                         : 0;
    if (noticeShown) {
        m_notice->setGeometry(0, 0, W, noticeHeight);
        m_notice->raise();
    }
    const bool barShown = m_headerBar && !m_headerBar->isHidden() && m_headerHeight > 0;
    const int top = noticeHeight + (barShown ? m_headerHeight : 0);
    if (m_headerBar) m_headerBar->setGeometry(0, noticeHeight, W, m_headerHeight);
    // The drawer slides up from below the bottom edge; open, it reaches one point past it.
    if (m_drawer) m_drawer->setGeometry(0, H - m_drawerOffset, W, m_drawerHeight);
    // The strip leaves the page at least one pixel: in a pane 300 wide, a strip of 400 gets 299.
    const int side = m_side ? std::min(m_sideWidth, std::max(0, W - 1)) : 0;
    // With a height of 600, a notice of 20, a heading bar of 24 and a drawer offset of 30, the
    // page starts at 44 and is 526 high.
    const QRect content(0, top, W - side, std::max(0, H - top - m_drawerOffset));
    if (m_webView) m_webView->setGeometry(content);
    if (m_replacement) m_replacement->setGeometry(content);
    if (m_side) m_side->setGeometry(side > 0 ? QRect(W - side, top, side, content.height()) : QRect());
    if (m_strip) {
        m_strip->setGeometry(0, 0, W, VTCollapseTitlebarView::kHeight);
        m_strip->raise();
    }
    // Raised last, so the drawer lies above the title-bar strip, which in turn was raised above
    // the notice.
    if (m_drawer) m_drawer->raise();
}
