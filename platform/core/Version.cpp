/*
 * Gives the application's version as a fixed string compiled into the program.
 */
#include "platform/core/Version.h"
namespace platform {
QString applicationVersion() {
    return QStringLiteral("0.1.0");
}
}  // namespace platform
