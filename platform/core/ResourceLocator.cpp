/*
 * Turns a resource name, type and subfolder into a path under one root folder, and reads such
 * files up to a size limit. resourcesFolder picks the root anew on each lookup, resourcePath
 * checks the parts and joins them, and resourceURL and readResource build on its answer. An empty
 * path is the only failure signal of the lookup, so readResource works out for itself which error
 * to report.
 */
#include "platform/core/ResourceLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/core/BoundedRead.h"
#include "platform/core/Log.h"

namespace platform {
namespace {

VTError makeError(int code, const QString& message) {
    return VTError(QString::fromLatin1(kResourceErrorDomain), code, message);
}

// Relative, without ".." components or NULs; empty is allowed (no subfolder).
bool isSafeRelative(const QString& part) {
    if (part.isEmpty()) return true;
    if (part.startsWith(QLatin1Char('/')) || part.contains(QChar(0))) return false;
    // Compares whole components: "a/../b" is refused, while "a..b" passes because its dots are
    // part of a longer name.
    for (const QString& component : part.split(QLatin1Char('/')))
        if (component == QLatin1String("..")) return false;
    return true;
}

// Type "html" and type ".html" both turn "page" into "page.html". Only one leading dot is dropped,
// and a type of just "." adds nothing.
QString fileName(const QString& name, const QString& type) {
    if (type.isEmpty()) return name;
    QString ext = type.startsWith(QLatin1Char('.')) ? type.mid(1) : type;
    return ext.isEmpty() ? name : name + QLatin1Char('.') + ext;
}

}  // namespace

QString ResourceLocator::resourcesFolder() {
    const QString fromEnv = qEnvironmentVariable("VANTRY_RESOURCES_DIR");
    if (!fromEnv.isEmpty()) {
        if (QFileInfo(fromEnv).isDir()) return QDir::cleanPath(fromEnv);
        // A wrong setting is logged and the search goes on, so it does not by itself leave the
        // program without resources.
        DDLogWarn(QStringLiteral("VANTRY_RESOURCES_DIR %1 is not a folder; looking elsewhere")
                      .arg(fromEnv));
    }
    // applicationDirPath() needs an application object, so this place is skipped when none has
    // been created yet.
    if (QCoreApplication::instance()) {
        // With the program in /opt/app/bin this gives /opt/app/share/vantry/resources.
        QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/../share/vantry/resources"));
        if (QFileInfo(installed).isDir()) return installed;
    }
#ifdef VANTRY_SOURCE_RESOURCES_DIR
    const QString source = QStringLiteral(VANTRY_SOURCE_RESOURCES_DIR);
    if (QFileInfo(source).isDir()) return QDir::cleanPath(source);
#endif
    return QString();
}

QString ResourceLocator::resourcePath(const QString& name, const QString& type,
                                      const QString& subfolder) {
    // A slash is refused in the type though allowed in the name: "a" with type "b/c" would
    // otherwise become "a.b/c", a file in another folder.
    if (name.isEmpty() || !isSafeRelative(name) || !isSafeRelative(subfolder) ||
        !isSafeRelative(type) || type.contains(QLatin1Char('/')))
        return QString();
    const QString root = resourcesFolder();
    if (root.isEmpty()) return QString();
    QString path = root;
    if (!subfolder.isEmpty()) path += QLatin1Char('/') + subfolder;
    path = QDir::cleanPath(path + QLatin1Char('/') + fileName(name, type));
    // Folders count as existing here, which is why readResource tests for them separately.
    return QFileInfo::exists(path) ? path : QString();
}

QUrl ResourceLocator::resourceURL(const QString& name, const QString& type,
                                  const QString& subfolder) {
    QString path = resourcePath(name, type, subfolder);
    return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
}

VTResult<QByteArray> ResourceLocator::readResource(const QString& name, const QString& type,
                                                   const QString& subfolder, qint64 maxBytes) {
    const QString shown = subfolder.isEmpty() ? fileName(name, type)
                                              : subfolder + QLatin1Char('/') + fileName(name, type);
    // resourcePath makes the same checks but answers "" for a bad name and a missing file alike.
    // Testing first keeps ResourceInvalidName apart from ResourceNotFound, so the two conditions
    // must stay in step.
    if (name.isEmpty() || !isSafeRelative(name) || !isSafeRelative(subfolder) ||
        !isSafeRelative(type) || type.contains(QLatin1Char('/')))
        return VTResult<QByteArray>::fail(makeError(
            ResourceInvalidName, QStringLiteral("“%1” is not a valid resource name.").arg(shown)));
    const QString path = resourcePath(name, type, subfolder);
    if (path.isEmpty())
        return VTResult<QByteArray>::fail(makeError(
            ResourceNotFound, QStringLiteral("The resource “%1” was not found.").arg(shown)));
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return VTResult<QByteArray>::fail(
            makeError(ResourceUnreadable, QStringLiteral("The resource “%1” could not be read: %2")
                                              .arg(shown, file.errorString())));
    // Turns away a file already known to be too large before any of it is read.
    if (file.size() > maxBytes)
        return VTResult<QByteArray>::fail(makeError(
            ResourceTooLarge, QStringLiteral("The resource “%1” is too large.").arg(shown)));
    // The extra byte tells a full file from an oversized one: with a limit of 10, getting 11 bytes
    // proves there is more, while exactly 10 is accepted.
    QByteArray bytes = readAtMost(file, maxBytes + 1);
    if (bytes.size() > maxBytes)  // grew while reading, or a special file
        return VTResult<QByteArray>::fail(makeError(
            ResourceTooLarge, QStringLiteral("The resource “%1” is too large.").arg(shown)));
    // A read that fails midway can leave a shorter array, so the error state is checked before the
    // bytes are passed on as complete.
    if (file.error() != QFileDevice::NoError)
        return VTResult<QByteArray>::fail(
            makeError(ResourceUnreadable, QStringLiteral("The resource “%1” could not be read: %2")
                                              .arg(shown, file.errorString())));
    return VTResult<QByteArray>::ok(bytes);
}

}  // namespace platform
