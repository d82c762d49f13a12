#pragma once
// Turns a ".scss" (SCSS syntax) or ".sass" (indented syntax) stylesheet into CSS through the
// Sass compiler's C interface (lirra.h), and remembers the last compile error of each file so
// that the preview and the style windows can show it later.
//
// Class-level only; safe on any thread. Compiles run on the calling thread when it has at least
// 4 MiB of stack left, otherwise on a helper thread with a stack of its own (the compiler's
// depth guard assumes that much). The last-error table is guarded by a mutex.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <optional>

#include "lirra.h"
#include "platform/core/VTError.h"

class VTSassCompiler {
  public:
    static constexpr const char* kErrorDomain = "VTSassCompilerErrorDomain";
    static constexpr int kCompileErrorCode = 1;
    static constexpr std::size_t kMinimumStackBytes = std::size_t(4) * 1024 * 1024;

    static constexpr const char* kUnreadableMessage = "The Sass file could not be read.";
    static constexpr const char* kNoResultMessage = "The Sass compiler did not return a result.";
    static constexpr const char* kInvalidCSSMessage = "The compiled CSS was not valid text.";
    static constexpr const char* kNotCompiledMessage = "The Sass file could not be compiled.";
    // Compiled CSS above VTStyleManager::kMaxStylesheetBytes is refused (%1: the limit in MB).
    static constexpr const char* kTooLargeMessage = "The compiled CSS is larger than %1 MB.";

    // ".css", ".scss" or ".sass" in any case.
    static bool isStylesheetPath(const QString& path);
    // ".scss" or ".sass" in any case.
    static bool pathUsesSass(const QString& path);
    // The compiled CSS, or nothing: at once, with no error and no record, for a path that is not
    // Sass; otherwise with the reason in `error` (domain "VTSassCompilerErrorDomain", code 1),
    // recorded for lastErrorMessageForPath() and logged.
    static std::optional<QString> cssForStylesheetAtPath(const QString& path,
                                                         VTError* error = nullptr);
    // The last error recorded for the (standardised) path; null when none.
    static QString lastErrorMessageForPath(const QString& path);
    // Records a non-empty message, or removes the record for an empty one.
    static void setLastError(const QString& message, const QString& path);
    // A stored grant for the path with access started on it (empty and false when none).
    static QUrl startAccessForPath(const QString& path, bool* started);

    // The compile call; tests replace it to get the answers the compiler never gives (no
    // result, CSS that is not UTF-8). The result is released with lirra_result_free, so a
    // replacement allocates with malloc. Null restores lirra_compile.
    using CompileFunction =
        std::function<lirra_result*(const char* source, uint64_t length, const lirra_options*)>;
    static void setCompileFunctionForTesting(CompileFunction compile);
};
