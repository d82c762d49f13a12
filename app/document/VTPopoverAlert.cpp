/*
 * Builds a frameless alert window and lets one instance hold the screen while displaced ones wait
 * in a list shared by the whole process. A run wires the buttons, stores the completion and ends
 * in present, which displaces the alert showing. A click goes through stopSynchronousPopoverAlert,
 * which closes the window and answers. Closing does not bring a displaced alert back; that takes a
 * call to checkForPreviouslyShownAlerts.
 */
#include "app/document/VTPopoverAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A QPointer, so it reads as null once the alert is deleted, without the destructor clearing it.
QPointer<VTPopoverAlert>& onScreen() {
    static QPointer<VTPopoverAlert> alert;
    return alert;
}

QList<QPointer<VTPopoverAlert>>& waiting() {
    static QList<QPointer<VTPopoverAlert>> list;
    return list;
}

}  // namespace

VTPopoverAlert::VTPopoverAlert(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_message->setWordWrap(true);
    m_informative = new QLabel(this);
    m_informative->setWordWrap(true);
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->addStretch(1);
    layout->addWidget(m_message);
    layout->addWidget(m_informative);
    layout->addLayout(m_buttonRow);
}

VTPopoverAlert::~VTPopoverAlert() = default;

void VTPopoverAlert::setMessageText(const QString& text) {
    m_message->setText(text);
}

void VTPopoverAlert::setInformativeText(const QString& text) {
    m_informative->setText(text);
    m_informative->setVisible(!text.isEmpty());
}

QString VTPopoverAlert::messageText() const {
    return m_message->text();
}

QString VTPopoverAlert::informativeText() const {
    return m_informative->text();
}

QPushButton* VTPopoverAlert::addButtonWithTitle(const QString& title) {
    auto* button = new QPushButton(title, this);
    // Index 0 of the row is the stretch, so inserting at 1 puts each new button left of the
    // earlier ones: OK, then Cancel, gives stretch, Cancel, OK.
    m_buttons << button;
    // The first button sits rightmost, as the default.
    m_buttonRow->insertWidget(1, button);
    if (m_buttons.size() == 1) button->setDefault(true);
    return button;
}

void VTPopoverAlert::runAsPopoverForView(QWidget* view, Completion completion) {
    runAsPopoverForView(view, Edge::MaxY, std::move(completion));
}

void VTPopoverAlert::runAsPopoverForView(QWidget* view, Edge, Completion completion) {
    if (m_buttons.isEmpty()) addButtonWithTitle(tr("OK"));
    for (QPushButton* b : m_buttons) {
        // Drops the connection of an earlier run; otherwise one click would answer twice.
        b->disconnect(this);
        connect(b, &QPushButton::clicked, this, [this, b] { stopSynchronousPopoverAlert(b); });
    }
    m_completion = std::move(completion);
    m_target = view;
    // The size must be settled first, since present works out the position from width and height.
    adjustSize();
    present();
}

void VTPopoverAlert::present() {
    VTPopoverAlert* current = onScreen();
    if (current && current != this) {
        waiting().append(current);
        current->closePopover();
    }
    m_popover = this;
    if (m_target) {
        // Above the view's top edge, centred on it.
        const QPoint topCentre = m_target->mapToGlobal(QPoint(m_target->width() / 2, 0));
        move(topCentre.x() - width() / 2, topCentre.y() - height());
    }
    show();
    raise();
    onScreen() = this;
}

void VTPopoverAlert::closePopover() {
    hide();
    m_popover = nullptr;
    if (onScreen() == this) onScreen() = nullptr;
}

void VTPopoverAlert::stopSynchronousPopoverAlert(QPushButton* button) {
    const int index = int(m_buttons.indexOf(button));
    const int response = kFirstButtonReturn + (index < 0 ? 0 : index);
    // Closed before the callback runs, so an alert the callback shows does not displace this one
    // into the waiting list.
    closePopover();
    if (m_completion) m_completion(response);
}

void VTPopoverAlert::checkForPreviouslyShownAlerts() {
    auto& list = waiting();
    while (!list.isEmpty()) {
        QPointer<VTPopoverAlert> last = list.takeLast();
        // An alert deleted while it waited has become null and is passed over.
        if (!last) continue;
        last->present();
        return;
    }
}

VTPopoverAlert* VTPopoverAlert::alertOnScreen() {
    return onScreen();
}

QList<VTPopoverAlert*> VTPopoverAlert::waitingAlerts() {
    QList<VTPopoverAlert*> out;
    for (const auto& a : waiting())
        if (a) out << a;
    return out;
}
