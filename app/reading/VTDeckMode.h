#pragma once
// Deck mode of one document: the native side of the page's deck module (Vantry.deck). It
// enters and leaves deck mode, sends the page its payload (slides, lines, settings, look,
// interface strings) and the theme and appearance picks, keeps the slide last shown and the
// per-document deck state, steps both views (document and audience) together, catches the
// navigation keys of both windows, presents in an audience window on another screen (or the
// document window full screen on one screen), holds source changes behind the update button
// while presenting, and exports the deck as PDF and as a stand-alone player page.
//
// Page answers arrive asynchronously: every decision that needs one continues in its
// callback, which checks that the document still exists. Main thread only.
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class MarkdownDocument;
class QKeyEvent;
class QWidget;
class VTDeckSource;
class VTPageBridge;
class VTPreviewWindow;
class VTDeckPDFPrinter;

namespace platform {
class WebView;
}

// A screen the audience window may use. `screen` is null for screens that tests make up.
struct VTDeckScreen {
    QString name;
    QRect geometry;
    class QScreen* screen = nullptr;
};

class VTDeckMode : public QObject {
    Q_OBJECT
  public:
    // The document's deck mode (made on first use; it lives as long as the document).
    static VTDeckMode* forDocument(MarkdownDocument* document);
    static VTDeckMode* existing(const MarkdownDocument* document);

    // ---- Hooks of the preview window ----
    // Bridge handlers of the deck's page names and the key filter, for one document window.
    static void installInWindow(VTPreviewWindow* window);
    // The saves the export commands hand over while a deck shows ("saveDeckPDF",
    // "saveDeckHTML"); false for any other command or without a deck.
    static bool performExportHandover(MarkdownDocument& document, const QString& command);
    // The window's menu and command names the deck answers ("toggleDeck", "presentDeck",
    // "deckTheme", "deckAppearance", and the HTML and PDF saves in deck mode).
    static bool performCommand(MarkdownDocument& document, const QString& command,
                               const QVariant& argument);
    // A rendered page on its way to the preview: true when the deck took it (held behind the
    // update button, or the same deck re-entered).
    static bool previewWillLoad(MarkdownDocument& document, const QString& html);
    static void previewDidUpdateInPlace(MarkdownDocument& document);
    static void previewDidStartFullLoad(MarkdownDocument& document, const QString& html,
                                        const QUrl& baseURL);

    explicit VTDeckMode(MarkdownDocument* document);
    ~VTDeckMode() override;

    // ---- Entering and leaving ----
    void toggleDeck();
    void activateGoingToSavedLine(bool goToSavedLine, std::function<void(bool)> done = {});
    // Runs the enter script; the answer ("active", "missing" or the page's failure text).
    void runDeckEnterInWebView(platform::WebView* view, const QString& role, bool goToSavedLine,
                               std::function<void(const QString&)> done);
    void reenterDeckAfterLoad();
    void reenterVisibleDecksKeepingSlideIndex();
    void exitDeck();
    void deckDidExit();
    void documentPageDidFinishLoad(int attempt = 0);

    // ---- Payload and look ----
    QJsonObject deckEnterPayload();
    QJsonObject deckLookDictionary() const;
    void applyDeckLook();
    void setDeckThemePick(const QString& pick);
    void setDeckAppearancePick(const QString& pick);
    // The names of the themes (or appearances) in the order their menu items' tags count
    // them from 1 (tag 0 is the document's own choice).
    static QStringList lookMenuTitles(bool appearance);
    void deckTheme(qint64 tag);
    void deckAppearance(qint64 tag);
    void saveDeckLookPicks();

    // ---- Page callbacks ----
    void deckDidShowLine(const QJsonValue& line);
    void acceptDeckUpdate();
    void goToDeckLineFromPreview(const QJsonValue& line);
    void advanceDeckFromPreview() { stepDeckBackward(false); }
    void presentDeckFromPreview() { presentDeck(); }

    // ---- State ----
    void saveDeckState();
    void showDeckUpdateButton(bool shown);
    void goToStoredDeckLineInWebView(platform::WebView* view);
    void shownDeckSlideIndexInWebView(platform::WebView* view,
                                      std::function<void(std::optional<qint64>)> done);
    void dropDeckOnScreenHold();
    std::shared_ptr<VTDeckSource> deckSourceMatchingVisibleHTML() const;
    void showDeckStatus(const QString& message);
    void setDeckStyleLocked(bool locked);
    // Script in one of the two views; the answer is a null string when nothing ran.
    void evalJavaScript(const QString& script, platform::WebView* view,
                        std::function<void(const QString&)> done = {});

    // ---- Navigation ----
    std::optional<qint64> deckSlideIndexForLine(qint64 line);
    void showDeckSlideAtLine(qint64 line, bool revealAllSteps);
    void stepDeckBackward(bool backward);
    void jumpDeckToEnd(bool toEnd);
    bool deckOverviewIsOpen() const;  // as the page last reported it
    void installDeckKeyMonitor();
    void removeDeckKeyMonitor();
    bool deckPreviewHasFocusInWindow(QWidget* window) const;
    // True when the key was taken.
    bool handleDeckKeyDown(QWidget* window, QKeyEvent* event);

    // ---- Presenting ----
    void presentDeck();
    void presentOnAudienceScreen(const VTDeckScreen& screen);
    void presentOnOneScreen();
    void loadAudienceView(const QString& html, const QUrl& baseURL, bool matchDocumentStep,
                          bool switchDocumentToPresenter);
    void audienceLoadStarted();
    void finishAudienceDeckLoad();
    // Whether a finished audience load is the one to act on.
    static bool audienceFinishCounts(qint64 loadSerial, qint64 clearedSerial, qint64 finishedSerial);
    void showDocumentDeckRole(const QString& role);
    void matchAudienceStepToDocument();
    void closeAudienceWindow();
    bool audienceScreenStillConnected() const;
    void screensChanged();
    void endDeckPresent();
    void teardownForClose();
    QString deckPreviewHTMLString() const;
    QUrl deckPreviewBaseURL() const;

    // ---- Exports ----
    void saveDeckPDF();
    void saveDeckHTML();
    void toggleDeckAssetBundle(bool on);

    // ---- Read by menus, tests and the other modes ----
    bool presenting() const { return m_presenting; }
    QString documentRole() const { return m_documentRole; }
    bool updatePending() const { return m_updatePending; }
    // Kept in the document's deck render state, which the render reads too.
    bool allowPendingReload() const;
    bool keyMonitorInstalled() const { return m_keyMonitor; }
    bool styleLocked() const { return m_styleLocked; }
    QWidget* audienceWindow() const;
    platform::WebView* audienceView() const;
    QString audienceScreenName() const { return m_audienceScreenName; }
    qint64 audienceLoadSerial() const { return m_audienceLoadSerial; }
    qint64 audienceClearedSerial() const { return m_audienceClearedSerial; }
    qint64 audienceFinishedSerial() const { return m_audienceFinishedSerial; }
    bool enteredFullScreen() const { return m_enteredFullScreen; }
    VTDeckPDFPrinter* pdfPrinter() const { return m_printer.get(); }
    void pdfPrinterDidFinish(VTDeckPDFPrinter* printer);

    // ---- Replaceable for tests ----
    struct Hooks {
        // The screens in system order, and the name of the one the document window is on.
        std::function<QList<VTDeckScreen>()> screens;
        std::function<QString(QWidget* window)> windowScreenName;
        // A save panel: the chosen path, "" for Cancel. For HTML, `bundle` shows and returns
        // the "Bundle local assets" box.
        std::function<QString(const QString& title, const QString& name, const QString& filter,
                              bool* bundle)>
            savePanel;
        std::function<void(const QString& message, const QString& informative)> alert;
        // Reveals a written file or folder.
        std::function<void(const QString& path)> reveal;
        // While true, the audience page counts as not having its deck module yet.
        std::function<bool()> audiencePageHeldBack;
    };
    static Hooks& hooks();
    static void resetHooks();

  Q_SIGNALS:
    // An export ended: the written path ("" after a failure), the failure ("" on success).
    void htmlExportFinished(const QString& writtenPath);
    void pdfExportFinished(const QString& failure);

  private:
    MarkdownDocument& doc() const;  // out of line: the header knows the document only by name
    bool alive() const;
    platform::WebView* documentView() const;
    QWidget* documentWindow() const;
    VTPageBridge* documentBridge() const;
    void setUpAudienceBridge(VTPageBridge* bridge);
    void hideChromeForDeckPresent();
    void restoreChromeAfterDeckPresent();
    void leaveFullScreenEnteredForDeck();
    void miniMapDeckModeChanged();
    void startScreenObservation();
    void stopScreenObservation();
    void afterPresentationEnded(bool hadUpdate);
    void loadAudienceWithCurrentDeck();
    // Whether the audience view shows the page of the newest audience load.
    bool audienceViewShowsNewestLoad() const;
    void writeDeckHTML(const QJsonObject& fragment, const QString& title, const QString& target,
                       bool bundle);

    QPointer<MarkdownDocument> m_document;
    bool m_presenting = false;
    QString m_documentRole;
    bool m_updatePending = false;
    bool m_goToStoredLineAfterLoad = false;
    bool m_audienceLoadedWithAccept = false;
    bool m_autoEnterAttempted = false;
    bool m_keyMonitor = false;
    bool m_styleLocked = false;
    bool m_observingScreens = false;
    bool m_enteredFullScreen = false;
    bool m_hidStatusBar = false;
    bool m_hidTabBar = false;
    bool m_hidMenuBar = false;
    bool m_shownPageIsDeck = false;  // the page last let into the window holds the slides
    Qt::WindowStates m_stateBeforeFullScreen;
    bool m_matchAudienceStep = false;
    bool m_awaitingPresenterSwitch = false;
    qint64 m_audienceLoadSerial = 0;
    qint64 m_audienceClearedSerial = 0;
    qint64 m_audienceFinishedSerial = 0;
    int m_audienceEnterRetries = 0;
    QString m_audienceLoadMarker;  // of the newest audience load; empty when its page is unmarked
    QString m_audienceScreenName;
    QPointer<QWidget> m_audienceWindow;
    QPointer<platform::WebView> m_audienceView;
    QList<QMetaObject::Connection> m_screenConnections;
    std::unique_ptr<VTDeckPDFPrinter> m_printer;
    class KeyFilter;
    KeyFilter* m_keyFilter = nullptr;
};
