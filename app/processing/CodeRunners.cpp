#include "app/processing/CodeRunners.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "app/document/VTPathUtilities.h"
#include "platform/core/Regex.h"

namespace VTProcessorApproval {

namespace {

// Base names, versions and cross-compiler prefixes taken off (see baseNames).
const QSet<QString>& runnerNames() {
    static const QSet<QString> names = [] {
        QSet<QString> set;
        for (const char* name : {
                 // Shells.
                 "sh", "bash", "rbash", "dash", "ash", "zsh", "ksh", "mksh", "pdksh", "oksh", "lksh",
                 "csh", "tcsh", "fish", "yash", "posh", "elvish", "nu", "xonsh", "pwsh", "powershell",
                 "rc", "osh", "ysh", "busybox", "toybox",
                 // Programs that start another program named in their arguments.
                 "env", "xargs", "find", "nice", "nohup", "timeout", "stdbuf", "setsid", "sudo", "doas",
                 "su", "runuser", "pkexec", "chroot", "unshare", "nsenter", "taskset", "ionice", "chrt",
                 "flock", "strace", "ltrace", "gdb", "lldb", "valgrind", "time", "watch", "script",
                 "parallel", "run-parts", "start-stop-daemon", "systemd-run", "dbus-launch",
                 "fakeroot", "proot", "firejail", "bwrap", "systemd-nspawn", "docker", "podman", "at",
                 "batch", "xterm", "x-terminal-emulator", "gnome-terminal", "konsole", "tmux", "screen",
                 "ssh", "socat", "expect", "osascript", "xdg-open", "gio", "catchsegv", "faketime",
                 "tar", "rsync", "zip",
                 // Text tools with commands of their own.
                 "awk", "gawk", "mawk", "nawk", "bawk", "goawk", "sed", "gsed", "ssed", "m4", "gm4", "dc",
                 "ed", "red", "ex", "vi", "vim", "nvim", "view", "emacs", "emacsclient", "sqlite",
                 "psql", "mysql", "gnuplot",
                 // Build tools and version control, which run what their files or options say.
                 "git", "make", "gmake", "bmake", "pmake", "cmake", "ninja", "meson", "scons", "ant",
                 "mvn", "gradle", "rake", "cargo", "npm", "npx", "yarn", "pnpm", "pip", "pipx", "gem",
                 "bundle", "composer", "gcc", "cc", "c++", "g++", "clang", "clang++", "tcc",
                 // Language runtimes.
                 "python", "pypy", "ipython", "jython", "perl", "cperl", "raku", "rakudo", "ruby", "irb",
                 "jruby", "erb", "node", "nodejs", "deno", "bun", "qjs", "js", "d8", "rhino", "jjs",
                 "php", "php-cgi", "hhvm", "lua", "luajit", "texlua", "luatex", "lualatex", "tex",
                 "latex", "pdftex", "pdflatex", "xetex", "xelatex", "context", "guile", "racket",
                 "raco", "sbcl", "clisp", "ecl", "gcl", "ccl", "scheme", "chez", "petite", "chicken",
                 "csi", "gosh", "mit-scheme", "ocaml", "ocamlrun", "utop", "ghc", "ghci", "runghc",
                 "runhaskell", "stack", "cabal", "go", "java", "jshell", "groovy", "scala", "kotlin",
                 "kotlinc", "clojure", "clj", "lein", "elixir", "iex", "erl", "escript", "swipl",
                 "gprolog", "dotnet", "mono", "csharp", "r", "rscript", "julia", "octave", "matlab",
                 "maxima", "gp", "sage", "swift", "crystal", "tclsh", "wish", "jimsh", "tcl",
                 "haskell"})
            set.insert(QLatin1String(name));
        return set;
    }();
    return names;
}

// Runners that read options after the script a "#!" line gives them ("awk -f script -e ..."),
// so the arguments of such a script are code again.
const QSet<QString>& optionsAfterScript() {
    static const QSet<QString> names = {"awk",   "gawk",  "mawk", "nawk",  "bawk",    "goawk",
                                        "sed",   "gsed",  "ssed", "make",  "gmake",   "bmake",
                                        "pmake", "ninja", "env",  "busybox", "toybox", "m4",
                                        "gm4",   "find",  "xargs"};
    return names;
}

// The forms of a name to look up: lower case, without a version ("python3.11", "guile-3.0",
// "perl5.36.0"), and the last part of a prefixed name ("original-awk", "x86_64-linux-gnu-gcc").
QStringList baseNames(const QString& name) {
    static const platform::Regex version(QStringLiteral("[-_.]?[0-9][0-9._-]*$"));
    QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".exe"))) lower.chop(4);
    QStringList forms{lower};
    const QString unversioned = version.replaceAll(lower, [](const platform::RegexMatch&) { return QString(); });
    if (!unversioned.isEmpty() && unversioned != lower) forms << unversioned;
    for (const QString& form : QStringList(forms)) {
        // A one-letter last part ("foo-r") says too little to count.
        const qsizetype dash = form.lastIndexOf(u'-');
        if (dash > 0 && dash + 2 < form.size()) forms << form.mid(dash + 1);
    }
    return forms;
}

QString matchedName(const QString& name) {
    for (const QString& form : baseNames(name))
        if (runnerNames().contains(form)) return form;
    return QString();
}

// The path and each path its links lead through, the last one fully resolved.
QStringList linkChain(const QString& path) {
    QStringList chain{path};
    QString current = path;
    for (int step = 0; step < 16; ++step) {
        const QByteArray encoded = QFile::encodeName(current);
        char target[4096];
        const ssize_t length = ::readlink(encoded.constData(), target, sizeof target - 1);
        if (length <= 0) break;
        QString next = QFile::decodeName(QByteArray(target, int(length)));
        if (!next.startsWith(u'/')) next = QFileInfo(current).absolutePath() + u'/' + next;
        current = QDir::cleanPath(next);
        chain << current;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && !chain.contains(canonical)) chain << canonical;
    return chain;
}

struct Identity {
    quint64 device = 0, inode = 0;
    qint64 size = -1;
};

std::optional<Identity> identityOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return Identity{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size)};
}

QByteArray digestOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return {};
    return hash.result();
}

// The code runners installed in the system's program folders, by file identity and by size.
struct InstalledRunners {
    QHash<QPair<quint64, quint64>, QString> byFile;
    QHash<qint64, QList<QPair<QString, QString>>> bySize;  // size -> (path, name)
};

const InstalledRunners& installedRunners() {
    static const InstalledRunners runners = [] {
        InstalledRunners found;
        for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
            const QDir dir{QString::fromLatin1(folder)};
            for (const QString& entry : dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
                const QString name = matchedName(entry);
                if (name.isEmpty()) continue;
                const QString path = dir.filePath(entry);
                const auto identity = identityOf(path);
                if (!identity || identity->size <= 0) continue;
                const auto key = qMakePair(identity->device, identity->inode);
                if (found.byFile.contains(key)) continue;
                found.byFile.insert(key, name);
                found.bySize[identity->size].append({QFileInfo(path).canonicalFilePath(), name});
            }
        }
        return found;
    }();
    return runners;
}

// The runner the file is, as a link, hard link or copy of an installed one.
QString installedRunnerFor(const QString& path) {
    const auto identity = identityOf(path);
    if (!identity || identity->size <= 0) return QString();
    const InstalledRunners& runners = installedRunners();
    const QString same = runners.byFile.value(qMakePair(identity->device, identity->inode));
    if (!same.isEmpty()) return same;
    const auto candidates = runners.bySize.value(identity->size);
    if (candidates.isEmpty()) return QString();
    const QByteArray digest = digestOf(path);
    if (digest.isEmpty()) return QString();
    for (const auto& [candidate, name] : candidates)
        if (digestOf(candidate) == digest) return name;
    return QString();
}

QString runnerOf(const QString& path, int depth);

// The interpreter and its words of a "#!" line, or nothing.
QStringList shebangWords(const QByteArray& head) {
    if (!head.startsWith("#!")) return {};
    const qsizetype end = head.indexOf('\n');
    const QString line = QString::fromUtf8(head.mid(2, end < 0 ? head.size() - 2 : end - 2)).trimmed();
    return line.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
}

// The program an `env` line starts: its first word that is neither an option nor a setting.
QString programAfterEnv(const QStringList& words, qsizetype from) {
    for (qsizetype i = from; i < words.size(); ++i) {
        const QString& word = words[i];
        if (word == QLatin1String("-u") || word == QLatin1String("--unset") ||
            word == QLatin1String("-C") || word == QLatin1String("--chdir")) {
            ++i;
            continue;
        }
        if (word.startsWith(u'-') || word.contains(u'=')) continue;
        return word;
    }
    return QString();
}

// A runner named by a word of a script: a path, or a bare name looked up in the system's
// program folders.
QString runnerOfWord(const QString& word, int depth) {
    if (word.isEmpty()) return QString();
    if (word.contains(u'/')) return runnerOf(word, depth + 1);
    const QString name = matchedName(word);
    if (!name.isEmpty()) return name;
    for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
        const QString candidate = QLatin1String(folder) + u'/' + word;
        if (QFileInfo::exists(candidate)) return runnerOf(candidate, depth + 1);
    }
    return QString();
}

// A runner that a script's "#!" line hands the script's arguments to.
QString runnerOfScript(const QString& path, int depth) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray head = file.read(8192);
    const QStringList words = shebangWords(head);
    if (words.isEmpty()) return QString();
    QString interpreter = runnerOfWord(words.first(), depth);
    if (interpreter == QLatin1String("env")) {
        // "#!/usr/bin/env awk -f" (with -S) or "#!/usr/bin/env python3": what env starts.
        const QString started = runnerOfWord(programAfterEnv(words, 1), depth);
        if (started.isEmpty()) return QString();
        interpreter = started;
    }
    if (interpreter.isEmpty()) return QString();
    if (optionsAfterScript().contains(interpreter)) return interpreter;
    // A shell wrapper that passes its arguments on to a runner ("exec awk "$@"").
    static const QSet<QString> shells = {"sh", "bash", "dash", "ash", "zsh", "ksh", "mksh", "busybox"};
    if (!shells.contains(interpreter) || head.size() > 4096) return QString();
    const QString text = QString::fromUtf8(head);
    for (const QString& raw : text.split(u'\n').mid(1)) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'#') || !(line.contains(QLatin1String("$@")) || line.contains(QLatin1String("$*")) ||
                                       line.contains(QLatin1String("$1"))))
            continue;
        QStringList lineWords = line.split(QRegularExpression(QStringLiteral("[ \t;|&]+")), Qt::SkipEmptyParts);
        while (!lineWords.isEmpty() && (lineWords.first() == QLatin1String("exec") ||
                                        lineWords.first() == QLatin1String("command") ||
                                        lineWords.first().contains(u'=')))
            lineWords.removeFirst();
        if (lineWords.isEmpty()) continue;
        QString first = lineWords.first();
        first.remove(u'"');
        first.remove(u'\'');
        if (first.startsWith(u'$')) return interpreter;  // runs whatever its arguments name
        const QString runner = runnerOfWord(first, depth);
        if (!runner.isEmpty()) return runner;
    }
    return QString();
}

QString runnerOf(const QString& path, int depth) {
    if (depth > 4) return QString();
    for (const QString& step : linkChain(path)) {
        const QString name = matchedName(VTPath::lastPathComponent(step));
        if (!name.isEmpty()) return name;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return QString();
    const QString installed = installedRunnerFor(canonical);
    if (!installed.isEmpty()) return installed;
    return runnerOfScript(canonical, depth);
}

}  // namespace

bool isCodeRunnerName(const QString& name) {
    return !matchedName(name).isEmpty();
}

QString codeRunnerName(const QString& path) {
    const QString typed = VTPath::expandingTildeInPath(path.trimmed());
    if (typed.isEmpty()) return QString();
    const QString name = matchedName(VTPath::lastPathComponent(typed));
    if (!name.isEmpty()) return name;
    return runnerOf(typed, 0);
}

}  // namespace VTProcessorApproval
