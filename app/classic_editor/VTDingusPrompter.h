#pragma once
// The Dingus's questions to the user and to the rest of the application: alerts, the save and
// open panels, the beep, and the application's openers (a document, the style generator, an
// address in the user's own application). The default asks with message boxes and
// window-modal file dialogs and opens through the application controller; tests give a fake.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

class QWidget;

class VTDingusPrompter {
  public:
    virtual ~VTDingusPrompter() = default;
    // The index of the chosen button; -1 when the alert was dismissed otherwise.
    virtual int alert(QWidget* window, const QString& message, const QString& informative,
                      const QStringList& buttons);
    // A save panel as a sheet on the window: the chosen path, or none when cancelled.
    virtual void runSavePanel(QWidget* window, const QString& title, const QString& fileName,
                              const QStringList& nameFilters,
                              std::function<void(std::optional<QString>)> completion);
    // An open panel for one file as a sheet on the window.
    virtual void runOpenPanel(QWidget* window, const QStringList& nameFilters,
                              std::function<void(std::optional<QString>)> completion);
    virtual void beep();
    // The file opened as a preview document of the application.
    virtual void openDocument(const QUrl& fileURL);
    // The style generator editing the style file at the path under the name.
    virtual void openStyleGenerator(const QString& path, const QString& name);
    // An address handed to the user's own application for it (browser, mail, file viewer).
    virtual void openExternalURL(const QUrl& url);
};
