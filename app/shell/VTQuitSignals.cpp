/*
 * Turns termination signals into an ordinary event loop quit through a pipe. The handler only
 * writes a byte; a notifier on the read end drains the pipe, sets the flag and calls quit().
 */
#include "app/shell/VTQuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};
bool gQuitRequested = false;

void onSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; the event loop does the rest.
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

void VTInstallQuitOnTerminationSignals() {
    auto* app = QCoreApplication::instance();
    // An open read end marks an earlier installation, so a repeated call does nothing.
    if (!app || gSignalPipe[0] >= 0) return;
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[16];
        // Bytes left unread would fire the notifier again; the non-blocking read ends the loop
        // once the pipe is empty.
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        gQuitRequested = true;
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool VTQuitWasRequested() {
    return gQuitRequested;
}
