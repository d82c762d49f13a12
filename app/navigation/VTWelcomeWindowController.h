#pragma once
// The welcome window ("Quick Overview"): a local page through which the user applies one of the
// quick configuration presets or opens the Settings window, the processor settings or the rules
// window; in a second mode it shows how to install the command-line tool. The page reaches the
// window through `window.OVWebview` (five messages over the web channel) and gets its answers
// through `window.__overviewResolveCallback`. Main thread only.
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class QCheckBox;
class QPushButton;
class QWidget;
namespace platform {
class WebView;
}

// What the window asks of the application (the application delegate's part).
struct VTWelcomeHost {
    std::function<void()> welcomeOverviewWillPresent;
    std::function<void()> welcomeOverviewDidClose;
    std::function<QString()> quickConfigPresetsInjectionScript;
    // A preset's JSON answer {"results": [...], "success": bool}.
    std::function<QString(const QString& key)> quickSetup;
    std::function<void()> openSettings;
    std::function<void()> openProcessorSettings;
    std::function<void()> openTessary;
    // An "x-vantry" link of the page, handed to the application's URL commands.
    std::function<void(const QUrl& url)> handleApplicationURL;
};

class VTWelcomeWindowController : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kShowOnLaunchKey = "showQuickOverviewOnLaunch";
    static constexpr const char* kFrameKey = "NSWindow Frame vtWelcomeOverview";

    static VTWelcomeWindowController& sharedController();
    VTWelcomeWindowController();
    ~VTWelcomeWindowController() override;

    void presentOverview(VTWelcomeHost host);
    void presentOverviewQuickConfig(VTWelcomeHost host);
    void presentCLIInstructions(VTWelcomeHost host);
    void closeWelcome();
    bool isVisible() const;

    QWidget* window() const { return m_window; }
    platform::WebView* webView() const { return m_webView; }
    QPushButton* closeButton() const { return m_closeButton; }
    QCheckBox* showOnLaunchCheckbox() const { return m_checkbox; }
    bool pendingQuickConfig() const { return m_pendingQuickConfig; }
    bool isCLIInstructionsMode() const { return m_cliMode; }
    bool hasHost() const { return m_hasHost; }

    static QString overviewPagePath();
    static QString cliInstructionsPagePath();
    // The `vantry` command beside this program, else on the PATH; "" when there is none.
    static QString commandLineToolPath();
    static QString cliInstructionsHTML(const QString& pageText, const QString& toolPath);
    // Backslashes doubled, then single quotes preceded by a backslash.
    static QString escapedJavaScriptString(const QString& s);
    // The script that answers a quick-setup message.
    static QString quickSetupAnswerScript(const QString& callbackId, const QString& resultJSON);
    // The bridge script installed at document creation.
    static QString bridgeScript();

    void runQuickConfigJavaScript();
    // The page-script channel: the five message handlers, and the links of the application's
    // own schemes that the bridge script catches ("overviewOpenApplicationURL").
    Q_INVOKABLE QString call(const QString& method, const QString& argumentsJSON);

  Q_SIGNALS:
    void pageLoaded(bool ok);
    // A script the window ran in the page (for tests of what the page receives).
    void scriptRan(const QString& script);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildInterface();
    void prepareWindowForOverview();
    void fitToAvailableArea();
    void prepareWindowForCLIInstructions();
    void loadOverviewHTML();
    void loadCLIInstructionsHTML();
    void pageDidLoad(bool ok);
    void runScript(const QString& script);
    void saveFrame();

    QPointer<QWidget> m_window;
    platform::WebView* m_webView = nullptr;
    QPushButton* m_closeButton = nullptr;
    QCheckBox* m_checkbox = nullptr;
    VTWelcomeHost m_host;
    bool m_hasHost = false;
    bool m_pendingQuickConfig = false;
    bool m_cliMode = false;
};
