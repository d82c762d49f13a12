// The in-place patch of saves dumped from the preview (NNN.old and NNN.new: the body before and
// after each save, UTF-8, in the folder VANTRY_BODY_DUMPS), made in order as the window makes
// them. --check: whether each save's large pieces read from the old ones as afresh, and the note
// numbers' places kept from the save before as read afresh, and prints each patch's size; --write DIR: writes each patch (its text and argument) to DIR/NNN.patch;
// --rounds N: makes the patches N times over (for callgrind). Prints the mean time of the edits
// pass (VTBodyPatchWithEdits) a save.
#include "app/preview/VTBodySegments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QString readUtf8(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

}  // namespace

int main(int argc, char** argv) {
    const QString dir = QString::fromLocal8Bit(qgetenv("VANTRY_BODY_DUMPS"));
    bool check = false;
    QString written;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--check")) check = true;
        else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc) written = QString::fromLocal8Bit(argv[++i]);
    }
    std::vector<std::pair<QString, QString>> saves;
    for (const QString& name : QDir(dir).entryList({"*.old"}, QDir::Files, QDir::Name)) {
        const QString stem = dir + u'/' + name.chopped(4);
        saves.push_back({readUtf8(stem + ".old"), readUtf8(stem + ".new")});
    }
    if (saves.empty()) {
        std::fprintf(stderr, "no saves in VANTRY_BODY_DUMPS\n");
        return 2;
    }
    int failed = 0;
    qint64 editsNs = 0;
    VTCheckKeptNotePlaces(check);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < saves.size(); ++k) {
            const QString& oldBody = saves[k].first;
            const QString& newBody = saves[k].second;
            const VTBodySegments oldSegments = VTSegmentBody(oldBody);
            const VTBodyCommonEnds common = VTCommonEndsOfBodies(oldBody, newBody);
            const VTBodySegments newSegments = VTSegmentEditedBody(oldBody, oldSegments, newBody, common);
            const VTBodyPatch between = VTBodyPatchBetween(oldBody, oldSegments, newBody, newSegments, common);
            QElapsedTimer t;
            t.start();
            const VTBodyPatch patch = VTBodyPatchWithEdits(oldBody, oldSegments, newBody, newSegments, between);
            editsNs += t.nsecsElapsed();
            if ((!check && written.isEmpty()) || round) continue;
            const QString argument = VTBodyPatchArgument(patch, 0);
            const QString text = VTBodyPatchText(newBody, patch);
            if (!written.isEmpty()) {
                QFile out(written + QStringLiteral("/%1.patch").arg(k, 3, 10, QChar(u'0')));
                if (out.open(QIODevice::WriteOnly)) out.write((text + "\n----\n" + argument).toUtf8());
            }
            if (!check) continue;
            bool agree = true;
            qsizetype compared = 0;
            for (const VTBodyPatchRange& r : between.ranges.empty()
                                                 ? std::vector<VTBodyPatchRange>{{between.from, between.remove, between.add,
                                                                                  between.textStart, between.textLength}}
                                                 : between.ranges) {
                // The new pieces of the change against the old pieces at the same place.
                const auto pieceAt = [](const QString& body, const VTBodySegments& s, qsizetype i) {
                    const qsizetype start = s.starts[std::size_t(i)];
                    const qsizetype end = i + 1 < s.count() ? s.starts[std::size_t(i + 1)] : body.size();
                    return QStringView(body).sliced(start, end - start);
                };
                qsizetype node = 0, oldPiece = 0;
                while (oldPiece < oldSegments.count() && node < r.from) node += oldSegments.nodes[std::size_t(oldPiece++)];
                qsizetype newPiece = 0;
                while (newPiece < newSegments.count() && newSegments.starts[std::size_t(newPiece)] < r.textStart) ++newPiece;
                for (; oldPiece < oldSegments.count() && newPiece < newSegments.count() &&
                       newSegments.starts[std::size_t(newPiece)] < r.textStart + r.textLength;
                     ++oldPiece, ++newPiece) {
                    const QStringView a = pieceAt(oldBody, oldSegments, oldPiece), b = pieceAt(newBody, newSegments, newPiece);
                    if (a.size() < 32 * 1024 || a == b) continue;
                    ++compared;
                    agree = agree && VTPieceReadFromOldAsAfresh(a, b);
                }
            }
            const VTKeptNotePlacesCheck places = VTCheckKeptNotePlaces(true);
            failed += !agree || places.differing;
            std::printf("save %zu: %s (%lld large pieces compared), kept note places %lld used, %lld differ, patch %lld + %lld units\n",
                        k, agree ? "as afresh" : "DIFFERS", (long long)compared, (long long)places.used,
                        (long long)places.differing, (long long)argument.size(), (long long)text.size());
        }
    }
    std::fprintf(stderr, "edits: %.2f ms a save\n", double(editsNs) / 1e6 / double(rounds * saves.size()));
    return failed ? 1 : 0;
}
