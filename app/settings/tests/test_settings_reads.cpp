// Every value the Settings window stores is read by the code it is meant for: a row whose key
// no source outside the settings windows reads is a switch that does nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "app/settings/VTSettingsCatalog.h"
#include "platform/core/ResourceLocator.h"

namespace {

QString sourceRoot() {
    return QDir(platform::ResourceLocator::resourcesFolder() + QStringLiteral("/..")).canonicalPath();
}

// Files that store, register, copy or list settings without acting on them.
bool onlyHandsSettingsOn(const QString& relative) {
    static const QStringList passThrough = {
        QStringLiteral("app/shell/VTRegisteredDefaults.cpp"),       // the registered defaults
        QStringLiteral("app/preview/VTPageConfiguration.cpp"),      // the page's copy (read there)
        QStringLiteral("app/export/ExportProfileManager.cpp"),      // profiles keep every key
        QStringLiteral("app/shell/AppControllerDiagnostics.cpp"),   // the diagnostics dump
    };
    return relative.startsWith(QLatin1String("app/settings/")) || relative.contains(QLatin1String("/tests/")) ||
           passThrough.contains(relative);
}

// A line that only lists names ("a", "b", ... or QStringLiteral("a"), ...): the middle or end
// of an allow-list or a list of observed keys, which reads nothing.
bool isListLine(const QString& line) {
    static const QRegularExpression list(QStringLiteral(
        "^\\s*\\{?\\s*(?:(?:QStringLiteral\\(\"[A-Za-z][A-Za-z0-9_]*\"\\)|\"[A-Za-z][A-Za-z0-9_]*\")\\s*,?\\s*)+"
        "\\}?\\s*[;,]?\\s*$"));
    return list.match(line).hasMatch();
}

struct Sources {
    QStringList native;  // the lines of native code that may read a setting
    QString page;        // the page script's source
};

const Sources& sources() {
    static const Sources all = [] {
        Sources out;
        const QString root = sourceRoot();
        for (const char* top : {"app", "platform", "MarkdownEditing"}) {
            QDirIterator it(root + u'/' + QLatin1String(top), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (onlyHandsSettingsOn(QDir(root).relativeFilePath(path))) continue;
                QFile file(path);
                if (!file.open(QIODevice::ReadOnly)) continue;
                for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
                    const QString code = line.section(QStringLiteral("//"), 0, 0);
                    if (code.contains(u'"') && !isListLine(code)) out.native << code;
                }
            }
        }
        // The page script's modules (resources/page/).
        QDirIterator modules(root + QStringLiteral("/resources/page"), {QStringLiteral("*.js")}, QDir::Files);
        while (modules.hasNext()) {
            QFile page(modules.next());
            if (page.open(QIODevice::ReadOnly)) out.page += QString::fromUtf8(page.readAll());
        }
        return out;
    }();
    return all;
}

// A line that only stores or removes the key (a setter's argument): a write, which acts on nothing.
QString nativeWritePattern(const QString& name) {
    return QStringLiteral("\\b(?:set(?:Object|Bool|Integer|Double|Float|String|Value|URL)|removeObjectForKey)"
                          "\\s*\\([^;]*(?:QStringLiteral\\()?\"") +
           name + QStringLiteral("\"");
}

// Natively, its name on a line of code that is not a list of names nor only a write (a numbered key may be read
// through its stem, "toctype%1"); on the page, a configuration field of that name.
bool isRead(const QString& key) {
    static QHash<QString, bool> memo;
    if (auto it = memo.constFind(key); it != memo.constEnd()) return *it;
    QString name = QRegularExpression::escape(key);
    static const QRegularExpression numbered(QStringLiteral("^(.*[^0-9])[0-9]+$"));
    if (const auto m = numbered.match(key); m.hasMatch())
        name = QStringLiteral("(?:") + name + u'|' + QRegularExpression::escape(m.captured(1)) +
               QStringLiteral("%1)");
    const QRegularExpression nativeRead(u'"' + name + u'"');
    const QRegularExpression nativeWrite(nativeWritePattern(name));
    const QRegularExpression pageRead(QStringLiteral("(?:\\.") + name + QStringLiteral("\\b|[\"']") + name +
                                      QStringLiteral("[\"'])"));
    bool read = sources().page.contains(pageRead);
    for (qsizetype i = 0; !read && i < sources().native.size(); ++i)
        read = sources().native[i].contains(nativeRead) && !sources().native[i].contains(nativeWrite);
    memo.insert(key, read);
    return read;
}

}  // namespace

TEST(SettingsReads, EveryStoredSettingIsReadBySomeCode) {
    ASSERT_FALSE(sources().native.isEmpty());
    ASSERT_FALSE(sources().page.isEmpty());
    QStringList unread;
    int keys = 0;
    for (const VTSettingsSection& section : settingsCatalog())
        for (const VTSettingsSubsection& card : section.subsections)
            for (const VTSettingItem& item : card.items) {
                const QString key = item.kind.storedKey();
                if (key.isEmpty()) continue;
                ++keys;
                const bool read = isRead(key);
                if (!read) unread << QStringLiteral("%1 (row %2)").arg(key, item.id);
            }
    EXPECT_GT(keys, 150);
    EXPECT_TRUE(unread.isEmpty()) << "stored but read by nothing:\n" << unread.join(u'\n').toStdString();
}

// What counts as reading a setting: a getter, a comparison or a use of its value; a setter or a
// removal alone is a write, which no switch can be said to do anything by.
TEST(SettingsReads, AReadIsToldFromAWrite) {
    const struct {
        const char* line;
        bool write;
    } cases[] = {
        {R"(    if (defaults().boolForKey(QStringLiteral("someKey"))) show();)", false},
        {R"(    const QString v = d.stringForKey("someKey");)", false},
        {R"(    defaults().setBool(false, QStringLiteral("someKey"));)", true},
        {R"(    d.setObject(value, "someKey");)", true},
        {R"(    defaults().removeObjectForKey(QStringLiteral("someKey"));)", true},
    };
    const QRegularExpression write(nativeWritePattern(QStringLiteral("someKey")));
    for (const auto& c : cases) EXPECT_EQ(QString::fromUtf8(c.line).contains(write), c.write) << c.line;
}
