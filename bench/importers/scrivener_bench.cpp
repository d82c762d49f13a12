// Scrivener compile: generated projects of 200 and 800 short documents (a draft folder with a
// sub-folder every 20 documents), every document selected, headings on.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include "app/importers/Scrivener/ScrivenerImporter.h"

namespace {

// Owns the project on disk: the files last as long as root does. QTemporaryDir cannot be copied,
// which is why generate() hands the struct out through a unique_ptr.
struct GeneratedProject {
    QTemporaryDir root;
    QString path;
    QSet<QString> selected;
};

void write(const QString& path, const QByteArray& bytes) {
    // The parent folders are created first, because opening a file for writing does not create
    // them. The first call thus also makes the project folder itself.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

std::unique_ptr<GeneratedProject> generate(int documents) {
    auto p = std::make_unique<GeneratedProject>();
    p->path = p->root.path() + QStringLiteral("/Bench.scriv");
    QString binder;
    // Integer division makes whole folders of 20: 200 documents give 10 folders. A count that is
    // not a multiple of 20 would be rounded down.
    for (int f = 0; f < documents / 20; ++f) {
        QString children;
        for (int d = 0; d < 20; ++d) {
            // The id, such as DOC-3-7, must be the same in three places: the selection, the binder
            // item and the folder of the text file. A mismatch would leave a document unselected
            // or without its text.
            const QString id = QStringLiteral("DOC-%1-%2").arg(f).arg(d);
            p->selected.insert(id);
            children += QStringLiteral("<BinderItem UUID=\"%1\" Type=\"Text\"><Title>Scene %2</Title></BinderItem>").arg(id).arg(d);
            write(p->path + QStringLiteral("/Files/Data/%1/content.rtf").arg(id),
                  "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24 The harbour lights came on one by one "
                  "while the ferry turned. {\\b Bold words} and {\\i italic ones}.\\par Second paragraph of the scene.}");
        }
        // The first arg() replaces both places marked %1, in the id and in the title; the second
        // puts the finished children into %2.
        binder += QStringLiteral("<BinderItem UUID=\"F-%1\" Type=\"Folder\"><Title>Chapter %1</Title><Children>%2</Children></BinderItem>")
                      .arg(f)
                      .arg(children);
    }
    // The binder file comes last, since it needs the items of all the folders.
    write(p->path + QStringLiteral("/Bench.scrivx"),
          QStringLiteral("<?xml version=\"1.0\"?><ScrivenerProject Version=\"2.0\" Identifier=\"B\"><Binder>"
                         "<BinderItem UUID=\"DRAFT\" Type=\"DraftFolder\"><Title>Draft</Title><Children>%1</Children></BinderItem>"
                         "</Binder></ScrivenerProject>")
              .arg(binder)
              .toUtf8());
    return p;
}

void BM_ScrivenerCompile(benchmark::State& state) {
    // The project is built before the loop and held until the function returns, so no file is
    // written or removed by the generator during the timing.
    const auto project = generate(int(state.range(0)));
    for (auto _ : state) {
        ScrivenerImporter importer;
        // The selection and the flag below are members that have to be set before the call, and
        // again for each new importer.
        importer.selectedUUIDs = project->selected;
        importer.suppressFinishDelegate = true;
        const QString md = importer.markdownForScrivenerProjectAtPath(project->path, true);
        benchmark::DoNotOptimize(md.size());
    }
    // The rate is in documents per second: each pass counts as range(0) items, the number of
    // documents generated.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_ScrivenerCompile)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond)->UseRealTime();
