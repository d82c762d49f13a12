#pragma once
// Running a program for its standard output.
#include <QString>
#include <QStringList>
#include <optional>

namespace RunCommand {

inline constexpr int kDefaultTimeoutMs = 60 * 1000;

// Runs arguments[0] with the remaining arguments directly (no shell, so nothing in them is
// interpreted), with the application's environment and working folder; what it writes to
// standard error goes to the log. Returns standard output decoded as UTF-8; nothing when the
// program cannot be started, runs past the time-out (it is then ended), or prints invalid
// UTF-8.
std::optional<QString> runCommand(const QStringList& arguments, int timeoutMs = kDefaultTimeoutMs);

}  // namespace RunCommand
