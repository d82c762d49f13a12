/*
 * Writes Scrivener projects to disk from nested strings: text() and folder() return binder XML
 * that callers join and nest, project() wraps it in a .scrivx file inside a .scriv folder, and
 * Project::content() then adds the RTF body of one item. Only the UUID ties a body to its binder
 * item, so a test has to pass the same one to both. Titles and UUIDs enter the XML unescaped, so a
 * caller who needs `&` or `<` must pass it already escaped.
 */
#pragma once
// Small Scrivener projects written by the tests: a binder file, one content.rtf per text item
// (version 3 layout), comment files and compile settings.
#include <QDir>
#include <QString>

#include "tests/support/TestSupport.h"

namespace scrivtest {

inline QByteArray rtf(const QByteArray& body) { return "{\\rtf1\\ansi\\deff0 " + body + "}"; }

// A text item of the binder.
inline QString text(const QString& uuid, const QString& title, const QString& children = {},
                    const QString& extra = {}) {
    // `extra` goes in after the title as raw XML, which is how a test adds a MetaData element to
    // an item.
    QString xml = QStringLiteral("<BinderItem UUID=\"%1\" Type=\"Text\"><Title>%2</Title>%3").arg(uuid, title, extra);
    if (!children.isEmpty()) xml += QStringLiteral("<Children>%1</Children>").arg(children);
    return xml + QStringLiteral("</BinderItem>");
}
inline QString folder(const QString& uuid, const QString& type, const QString& title, const QString& children) {
    return QStringLiteral("<BinderItem UUID=\"%1\" Type=\"%2\"><Title>%3</Title><Children>%4</Children></BinderItem>")
        .arg(uuid, type, title, children);
}

struct Project {
    QString path;
    QString scrivx;
    void content(const QString& uuid, const QByteArray& body) const {
        testsupport::writeFile(path + QStringLiteral("/Files/Data/%1/content.rtf").arg(uuid), rtf(body));
    }
};

inline Project project(const QString& name, const QString& binder, const QString& version = QStringLiteral("2.0"),
                       const QString& identifier = QStringLiteral("PROJ-1")) {
    Project p;
    p.path = testsupport::scratchDir(QStringLiteral("scriv")) + QLatin1Char('/') + name + QStringLiteral(".scriv");
    p.scrivx = p.path + QLatin1Char('/') + name + QStringLiteral(".scrivx");
    testsupport::writeFile(p.scrivx, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                                    "<ScrivenerProject Version=\"%1\" Identifier=\"%2\"><Binder>%3</Binder></ScrivenerProject>")
                                         .arg(version, identifier, binder)
                                         .toUtf8());
    return p;
}

}  // namespace scrivtest
