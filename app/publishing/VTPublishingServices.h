#pragma once
// What the publishing client asks of the desktop and the user, as one replaceable seam: alerts,
// the beep, opening web pages, the pasteboard, save panels, opening documents and the URL-scheme
// handler; plus its settings (the service's web host, the request time-out) and the folder of
// its JSON files. Tests install their own prompter and scheme runner.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

struct VTPublishAlert {
    QString message;
    QString informativeText;
    QStringList buttons;   // the first is the default; none gives "OK"
    QStringList popupItems;  // a pop-up button below the text (first selected); none when empty
    QString textFieldPlaceholder;  // a text field below the text; none when empty
    QWidget* window = nullptr;  // shown on this window when given, else application-modal
};

struct VTPublishAlertAnswer {
    int button = 1000;  // 1000 for the first button, 1001 for the second …
    int popupIndex = 0;
    QString text;
};

class VTPublishingPrompter {
  public:
    virtual ~VTPublishingPrompter();
    virtual VTPublishAlertAnswer runAlert(const VTPublishAlert& alert);
    virtual void beep();
    virtual bool openURL(const QUrl& url);
    virtual void copyToPasteboard(const QString& text);
    // The chosen path, or "" when cancelled.
    virtual QString runSavePanel(const QString& title, const QString& name, const QString& extension);
    virtual void openDocument(const QString& path);
};

// Reads and sets the default handler of a URL scheme's MIME type ("x-scheme-handler/…").
class VTSchemeHandlerRunner {
  public:
    virtual ~VTSchemeHandlerRunner();
    // Whether this application's desktop entry is installed (else claiming does nothing).
    virtual bool applicationEntryInstalled();
    virtual QString defaultHandler(const QString& mimeType);
    virtual void setDefaultHandler(const QString& desktopId, const QString& mimeType);
};

namespace VTPublishingServices {

inline constexpr const char* kApplicationDesktopId = "vantry.desktop";

// The setting "VTShareServiceHost" (empty: publishing is not set up).
QString serviceHost();
// https://<host><path>; empty when no host is set.
QUrl serviceWebURL(const QString& path);
// The setting "VTShareRequestTimeout" in seconds (60 when unset or not above 0).
int requestTimeoutMs();
// $XDG_DATA_HOME/com.quenfield.vantry, created when missing.
QString dataFolder();

VTPublishingPrompter& prompter();
void setPrompter(std::shared_ptr<VTPublishingPrompter> prompter);
VTSchemeHandlerRunner& schemeRunner();
void setSchemeRunner(std::shared_ptr<VTSchemeHandlerRunner> runner);

// Opens an http or https URL through the prompter; anything else beeps.
void openWebURL(const QUrl& url);
// The alert of a publishing feature used while no service host is set.
void showNotSetUpAlert();

}  // namespace VTPublishingServices
