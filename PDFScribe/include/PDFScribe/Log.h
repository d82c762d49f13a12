#pragma once
// Where the module's diagnostic lines go: standard error unless a caller (a test, an app that
// wants them in its own log) installs another sink. Every line arrives complete, with its
// line feed; the sink may be called from several threads at once.
#include <functional>
#include <string_view>

namespace PDFScribe {

using ErrorSink = std::function<void(std::string_view)>;

// Null restores standard error.
void setErrorSink(ErrorSink sink);
void writeToErrorSink(std::string_view text);

}  // namespace PDFScribe
