#pragma once
// What the user must hear of once the application is up, though it was found before any window
// existed: a damaged file put aside, a home folder that could not be used. Each notice is
// handed out once.
#include <QList>

#include <functional>
#include <QString>

namespace platform {

struct StartupNotice {
    QString title;
    QString text;
    bool operator==(const StartupNotice&) const = default;
};

void postStartupNotice(const StartupNotice& notice);
// The notices posted so far, in order; they are not handed out again.
QList<StartupNotice> takeStartupNotices();
// Once the application is up, notices posted later (a file found damaged when first read) go
// to this on the main thread instead of waiting; null makes them wait again.
void setStartupNoticeHandler(std::function<void(const StartupNotice&)> handler);

// The home folder to use, decided from the raw HOME value and the account's home (from the
// password database): the first that is an absolute path to a folder this user may write in;
// with neither, `fallback` (made private when missing). `why` says what was wrong with HOME and
// is empty when HOME was fine.
struct HomeChoice {
    enum class Kind { Given, Account, Fallback, None };
    Kind kind = Kind::Given;
    QByteArray home;
    QString why;
};
HomeChoice chooseHome(const QByteArray& homeVariable, const QByteArray& accountHome, const QByteArray& fallback);
// Sets HOME to chooseHome()'s answer for this process (before any folder is looked up) and
// posts a notice naming where the settings are kept.
void ensureUsableHome();

}  // namespace platform
