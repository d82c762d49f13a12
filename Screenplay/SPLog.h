#pragma once
// Where the screenplay code's log lines go. Nothing is written until the application connects
// a sink (it forwards the lines to its own leveled logger).
#include <functional>
#include <string>

enum class SPLogLevel { Error, Warning, Info, Debug };

using SPLogSink = std::function<void(SPLogLevel level, const std::string& utf8Message)>;

// Replaces the sink (an empty function disconnects it). Thread-safe.
void SPSetLogSink(SPLogSink sink);
void SPLog(SPLogLevel level, const std::string& utf8Message);
