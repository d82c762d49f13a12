#pragma once
// Extended attributes of files. Linux lets unprivileged programs use only the "user."
// namespace, so names are always given without it and stored under "user.".
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform::xattr {

// The attribute's value, or nothing when it is absent or cannot be read.
std::optional<QByteArray> get(const QString& path, const QString& name);
// Sets the attribute; false (with errno's text logged) when the file system refuses.
bool set(const QString& path, const QString& name, const QByteArray& value);
bool remove(const QString& path, const QString& name);
// Names present on the file, without the "user." prefix.
QStringList list(const QString& path);

}  // namespace platform::xattr
