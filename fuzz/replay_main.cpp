// Runs saved inputs through one fuzz target: "fuzz_replay <target> <file or folder>...". Used
// by CTest to replay every regression input in ordinary and sanitizer builds.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <string>

#include "fuzz/FuzzTarget.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET FILE_OR_FOLDER...\n");
        return 2;
    }
    const fuzz::Entry entry = fuzz::entryNamed(argv[1]);
    if (!entry) {
        std::fprintf(stderr, "fuzz_replay: no target named %s\n", argv[1]);
        return 2;
    }
    // The paths as given, before the set-up moves into a working folder of its own.
    QStringList paths;
    for (int i = 2; i < argc; ++i) paths.append(QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath());
    if (fuzz::entryWantsGui(argv[1]))
        fuzz::setUpGuiProcess();
    else
        fuzz::setUpProcess();
    int replayed = 0;
    for (const QString& given : paths) {
        QStringList files;
        const QFileInfo info(given);
        if (info.isDir()) {
            for (const QString& name : QDir(info.filePath()).entryList(QDir::Files, QDir::Name))
                files.append(info.filePath() + "/" + name);
        } else if (info.isFile()) {
            files.append(info.filePath());
        }
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "fuzz_replay: cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QByteArray bytes = file.readAll();
            std::printf("%s\n", qPrintable(path));
            std::fflush(stdout);
            entry(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
            ++replayed;
        }
    }
    std::printf("replayed %d inputs through %s\n", replayed, argv[1]);
    return 0;
}
