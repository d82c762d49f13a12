/*
 * Builds shared panels, lights, buttons and backgrounds from plain Qt widgets. The lights store
 * their state and ask for a repaint, and painting derives the fill from that state; their
 * subclasses expose the same lit flag and click handler under other names. The mini panel keeps
 * its own alpha value and uses it to choose between its two window styles.
 */
#include "app/document/VTSharedViews.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/document/TextTruncation.h"

namespace {

QColor grey(double white, double alpha = 1.0) {
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

// CustomizeWindowHint turns off the default title bar hints, so just the title and the close
// button named here appear, without minimise or maximise.
constexpr Qt::WindowFlags kClosableOnly = Qt::Tool | Qt::CustomizeWindowHint |
                                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

}  // namespace

// ---- VTNSPanel ----

VTNSPanel::VTNSPanel(unsigned, int, bool, QWidget* parent) : QWidget(parent, kClosableOnly) {
    // Closable only, backing type 0 (retained), never deferred: whatever was asked.
    m_style = Closable;
    m_backing = 0;
    m_defer = false;
}

// ---- VTMiniPanel ----

VTMiniPanel::VTMiniPanel(QWidget* parent) : QWidget(parent, kClosableOnly) {
    auto* layout = new QHBoxLayout(this);
    m_spinner = new QProgressBar(this);
    // A range of 0..1 is the idle state. spinnerRunning reads the maximum back, so the range
    // itself is the state and no separate flag can disagree with it.
    m_spinner->setRange(0, 1);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(40);
    m_title = new QLabel(this);
    layout->addWidget(m_spinner);
    layout->addWidget(m_title, 1);
}

void VTMiniPanel::toggleProgressSpinner(bool on) {
    // A range of 0..0 is Qt's indeterminate, animated bar.
    m_spinner->setRange(0, on ? 0 : 1);
}

bool VTMiniPanel::spinnerRunning() const {
    return m_spinner->maximum() == 0;
}

void VTMiniPanel::setDocumentTitle(const QString& title) {
    // The label's width is read at this moment and the full title is not kept, so after a resize
    // the title has to be set again to fit.
    m_title->setText(VTNSString::truncateWithEllipsis(title, float(m_title->width()), m_title->font()));
}

void VTMiniPanel::transparentize() {
    // setWindowFlags hides the widget, so visibility is noted before the change and restored with
    // show afterwards.
    const bool wasVisible = isVisible();
    // The exact comparison works because the other branch assigns exactly 1.0. An alpha of 0.5
    // from setAlphaValue therefore goes to 1.0 first, not to 0.75.
    if (m_alpha == 1.0) {
        m_alpha = 0.75;
        setWindowOpacity(m_alpha);
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        m_borderless = true;
    } else {
        m_alpha = 1.0;
        setWindowOpacity(m_alpha);
        setWindowFlags(kClosableOnly);
        m_borderless = false;
    }
    if (auto* bar = findChild<QToolBar*>()) bar->setVisible(!bar->isVisible());
    if (wasVisible) show();
    update();
}

// ---- Mini panel views ----

void VTMiniPanelView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    p.fillRect(event->rect(), grey(0.778, washAlpha()));
}

// ---- Buttons ----

VTToolbarButtonCell::VTToolbarButtonCell(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
}

void VTToolbarButtonCell::enterEvent(QEnterEvent* event) {
    event->ignore();
}

void VTToolbarButtonCell::leaveEvent(QEvent* event) {
    event->ignore();
}

HoverButton::HoverButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setAttribute(Qt::WA_Hover);
}

void HoverButton::setNormalImage(const QIcon& icon) {
    m_normal = icon;
    // While the pointer is over the button the new icon is just stored; leaveEvent shows it later.
    // Setting it at once would replace the hover image.
    if (!m_showingHover) setIcon(icon);
}

void HoverButton::enterEvent(QEnterEvent* event) {
    m_showingHover = true;
    setIcon(m_hover);
    QPushButton::enterEvent(event);
}

void HoverButton::leaveEvent(QEvent* event) {
    m_showingHover = false;
    setIcon(m_normal);
    QPushButton::leaveEvent(event);
}

// ---- Lights ----

VTLightView::VTLightView(QWidget* parent) : QWidget(parent) {}

PhaseLightView::PhaseLightView(QWidget* parent) : VTLightView(parent) {
    setColor(Qt::gray);
}

void VTLightView::setColor(const QColor& c) {
    m_color = c;
    update();
}

void VTLightView::setLit(bool on) {
    m_lit = on;
    update();
}

QColor VTLightView::fillColor() const {
    if (!m_lit) return grey(0.9);
    // A default QColor is invalid, so a light that was never given a colour shows grey when lit.
    return m_color.isValid() ? m_color : QColor(Qt::gray);
}

void VTLightView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
}

void VTLightView::mousePressEvent(QMouseEvent*) {
    // The click does not change the lit state itself; a handler that wants a toggle has to set it.
    if (m_handler) m_handler();
}

// ---- Backgrounds ----

void QFAltPrefBackgroundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF r = rect();
    p.fillRect(r, QColor::fromRgbF(0.86f, 0.87f, 0.91f));
    // A faint inner shadow: a blurred ring just inside the edge, clipped to the bounds.
    p.save();
    p.setClipRect(r);
    const QColor shade = grey(0.924, 0.05);
    // Each pass moves the ring one pixel further in and makes it fainter: alpha is 0.05 for i = 0
    // and about 0.008 for i = 5.
    for (int i = 0; i < 6; ++i) {
        QColor c = shade;
        c.setAlphaF(float(0.05 * (6 - i) / 6.0));
        p.setPen(QPen(c, 1));
        p.drawRect(r.adjusted(0.1 + i, -1.1 + i + 1, -i, -i));
    }
    p.restore();
    p.setPen(QPen(QColor(Qt::lightGray), 0));
    // An outline is drawn one pixel beyond its rectangle's width and height, so the right and
    // bottom edges are pulled in to stay inside the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
}

MyView::MyView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void MyView::keyPressEvent(QKeyEvent* event) {
    // An ignored key press would travel on to the parent widget; accepting it ends it here.
    event->accept();  // swallowed
}

// ---- View controllers ----

PopoverViewController::PopoverViewController(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
}

void PopoverViewController::setTextContent(const QString& text) {
    m_text->setText(text);
}

void PopoverViewController::setTextColor(const QColor& color) {
    QPalette pal = m_text->palette();
    pal.setColor(QPalette::WindowText, color);
    m_text->setPalette(pal);
}

QFAdditionalJSViewController::QFAdditionalJSViewController(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    m_close = new QPushButton(tr("Close"), this);
    layout->addWidget(m_close, 0, Qt::AlignRight);
    connect(m_close, &QPushButton::clicked, this, &QFAdditionalJSViewController::closeButtonClicked);
}

void QFAdditionalJSViewController::closeButtonClicked() {
    // Closing hides the widget; it is not deleted unless WA_DeleteOnClose is set.
    close();
}
