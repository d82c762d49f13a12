#pragma once
// The bench's process and the web engine's processes under it (its zygotes, and the render
// processes the zygotes start, which carry the zygote's command line): how many renderers run
// and what the whole tree holds in memory. Memory is the proportional set size (a page shared
// by n processes counts 1/n in each), so that the engine's shared mappings count once.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <unistd.h>

namespace benchtree {

inline QByteArray procFile(qint64 pid, const char* name) {
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent's pid, 0 when the process is gone; a zombie counts as gone.
inline qint64 parentOf(qint64 pid) {
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0 || stat.size() <= end + 2 || stat.at(end + 2) == 'Z') return 0;
    const QList<QByteArray> after = stat.mid(end + 2).split(' ');
    return after.size() > 1 ? after.at(1).toLongLong() : 0;
}

struct Tree {
    qint64 self = 0;
    QList<qint64> zygotes;
    QList<qint64> renderers;
    QList<qint64> others;  // other children of the bench's process
};

inline Tree processTree() {
    Tree tree;
    tree.self = getpid();
    QList<std::pair<qint64, qint64>> all;  // pid, parent
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) continue;
        const qint64 parent = parentOf(pid);
        if (parent > 0) all.append({pid, parent});
    }
    for (const auto& [pid, parent] : all)
        if (parent == tree.self) {
            if (procFile(pid, "cmdline").contains("--type=zygote"))
                tree.zygotes.append(pid);
            else
                tree.others.append(pid);
        }
    for (const auto& [pid, parent] : all)
        if (tree.zygotes.contains(parent)) tree.renderers.append(pid);
    return tree;
}

// Proportional set size of one process in MB (0 when it is gone).
inline double pssMB(qint64 pid) {
    for (const QByteArray& line : procFile(pid, "smaps_rollup").split('\n'))
        if (line.startsWith("Pss:")) return double(line.mid(4).trimmed().split(' ').value(0).toLongLong()) / 1024.0;
    return 0;
}

struct TreeMemory {
    double mainMB = 0;       // the bench's own process
    double renderersMB = 0;  // the render processes
    double totalMB = 0;      // all of them, zygotes and other children included
    int renderers = 0;
};

inline TreeMemory treeMemory() {
    const Tree tree = processTree();
    TreeMemory m;
    m.mainMB = pssMB(tree.self);
    for (qint64 pid : tree.renderers) m.renderersMB += pssMB(pid);
    m.totalMB = m.mainMB + m.renderersMB;
    for (qint64 pid : tree.zygotes) m.totalMB += pssMB(pid);
    for (qint64 pid : tree.others) m.totalMB += pssMB(pid);
    m.renderers = int(tree.renderers.size());
    return m;
}

}  // namespace benchtree
