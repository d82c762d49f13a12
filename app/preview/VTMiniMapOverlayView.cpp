/*
 * Draws a page's thumbnail as a strip, with a box over the visible part and numbered bookmark
 * bars, and turns presses, drags and Alt moves into scroll requests. Nothing is scrolled here:
 * requests leave through a handler as ratios from 0 to 1, and the box moves only when
 * updateViewportOrigin is called. While Ctrl is held, a floating panel enlarges the place under
 * the pointer, taken from the thumbnail or, where that is too coarse, from a slice a handler
 * supplies. If the slice is still pending, sliceArrived repeats the request at the remembered
 * position, which hideMagnifier clears.
 */
#include "app/preview/VTMiniMapOverlayView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

double clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

// ---- Magnifier geometry ----

QSizeF VTMagnifierGeometry::panelSize(const QRectF& s, const QRectF& v, double docW) {
    const double maxW = std::clamp(s.x() - v.x() - 20, 280.0, 720.0);
    const double maxH = std::min(0.45 * v.height(), 340.0);
    const double desired = 0.625 * docW;
    double w = std::min(maxW, std::max(280.0, desired > 360 ? std::min(maxW, desired) : 360.0));
    double h = w * 5 / 9;
    if (h > maxH) {
        w *= maxH / h;
        h = maxH;
    }
    return QSizeF(std::max(1.0, std::floor(w)), std::max(1.0, std::floor(h)));
}

QRectF VTMagnifierGeometry::panelFrame(const QRectF& s, const QRectF& v, double docW, double pointerY) {
    const QSizeF size = panelSize(s, v, docW);
    double x = s.x() - size.width() - 12;
    // In a narrow area the left edge wins, so the panel may then overlap the strip.
    if (x < v.x() + 4) x = v.x() + 4;
    // y grows downwards: kept 4 points inside the top and bottom of the available area.
    double y = pointerY - size.height() / 2;
    // The bottom is corrected before the top, so a panel too tall for the area keeps its top edge
    // visible. With an area from 0 to 900, a 340 high panel and the pointer at 880, y goes from
    // 710 to 556.
    if (y + size.height() > v.bottom() - 4) y = v.bottom() - size.height() - 4;
    if (y < v.top() + 4) y = v.top() + 4;
    return QRectF(QPointF(x, y), size);
}

// ---- VTMiniMapOverlayView ----

VTMiniMapOverlayView::VTMiniMapOverlayView(QWidget* parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held, and the tooltip, the
    // magnifier and Alt scrolling need plain hovering.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Key releases go to the focused widget, which need not be this strip, so they are watched
    // application-wide.
    qApp->installEventFilter(this);
}

VTMiniMapOverlayView::~VTMiniMapOverlayView() {
    // The panel is created without a parent, so no other widget deletes it.
    if (m_magnifier) delete m_magnifier;
}

void VTMiniMapOverlayView::setTabsOnly(bool on) {
    m_tabsOnly = on;
    update();
}

void VTMiniMapOverlayView::setImage(const QImage& image) {
    m_image = image;
    update();
}

void VTMiniMapOverlayView::updateViewportOrigin(double origin, double height) {
    origin = std::min(origin, 1.0);
    // Written as a negated comparison so that NaN also ends up as 0; the height test below turns
    // NaN into 0.02 the same way.
    if (!(origin > 0)) origin = 0;
    height = std::min(height, 1.0);
    if (!(height > 0.02)) height = 0.02;
    m_viewportOrigin = origin;
    m_viewportHeight = height;
    update();
}

void VTMiniMapOverlayView::setBookmarkMarks(const QList<VTMiniMapMark>& marks) {
    m_marks = marks;
    update();
}

QColor VTMiniMapOverlayView::bookmarkColor(int index) {
    static constexpr int rgb[10][3] = {{54, 62, 178},  {112, 54, 178}, {178, 54, 178}, {178, 54, 111},
                                       {178, 63, 54},  {178, 129, 54}, {161, 178, 54}, {95, 178, 54},
                                       {54, 178, 79},  {54, 178, 145}};
    // The second modulo keeps negative indexes inside the table: -1 gives 9, and 10 gives 0 again.
    const int i = ((index % 10) + 10) % 10;
    QColor c(rgb[i][0], rgb[i][1], rgb[i][2]);
    c.setAlphaF(0.92f);
    return c;
}

QRectF VTMiniMapOverlayView::viewportRect() const {
    const double h = height();
    return QRectF(0, m_viewportOrigin * h, width(), m_viewportHeight * h);
}

double VTMiniMapOverlayView::ratioFromY(double y) const {
    if (height() <= 0) return 0;
    return clamp01(y / height());
}

std::optional<VTMiniMapMark> VTMiniMapOverlayView::bookmarkMarkAtY(double y) const {
    if (m_marks.isEmpty() || height() <= 0) return std::nullopt;
    // The first mark in list order within reach wins, not the nearest. Ratios are clamped as in
    // drawBookmarkMarks, so a hit matches the bar on screen.
    for (const VTMiniMapMark& m : m_marks)
        if (std::abs(clamp01(m.ratio) * height() - y) <= kMarkHitDistance) return m;
    return std::nullopt;
}

void VTMiniMapOverlayView::scrollToRatio(double ratio) {
    if (scrollToRatioHandler) scrollToRatioHandler(clamp01(ratio));
}

void VTMiniMapOverlayView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_tabsOnly) {
        drawBookmarkMarks(p);
        return;
    }
    p.fillRect(rect(), QColor::fromRgbF(0.78f, 0.78f, 0.78f, 0.45f));
    if (!m_image.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        p.drawImage(QRectF(rect()), m_image);
    }
    const QRectF box = viewportRect();
    p.fillRect(box, QColor::fromRgbF(1.0f, 0.86f, 0.51f, 0.38f));
    p.setPen(QPen(QColor::fromRgbF(0.95f, 0.72f, 0.15f, 0.95f), 1));
    // The half-pixel inset keeps the one-wide outline inside the box.
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    drawBookmarkMarks(p);
}

void VTMiniMapOverlayView::drawBookmarkMarks(QPainter& p) {
    if (m_marks.isEmpty() || height() <= 0) return;
    QFont font = p.font();
    font.setBold(true);
    font.setPointSize(9);
    p.setFont(font);
    for (const VTMiniMapMark& m : m_marks) {
        const double y = clamp01(m.ratio) * height();
        // The bar spans y - 2 to y + 3: ratio 0.5 in a strip 600 high fills 298 to 303.
        p.fillRect(QRectF(0, y - 2, width(), 5), bookmarkColor(m.index));
        p.setPen(Qt::white);
        p.drawText(QPointF(4, y - 7 + QFontMetricsF(font).ascent()), QString::number(m.index + 1));
    }
}

void VTMiniMapOverlayView::mousePressEvent(QMouseEvent* event) {
    const double y = event->position().y();
    // Without a click handler, a press on a mark is treated as an ordinary press on the strip.
    if (auto mark = bookmarkMarkAtY(y); mark && bookmarkClickHandler) {
        bookmarkClickHandler(mark->index);
        return;
    }
    const double r = ratioFromY(y);
    const bool option = event->modifiers().testFlag(Qt::AltModifier);
    // The box's own centre is used for x, so only the height of the press decides. A press outside
    // leaves m_dragging false, and later moves then send the pointer's own ratio.
    if (!option && !viewportRect().contains(QPointF(viewportRect().center().x(), y))) {
        scrollToRatio(r);
        return;
    }
    m_dragging = true;
    m_dragOffset = r - m_viewportOrigin;
    scrollToRatio(r - m_viewportHeight / 2);
}

void VTMiniMapOverlayView::mouseMoveEvent(QMouseEvent* event) {
    const double y = event->position().y();
    // On macOS Qt reports the Command key as ControlModifier by default.
    const bool command = event->modifiers().testFlag(Qt::ControlModifier);
    if (event->buttons() & Qt::LeftButton) {
        double r = ratioFromY(y);
        // Keeps the grip taken at the press: with the box at 0.4 and a press at 0.45 the offset is
        // 0.05, so a pointer at 0.6 asks for 0.55.
        if (m_dragging) r -= m_dragOffset;
        scrollToRatio(r);
        if (command) showMagnifierAt(event->position());
        return;
    }
    const auto mark = bookmarkMarkAtY(y);
    setToolTip(mark ? mark->title : QString());
    if (command) showMagnifierAt(event->position());
    else hideMagnifier();
    if (event->modifiers().testFlag(Qt::AltModifier)) scrollToRatio(ratioFromY(y));
}

void VTMiniMapOverlayView::mouseReleaseEvent(QMouseEvent*) {
    m_dragging = false;
}

void VTMiniMapOverlayView::enterEvent(QEnterEvent* event) {
    if (hoverHandler) hoverHandler(true);
    QWidget::enterEvent(event);
}

void VTMiniMapOverlayView::leaveEvent(QEvent* event) {
    hideMagnifier();
    if (hoverHandler) hoverHandler(false);
    QWidget::leaveEvent(event);
}

void VTMiniMapOverlayView::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) hideMagnifier();
    QWidget::keyReleaseEvent(event);
}

bool VTMiniMapOverlayView::eventFilter(QObject*, QEvent* event) {
    // Ctrl let go anywhere in the application hides the magnifier at once.
    if (event->type() == QEvent::KeyRelease && m_magnifier && m_magnifier->isVisible() &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Control)
        hideMagnifier();
    // Returning false lets the event go on to its receiver.
    return false;
}

void VTMiniMapOverlayView::hideEvent(QHideEvent* event) {
    // The panel is a window of its own and would stay on screen when the strip is hidden.
    hideMagnifier();
    QWidget::hideEvent(event);
}

void VTMiniMapOverlayView::ensureMagnifier() {
    if (m_magnifier) return;
    // Letting input through keeps the panel from taking the pointer away from the strip, and
    // refusing focus leaves the keyboard with the current window.
    m_magnifier = new QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    m_magnifier->setAttribute(Qt::WA_ShowWithoutActivating);
    m_magnifier->setAutoFillBackground(true);
    QPalette pal = m_magnifier->palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    m_magnifier->setPalette(pal);
    m_magnifier->setScaledContents(true);
    m_magnifier->resize(320, 200);
}

void VTMiniMapOverlayView::showMagnifierAt(const QPointF& localPos) {
    if (m_image.isNull() || height() <= 0 || !window()) return;
    // Stored before the slice is requested, so that sliceArrived can repeat this call.
    m_magnifierWanted = localPos;
    ensureMagnifier();
    const double r = ratioFromY(localPos.y());
    const double iw = m_image.width(), ih = m_image.height();
    if (iw <= 0 || ih <= 0) return;
    const double p = m_pointsPerPixel < 0.05 ? 1 : m_pointsPerPixel;
    const QRectF strip(mapToGlobal(QPointF(0, 0)), QSizeF(size()));
    const QScreen* screen = this->screen();
    const QRectF available = screen ? QRectF(screen->availableGeometry()) : strip;
    const double docW = iw * p;
    const QRectF frame = VTMagnifierGeometry::panelFrame(strip, available, docW,
                                                         mapToGlobal(localPos).y());
    const double w = frame.width(), h = frame.height();

    QImage source;
    QRectF sourceRect;
    // Above 2.2 document points per thumbnail pixel the page's own slice is preferred. Its height
    // follows the panel's shape: docW 1200 in a 612 × 340 panel asks for about 667 points.
    if (p > 2.2 && docW > 1 && documentSliceHandler) {
        const Slice slice = documentSliceHandler(r, docW * h / w);
        // The page's own slice is on its way: show it when it comes, not the blurred thumbnail.
        if (slice.pending && slice.image.isNull()) return;
        source = slice.image;
        if (!source.isNull() && source.width() > 0 && source.height() > 0) sourceRect = source.rect();
    }
    // Reached when the thumbnail is fine enough, no handler is set, or the handler gave no image
    // and none is pending.
    if (sourceRect.isEmpty()) {
        source = m_image;
        const double sh = std::min(ih, std::max(1.0, iw * h / w));
        // Centres the cut on the pointer but keeps it within the image; sh never exceeds ih, so
        // the upper bound cannot fall below 0. For ih 3000, sh 222 and r 0.5 the top is 1389.
        const double top = std::clamp(r * ih - sh / 2, 0.0, ih - sh);
        sourceRect = QRectF(0, top, iw, sh);
    }
    QImage out(int(w), int(h), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels.
    out.fill(QColor::fromRgbF(0.12f, 0.12f, 0.12f));
    {
        // The inner block ends the painter before the image is copied and converted.
        QPainter painter(&out);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, w, h), source, sourceRect);
    }
    m_magnifierImage = out;
    m_magnifier->setPixmap(QPixmap::fromImage(out));
    m_magnifier->setGeometry(frame.toRect());
    if (!m_magnifier->isVisible()) m_magnifier->show();
}

void VTMiniMapOverlayView::sliceArrived() {
    // Does nothing once the magnifier has been hidden, so a late slice cannot bring it back.
    if (m_magnifierWanted) showMagnifierAt(*m_magnifierWanted);
}

void VTMiniMapOverlayView::hideMagnifier() {
    m_magnifierWanted.reset();
    if (m_magnifier) m_magnifier->hide();
}
