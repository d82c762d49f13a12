/*
 * Fetches a folder listing over HTTP, picks out the announcement pages this copy of the program
 * may show, and presents them in a small web window with a floating button bar. A check runs from
 * the listing request through name extraction, sorting and one metadata request per uncached page
 * to a single ordered list, which the flow (first launch, regular or manual) then records or
 * shows. The page list and current index are shared by the window code and the navigation buttons,
 * with index 0 as the page shown first. Dismissed names and the last check date live in the user
 * defaults, so they outlast the process. Everything is asynchronous, so callbacks guard against
 * the manager being gone.
 */
#include "app/navigation/VTAnnouncementManager.h"

#include "app/document/VTAccessPrompter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStringDecoder>
#include <QToolButton>
#include <memory>

#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Version.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Workspace.h"
#include "platform/core/SharedInstance.h"

namespace {

using platform::defaults;

// A reply that never got an HTTP answer has no status attribute; that reads as 0 and counts as
// failure.
bool isSuccess(QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

bool isWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Unlike QString::trimmed(), this leaves line breaks and other white space in place. A string of
// blanks only gives an empty result, because b stops at a.
QString trimSpacesAndTabs(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && (s.at(a) == u' ' || s.at(a) == u'\t')) ++a;
    while (b > a && (s.at(b - 1) == u' ' || s.at(b - 1) == u'\t')) --b;
    return s.mid(a, b - a);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The floating bar

VTFloatingControlContainer::VTFloatingControlContainer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("Announcement controls"));
    // The background depends on whether a child has the focus, and a focus change between widgets
    // does not by itself repaint this one, so each change asks for a repaint.
    connect(qApp, &QApplication::focusChanged, this, [this] { update(); });
}

// The buttons are children of the bar, so focus on one of them counts as focus on the bar. With no
// focus widget in the application the answer is false.
bool VTFloatingControlContainer::containsCurrentFirstResponder() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == this || isAncestorOf(focus));
}

double VTFloatingControlContainer::backgroundAlpha() const {
    return m_hovering || containsCurrentFirstResponder() ? activeAlpha() : inactiveAlpha();
}

void VTFloatingControlContainer::setBarAlpha(double alpha) {
    m_barAlpha = alpha;
    setWindowOpacity(alpha);
    update();
}

void VTFloatingControlContainer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The painter's opacity multiplies the alpha of the fill and of the outline. With a bar alpha
    // of 0.85, the outline's 0.6 is drawn at 0.51.
    p.setOpacity(m_barAlpha);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel pen inside the widget; on the plain rectangle,
    // half of the line would be clipped at the edges.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = QColor::fromRgbF(0.08, 0.08, 0.08, backgroundAlpha());
    p.fillPath(path, fill);
    p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.6), 1));
    p.drawPath(path);
}

void VTFloatingControlContainer::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QWidget::enterEvent(event);
}

void VTFloatingControlContainer::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------
// The manager

VTAnnouncementManager& VTAnnouncementManager::sharedManager() {
    return platform::sharedInstance<VTAnnouncementManager>([] { return new VTAnnouncementManager(defaults().stringForKey(QString::fromLatin1(kBaseURLSetting))); });
}

VTAnnouncementManager::VTAnnouncementManager(const QString& baseURLString, QObject* parent)
    : QObject(parent), m_baseURLString(baseURLString) {
    // A stalled request is aborted after this time and still emits finished.
    // buildEligibleFilenamesFromSorted depends on that: it waits for every page to answer before
    // it reports.
    m_network.setTransferTimeout(kTransferTimeoutMs);
    // Must come before any check, since checks read the dismissed list this may fill in.
    migrateLegacyDismissalStateIfNeeded();
}

VTAnnouncementManager::~VTAnnouncementManager() {
    // The window has no parent widget, so the manager owns it. The guarded pointer is null when no
    // window is open, and deleting null does nothing.
    delete m_window.data();
}

// Returns an empty URL for anything unusable, which callers treat as "no announcements". Accepted
// are https with any host, and plain http only when the host is this machine.
QUrl VTAnnouncementManager::resolvedBaseURL(const QString& baseURLString) {
    QString s = baseURLString.trimmed();
    if (s.isEmpty()) return QUrl();
    // Page names are resolved relative to this URL, and resolving replaces whatever follows the
    // last slash. With the path /news, 7.html would become /7.html; with /news/ it becomes
    // /news/7.html.
    if (!s.endsWith(u'/')) s += u'/';
    const QUrl url(s, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return QUrl();
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return url;
    if (scheme == u"http") {
        const QString host = url.host().toLower();
        // The name localhost needs its own test, because QHostAddress parses only numeric
        // addresses and does not look names up.
        if (host == u"localhost" || QHostAddress(host).isLoopback()) return url;
    }
    return QUrl();
}

// ---- Checks

void VTAnnouncementManager::checkForAnnouncementsIfNeeded() {
    DDLogDebug(QStringLiteral("[Announcements] Daily check triggered"));
    if (resolvedBaseURL(m_baseURLString).isEmpty()) return;  // no announcements folder: no check
    // This path leaves the last check date alone, so it does not hold back the first regular
    // check.
    if (defaults().boolForKey(QStringLiteral("firstRun"))) {
        DDLogDebug(QStringLiteral("[Announcements] First launch detected; will check and mark latest as read without showing"));
        fetchListing(Flow::FirstLaunch);
        startDailyTimerIfNeeded();
        return;
    }
    const QVariant last = defaults().objectForKey(QString::fromLatin1(kLastCheckDateKey));
    // A missing value or one of another type is not a date, and the check goes ahead as if none
    // had been made.
    if (last.typeId() == QMetaType::QDateTime) {
        const qint64 age = last.toDateTime().secsTo(QDateTime::currentDateTimeUtc());
        if (age < kCheckIntervalSeconds) {
            DDLogDebug(QStringLiteral("[Announcements] Skipping; last check was < 24h ago"));
            return;
        }
    }
    // The date is stored before the request goes out, so a load that fails still counts as the
    // check for this interval.
    defaults().setObject(QDateTime::currentDateTimeUtc(), QString::fromLatin1(kLastCheckDateKey));
    defaults().synchronize();
    fetchListing(Flow::Regular);
    startDailyTimerIfNeeded();
}

void VTAnnouncementManager::forceCheckForAnnouncements() {
    if (resolvedBaseURL(m_baseURLString).isEmpty()) return;
    // Skips the age test and leaves the stored date unchanged. It is still a regular flow:
    // dismissed pages stay hidden and failures go only to the log.
    fetchListing(Flow::Regular);
    startDailyTimerIfNeeded();
}

void VTAnnouncementManager::showLatestAnnouncement() {
    // The manual flow also offers pages that were dismissed, and reports a failed load in an alert
    // instead of the log.
    fetchListing(Flow::Manual);
}

void VTAnnouncementManager::startDailyTimerIfNeeded() {
    // Several entry points call this; the test keeps it to one timer, owned by the manager.
    if (m_dailyTimer) return;
    m_dailyTimer = new QTimer(this);
    m_dailyTimer->setInterval(kCheckIntervalSeconds * 1000);
    connect(m_dailyTimer, &QTimer::timeout, this, [this] { checkForAnnouncementsIfNeeded(); });
    m_dailyTimer->start();
}

namespace {
// Announcements… from the menu always answers: a check that finds nothing to show says so.
void tellManualCheckFailed(const QString& why) {
    VTAlertRequest alert;
    alert.messageText = QStringLiteral("No announcements to show");
    alert.informativeText = why;
    alert.buttons = {QStringLiteral("OK")};
    VTSharedAccessPrompter()->runAlert(alert, nullptr);
}
}  // namespace

void VTAnnouncementManager::fetchListing(Flow flow) {
    const QUrl base = resolvedBaseURL(m_baseURLString);
    if (base.isEmpty()) {
        if (flow == Flow::Manual)
            tellManualCheckFailed(QStringLiteral("No place to read announcements from is set in this copy of Vantry."));
        return;
    }
    // Kept for the window, which resolves page names against it long after this request has ended.
    // The callbacks below use their own copy of the base.
    m_baseURL = base;
    ++m_requestCount;
    QNetworkReply* reply = m_network.get(QNetworkRequest(base));
    // Shared between the two lambdas, which both outlive this call. The flag must be set before
    // abort(), because abort() emits finished straight away and that handler reads it.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64) {
        if (received > kMaximumListingBytes && !*tooLarge) {
            *tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, flow, base, tooLarge] {
        reply->deleteLater();
        const bool ok = reply->error() == QNetworkReply::NoError && isSuccess(reply) && !*tooLarge;
        if (flow == Flow::Manual && ok)
            DDLogDebug(QStringLiteral("[Announcements] Index HTTP %1")
                           .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        const QByteArray data = ok ? reply->readAll() : QByteArray();
        if (!ok || data.isEmpty()) {
            // The size limit is tested first, since the abort also leaves a network error whose
            // text would hide the real cause. A reply that succeeded but was empty has no error
            // text, so it is reported by its status, such as "HTTP 200".
            const QString why = *tooLarge ? QStringLiteral("the listing is larger than 10 MB")
                                : reply->error() != QNetworkReply::NoError
                                    ? reply->errorString()
                                    : QStringLiteral("HTTP %1").arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            if (flow == Flow::FirstLaunch)
                DDLogError(QStringLiteral("[Announcements] Failed to load index on first launch: %1").arg(why));
            else if (flow == Flow::Regular)
                DDLogError(QStringLiteral("[Announcements] Failed to load index: %1").arg(why));
            else
                tellManualCheckFailed(QStringLiteral("The announcements could not be loaded from %1: %2.")
                                          .arg(base.toString(), why));
            // A failed request also emits checkFinished, with an empty list, so a listener learns
            // that the check has ended.
            Q_EMIT checkFinished({});
            return;
        }
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString html = decoder.decode(data);
        if (decoder.hasError() || html.isEmpty()) {
            Q_EMIT checkFinished({});
            return;
        }
        listingArrived(flow, base, html);
    });
}

void VTAnnouncementManager::listingArrived(Flow flow, const QUrl& base, const QString& html) {
    QPointer<VTAnnouncementManager> self = this;
    // Only the regular flow leaves out dismissed pages. First launch needs the full list to mark
    // it as read, and a manual request may reopen a page that was dismissed.
    processDirectoryListingHTML(html, base, flow != Flow::Regular, [self, flow, base](QStringList list) {
        if (!self) return;
        if (flow == Flow::FirstLaunch) {
            if (!list.isEmpty()) {
                // Marking all of these pages as read means that later regular checks show only
                // pages that were not in this list.
                self->dismissFilenames(list);
                defaults().setObject(list.first(), QString::fromLatin1(kLastShownFilenameKey));
                const qint64 id = announcementIDForFilename(list.first());
                // Dated names have no number and give 0, in which case the stored ID keeps its
                // earlier value.
                if (id > 0) defaults().setInteger(id, QString::fromLatin1(kLastShownIDKey));
                defaults().synchronize();
                DDLogDebug(QStringLiteral("[Announcements] First launch: recorded %1 announcements as read (newest %2)")
                               .arg(list.size())
                               .arg(list.first()));
            } else {
                DDLogDebug(QStringLiteral("[Announcements] No eligible announcements on first launch"));
            }
            Q_EMIT self->checkFinished(list);
            return;
        }
        if (list.isEmpty()) {
            if (flow == Flow::Regular) {
                DDLogDebug(QStringLiteral("[Announcements] No new eligible announcements"));
            } else {
                DDLogWarn(QStringLiteral("[Announcements] No eligible announcements; showing index"));
                // With no current file name, buildWindow loads the URL it is given instead of a
                // page from the list, and closing the window records nothing as dismissed. The
                // empty list also disables the navigation buttons.
                self->m_currentFilename.clear();
                self->m_currentID = 0;
                self->m_allFilenames.clear();
                self->m_currentIndex = 0;
                self->presentAnnouncementAtURL(base, 0);
            }
            Q_EMIT self->checkFinished(list);
            return;
        }
        DDLogDebug(QStringLiteral("[Announcements] Will show newest eligible: %1").arg(list.first()));
        // The list and index must be in place before presenting, because buildWindow runs later
        // from the event loop and picks its page by index.
        self->m_allFilenames = list;
        self->m_currentIndex = 0;
        self->presentEligibleAnnouncementFilename(list.first(), base);
        Q_EMIT self->checkFinished(list);
    });
}

// ---- Names and versions

QStringList VTAnnouncementManager::extractHTMLFilenamesFromDirectoryListing(const QString& html) {
    // Names come back in listing order, without duplicates.
    QStringList out;
    if (html.isEmpty()) return out;
    static const QRegularExpression anchor(QStringLiteral("<a[^>]+href=\"([^\"]+?\\.html)\""),
                                           QRegularExpression::CaseInsensitiveOption);
    // Accepts a date with an optional counter, or a plain number: 2024-05-02.html,
    // 2024-05-02_2.html and 12.html pass, while index.html and links to other pages are dropped.
    static const QRegularExpression name(QStringLiteral("^(?:\\d{4}-\\d{2}-\\d{2}(?:_\\d+)?|\\d+)\\.html$"),
                                         QRegularExpression::CaseInsensitiveOption);
    for (auto it = anchor.globalMatch(html); it.hasNext();) {
        QString href = it.next().captured(1);
        // Only the part after the last slash is kept, so a link with a folder or host in it still
        // ends up as a bare name, to be resolved under the base URL.
        const qsizetype slash = href.lastIndexOf(u'/');
        if (slash >= 0) href = href.mid(slash + 1);
        if (!href.isEmpty() && name.match(href).hasMatch() && !out.contains(href)) out << href;
    }
    return out;
}

QStringList VTAnnouncementManager::sortAnnouncementFilenames(const QStringList& names) {
    static const QRegularExpression dated(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})(?:_(\\d+))?\\.html$"));
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\.html$"));
    QStringList out = names;
    std::stable_sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        const auto da = dated.match(a), db = dated.match(b);
        if (da.hasMatch() && db.hasMatch()) {
            // The date fields have a fixed width, so comparing them as text orders them by time;
            // swapping the operands puts the latest first.
            if (da.captured(1) != db.captured(1)) return db.captured(1) < da.captured(1);
            // A missing counter is an empty capture and reads as 0, so 2024-05-02_2.html comes
            // before 2024-05-02_1.html, and 2024-05-02.html comes last for that day.
            return da.captured(2).toLongLong() > db.captured(2).toLongLong();
        }
        // Dated pages go before all others. Settling mixed pairs here means that the comparisons
        // below see only undated names.
        if (da.hasMatch() != db.hasMatch()) return da.hasMatch();
        const auto na = numbered.match(a), nb = numbered.match(b);
        if (na.hasMatch() && nb.hasMatch()) return na.captured(1).toLongLong() < nb.captured(1).toLongLong();
        return b.compare(a, Qt::CaseInsensitive) < 0;
    });
    return out;
}

// 12.html gives 12. Dated names, other names and numbers too large for 64 bits give 0, which
// callers read as "no ID".
qint64 VTAnnouncementManager::announcementIDForFilename(const QString& name) {
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\.html$"));
    const auto m = numbered.match(name);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

QString VTAnnouncementManager::currentAppMarketingVersion() {
    const QString v = platform::applicationVersion();
    // Without a version the program counts as "0", so a page that asks for at least 1.0 is not
    // eligible.
    return v.isEmpty() ? QStringLiteral("0") : v;
}

// Returns -1, 0 or 1. Runs of digits are compared as numbers and other characters one by one, so
// 1.10 ranks above 1.9 and 1.02 equals 1.2.
int VTAnnouncementManager::compareVersions(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a.at(ei).isDigit()) ++ei;
            while (ej < b.size() && b.at(ej).isDigit()) ++ej;
            // Compare the runs by value: strip leading zeros, then length, then digits.
            QStringView ra = QStringView(a).mid(i, ei - i), rb = QStringView(b).mid(j, ej - j);
            while (ra.size() > 1 && ra.front() == u'0') ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == u'0') rb = rb.mid(1);
            // With leading zeros gone, the longer run is the larger number; only runs of equal
            // length need a digit comparison. This also works for numbers too long for an integer
            // type.
            if (ra.size() != rb.size()) return ra.size() < rb.size() ? -1 : 1;
            const int c = ra.compare(rb);
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            if (a.at(i) != b.at(j)) return a.at(i) < b.at(j) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // One string is a prefix of the other in value, and the longer one ranks higher: 1.2.0 is
    // above 1.2, so a page asking for 1.2.0 is not shown to a program at 1.2.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool VTAnnouncementManager::isAppVersionAtLeast(const QString& version, const QString& appVersion) {
    // No required version means no limit. An empty appVersion stands for the version of the
    // running program.
    if (version.isEmpty()) return true;
    const QString app = appVersion.isEmpty() ? currentAppMarketingVersion() : appVersion;
    return compareVersions(app, version) >= 0;
}

// Fills only the fields whose tags are found and leaves the others as the caller passed them.
void VTAnnouncementManager::parseMetadataFromHTML(const QString& html, VTAnnouncementMetadata& metadata) {
    if (html.isEmpty()) return;
    auto pattern = [](const char* name) {
        const QString n = QString::fromLatin1(name);
        // The two alternatives cover both attribute orders. With name first the value is in
        // capture 1, with content first it is in capture 2, which is why valueOf looks at both.
        return QRegularExpression(
            QStringLiteral("<meta\\s+[^>]*name=[\"']%1[\"'][^>]*content=[\"']([^\"']+)[\"']|"
                           "<meta\\s+[^>]*content=[\"']([^\"']+)[\"'][^>]*name=[\"']%1[\"']")
                .arg(n),
            QRegularExpression::CaseInsensitiveOption);
    };
    static const QRegularExpression minVersion = pattern("vantry-min-version");
    static const QRegularExpression platforms = pattern("vantry-platforms");
    auto valueOf = [](const QRegularExpressionMatch& m) {
        return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    };
    const auto mv = minVersion.match(html);
    if (mv.hasMatch()) metadata.minVersion = valueOf(mv);
    const auto pm = platforms.match(html);
    if (!pm.hasMatch()) return;
    const QString value = trimSpacesAndTabs(valueOf(pm));
    // An empty platform list means "no restriction" to isMetadataEligible, so a blank value and
    // "all" both simply leave it unset.
    if (value.isEmpty() || value.toLower() == u"all") return;
    QStringList list;
    for (const QString& piece : value.split(u',')) {
        // Entries are lowercased here because the eligibility test compares them exactly. A value
        // of "A, ,b" becomes a and b; empty entries are dropped.
        const QString p = trimSpacesAndTabs(piece).toLower();
        if (!p.isEmpty()) list << p;
    }
    if (!list.isEmpty()) metadata.platforms = list;
}

// Null metadata counts as eligible. Otherwise the platform list, if there is one, must name the
// current distribution channel, and the minimum version, if there is one, must be met.
bool VTAnnouncementManager::isMetadataEligible(const VTAnnouncementMetadata* metadata, const QString& appVersion) {
    if (!metadata) return true;
    if (!metadata->platforms.isEmpty() && !metadata->platforms.contains(currentDistributionChannel())) return false;
    if (!metadata->minVersion.isEmpty()) return isAppVersionAtLeast(metadata->minVersion, appVersion);
    return true;
}

// ---- Dismissed pages

QSet<QString> VTAnnouncementManager::dismissedFilenamesSet() const {
    QSet<QString> out;
    for (const QVariant& v : defaults().arrayForKey(QString::fromLatin1(kDismissedKey))) out.insert(v.toString());
    return out;
}

void VTAnnouncementManager::migrateLegacyDismissalStateIfNeeded() {
    const QVariant stored = defaults().objectForKey(QString::fromLatin1(kDismissedKey));
    const QString last = defaults().stringForKey(QString::fromLatin1(kLastShownFilenameKey));
    // Seeds the dismissed list with the last page shown, but only when no list is stored yet. An
    // existing list, even an empty one, is left alone, so running this at each start is harmless.
    if (stored.typeId() != QMetaType::QVariantList && !last.isEmpty()) {
        defaults().setObject(QVariantList{last}, QString::fromLatin1(kDismissedKey));
        defaults().synchronize();
    }
}

void VTAnnouncementManager::dismissFilename(const QString& name) {
    if (name.isEmpty()) return;
    dismissFilenames({name});
}

void VTAnnouncementManager::dismissFilenames(const QStringList& names) {
    if (names.isEmpty()) return;
    // The stored list is extended, not replaced. Names already in it are skipped, and without a
    // new name nothing is written, so dismissing the same page twice has no further effect.
    QVariantList list = defaults().arrayForKey(QString::fromLatin1(kDismissedKey));
    bool added = false;
    for (const QString& n : names)
        if (!n.isEmpty() && !list.contains(n)) {
            list << n;
            added = true;
        }
    if (!added) return;
    defaults().setObject(list, QString::fromLatin1(kDismissedKey));
    defaults().synchronize();
}

// ---- Fetching

void VTAnnouncementManager::fetchAnnouncementMetadataForFilename(
    const QString& name, const QUrl& baseURL, std::function<void(std::optional<VTAnnouncementMetadata>)> completion) {
    // An empty name or base returns without calling completion, so a caller that counts answers
    // must not pass one.
    if (name.isEmpty() || baseURL.isEmpty() || !completion) return;
    const auto cached = m_metadataCache.constFind(name);
    if (cached != m_metadataCache.cend()) {
        // A cached page answers before this function returns, while a fetched one answers later;
        // callers must cope with both.
        completion(*cached);
        return;
    }
    const QUrl url = baseURL.resolved(QUrl(name));
    if (!url.isValid()) {
        completion(VTAnnouncementMetadata{});
        return;
    }
    ++m_requestCount;
    QNetworkReply* reply = m_network.get(QNetworkRequest(url));
    auto head = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    // Only the head of a page matters: stop reading after its first 4,096 bytes.
    connect(reply, &QNetworkReply::readyRead, reply, [reply, head, cut] {
        if (*cut) return;
        // Reading only what is still missing keeps the buffer from growing past the limit, however
        // large the arriving chunk is.
        head->append(reply->read(kMetadataBytes - head->size()));
        if (head->size() >= kMetadataBytes) {
            *cut = true;
            // The flag is set first because abort() emits finished at once, and that handler must
            // be able to tell this deliberate stop from a real failure.
            reply->abort();
        }
    });
    QPointer<VTAnnouncementManager> self = this;
    connect(reply, &QNetworkReply::finished, this, [self, reply, head, cut, name, completion] {
        reply->deleteLater();
        // Picks up what is still unread when a short page ends. After a cut the buffer is already
        // full.
        if (!*cut && reply->error() == QNetworkReply::NoError)
            head->append(reply->read(kMetadataBytes - head->size()));
        // A deliberate cut leaves the reply with a cancelled error, so the error counts only when
        // there was no cut. The HTTP status must be a success in both cases.
        const bool ok = isSuccess(reply) && (*cut || reply->error() == QNetworkReply::NoError);
        if (!ok) {
            // A failed load is not cached, so the next check asks for the page again.
            completion(std::nullopt);
            return;
        }
        VTAnnouncementMetadata metadata;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(*head);
        // A cut through a multi-byte character at the very end is not an encoding error.
        if (!decoder.hasError() || *cut) parseMetadataFromHTML(text, metadata);
        if (self) self->m_metadataCache.insert(name, metadata);
        completion(metadata);
    });
}

void VTAnnouncementManager::buildEligibleFilenamesFromSorted(const QStringList& sorted, const QUrl& baseURL,
                                                             bool includeDismissed,
                                                             std::function<void(QStringList)> completion) {
    if (sorted.isEmpty()) {
        completion({});
        return;
    }
    // Limits the number of page requests per check. Names beyond the limit are not considered, so
    // the input has to be sorted already.
    const QStringList newest = sorted.mid(0, kMaximumPages);
    const QSet<QString> dismissed = dismissedFilenamesSet();
    auto eligible = std::make_shared<QSet<QString>>();
    // Holds the full count before the first request. Cached pages answer inside the loop, and a
    // counter raised step by step could reach zero too early and call completion more than once.
    auto pending = std::make_shared<int>(int(newest.size()));
    for (const QString& name : newest) {
        fetchAnnouncementMetadataForFilename(
            name, baseURL,
            [name, newest, dismissed, includeDismissed, eligible, pending, completion](std::optional<VTAnnouncementMetadata> m) {
                // A page whose metadata could not be loaded is left out; a page that loaded
                // without any metadata tags is eligible.
                if (m && isMetadataEligible(&*m) && (includeDismissed || !dismissed.contains(name)))
                    eligible->insert(name);
                if (--*pending > 0) return;
                QStringList out;
                // Answers arrive in any order, so the result is rebuilt from the sorted list. If
                // pages A, B, C answer as C, A, B, the output is still A, B, C.
                for (const QString& n : newest)
                    if (eligible->contains(n)) out << n;
                completion(out);
            });
    }
}

void VTAnnouncementManager::processDirectoryListingHTML(const QString& html, const QUrl& baseURL,
                                                        bool includeDismissed,
                                                        std::function<void(QStringList)> completion) {
    const QStringList names = extractHTMLFilenamesFromDirectoryListing(html);
    if (names.isEmpty()) {
        completion({});
        return;
    }
    buildEligibleFilenamesFromSorted(sortAnnouncementFilenames(names), baseURL, includeDismissed, completion);
}

// ---- The window

void VTAnnouncementManager::presentEligibleAnnouncementFilename(const QString& name, const QUrl& baseURL) {
    if (name.isEmpty() || baseURL.isEmpty()) return;
    m_currentFilename = name;
    m_currentID = announcementIDForFilename(name);
    presentAnnouncementAtURL(baseURL.resolved(QUrl(name)), m_currentID);
}

void VTAnnouncementManager::presentAnnouncementAtURL(const QUrl& url, qint64 latestID) {
    if (url.isEmpty()) return;
    DDLogDebug(QStringLiteral("[Announcements] Loading URL: %1").arg(url.toString()));
    // Suppression starts now, before the window exists, and announcementDidClose lifts it. A path
    // that builds a window must therefore end in that function.
    if (m_host.setSuppressOpenDialog) m_host.setSuppressOpenDialog(true);
    QPointer<VTAnnouncementManager> self = this;
    // The window is built on the next turn of the event loop, not inside the network callback that
    // led here.
    QTimer::singleShot(0, this, [self, url, latestID] {
        if (self) self->buildWindow(url, latestID);
    });
}

void VTAnnouncementManager::buildWindow(const QUrl& url, qint64 latestID) {
    auto* window = new QWidget(nullptr, Qt::Window);
    // Closing must not delete the window, because announcementDidClose still has to clear the
    // pointers into it and schedules the deletion itself.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Announcements"));
    window->setAccessibleName(QStringLiteral("Announcements"));
    window->setFixedSize(400, 600);
    // The filter sees the close event however the window is closed, so the title bar button is
    // handled the same way as Dismiss.
    window->installEventFilter(this);
    m_webView = new platform::WebView(window);
    m_webView->setAccessibleName(QStringLiteral("Announcement page"));
    m_webView->setGeometry(window->rect());
    m_webView->setNavigationPolicy([this](const platform::WebView::NavigationRequest& r) {
        // A request must pass all three tests to stay in the view. Any other is refused here,
        // whether or not it was passed on as a web link.
        const bool allowed = r.type != platform::WebView::NavigationType::LinkClicked && r.isMainFrame && !r.newWindow;
        if (allowed) return true;
        // Links open outside, and only web links: never the application's own commands or files.
        if (isWebLink(r.url)) {
            if (m_host.openExternally)
                m_host.openExternally(r.url);
            else
                platform::Workspace::openURL(r.url);
        }
        return false;
    });
    m_container = new VTFloatingControlContainer(window);
    auto* layout = new QHBoxLayout(m_container);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(12);
    m_back = new QToolButton(m_container);
    m_back->setText(QStringLiteral("\u2039"));
    m_back->setAccessibleName(QStringLiteral("Older"));
    m_back->setFixedSize(28, 28);
    m_forward = new QToolButton(m_container);
    m_forward->setText(QStringLiteral("\u203A"));
    m_forward->setAccessibleName(QStringLiteral("Newer"));
    m_forward->setFixedSize(28, 28);
    m_latest = new QPushButton(QStringLiteral("Latest"), m_container);
    m_latest->setFlat(true);
    m_latest->setFixedHeight(28);
    m_dismiss = new QPushButton(QStringLiteral("Dismiss"), m_container);
    m_dismiss->setFlat(true);
    m_dismiss->setMinimumHeight(28);
    // Read back by dismissAnnouncementWindow when there is no current file name; 0 means there is
    // no ID to record.
    m_dismiss->setProperty("tag", latestID);
    for (QWidget* w : {static_cast<QWidget*>(m_back), static_cast<QWidget*>(m_forward),
                       static_cast<QWidget*>(m_latest), static_cast<QWidget*>(m_dismiss)})
        w->setStyleSheet(QStringLiteral("color:white;background:transparent;border:none;"));
    layout->addWidget(m_back);
    layout->addWidget(m_forward);
    layout->addWidget(m_latest);
    layout->addStretch(1);
    layout->addWidget(m_dismiss);
    // The window has a fixed size, so the bar is placed once: at x 16 and y 600 - 16 - 44 = 540,
    // with a width of 400 - 32 = 368.
    m_container->setGeometry(16, window->height() - 16 - 44, window->width() - 32, 44);
    connect(m_back, &QToolButton::clicked, this, [this] { goBack(); });
    connect(m_forward, &QToolButton::clicked, this, [this] { goForward(); });
    connect(m_latest, &QPushButton::clicked, this, [this] { goLatest(); });
    connect(m_dismiss, &QPushButton::clicked, this, [this] { dismissAnnouncementWindow(); });
    m_window = window;
    // A listed page goes through loadAnnouncementAtIndex, which also records it as shown and
    // updates the buttons. Otherwise the URL is loaded directly and nothing is recorded.
    if (!m_currentFilename.isEmpty() && !m_baseURL.isEmpty()) {
        loadAnnouncementAtIndex(m_currentIndex);
    } else {
        m_webView->load(url);
        updateNavButtons();
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect v = screen->availableGeometry();
        // Adding the origin of the available area matters when that area does not start at 0, for
        // example below a menu bar.
        window->move(v.x() + (v.width() - window->width()) / 2, v.y() + (v.height() - window->height()) / 2);
    }
    window->show();
    window->raise();
    window->activateWindow();
    Q_EMIT windowPresented();
}

void VTAnnouncementManager::loadAnnouncementAtIndex(qint64 index) {
    // An index outside the list is ignored; goLatest relies on this when the list is empty.
    if (index < 0 || index >= m_allFilenames.size()) return;
    m_currentIndex = index;
    m_currentFilename = m_allFilenames.at(index);
    m_currentID = announcementIDForFilename(m_currentFilename);
    const QUrl url = m_baseURL.resolved(QUrl(m_currentFilename));
    DDLogDebug(QStringLiteral("[Announcements] Loading URL: %1").arg(url.toString()));
    if (!m_currentFilename.isEmpty()) {
        defaults().setObject(m_currentFilename, QString::fromLatin1(kLastShownFilenameKey));
        if (m_currentID > 0) defaults().setInteger(m_currentID, QString::fromLatin1(kLastShownIDKey));
        defaults().synchronize();
    }
    if (m_webView) m_webView->load(url);
    updateNavButtons();
}

void VTAnnouncementManager::updateNavButtons() {
    // The buttons exist only while a window is open.
    if (!m_back) return;
    const qint64 count = m_allFilenames.size();
    // Older pages have higher indexes. With three pages, index 0 allows only Older, index 1 both
    // directions, and index 2 only Newer and Latest.
    const bool back = m_currentIndex + 1 < count;
    const bool newer = m_currentIndex != 0;
    m_back->setEnabled(back);
    m_forward->setEnabled(newer);
    m_latest->setEnabled(newer);
    // When there is nowhere to go in either direction, the bar is drawn a little fainter.
    m_container->setBarAlpha(back || newer ? 1.0 : 0.85);
}

void VTAnnouncementManager::goBack() {
    if (m_currentIndex + 1 < m_allFilenames.size()) loadAnnouncementAtIndex(m_currentIndex + 1);
}

void VTAnnouncementManager::goForward() {
    if (m_currentIndex > 0) loadAnnouncementAtIndex(m_currentIndex - 1);
}

void VTAnnouncementManager::goLatest() {
    loadAnnouncementAtIndex(0);
}

void VTAnnouncementManager::dismissAnnouncementWindow() {
    const qint64 tag = m_dismiss ? m_dismiss->property("tag").toLongLong() : 0;
    if (!m_currentFilename.isEmpty()) {
        dismissFilename(m_currentFilename);
        defaults().setObject(m_currentFilename, QString::fromLatin1(kLastShownFilenameKey));
    } else if (tag > 0) {
        defaults().setInteger(tag, QString::fromLatin1(kLastShownIDKey));
    }
    defaults().synchronize();
    // close() sends the close event at once, so the event filter and announcementDidClose have run
    // by the time it returns, and the widget pointers are null from then on.
    if (m_window) m_window->close();
}

bool VTAnnouncementManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched == m_window.data()) {
        // After the Dismiss button the name is already stored and this changes nothing; for any
        // other way of closing, this is where the page is marked as read.
        if (!m_currentFilename.isEmpty()) dismissFilename(m_currentFilename);
        announcementDidClose();
    }
    return QObject::eventFilter(watched, event);
}

void VTAnnouncementManager::announcementDidClose() {
    // Suppression is lifted before the open dialog is asked for; in the other order, the request
    // would be made while it is still on.
    if (m_host.setSuppressOpenDialog) m_host.setSuppressOpenDialog(false);
    if (m_host.showFileOpenDialogIfNoDocuments) m_host.showFileOpenDialogIfNoDocuments();
    QWidget* w = m_window;
    m_window = nullptr;
    // Deletion has to wait for the event loop, because this can run inside the window's own close
    // event and inside the click handler of its Dismiss button.
    if (w) w->deleteLater();
    // These widgets go away with the window. Clearing the pointers lets the null checks in
    // updateNavButtons and loadAnnouncementAtIndex work after it has closed.
    m_webView = nullptr;
    m_back = m_forward = nullptr;
    m_latest = m_dismiss = nullptr;
    m_container = nullptr;
}
