// The user hears when the settings could not be written (a full disk, a folder made read-only):
// the file on disk keeps the settings it had, and what changed since lives only in memory
// until a later save works. The defaults say so once per failing streak; this shows it.
#include <QApplication>

#include "app/document/VTAccessPrompter.h"
#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UserDefaults.h"

namespace {

void showSettingsSaveFailure(const platform::Notification& note) {
    // The last save at quit is only logged: no window can be shown any more.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QCoreApplication::closingDown())
        return;
    VTAlertRequest request;
    request.style = VTAlertRequest::Style::Warning;
    request.messageText = QStringLiteral("Your settings could not be saved.");
    request.informativeText =
        QStringLiteral("The settings file was left as it was; changes made since are kept "
                       "until they can be written.\n\n%1")
            .arg(note.userInfo.value(QStringLiteral("message")).toString());
    // Out of the save's own call, which may run while a window is being set up.
    platform::dispatchMainAsync([request] {
        if (QCoreApplication::closingDown()) return;
        if (std::shared_ptr<VTAccessPrompter> prompter = VTSharedAccessPrompter())
            prompter->runAlert(request, nullptr);
    });
}

const bool g_settingsSaveFailureAlert = [] {
    platform::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(platform::kUserDefaultsSaveFailedNotification),
        &showSettingsSaveFailure);
    return true;
}();

}  // namespace
