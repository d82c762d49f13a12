#pragma once
// The rules for asking the user to rate the application: at least 3 launch days and 5 opened
// documents, once per run and once ever, only while a window is visible. On this system nothing
// feeds or triggers the prompt (Linux has no store page for Vantry): the operations that would
// are empty, and both review addresses are empty, so opening them only logs. Main thread.
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QToolButton;

class VTReviewPromptCoordinator : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kLaunchDaysKey = "VTReviewPromptLaunchDays";
    static constexpr const char* kDocumentsOpenedKey = "VTReviewPromptDocumentsOpened";
    static constexpr const char* kCompletedKey = "VTReviewPromptCompleted";
    static constexpr int kPresentationDelayMs = 2500;

    static VTReviewPromptCoordinator& sharedCoordinator();

    void recordAppLaunchDayIfNeeded() {}
    void recordDocumentOpenedAndEvaluateFromWindow(QWidget*) {}
    void evaluateAndPresentIfAppropriateFromWindow(QWidget*) {}
    bool hasMetEngagementThresholds() const;
    void schedulePresentationFromWindow(QWidget* window);
    void presentIfStillEligibleFromWindow(QWidget* window);
    void markReviewPromptCompleted();

    bool hasShownThisSession() const { return m_hasShownThisSession; }
    // Whether the application counts as active (unset: it has an active window).
    void setApplicationActiveCheck(std::function<bool()> check) { m_isActive = std::move(check); }

    static QString writeReviewMacAppStoreURLString() { return QString(); }
    static QString writeReviewHTTPSURLString() { return QString(); }
    static void requestAppStoreReviewFromWindow(QWidget*) {}
    // Opens the store's review page: the first address that opens, else logs. Returns whether
    // one opened.
    static bool openAppStoreWriteReviewPage(const std::function<bool(const QUrl&)>& open = {});

  private:
    VTReviewPromptCoordinator() = default;
    bool m_hasShownThisSession = false;
    std::function<bool()> m_isActive;
};

// Five stars for a rating of 0 to 5 (164 × 28: five stars of 28 with gaps of 6).
class VTReviewPromptStarView : public QWidget {
    Q_OBJECT
  public:
    explicit VTReviewPromptStarView(QWidget* parent = nullptr);

    qint64 rating() const { return m_rating; }
    void setRating(qint64 rating) { setRating(rating, false); }
    void setRating(qint64 rating, bool sendAction);
    void setRatingChangedHandler(std::function<void(qint64)> handler) { m_handler = std::move(handler); }
    const QList<QToolButton*>& starButtons() const { return m_stars; }
    // How many stars show as filled now.
    int shownRating() const { return m_shown; }
    void highlightStarsForHover(const QPoint& point);
    QSize sizeHint() const override { return QSize(164, 28); }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void applyVisualRating(qint64 n);
    qint64 m_rating = 0;
    int m_shown = 0;
    std::function<void(qint64)> m_handler;
    QList<QToolButton*> m_stars;
};
