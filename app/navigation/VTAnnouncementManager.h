#pragma once
// Announcements: pages the maker publishes in one folder of its web site. The folder's HTML
// listing is read from the base URL (the setting "announcementsBaseURL"; empty, the default,
// means no check and no request at all), the names that follow the naming scheme are ordered
// newest first, the ten newest pages are asked for two meta tags (minimum version, channels),
// and the newest page that applies and was not dismissed is shown in a small window with back,
// forward, "Latest" and "Dismiss" at its foot. Checks run at most once a day; the first launch
// only records what is there as read. Everything runs on the main thread (the network replies
// arrive there too).
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QToolButton;
namespace platform {
class WebView;
}

struct VTAnnouncementMetadata {
    QString minVersion;
    QStringList platforms;
};

// The bar that floats over the foot of the window: darker while hovered or focused.
class VTFloatingControlContainer : public QWidget {
    Q_OBJECT
  public:
    explicit VTFloatingControlContainer(QWidget* parent = nullptr);
    double inactiveAlpha() const { return 0.5; }
    double activeAlpha() const { return 1.0; }
    bool hovering() const { return m_hovering; }
    bool containsCurrentFirstResponder() const;
    double backgroundAlpha() const;
    void setBarAlpha(double alpha);
    double barAlpha() const { return m_barAlpha; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    bool m_hovering = false;
    double m_barAlpha = 1.0;
};

// What the announcement window asks of the application.
struct VTAnnouncementHost {
    std::function<void(bool suppress)> setSuppressOpenDialog;
    // Shows the open dialog when no document is open.
    std::function<void()> showFileOpenDialogIfNoDocuments;
    // Opens a link of a page outside (unset: the desktop's default browser).
    std::function<bool(const QUrl& url)> openExternally;
};

class VTAnnouncementManager : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kBaseURLSetting = "announcementsBaseURL";
    static constexpr const char* kLastCheckDateKey = "AnnouncementsLastCheckDate";
    static constexpr const char* kDismissedKey = "AnnouncementsDismissedFilenames";
    static constexpr const char* kLastShownFilenameKey = "AnnouncementsLastShownFilename";
    static constexpr const char* kLastShownIDKey = "AnnouncementsLastShownID";
    static constexpr int kCheckIntervalSeconds = 86400;
    static constexpr int kMaximumPages = 10;
    static constexpr int kMetadataBytes = 4096;
    static constexpr qint64 kMaximumListingBytes = 10LL * 1024 * 1024;
    static constexpr int kTransferTimeoutMs = 15000;

    static VTAnnouncementManager& sharedManager();
    // A manager with its own base URL (the shared one reads the setting once).
    explicit VTAnnouncementManager(const QString& baseURLString, QObject* parent = nullptr);
    ~VTAnnouncementManager() override;

    void setHost(VTAnnouncementHost host) { m_host = std::move(host); }

    // ---- Checks
    void checkForAnnouncementsIfNeeded();
    void forceCheckForAnnouncements();
    void showLatestAnnouncement();
    void startDailyTimerIfNeeded();
    bool hasDailyTimer() const { return m_dailyTimer != nullptr; }
    // The base URL a fetch would use ("" when there is none or it is refused): https, or http
    // on a loopback address; always ending in "/".
    static QUrl resolvedBaseURL(const QString& baseURLString);

    // ---- Names, versions, metadata
    static QStringList extractHTMLFilenamesFromDirectoryListing(const QString& html);
    static QStringList sortAnnouncementFilenames(const QStringList& names);
    static qint64 announcementIDForFilename(const QString& name);
    static QString currentDistributionChannel() { return QStringLiteral("direct"); }
    static QString currentAppMarketingVersion();
    // Numeric comparison of version strings: negative when a is earlier than b.
    static int compareVersions(const QString& a, const QString& b);
    static bool isAppVersionAtLeast(const QString& version, const QString& appVersion = QString());
    static void parseMetadataFromHTML(const QString& html, VTAnnouncementMetadata& metadata);
    static bool isMetadataEligible(const VTAnnouncementMetadata* metadata, const QString& appVersion = QString());

    // ---- Dismissed pages
    QSet<QString> dismissedFilenamesSet() const;
    void migrateLegacyDismissalStateIfNeeded();
    void dismissFilename(const QString& name);
    void dismissFilenames(const QStringList& names);

    // ---- Fetching (the completions run on the main thread, exactly once)
    // nullopt: the page could not be read (an error or a status other than 2xx), so it does
    // not apply; that answer is not cached.
    void fetchAnnouncementMetadataForFilename(const QString& name, const QUrl& baseURL,
                                              std::function<void(std::optional<VTAnnouncementMetadata>)> completion);
    void buildEligibleFilenamesFromSorted(const QStringList& sorted, const QUrl& baseURL, bool includeDismissed,
                                          std::function<void(QStringList)> completion);
    void processDirectoryListingHTML(const QString& html, const QUrl& baseURL, bool includeDismissed,
                                     std::function<void(QStringList)> completion);
    int metadataCacheSize() const { return int(m_metadataCache.size()); }

    // ---- The window
    void presentEligibleAnnouncementFilename(const QString& name, const QUrl& baseURL);
    void presentAnnouncementAtURL(const QUrl& url, qint64 latestID);
    void loadAnnouncementAtIndex(qint64 index);
    void updateNavButtons();
    void goBack();
    void goForward();
    void goLatest();
    void dismissAnnouncementWindow();
    QWidget* announcementWindow() const { return m_window; }
    platform::WebView* announcementWebView() const { return m_webView; }
    QToolButton* backButton() const { return m_back; }
    QToolButton* forwardButton() const { return m_forward; }
    QPushButton* latestButton() const { return m_latest; }
    QPushButton* dismissButton() const { return m_dismiss; }
    VTFloatingControlContainer* bottomControlsContainer() const { return m_container; }
    QString currentAnnouncementFilename() const { return m_currentFilename; }
    qint64 currentAnnouncementID() const { return m_currentID; }
    QStringList allAnnouncementFilenames() const { return m_allFilenames; }
    qint64 currentIndex() const { return m_currentIndex; }
    QUrl baseURL() const { return m_baseURL; }
    // Requests started so far (listings and pages).
    int requestCount() const { return m_requestCount; }

  Q_SIGNALS:
    // A check has finished: what it found to show (maybe nothing).
    void checkFinished(const QStringList& eligible);
    void windowPresented();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Flow { FirstLaunch, Regular, Manual };
    void fetchListing(Flow flow);
    void listingArrived(Flow flow, const QUrl& base, const QString& html);
    void announcementDidClose();
    void buildWindow(const QUrl& url, qint64 latestID);

    QString m_baseURLString;
    QNetworkAccessManager m_network;
    QTimer* m_dailyTimer = nullptr;
    QHash<QString, VTAnnouncementMetadata> m_metadataCache;
    VTAnnouncementHost m_host;
    QUrl m_baseURL;
    QPointer<QWidget> m_window;
    platform::WebView* m_webView = nullptr;
    QToolButton* m_back = nullptr;
    QToolButton* m_forward = nullptr;
    QPushButton* m_latest = nullptr;
    QPushButton* m_dismiss = nullptr;
    VTFloatingControlContainer* m_container = nullptr;
    QString m_currentFilename;
    qint64 m_currentID = 0;
    QStringList m_allFilenames;
    qint64 m_currentIndex = 0;
    int m_requestCount = 0;
};
