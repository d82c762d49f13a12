#include "app/document/RunCommand.h"

#include "app/document/VTPathUtilities.h"
#include "platform/core/ChildProcess.h"
#include "platform/core/Log.h"

namespace RunCommand {

std::optional<QString> runCommand(const QStringList& arguments, int timeoutMs) {
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        DDLogError(QStringLiteral("runCommand: no program to run"));
        return std::nullopt;
    }
    platform::ChildProcess process(arguments.first(), arguments.mid(1));
    process.setTimeout(std::chrono::milliseconds(timeoutMs));
    const platform::ChildProcessResult result = process.run();
    if (!result.standardError.isEmpty()) {
        DDLogInfo(QStringLiteral("runCommand: %1 wrote to standard error:\n%2")
                      .arg(arguments.first(), QString::fromUtf8(result.standardError)));
    }
    if (!result.started) {
        DDLogError(QStringLiteral("runCommand: could not start %1: %2")
                       .arg(arguments.first(), result.error.message));
        return std::nullopt;
    }
    if (result.timedOut) {
        DDLogError(QStringLiteral("runCommand: %1 did not finish within %2 ms; stopped")
                       .arg(arguments.first())
                       .arg(timeoutMs));
        return std::nullopt;
    }
    if (result.error) {
        DDLogError(
            QStringLiteral("runCommand: %1: %2").arg(arguments.first(), result.error.message));
        return std::nullopt;
    }
    return VTPath::decodeUtf8Strict(result.standardOutput);
}

}  // namespace RunCommand
