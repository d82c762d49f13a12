/*
 * Reads a Sass file, has it compiled to CSS and decides whether the answer can be used.
 * cssForStylesheetAtPath() holds file grants around the whole run, checks the size and the
 * encoding of the result, and ends by recording or clearing an error for the path. Two
 * process-wide records carry the shared state, the error table and the replaceable compile
 * function, and each has a mutex of its own. Neither mutex is held while a compile runs.
 */
#include "app/styles/VTSassCompiler.h"

#include <QFile>
#include <QHash>

#include <mutex>

#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTPathUtilities.h"
#include "app/processing/FrontEndServices.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Log.h"

namespace {

struct ErrorTable {
    // Guards `messages`, which maps a standardised path to a non-empty message; a path without a
    // key has no recorded error.
    std::mutex mutex;
    QHash<QString, QString> messages;
};

ErrorTable& errorTable() {
    static ErrorTable* table = new ErrorTable();  // lives for the run
    return *table;
}

struct CompileSeam {
    std::mutex mutex;
    VTSassCompiler::CompileFunction compile;
};

CompileSeam& compileSeam() {
    // Never deleted, so a thread still compiling while static objects are destroyed at exit can
    // lock the mutex.
    static CompileSeam* seam = new CompileSeam();
    return *seam;
}

// Returns a copy taken under the lock, so a replacement set during a compile affects the next
// compile and not the running one.
VTSassCompiler::CompileFunction currentCompile() {
    CompileSeam& seam = compileSeam();
    std::lock_guard lock(seam.mutex);
    return seam.compile;
}

QString lowerExtension(const QString& path) {
    return VTPath::pathExtension(path).toLower();
}

// Balances a start made by startAccessForPath(); with `started` false there is nothing to release.
void stopAccess(const QUrl& url, bool started) {
    if (started) VASandboxFileAccess::stopAccessingSecurityScopedResource(url);
}

}  // namespace

bool VTSassCompiler::isStylesheetPath(const QString& path) {
    const QString extension = lowerExtension(path);
    return extension == u"css" || extension == u"scss" || extension == u"sass";
}

bool VTSassCompiler::pathUsesSass(const QString& path) {
    const QString extension = lowerExtension(path);
    return extension == u"scss" || extension == u"sass";
}

QString VTSassCompiler::lastErrorMessageForPath(const QString& path) {
    if (path.isEmpty()) return QString();
    // Standardised the same way as in setLastError(), so two spellings of one path find the same
    // record.
    const QString key = VTPath::standardizingPath(path);
    ErrorTable& table = errorTable();
    std::lock_guard lock(table.mutex);
    return table.messages.value(key);
}

void VTSassCompiler::setLastError(const QString& message, const QString& path) {
    if (path.isEmpty()) return;
    const QString key = VTPath::standardizingPath(path);
    ErrorTable& table = errorTable();
    std::lock_guard lock(table.mutex);
    if (message.isEmpty())
        table.messages.remove(key);
    else
        table.messages.insert(key, message);
}

QUrl VTSassCompiler::startAccessForPath(const QString& path, bool* started) {
    // Cleared before the early returns, so a caller never stops access that was not started.
    if (started) *started = false;
    if (path.isEmpty()) return QUrl();
    const QUrl grant = VASandboxFileAccess::getSecurityBookmarkForPath(path);
    if (grant.isEmpty()) return QUrl();
    VASandboxFileAccess::startAccessingSecurityScopedResource(grant);
    if (started) *started = true;
    return grant;
}

void VTSassCompiler::setCompileFunctionForTesting(CompileFunction compile) {
    CompileSeam& seam = compileSeam();
    std::lock_guard lock(seam.mutex);
    seam.compile = std::move(compile);
}

// Each route that leaves `css` unset also sets `message`, so a failure is always reported with a
// text.
std::optional<QString> VTSassCompiler::cssForStylesheetAtPath(const QString& path,
                                                              VTError* error) {
    if (!pathUsesSass(path)) return std::nullopt;

    bool fileStarted = false;
    bool folderStarted = false;
    // Both grants stay open until the compiler has finished, because a Sass file can pull in other
    // files, often from its own folder.
    const QUrl fileGrant = startAccessForPath(path, &fileStarted);
    const QString folder = VTPath::deletingLastPathComponent(path);
    const QUrl folderGrant = startAccessForPath(folder, &folderStarted);

    std::optional<QString> css;
    QString message;
    const VTResult<QByteArray> bytes = VTStyleManager::readStylesheetBytes(path);
    if (!bytes) {
        message = bytes.error.message.isEmpty() ? QString::fromLatin1(kUnreadableMessage)
                                                : bytes.error.message;
    } else {
        // Stops the build if the header's options record has another size than the one expected
        // here.
        static_assert(sizeof(lirra_options) == 48, "the options record is 48 bytes");
        lirra_result* result = processing::compileSassFile(path, *bytes.value, currentCompile());
        if (!result) {
            message = QString::fromLatin1(kNoResultMessage);
        } else if (result->ok && result->css &&
                   result->css_len > uint64_t(VTStyleManager::kMaxStylesheetBytes)) {
            // No style is this large; every page that took it would stall.
            message = QString::fromLatin1(kTooLargeMessage)
                          .arg(VTStyleManager::kMaxStylesheetBytes / (1024 * 1024));
        } else if (result->ok && result->css) {
            // fromRawData() does not copy: the array points into the result's own buffer and may
            // be used only until lirra_result_free() below.
            const auto text = VTPath::decodeUtf8Strict(
                QByteArray::fromRawData(result->css, qsizetype(result->css_len)));
            if (text)
                css = QString(*text);  // a deep copy: the result is freed below
            else
                message = QString::fromLatin1(kInvalidCSSMessage);
        } else {
            // Also reached when the result claims success but carries no CSS. The compiler's own
            // text is used only if it is valid UTF-8 and not empty.
            std::optional<QString> text;
            if (result->error && result->error_len > 0)
                text = VTPath::decodeUtf8Strict(
                    QByteArray(result->error, qsizetype(result->error_len)));
            message = text && !text->isEmpty() ? *text : QString::fromLatin1(kNotCompiledMessage);
        }
        lirra_result_free(result);
    }

    stopAccess(folderGrant, folderStarted);
    stopAccess(fileGrant, fileStarted);

    // Tests whether there is a result, not whether it has text: a stylesheet that compiles to
    // nothing is a success.
    if (css) {
        // Clears the message of an earlier failed compile, which would otherwise still be shown
        // for a file that now works.
        setLastError(QString(), path);
        return css;
    }
    setLastError(message, path);
    DDLogError(QStringLiteral("Sass compile failed for %1: %2").arg(path, message));
    if (error) *error = VTError(QString::fromLatin1(kErrorDomain), kCompileErrorCode, message);
    return std::nullopt;
}
