// A small document rewritten as a great many copies of one line: the inserted text is found on
// the page at nearly every line, and the search for it must stay in step with the page's size.
#include "app/pipeline/VTSourcePositionMapping.h"

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "test_first_change_support.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using firstchange::page;
using firstchange::q;

namespace repeatedlines {

const QString kOpening = q("A small note.\n");
const QString kLine = q("The same line of text once more.\n");

// The small note followed by `lines` copies of the line: its source and the body the Markdown
// processor makes of it (one paragraph, the line feeds kept).
struct Rewrite {
    QString source, body;
};
Rewrite rewritten(qsizetype lines) {
    Rewrite r;
    r.source = kOpening + kLine.repeated(lines);
    r.body = q("<p>") + r.source.chopped(1) + q("</p>");
    return r;
}

}  // namespace repeatedlines

using repeatedlines::kLine;
using repeatedlines::kOpening;
using repeatedlines::Rewrite;
using repeatedlines::rewritten;

TEST(FirstChangeRepeatedLines, ASmallDocumentSavedAsTwentyMegabytesOfOneLineShowsIt) {
    // The document's own render: opened small and shown, then saved over with the big text.
    const auto services = std::make_shared<VTDocumentServices>();
    MarkdownDocument::setServices(services);
    MultiMarkdown::VTInstallProcessorServices();
    platform::defaults().setObject(QStringLiteral("CommonMark (GFM)"), QStringLiteral("defaultProcessor"));
    const QString path = testsupport::writeFile(testsupport::scratchDir("repeated-lines") + "/note.md",
                                                kOpening.toUtf8());
    QPointer<MarkdownDocument> doc(new MarkdownDocument);
    ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(path)));
    const auto shows = [&](const QString& text, std::chrono::milliseconds within) {
        doc->loadFromBaseURL();
        return testsupport::waitUntil([&] { return doc->renderTexts().html().contains(text); }, within);
    };
    ASSERT_TRUE(shows(q("A small note."), testsupport::kEndsWithin));
    const Rewrite big = rewritten(20'000'000 / (2 * kLine.size()));
    testsupport::writeFile(path, big.source.toUtf8());
    // The page is published before its first change is marked, and shown once it is: the new
    // text with one marker, on one of the new lines. Far beyond what the render takes on a
    // loaded machine.
    const QString marker = q("<ins class=\"diff-marker\"");
    EXPECT_TRUE(shows(marker, 4 * testsupport::kEndsWithin));
    const QString shown = doc->renderTexts().html();
    EXPECT_TRUE(shown.contains(kLine.repeated(3) + q("The same line of text once more.</p>")));
    const qsizetype at = shown.indexOf(marker);
    EXPECT_GT(at, shown.indexOf(q("A small note.")));
    EXPECT_EQ(shown.indexOf(marker, at + 1), -1);
    doc->close();
    doc->deleteLater();
    testsupport::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return doc.isNull();
        },
        4 * testsupport::kEndsWithin);
}

TEST(FirstChangeRepeatedLines, InsertedTextSearchGrowsWithThePage) {
    // The steps of the search at two sizes: doubling the page no more than about doubles them,
    // and the place found is on one of the new lines.
    qsizetype steps[2] = {};
    for (int k = 0; k < 2; ++k) {
        const Rewrite r = rewritten(qsizetype(2000) << k);
        const QString wrapper = page(r.body);
        const DiffRuns runs = {DiffRun{DiffEqual, kOpening}, DiffRun{DiffInsert, r.source.mid(kOpening.size())}};
        VTKeptWrapperPageText kept;
        const qsizetype at = VTHTMLIndexForSourceIndex(wrapper, r.source, runs, kOpening.size(), &kept);
        steps[k] = VTInsertedTextSearchLastSteps();
        EXPECT_GT(at, wrapper.indexOf(kOpening)) << k;
        EXPECT_LT(at, wrapper.lastIndexOf(kLine)) << k;
        EXPECT_GT(steps[k], 0) << k;
    }
    EXPECT_LT(steps[1], 3 * steps[0]) << steps[0] << " then " << steps[1];
}
