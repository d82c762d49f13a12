// Web import: the fetch service's conversion run (processHTML) on generated article pages of
// 1 and 4 MB: navigation, an article of headed sections with paragraphs, links, lists, a table
// and code, footnotes, and a sidebar. The pages take the large-page path (direct
// extraction), and so does the 1 MB page, both over 500,000 characters. Bytes of HTML per second
// are reported.
#include <benchmark/benchmark.h>

#include <QString>

#include "app/web_import/VTPellixService.h"

namespace {

QString articlePage(qsizetype bytes) {
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><title>Harbour Log | Coast News</title></head><body>"
        "<nav class=\"site-nav\"><ul><li><a href=\"/\">Home</a></li><li><a href=\"/news\">News</a></li></ul></nav>"
        "<article class=\"post-content\"><h1>Harbour Log</h1>");
    int n = 0;
    const QString tail = QStringLiteral(
        "</article><aside class=\"sidebar\"><a href=\"/a\">Related</a></aside>"
        "<div class=\"footnotes\"><ol><li id=\"fn1\">The first note. <a href=\"#fnref1\">back</a></li></ol></div>"
        "</body></html>");
    while (html.size() + tail.size() < bytes) {
        const QString i = QString::number(n);
        if (n % 20 == 0) html += QStringLiteral("<h2>Section ") + i + QStringLiteral("</h2>");
        html += QStringLiteral("<p>Night ") + i +
                QStringLiteral(": the keepers of the harbour lights wrote down every ship that passed, "
                               "with <a href=\"/ships/") +
                i + QStringLiteral("\">its flag</a>, its <em>cargo</em> and the <strong>weather</strong>, "
                                   "costing $") +
                i + QStringLiteral(" a day.<a href=\"#fn1\">1</a></p>");
        if (n % 25 == 7)
            html += QStringLiteral("<ul><li>North pier</li><li>South pier</li><li>Breakwater</li></ul>");
        if (n % 40 == 11)
            html += QStringLiteral("<table><tr><th>Ship</th><th>Flag</th></tr><tr><td>Ada</td><td>Blue</td></tr></table>");
        if (n % 50 == 13) html += QStringLiteral("<pre><code class=\"lang-c\">int x = 1;<br>return x;</code></pre>");
        ++n;
    }
    return html + tail;
}

void BM_PellixProcessHTML(benchmark::State& state) {
    VTPellixService::setDiagnosticSink([](const QString&) {});
    const QString html = articlePage(qsizetype(state.range(0)) * 1024 * 1024);
    for (auto _ : state) {
        const QVariantMap r = VTPellixService::processHTML(html, QStringLiteral("https://news.test/harbour"),
                                                           QStringLiteral("https://news.test/harbour"));
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

}  // namespace

BENCHMARK(BM_PellixProcessHTML)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);
