#pragma once
// The bench's process and the web engine's processes under it (its zygotes, and the render
// processes the zygotes start, which carry the zygote's command line): how many renderers run
// and what the whole tree holds in memory. Memory is the proportional set size (a page shared
// by n processes counts 1/n in each), so that the engine's shared mappings count once.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QString>
#include <unistd.h>

#include <algorithm>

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

// CPU time the whole tree has used so far, in seconds (user and system; processes that ended
// since are not counted, so take the difference of two readings close together).
inline double cpuSeconds(qint64 pid) {
    const QByteArray stat = procFile(pid, "stat");
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0) return 0;
    // After the name: state is field 3, utime and stime fields 14 and 15.
    const QList<QByteArray> after = stat.mid(end + 2).split(' ');
    if (after.size() < 13) return 0;
    return double(after.at(11).toLongLong() + after.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// Each process of the tree and the CPU seconds it has used so far.
inline QHash<qint64, double> treeCpu() {
    const Tree tree = processTree();
    QHash<qint64, double> cpu;
    cpu.insert(tree.self, cpuSeconds(tree.self));
    for (const QList<qint64>* list : {&tree.zygotes, &tree.renderers, &tree.others})
        for (qint64 pid : *list) cpu.insert(pid, cpuSeconds(pid));
    return cpu;
}

// CPU seconds the tree used between two readings (a process started between them counts whole).
inline double cpuBetween(const QHash<qint64, double>& before, const QHash<qint64, double>& after) {
    double s = 0;
    for (auto it = after.begin(); it != after.end(); ++it) s += std::max(0.0, it.value() - before.value(it.key()));
    return s;
}

}  // namespace benchtree
