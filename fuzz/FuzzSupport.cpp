#include "fuzz/FuzzTarget.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace fuzz {

namespace {

std::map<std::string, Entry>& entries() {
    static std::map<std::string, Entry> registry;
    return registry;
}

QString& root() {
    static QString path;
    return path;
}

}  // namespace

void setUpProcess() {
    static const bool done = [] {
        // Never the real home: every folder the app writes to lives in a private temporary one.
        static QTemporaryDir dir(QDir::tempPath() + "/vantry-fuzz-XXXXXX");
        root() = dir.path();
        for (const char* sub : {"config", "data", "cache"}) QDir(dir.path()).mkpath(sub);
        setenv("XDG_CONFIG_HOME", qPrintable(dir.path() + "/config"), 1);
        setenv("XDG_DATA_HOME", qPrintable(dir.path() + "/data"), 1);
        setenv("XDG_CACHE_HOME", qPrintable(dir.path() + "/cache"), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "vantry-fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("Vantry");
        return true;
    }();
    (void)done;
}

QString scratchRoot() {
    return root();
}

QString textOf(const uint8_t* data, size_t size, bool utf16) {
    const char* bytes = reinterpret_cast<const char*>(data);
    if (utf16)
        return QString(reinterpret_cast<const QChar*>(bytes), qsizetype(size / 2));
    return QString::fromUtf8(bytes, qsizetype(size));
}

bool registerEntry(const char* name, Entry entry) {
    entries()[name] = entry;
    return true;
}

Entry entryNamed(const std::string& name) {
    auto it = entries().find(name);
    return it == entries().end() ? nullptr : it->second;
}

}  // namespace fuzz
