// The files an action row's command or script names, and whether the application can read
// them. Linux has no sandbox and no grants to ask for: a file that exists but cannot be read is
// only logged, so that the user learns why the rule fails when it runs.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <unistd.h>

#include "app/Tessary/VTTessaryActionCellView.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"

namespace {

// The isReadable hook, when set, answers in place of the system. Otherwise access() tests the path
// for the real user of the process, in the byte encoding that encodeName gives for file names.
bool readable(const QString& path) {
    if (VTTessaryActionCellView::isReadable) return VTTessaryActionCellView::isReadable(path);
    return ::access(QFile::encodeName(path).constData(), R_OK) == 0;
}

void warn(const QString& format, const QString& path) {
    // QString::replace changes the string it is called on, so the constant format is copied first.
    platform::log::write(platform::log::Level::Warning, QString(format).replace(QLatin1String("%@"), path));
}

// The request of a platform with grants becomes a readability test.
void requestAccess(const QString& path, const QString& failedWarning) {
    // A missing path and a readable one both end here in silence; the warning is left for a file
    // that exists but cannot be read.
    if (!QFileInfo::exists(path) || readable(path)) return;
    warn(failedWarning, path);
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    // Folders usually carry the execute permission too, so they are ruled out by name of kind
    // before it is asked for.
    return info.exists() && !info.isDir() && info.isExecutable();
}

}  // namespace

std::function<bool(const QString&)> VTTessaryActionCellView::isReadable;

bool VTTessaryActionCellView::isLikelyFilePath(const QString& text) {
    if (text.isEmpty()) return false;
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == QLatin1Char(' ') || text[start] == QLatin1Char('\t'))) ++start;
    while (end > start && (text[end - 1] == QLatin1Char(' ') || text[end - 1] == QLatin1Char('\t'))) --end;
    const QString trimmed = text.mid(start, end - start);
    if (trimmed.startsWith(QLatin1Char('/')) || trimmed.startsWith(QLatin1Char('~'))) return true;
    // A slash inside the word is enough unless the word is an option: "tools/run.sh" counts as a
    // path, "--out=/tmp/x" and "ls" do not.
    return trimmed.contains(QLatin1Char('/')) && !trimmed.startsWith(QLatin1Char('-'));
}

QStringList VTTessaryActionCellView::extractFilePathsFromCommand(const QString& command) {
    QStringList paths;
    const qsizetype n = command.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (command[i] == QLatin1Char(' ') || command[i] == QLatin1Char('\t'))) ++i;
        if (i >= n) break;
        QString token;
        const QChar c = command[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype close = command.indexOf(c, i + 1);
            if (close < 0) {
                // A quote that is never closed takes the whole rest of the command as one word.
                token = command.mid(i + 1);
                i = n;
            } else {
                token = command.mid(i + 1, close - i - 1);
                i = close + 1;
            }
        } else {
            while (i < n && command[i] != QLatin1Char(' ') && command[i] != QLatin1Char('\t')) {
                // The character after a backslash is taken as it is, so an escaped blank does not
                // end the word.
                if (command[i] == QLatin1Char('\\') && i + 1 < n) {
                    token += command[i + 1];
                    i += 2;
                    continue;
                }
                // A backslash gets this far only as the last character of the command, and is
                // dropped.
                if (command[i] != QLatin1Char('\\')) token += command[i];
                ++i;
            }
        }
        if (!token.isEmpty() && isLikelyFilePath(token)) paths << VTPath::expandingTildeInPath(token);
    }
    return paths;
}

bool VTTessaryActionCellView::isScriptFile(const QString& path) {
    static const QStringList extensions = {"sh", "bash", "zsh", "fish", "py", "rb", "pl", "php", "lua", "swift",
                                           "js", "mjs", "cjs", "ts", "applescript", "scpt"};
    // Only the suffix counts, in either case: "RUN.SH" is a script, a script without a suffix is
    // not.
    return extensions.contains(QFileInfo(path).suffix().toLower());
}

QStringList VTTessaryActionCellView::extractAbsoluteExecutablePathsFromScript(const QString& script) {
    if (script.isEmpty()) return {};
    // Both patterns capture the path in group 2, without the quote that group 1 may have matched.
    // This one wants a folder above the bin folder, so it takes "/usr/bin/env" but not "/bin/sh",
    // which the next pattern finds.
    static const QRegularExpression binaries(
        QStringLiteral("([\"']?)(/[^\\s\"'\\n]+(?:/bin|/sbin|/usr/bin|/usr/local/bin|/opt/[^/]+/bin)/[^\\s\"'\\n]+)\\1"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression topFolders(QStringLiteral("([\"']?)(/(?:opt|usr|bin|sbin|local)/[^\\s\"'\\n]+)\\1"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (!binaries.isValid()) {
        platform::log::write(platform::log::Level::Error,
                             QStringLiteral("Error creating regex for script parsing: %1").arg(binaries.errorString()));
        return {};
    }
    QStringList found;
    for (auto it = binaries.globalMatch(script); it.hasNext();) {
        const QString path = it.next().captured(2);
        // Paths from this pass are returned without a look at the disk, so callers test for
        // existence; the broader second pass keeps only files that can be executed.
        if (!found.contains(path)) found << path;
    }
    for (auto it = topFolders.globalMatch(script); it.hasNext();) {
        const QString path = it.next().captured(2);
        if (!found.contains(path) && isExecutableFile(path)) found << path;
    }
    return found;
}

void VTTessaryActionCellView::checkAndRequestFileAccessForCommand(const QString& command) {
    for (const QString& path : extractFilePathsFromCommand(command)) {
        // A relative path is resolved against the working directory of the application.
        const QString absolute = QFileInfo(path).isAbsolute() ? path : QDir::current().absoluteFilePath(path);
        if (QFileInfo::exists(absolute) && !readable(absolute))
            requestAccess(absolute, QStringLiteral("Failed to get access to file: %@"));
    }
}

void VTTessaryActionCellView::checkAndRequestFileAccessForExternalScript(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir()) return;
    // There is no return after the warning: a script file is still opened below, and a failed read
    // is logged there as well.
    if (!readable(path)) requestAccess(path, QStringLiteral("Failed to get access to script file: %@"));
    if (!isScriptFile(path)) return;
    QFile file(path);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text;
    if (file.open(QIODevice::ReadOnly)) {
        text = decoder.decode(file.readAll());
    }
    // Bytes that are not valid UTF-8 count as a failed read, so a half-decoded text is not
    // searched for paths.
    if (!file.isOpen() || decoder.hasError()) {
        warn(QStringLiteral("Failed to read script file for parsing: %@"), path);
        return;
    }
    for (const QString& executable : extractAbsoluteExecutablePathsFromScript(text))
        if (isExecutableFile(executable) && !readable(executable))
            requestAccess(executable, QStringLiteral("Failed to get access to executable: %@"));
}

void VTTessaryActionCellView::checkAndRequestFileAccessForScript(const QString& script, const QString& interpreter) {
    QStringList paths;
    const QString expanded = VTPath::expandingTildeInPath(interpreter);
    // An interpreter given as a bare name, such as "python3", is not looked up; one starting with
    // a tilde is tested in its expanded form.
    if (!interpreter.isEmpty() && expanded.startsWith(QLatin1Char('/'))) paths << expanded;
    paths << extractAbsoluteExecutablePathsFromScript(script);
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.exists() && !info.isDir() && !readable(path))
            requestAccess(path, QStringLiteral("Failed to get access to file: %@"));
    }
}
