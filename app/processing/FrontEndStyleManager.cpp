// The default style list of the front end: the built-in stylesheets among the resources, and
// Sass compiled through the application's one call of the compiler (compileSassFile). The styles
// subsystem replaces the list with the user's.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

#include "app/processing/FrontEndServices.h"
#include "lirra.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/SizedThread.h"
#include "platform/core/UserDefaults.h"

namespace processing {

namespace {

// Makes paths comparable as text: relative ones are anchored at the working directory and "." or
// ".." parts folded, so "/a/b/../c.scss" becomes "/a/c.scss". Symbolic links are not resolved, so
// two names of one file through a link stay different.
QString standardized(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Goes by the stored type, not by whether the value converts: a bool counts, so true reads as 1,
// while the string "2" does not and is later compared with style names.
bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Bool:
            return true;
        default:
            return false;
    }
}

// Stylesheets above this are not compiled (no style is this large).
constexpr qint64 kMaxSassBytes = 32LL * 1024 * 1024;

}  // namespace

// The folder is read again on each call and nothing is cached, so an index into this list holds
// only while the folder's contents stay the same.
QVariantList StyleManager::orderedEntries() {
    QStringList names;
    const QString folder = platform::ResourceLocator::resourcesFolder();
    if (!folder.isEmpty()) {
        const QDir dir(folder + QStringLiteral("/styles"));
        for (const QFileInfo& info :
             dir.entryInfoList({QStringLiteral("*.css")}, QDir::Files, QDir::Name)) {
            // Only the last suffix is cut off: "a.b.css" gives "a.b".
            const QString name = info.completeBaseName();
            // The screenplay and help stylesheets are internal, not styles to pick.
            if (name.compare(QLatin1String("Fountain"), Qt::CaseInsensitive) == 0 ||
                name == QLatin1String("vthelpstyle"))
                continue;
            names << name;
        }
    }
    // Taken out and put back so that it stands first without appearing twice. The test goes
    // through the resource lookup, so it is also listed when its file lies outside the styles
    // folder. Being first matters: index 0 is the fallback of resolvedDefaultPreviewStyleIndex.
    names.removeAll(QStringLiteral("alpine"));
    if (!builtinStylesheetPath(QStringLiteral("alpine")).isEmpty())
        names.prepend(QStringLiteral("alpine"));
    QVariantList out;
    for (const QString& name : names) {
        QVariantMap entry;
        // A file "solarDark.css" gives the identifier "builtin-solardark" and the name
        // "SolarDark". bundleResource keeps the spelling of the file, which the lookup of the path
        // needs where file names are case-sensitive.
        entry.insert(QStringLiteral("identifier"), QStringLiteral("builtin-") + name.toLower());
        entry.insert(QStringLiteral("name"), name.left(1).toUpper() + name.mid(1));
        entry.insert(QStringLiteral("bundleResource"), name);
        entry.insert(QStringLiteral("isBuiltin"), true);
        entry.insert(QStringLiteral("enabled"), true);
        out << entry;
    }
    return out;
}

QVariantList StyleManager::enabledEntries() {
    QVariantList out;
    for (const QVariant& entry : orderedEntries())
        if (entry.toMap().value(QStringLiteral("enabled")).toBool()) out << entry;
    return out;
}

QVariantList StyleManager::builtinEntries() {
    QVariantList out;
    for (const QVariant& entry : orderedEntries())
        if (entry.toMap().value(QStringLiteral("isBuiltin")).toBool()) out << entry;
    return out;
}

// The range is checked on the 64-bit value before the cast to qsizetype, which may be narrower.
// Out of range gives an empty map.
QVariantMap StyleManager::entryAtIndex(qint64 index) {
    const QVariantList entries = orderedEntries();
    if (index < 0 || index >= entries.size()) return {};
    return entries.at(qsizetype(index)).toMap();
}

// The comparison is exact and case-sensitive. An empty identifier is turned away first, because an
// entry lacking the key reads as an empty string and would match it.
qint64 StyleManager::indexForEntryWithIdentifier(const QString& identifier) {
    if (identifier.isEmpty()) return kNotFound;
    const QVariantList entries = orderedEntries();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i).toMap().value(QStringLiteral("identifier")).toString() == identifier)
            return i;
    return kNotFound;
}

QVariantMap StyleManager::styleEntryWithIdentifier(const QString& identifier) {
    const qint64 index = indexForEntryWithIdentifier(identifier);
    return index == kNotFound ? QVariantMap() : entryAtIndex(index);
}

// Numbers 0 to 99 are positions among the built-in styles and 100 to 999 positions in the stored
// "customCSS" array, so 102 means its third item. Anything else, or a position past the end, gives
// an empty map.
QVariantMap StyleManager::entryForLegacyStyleNumber(qint64 number) {
    if (number < 0 || number > 999) return {};
    if (number < 100) {
        const QVariantList builtins = builtinEntries();
        return number < builtins.size() ? builtins.at(qsizetype(number)).toMap() : QVariantMap();
    }
    // Items of the older custom list, matched to an entry by their path.
    const QVariantList legacy =
        platform::UserDefaults::standardUserDefaults().arrayForKey(QStringLiteral("customCSS"));
    const qint64 position = number - 100;
    if (position >= legacy.size()) return {};
    const QString path =
        legacy.at(qsizetype(position)).toMap().value(QStringLiteral("path")).toString();
    // An entry without a path also standardizes to an empty string, so an empty path here would
    // match it.
    if (path.isEmpty()) return {};
    for (const QVariant& item : orderedEntries()) {
        const QVariantMap entry = item.toMap();
        if (!entry.value(QStringLiteral("isBuiltin")).toBool() &&
            standardized(entry.value(QStringLiteral("path")).toString()) == standardized(path))
            return entry;
    }
    return {};
}

// A stored number is used as an index, a stored string is looked up as a style, and anything else
// gives 0. With five entries, 4 is returned as it is and 5 becomes 0; kNoneTag passes through
// unchanged. 0 is returned even for an empty list, so it does not prove that an entry exists.
qint64 StyleManager::resolvedDefaultPreviewStyleIndex() {
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QVariant value = defaults.objectForKey(QStringLiteral("defaultPreviewStyle"));
    const QVariantList entries = orderedEntries();
    if (isNumber(value)) {
        const qint64 number = value.toLongLong();
        if (number == kNoneTag || (number >= 0 && number < entries.size())) return number;
        return 0;
    }
    if (value.typeId() != QMetaType::QString) return 0;
    // Both sides are lowercased, so case is ignored. The entries form the outer loop: an earlier
    // entry matching by any of the three keys wins over a later one matching by name.
    const QString wanted = value.toString().toLower();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries.at(i).toMap();
        for (const char* key : {"name", "bundleResource", "identifier"})
            if (entry.value(QLatin1String(key)).toString().toLower() == wanted) return i;
    }
    return 0;
}

// The source is compiled as given; path only chooses the syntax, names the source and supplies the
// folder for loading. The caller must check the result for null and release it with
// lirra_result_free.
lirra_result* compileSassFile(const QString& path, const QByteArray& source,
                              const SassCompileFunction& replaced) {
    lirra_options options;
    lirra_options_init(&options, sizeof options);
    options.style = 0;
    options.syntax = QFileInfo(path).suffix().toLower() == u"sass" ? 1 : 0;
    options.option_flag = 0;
    // The options hold bare pointers, so this array, folderName and loadPaths must stay alive
    // until the compile has returned.
    const QByteArray url = QFile::encodeName(path);
    options.url = url.constData();
    const QString folder = QFileInfo(path).absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    const char* loadPaths[1] = {folderName.constData()};
    if (!path.isEmpty() && !folderName.isEmpty()) {
        options.load_paths = loadPaths;
        options.load_path_count = 1;
    }
    options.importer = nullptr;
    // An empty file is still a valid buffer, never a null pointer.
    static const char kEmpty[1] = {0};
    const char* text = source.isEmpty() ? kEmpty : source.constData();
    const auto length = uint64_t(source.size());
    const auto compile = [&]() -> lirra_result* {
        return replaced ? replaced(text, length, &options) : lirra_compile(text, length, &options);
    };
    // Compiling may need more stack than the calling thread has left; then it runs on a thread
    // with a stack of known size while the caller waits.
    if (platform::currentThreadStackRemaining() >= kSassMinimumStackBytes) return compile();
    lirra_result* result = nullptr;
    platform::SizedThread worker([&] { result = compile(); },
                                 platform::SizedThread::kDefaultStackBytes);
    if (!worker.joinable()) return compile();  // no thread to be had: better than nothing
    // The worker uses this function's locals by reference and writes result, so it must have ended
    // before they are read or go out of scope.
    worker.join();
    return result;
}

// The "styles" subfolder is tried first, then the lookup without a subfolder. The final check
// turns a folder or a missing file into an empty string.
QString StyleManager::builtinStylesheetPath(const QString& bundleResource) {
    if (bundleResource.isEmpty()) return QString();
    QString path = platform::ResourceLocator::resourcePath(bundleResource, QStringLiteral("css"),
                                                           QStringLiteral("styles"));
    if (path.isEmpty())
        path = platform::ResourceLocator::resourcePath(bundleResource, QStringLiteral("css"));
    return QFileInfo(path).isFile() ? path : QString();
}

bool StyleManager::pathUsesSass(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == u"scss" || suffix == u"sass";
}

// A path without a Sass suffix gives nullopt too, but leaves error and the remembered messages
// untouched; only a failed Sass file sets them.
std::optional<QString> StyleManager::cssForStylesheetAtPath(const QString& path,
                                                            QString* error) {
    if (!pathUsesSass(path)) return std::nullopt;
    QString message;
    std::optional<QString> css;
    QFile file(path);
    const QFileInfo info(path);
    // The size is tested before opening, so an oversized file is never read. Exactly 32 MiB still
    // passes.
    if (!info.isFile() || info.size() > kMaxSassBytes || !file.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("The Sass file could not be read.");
    } else {
        const QByteArray source = file.readAll();
        lirra_result* result = compileSassFile(path, source);
        if (!result) {
            message = QStringLiteral("The Sass compiler did not return a result.");
        } else if (result->ok && result->css) {
            // fromUtf8 makes its own copy, which must happen before the result is freed below.
            css = QString::fromUtf8(result->css, qsizetype(result->css_len));
        } else {
            message = result->error && result->error_len
                          ? QString::fromUtf8(result->error, qsizetype(result->error_len))
                          : QStringLiteral("The Sass file could not be compiled.");
        }
        lirra_result_free(result);
    }
    const QString key = standardized(path);
    {
        // Held only for the map update, not during the compile, so a slow stylesheet does not
        // block lastErrorMessageForPath. A success removes the message of an earlier failure.
        std::lock_guard lock(m_errorsMutex);
        if (css)
            m_lastErrors.remove(key);
        else
            m_lastErrors.insert(key, message);
    }
    if (!css && error) *error = message;
    return css;
}

// Looks up the same standardized key that cssForStylesheetAtPath stores under, so another spelling
// of the path finds the message. Empty when no failure is remembered.
QString StyleManager::lastErrorMessageForPath(const QString& path) {
    std::lock_guard lock(m_errorsMutex);
    return m_lastErrors.value(standardized(path));
}

}  // namespace processing
