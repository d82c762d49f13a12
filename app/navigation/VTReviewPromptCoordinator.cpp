/*
 * Decides when a rating request may be made, from counts and a completed flag kept in the user
 * defaults, and draws a row of five clickable stars. A request is scheduled first and judged again
 * after a delay, and it marks itself as done both for this run and in the defaults. The star row
 * keeps the chosen rating apart from the number of stars shown, so hovering can preview a rating
 * without changing it.
 */
#include "app/navigation/VTReviewPromptCoordinator.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {
using platform::defaults;
}  // namespace

VTReviewPromptCoordinator& VTReviewPromptCoordinator::sharedCoordinator() {
    // The constructor is private, so the lambda that calls it has to be written inside a member.
    return platform::sharedInstance<VTReviewPromptCoordinator>([] { return new VTReviewPromptCoordinator(); });
}

bool VTReviewPromptCoordinator::hasMetEngagementThresholds() const {
    const qsizetype days = defaults().arrayForKey(QString::fromLatin1(kLaunchDaysKey)).size();
    const qint64 docs = defaults().integerForKey(QString::fromLatin1(kDocumentsOpenedKey));
    if (days < 3 || docs < 5)
        DDLogDebug(QStringLiteral("[ReviewPrompt] Engagement not met (days=%1, docs=%2)").arg(days).arg(docs));
    // Both counts must be reached: 3 days with 4 documents fails, 3 with 5 passes.
    return days > 2 && docs > 4;
}

// Several calls may each start a timer; the first to present sets the session flag and the later
// ones stop at it. The window is held weakly because it can be destroyed during the delay, and
// then arrives as null.
void VTReviewPromptCoordinator::schedulePresentationFromWindow(QWidget* window) {
    if (m_hasShownThisSession) return;
    QPointer<VTReviewPromptCoordinator> self = this;
    QPointer<QWidget> w = window;
    QTimer::singleShot(kPresentationDelayMs, qApp, [self, w] {
        if (self) self->presentIfStillEligibleFromWindow(w);
    });
}

void VTReviewPromptCoordinator::presentIfStillEligibleFromWindow(QWidget* window) {
    const bool active = m_isActive ? m_isActive() : QApplication::activeWindow() != nullptr;
    if (m_hasShownThisSession || !active) return;
    // A window that was closed or hidden meanwhile is replaced by the active one.
    QWidget* chosen = window && window->isVisible() ? window : QApplication::activeWindow();
    if (!chosen || !chosen->isVisible()) return;
    if (defaults().boolForKey(QString::fromLatin1(kCompletedKey)) || !hasMetEngagementThresholds()) return;
    // Both marks are set before the request, so a second timer cannot ask again.
    m_hasShownThisSession = true;
    markReviewPromptCompleted();
    requestAppStoreReviewFromWindow(chosen);
}

void VTReviewPromptCoordinator::markReviewPromptCompleted() {
    defaults().setBool(true, QString::fromLatin1(kCompletedKey));
    defaults().synchronize();
    DDLogInfo(QStringLiteral("[ReviewPrompt] Review prompt completed"));
}

bool VTReviewPromptCoordinator::openAppStoreWriteReviewPage(const std::function<bool(const QUrl&)>& open) {
    for (const QString& address : {writeReviewMacAppStoreURLString(), writeReviewHTTPSURLString()}) {
        const QUrl url(address);
        // Empty addresses are skipped without calling open; with no opener given, the loop ends
        // with nothing opened.
        if (address.isEmpty() || !url.isValid()) continue;
        if (open && open(url)) return true;
    }
    DDLogInfo(QStringLiteral("[ReviewPrompt] There is no store page to write a review on"));
    return false;
}

// ---- Stars

VTReviewPromptStarView::VTReviewPromptStarView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Rating"));
    setMouseTracking(true);
    resize(164, 28);
    for (int tag = 1; tag <= 5; ++tag) {
        auto* star = new QToolButton(this);
        star->setAutoRaise(true);
        star->setCheckable(false);
        star->setProperty("tag", tag);
        star->setAccessibleName(QStringLiteral("Star %1").arg(tag));
        // Tracking is set per widget, so the stars need it too. A button that is not pressed
        // ignores the move, which then goes on to this widget.
        star->setMouseTracking(true);
        connect(star, &QToolButton::clicked, this, [this, tag] { setRating(tag, true); });
        m_stars << star;
    }
    applyVisualRating(m_rating);
}

// Limits the value to 0 to 5, so -2 gives 0 and 9 gives 5. An unchanged rating is still redrawn,
// because a hover preview may be showing, but the handler is not called.
void VTReviewPromptStarView::setRating(qint64 rating, bool sendAction) {
    const qint64 value = rating < 1 ? 0 : std::min<qint64>(rating, 5);
    if (value == m_rating) {
        applyVisualRating(m_rating);
        return;
    }
    m_rating = value;
    applyVisualRating(m_rating);
    if (sendAction && m_handler) m_handler(m_rating);
}

void VTReviewPromptStarView::applyVisualRating(qint64 n) {
    n = std::clamp<qint64>(n, 0, 5);
    m_shown = int(n);
    for (int i = 0; i < m_stars.size(); ++i) {
        const bool on = n >= i + 1;
        m_stars[i]->setText(on ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
        m_stars[i]->setStyleSheet(on ? QStringLiteral("color:#e0b000;") : QStringLiteral("color:palette(mid);"));
    }
}

void VTReviewPromptStarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Stars start every 34 pixels (0, 34, 68, 102, 136), so the last one ends at 164.
    for (int i = 0; i < m_stars.size(); ++i) m_stars[i]->setGeometry(i * 34, 0, 28, height());
}

void VTReviewPromptStarView::highlightStarsForHover(const QPoint& point) {
    for (QToolButton* star : m_stars)
        if (star->geometry().contains(point)) {
            // The preview never shows less than the rating: with a rating of 3, hovering star 2
            // shows 3 and star 5 shows 5. A point in a gap falls back to the rating.
            applyVisualRating(std::max<qint64>(star->property("tag").toInt(), m_rating));
            return;
        }
    applyVisualRating(m_rating);
}

void VTReviewPromptStarView::mouseMoveEvent(QMouseEvent* event) {
    highlightStarsForHover(event->position().toPoint());
    QWidget::mouseMoveEvent(event);
}

void VTReviewPromptStarView::leaveEvent(QEvent* event) {
    applyVisualRating(m_rating);
    QWidget::leaveEvent(event);
}
