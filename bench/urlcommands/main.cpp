// URL commands: splitting a large "file" value into paths, and matching open documents by
// name. Both should grow linearly (4x the input within 5x the time).
#include <QApplication>

#include <benchmark/benchmark.h>

#include "app/shell/AppController.h"

namespace {

// Names with commas that split nowhere, so that the whole value is read (a split value stops
// at its thousandth path).
QString fileValue(qsizetype bytes) {
    QString value;
    value.reserve(bytes + 64);
    for (int i = 0; value.size() < bytes; ++i)
        value += QStringLiteral("/Users/me/Notes, drafts/chapter %1, part two, ").arg(i);
    return value;
}

void BM_SplitFileValue(benchmark::State& state) {
    const QString value = fileValue(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(VTFilePathsFromURLFileParameter(value));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SplitFileValue)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

class Documents : public VTShellDocuments {
  public:
    explicit Documents(int count) {
        for (int i = 0; i < count; ++i) {
            auto* d = new QObject;
            d->setProperty("path", QStringLiteral("/Users/me/Notes/document %1.md").arg(i));
            m_docs << d;
        }
    }
    ~Documents() override { qDeleteAll(m_docs); }
    void openDocument(const QUrl&, bool, OpenCompletion) override {}
    QList<QObject*> documents() const override { return m_docs; }
    QUrl fileURL(const QObject* d) const override {
        return QUrl::fromLocalFile(d->property("path").toString());
    }
    QList<QWidget*> windows(QObject*) override { return {}; }
    void showWindows(QObject*) override {}

  private:
    QList<QObject*> m_docs;
};

void BM_MatchDocumentsByName(benchmark::State& state) {
    auto docs = std::make_shared<Documents>(int(state.range(0)));
    AppController controller(docs);
    const QStringList entries = {QStringLiteral("DOCUMENT 9\\d*\\.md")};
    for (auto _ : state) benchmark::DoNotOptimize(controller.vt_documentsForURLFileList(entries));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchDocumentsByName)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
