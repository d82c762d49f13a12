#pragma once
// How the file-access code asks the user: open panels that grant access to a file or folder,
// and alerts. Every call here runs on the main thread; the access code moves there itself
// (waiting when it was called from another thread). Tests substitute their own prompter.
//
// Also here: what the application shell tells the access code (Full Disk Access, whether a
// scripting command is being handled), as replaceable hooks.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

struct VTOpenPanelRequest {
    QString title;
    QString message;
    QString prompt;  // the default button's label ("" keeps the toolkit's)
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool showsHiddenFiles = false;
    bool canCreateDirectories = false;
    bool extensionHidden = false;
    QString directoryPath;   // where the panel opens ("" for the toolkit's choice)
    QString nameFieldValue;  // preselected name
    // Decides which items can be chosen (null: all).
    std::function<bool(const QUrl& url)> shouldEnableURL;
    // Runs the panel above every other window (the folder prompt raises it so that a window a
    // URL command floated cannot cover it).
    bool aboveAllWindows = false;
};

struct VTOpenPanelResult {
    bool chosen = false;  // false: cancelled
    QList<QUrl> urls;
};

struct VTAlertRequest {
    enum class Style { Informational, Warning, Critical };
    QString messageText;
    QString informativeText;
    QStringList buttons;  // first is the default; none gives a single "OK"
    Style style = Style::Informational;
    // A check box below the text ("Always use this choice", ...); none when empty.
    QString suppressionButtonTitle = QString();
    // The box's starting state, and a call at each click with the new state; a non-empty
    // answer becomes the first button's title ("Move to ..." / "Copy to ...").
    bool suppressionButtonChecked = false;
    std::function<QString(bool checked)> suppressionButtonToggled = nullptr;
};

// The first button of an alert answers this, the second this plus one, and so on.
inline constexpr int kAlertFirstButtonReturn = 1000;

class VTAccessPrompter {
  public:
    // One window raised above the normal level.
    struct RaisedWindow {
        quintptr window = 0;  // identity of the window
        int level = 0;
    };

    virtual ~VTAccessPrompter() = default;

    // Runs the panel modally and returns the choice.
    virtual VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) = 0;
    // Shows the alert modally (anchored at `anchor`'s window when given) and answers
    // kAlertFirstButtonReturn plus the clicked button's index.
    virtual int runAlert(const VTAlertRequest& request, QWidget* anchor) = 0;
    // The same with the request's check box; `suppressed` gets whether it was ticked.
    // Default: runAlert() with the box left unticked.
    virtual int runAlertWithSuppression(const VTAlertRequest& request, QWidget* anchor,
                                        bool* suppressed) {
        if (suppressed) *suppressed = false;
        return runAlert(request, anchor);
    }

    // Shows the alert without a loop of its own (the caller goes on) and calls `answered` with
    // what runAlert() would answer once the user chooses. Default: runAlert() at once.
    virtual void showAlert(const VTAlertRequest& request, QWidget* anchor, std::function<void(int)> answered) {
        const int answer = runAlert(request, anchor);
        if (answered) answered(answer);
    }

    // Window levels, so that a panel can run above windows that float: the application's
    // windows whose level is above 0, and a way to set one.
    virtual QList<RaisedWindow> raisedWindows() { return {}; }
    virtual void setWindowLevel(quintptr window, int level) {
        (void)window;
        (void)level;
    }
    // Cancels pending delayed requests that would put the window back at a raised level.
    virtual void cancelPendingLevelRestores(quintptr window) { (void)window; }
    // True when the window is a document window whose keep-on-top toggle is on.
    virtual bool isKeepOnTopDocumentWindow(quintptr window) {
        (void)window;
        return false;
    }
    virtual void activateApplication() {}
};

// The prompter over Qt dialogs (QFileDialog, QMessageBox). Window levels map onto the
// stays-on-top hint: a window's level is its "vtWindowLevel" property, else 3 for a window that
// stays on top and 0 otherwise; a document window marks keep-on-top with the property
// "isKeepOnTopEnabled".
class VTQtAccessPrompter : public VTAccessPrompter {
  public:
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override;
    int runAlert(const VTAlertRequest& request, QWidget* anchor) override;
    int runAlertWithSuppression(const VTAlertRequest& request, QWidget* anchor,
                                bool* suppressed) override;
    void showAlert(const VTAlertRequest& request, QWidget* anchor, std::function<void(int)> answered) override;
    QList<RaisedWindow> raisedWindows() override;
    void setWindowLevel(quintptr window, int level) override;
    void cancelPendingLevelRestores(quintptr window) override;
    bool isKeepOnTopDocumentWindow(quintptr window) override;
    void activateApplication() override;
};

// The prompter in use (a VTQtAccessPrompter unless replaced; null restores that one).
std::shared_ptr<VTAccessPrompter> VTSharedAccessPrompter();
void VTSetSharedAccessPrompter(std::shared_ptr<VTAccessPrompter> prompter);

// What the application shell answers for the access code. Unset hooks answer "no".
struct VTAccessShellHooks {
    // Whether the application can read protected locations; nullopt when the application
    // delegate does not answer the question. Asked on the main thread.
    std::function<std::optional<bool>()> hasFullDiskAccess;
    // True while a scripting command (or a scripted export) is being handled, when no prompt
    // may appear.
    std::function<bool()> isHandlingScriptCommand;
    // The scripting log; unset: "[AppleScript] <message>" at info level when "debugMode" is on.
    std::function<void(const QString& message)> appleScriptLog;
};

VTAccessShellHooks VTAccessShell();
void VTSetAccessShell(VTAccessShellHooks hooks);

namespace vtaccess {

// True only when the shell answers the Full Disk Access question with yes; asks on the main
// thread, waiting when called from another.
bool hasFullDiskAccess();
bool isHandlingScriptCommand();
void appleScriptLog(const QString& message);

}  // namespace vtaccess
