#pragma once
// Fixture files for the outline reader tests: plain files and zip packages written here.
#include <QByteArray>
#include <QDir>
#include <QList>
#include <QPair>
#include <QString>

#include "app/document/TWZipCreator.h"
#include "tests/support/TestSupport.h"

namespace outlinetest {

inline QString fixture(const QString& name, const QByteArray& bytes) {
    return testsupport::writeFile(QDir(testsupport::scratchDir(QStringLiteral("fixtures"))).filePath(name), bytes);
}

using Entries = QList<QPair<QString, QByteArray>>;

inline QString zipFixture(const QString& name, const Entries& entries) {
    const QString path = QDir(testsupport::scratchDir(QStringLiteral("fixtures"))).filePath(name);
    auto zip = TWZipCreator::zipCreatorWithFile(path);
    for (const auto& [entry, bytes] : entries) zip->addData(bytes, entry, true);
    zip->commitToFile();
    return path;
}

// The mind-map block around the given node lines.
inline QString mindMap(const QStringList& nodes) {
    return QStringLiteral("```mermaid\n---\nconfig:\n  layout: tidy-tree\n---\nmindmap\n") +
           nodes.join(QLatin1Char('\n')) + QStringLiteral("\n```\n");
}

}  // namespace outlinetest
