/*
 * Takes one snapshot of process and parent ids from /proc, finds this program's direct children
 * whose command line holds --type=zygote, then counts the processes in the snapshot whose parent
 * is one of them.
 */
#pragma once
// The web engine's page (render) processes of this test program: the children of its zygotes,
// read from /proc. A zombie counts as gone.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <utility>

namespace testsupport {

// Gives 0 for a process that has gone, is a zombie or has an unreadable line; 0 is no process's
// id, so such an entry matches no parent later.
inline qint64 parentOfProcess(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The name in parentheses may itself hold spaces or ')', so fields are counted from the last
    // one: "42 (a) b) S 7 1" leaves "S 7 1", whose second field is parent 7.
    const qsizetype end = line.lastIndexOf(')');
    if (end < 0 || line.size() <= end + 2 || line.at(end + 2) == 'Z') return 0;
    const QList<QByteArray> after = line.mid(end + 2).split(' ');
    return after.size() > 1 ? after.at(1).toLongLong() : 0;
}

inline qsizetype pageProcessCount() {
    QList<std::pair<qint64, qint64>> all;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number) all.append({pid, parentOfProcess(pid)});
    }
    QList<qint64> zygotes;
    for (const auto& [pid, parent] : all) {
        if (parent != QCoreApplication::applicationPid()) continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--type=zygote")) zygotes << pid;
    }
    qsizetype count = 0;
    for (const auto& [pid, parent] : all)
        if (zygotes.contains(parent)) ++count;
    return count;
}

}  // namespace testsupport
