/*
 * Prepares the process for a fuzz target and turns raw input bytes into texts, parts and files.
 * The set-up makes one temporary folder, records it in root() and points the environment and the
 * working folder inside it, so the folder helpers need a set-up call first. A target can then
 * write its input under that folder and check afterwards that the working folder stayed empty.
 */
#include "fuzz/FuzzTarget.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {

namespace {

QString& root() {
    static QString path;
    return path;
}

bool& wantsGui() {
    static bool gui = false;
    return gui;
}

}  // namespace

void setUpProcess() {
    // The initialiser of this static runs on the first call only, so calling the set-up again for
    // every input costs next to nothing.
    static const bool done = [] {
        // Never the real home: every folder the app writes to lives in a private temporary one.
        static QTemporaryDir dir(QDir::tempPath() + "/vantry-fuzz-XXXXXX");
        root() = dir.path();
        for (const char* sub : {"config", "data", "cache", "cwd"}) QDir(dir.path()).mkpath(sub);
        // A working folder of its own, which nothing may write into (see nothingInWorkingFolder).
        QDir::setCurrent(dir.path() + "/cwd");
        setenv("XDG_CONFIG_HOME", qPrintable(dir.path() + "/config"), 1);
        setenv("XDG_DATA_HOME", qPrintable(dir.path() + "/data"), 1);
        setenv("XDG_CACHE_HOME", qPrintable(dir.path() + "/cache"), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Qt keeps a reference to argc and uses argv as long as the application lives, so both are
        // static.
        static int argc = 1;
        static char name[] = "vantry-fuzz";
        static char* argv[] = {name, nullptr};
        static const std::unique_ptr<QCoreApplication> app(
            wantsGui() ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
        QCoreApplication::setApplicationName("Vantry");
        return true;
    }();
    (void)done;
}

void setUpGuiProcess() {
    // The flag comes first, because the kind of application is chosen once, in the first set-up.
    wantsGui() = true;
    setUpProcess();
}

QString scratchRoot() {
    return root();
}

QString textOf(const uint8_t* data, size_t size, bool utf16) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // Two bytes make one character and an odd last byte is dropped: 5 bytes give 2 characters.
    if (utf16)
        return QString(reinterpret_cast<const QChar*>(bytes), qsizetype(size / 2));
    return QString::fromUtf8(bytes, qsizetype(size));
}

QList<QByteArray> partsOf(const uint8_t* data, size_t size, int count) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray separator(kPartSeparator);
    QList<QByteArray> parts;
    qsizetype from = 0;
    // Stops one part short, so the last part keeps any further separators. With count 3 and | as
    // the separator, a|b|c|d gives a, b and c|d.
    while (parts.size() + 1 < count) {
        const qsizetype at = bytes.indexOf(separator, from);
        if (at < 0) break;
        parts.append(bytes.mid(from, at - from));
        from = at + separator.size();
    }
    parts.append(bytes.mid(from));
    while (parts.size() < count) parts.append(QByteArray());
    return parts;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return file.write(bytes) == bytes.size();
}

void show(const char* what, const QString& text) {
    static const bool on = qEnvironmentVariableIsSet("VANTRY_FUZZ_SHOW");
    if (on) std::fprintf(stderr, "%s (%lld characters):\n%s\n", what, qlonglong(text.size()), qPrintable(text.left(400)));
}

void checkNothingInWorkingFolder() {
    const QStringList left =
        QDir(root() + "/cwd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (left.isEmpty()) return;
    std::fprintf(stderr, "fuzz: the input made files in the working folder: %s\n",
                 qPrintable(left.join(", ")));
    std::abort();
}

QString freshFolder(const QString& name) {
    const QString path = scratchRoot() + "/" + name;
    // Removed first, so nothing from the previous input can affect this one.
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

}  // namespace fuzz
