#pragma once
// Lines for the system log: problems with the rules file and with conditions, which are
// written whether or not debug logging is on (through the application log when it is on,
// else to standard error).
#include <QString>

void VTTessarySystemLog(const QString& message);
