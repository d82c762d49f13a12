// A render's budget, through whole renders of real files: documents that would take the
// processors minutes or gigabytes end within a generous bound, with a page that says why and
// shows their text, while the main thread keeps answering and the file stays as it was; an
// ordinary large document renders whole under the default budget.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/tests/DocumentTestSupport.h"
#include "app/processing/BuiltinProcessors.h"
#include "app/processing/ProcessorChoice.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;
using doctest::LogCapture;
using testsupport::readFile;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using platform::defaults;

// Puts the settings it is given back as they were.
class SettingsRestorer {
  public:
    explicit SettingsRestorer(const QStringList& keys) {
        for (const QString& key : keys) m_saved.insert(key, defaults().objectForKey(key));
    }
    ~SettingsRestorer() {
        for (auto it = m_saved.constBegin(); it != m_saved.constEnd(); ++it) {
            if (it.value().isValid())
                defaults().setObject(it.value(), it.key());
            else
                defaults().removeObjectForKey(it.key());
        }
    }

  private:
    QMap<QString, QVariant> m_saved;
};

struct BudgetFixture {
    SettingsRestorer settings{{QLatin1String(MultiMarkdown::kRenderTimeBudgetKey),
                               QLatin1String(MultiMarkdown::kRenderMemoryBudgetKey),
                               QStringLiteral("defaultProcessor")}};
    QString dir = scratchDir("budget");
    std::shared_ptr<VTDocumentServices> services = std::make_shared<VTDocumentServices>();
    std::unique_ptr<MarkdownDocument> doc;
    QString path;

    BudgetFixture() {
        MarkdownDocument::setServices(services);
        MultiMarkdown::VTInstallProcessorServices();
    }
    ~BudgetFixture() {
        if (!doc) return;
        doc->close();
        QPointer<MarkdownDocument> watched(doc.release());
        watched->deleteLater();
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return watched.isNull();
            },
            testsupport::kEndsWithin);
    }
    void open(const QByteArray& text) {
        path = writeFile(dir + "/doc.md", text);
        doc = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(doc->readFromURL(QUrl::fromLocalFile(path)));
    }
    // Renders and waits for the clean-up callback; counts the ticks of a main-thread timer
    // in the meantime.
    bool render(LogCapture& log, std::chrono::milliseconds bound, int* ticks) {
        QTimer timer;
        int count = 0;
        QObject::connect(&timer, &QTimer::timeout, [&count] { ++count; });
        timer.start(10);
        const int before = log.count("Finished processor operation");
        doc->loadFromBaseURL();
        const bool done =
            waitUntil([&] { return log.count("Finished processor operation") > before; }, bound);
        if (ticks) *ticks = count;
        return done;
    }
};

QByteArray repeated(QByteArray start, const QByteArray& piece, qsizetype size) {
    start.reserve(size);
    while (start.size() + piece.size() <= size) start += piece;
    return start + piece.left(size - start.size());
}

// What the page must show of the text, escaped: its first words are markup.
constexpr char kStart[] = "<i>x</i> & ";

QByteArray emphasisAndLinks(qsizetype size) {
    return repeated(kStart, "*a* [b](http://c) _d_ **e** [f](g) ", size);
}
QByteArray brackets(qsizetype size) {
    return QByteArray(kStart) + QByteArray(size / 2, '[') + QByteArray(size / 2, ']');
}
QByteArray nestedQuotes(qsizetype size) {
    return QByteArray(kStart) + "\n\n" + QByteArray(size, '>') + " a\n";
}
QByteArray plainLine(qsizetype size) {
    return repeated(kStart, "lorem ipsum dolor sit amet ", size);
}

}  // namespace

TEST(RenderBudget, DocumentsPastTheBudgetEndWithAPageThatShowsTheirText) {
    struct Case {
        const char* name;
        const char* processor;
        QByteArray text;
        double seconds;  // 0: no time limit
        int megabytes;   // 0: no memory limit
        QString why;
        QString shown;
    };
    const QString whole = QStringLiteral("Its text is shown below as written.");
    const QList<Case> cases = {
        // One paragraph of emphasis and links costs cmark-gfm time with the square of its size.
        {"emphasis and links", "MultiMarkdown", emphasisAndLinks(1 << 20), 0.3, 0,
         "Converting it took longer than 0.3 seconds.", whole},
        {"emphasis and links, CommonMark", "CommonMark (GFM)", emphasisAndLinks(1 << 20), 0.3, 0,
         "Converting it took longer than 0.3 seconds.", whole},
        // Brackets cost cmark-gfm about 170 bytes each.
        {"brackets", "MultiMarkdown", brackets(4 << 20), 0, 256,
         "Converting it needs more than 256 MB of memory.", "The first"},
        {"brackets, CommonMark", "CommonMark (GFM)", brackets(4 << 20), 0, 256,
         "Converting it needs more than 256 MB of memory.", "The first"},
        // Discount takes time with the square of the brackets, and recurses once per quote.
        {"brackets, Discount", "Discount", brackets(400 << 10), 0.3, 0,
         "Converting it took longer than 0.3 seconds.", whole},
        {"nested quotes, Discount", "Discount", nestedQuotes(100'000), 0, 0,
         "The Markdown processor could not convert it.", whole},
        // A long text whose copies alone would not fit: what a 200 MB line is to the defaults.
        {"long line", "MultiMarkdown", plainLine(2'000'000), 0, 16,
         "Converting it needs more than 16 MB of memory.",
         "The first 1,048,576 of its 2,000,000 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BudgetFixture f;
        defaults().setObject(QString::fromLatin1(c.processor), "defaultProcessor");
        defaults().setObject(c.seconds, MultiMarkdown::kRenderTimeBudgetKey);
        defaults().setObject(c.megabytes, MultiMarkdown::kRenderMemoryBudgetKey);
        LogCapture log;
        f.open(c.text);
        int ticks = 0;
        ASSERT_TRUE(f.render(log, std::chrono::milliseconds(testsupport::kEndsWithinMillis),
                             &ticks));
        const QString html = f.doc->renderTexts().html();
        EXPECT_TRUE(html.contains("This document is too large or too complex to preview."));
        EXPECT_TRUE(html.contains(c.why)) << html.mid(html.indexOf("<div id=\"wrapper\">"), 600).toStdString();
        EXPECT_TRUE(html.contains(c.shown)) << html.mid(html.indexOf("<div id=\"wrapper\">"), 600).toStdString();
        EXPECT_TRUE(html.contains("<pre class=\"vt-too-large-text\">&lt;i&gt;x&lt;/i&gt; &amp; "));
        EXPECT_LT(html.size(), 2 * MultiMarkdown::kTooLargeShownCharacters);
        EXPECT_GT(ticks, 0) << "the main thread did not answer during the render";
        EXPECT_EQ(readFile(f.path), c.text);
    }
}

// The default memory budget admits an ordinary 4 MB document. The time budget is off here: it
// is the clock's (a sanitizer build on a loaded machine took more than its default 20 s for this
// text), and how far a render stays under it is the benches' to show.
TEST(RenderBudget, AnOrdinaryLargeDocumentRendersWholeUnderTheDefaultMemoryBudget) {
    BudgetFixture f;
    defaults().setObject(0.0, MultiMarkdown::kRenderTimeBudgetKey);
    defaults().removeObjectForKey(MultiMarkdown::kRenderMemoryBudgetKey);
    defaults().setObject(QStringLiteral("MultiMarkdown"), "defaultProcessor");
    QByteArray text = "Title: Large\n\n";
    int sections = 0;
    while (text.size() < (4 << 20)) {
        const QByteArray n = QByteArray::number(++sections);
        text += "## Section " + n + " with *emphasis*\n\nA paragraph with **strong** words, `code`, "
                "a [link](https://example.org/" + n + ") and a note[^n" + n + "].\n\n"
                "- item one\n- item *two*\n\n| Name | Value |\n|:-----|------:|\n| a | " + n +
                " |\n\n```python\nreturn " + n + "\n```\n\n[^n" + n + "]: Note " + n + ".\n\n";
    }
    LogCapture log;
    f.open(text);
    ASSERT_TRUE(f.render(log, std::chrono::milliseconds(2 * testsupport::kEndsWithinMillis),
                         nullptr));
    const QString html = f.doc->renderTexts().html();
    EXPECT_FALSE(html.contains("too large or too complex"));
    EXPECT_EQ(html.count("<h2 id=\"section"), sections);
    EXPECT_TRUE(html.contains(QStringLiteral("<li id=\"fn:%1\">").arg(sections)));
}

// Pages the web engine could not hold get the "too large" page, made without laying them out:
// a million references to one note (each an element pair in the page) and a screenplay whose
// page would be about three times its 50 MB. The budget of time and memory stays the default's,
// so that the bound of the page is what ends these.
TEST(RenderBudget, PagesPastTheWebEnginesBoundsGetTheTooLargePage) {
    struct Case {
        const char* name;
        const char* file;
        QByteArray text;
    };
    QByteArray notes = "Notes[^1]\n\n";
    notes.reserve(9'100'000);
    for (int i = 0; i < 1'000'000; ++i) notes += "a[^1] ";
    notes += "\n\n[^1]: The one note.\n";
    QByteArray screenplay = "Title: Long\n\nINT. HOUSE - DAY\n\n";
    screenplay.reserve(50 << 20);
    while (screenplay.size() < (50 << 20))
        screenplay += "JOHN\n(quietly)\nWe go on & on.\n\nEXT. STREET - NIGHT\n\nIt rains.\n\n";
    const QList<Case> cases = {{"a million note references", "doc.md", notes},
                               {"a 50 MB screenplay", "doc.fountain", screenplay}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BudgetFixture f;
        defaults().setObject(QStringLiteral("MultiMarkdown"), "defaultProcessor");
        defaults().setObject(0.0, MultiMarkdown::kRenderTimeBudgetKey);
        LogCapture log;
        f.path = writeFile(f.dir + "/" + c.file, c.text);
        f.doc = std::make_unique<MarkdownDocument>();
        ASSERT_TRUE(f.doc->readFromURL(QUrl::fromLocalFile(f.path)));
        ASSERT_TRUE(f.render(log, std::chrono::milliseconds(4 * testsupport::kEndsWithinMillis),
                             nullptr));
        const QString html = f.doc->renderTexts().html();
        EXPECT_TRUE(html.contains("This document is too large or too complex to preview."));
        EXPECT_TRUE(html.contains("Its page would hold more than"))
            << html.mid(html.indexOf("<div id=\"wrapper\">"), 600).toStdString();
        EXPECT_LT(html.size(), 2 * MultiMarkdown::kTooLargeShownCharacters + (1 << 20));
        EXPECT_LE(MultiMarkdown::countOpenedElements(html, MultiMarkdown::kMaxPreviewPageElements),
                  1000);
    }
}

// The page bound follows a quarter of the machine's memory (the memory is given here, so that
// no large machine is needed): 20,000 headings with a paragraph each get the "too large" page,
// naming that share, where 512 MB of memory hold pages of 16,384 elements; with 64 GB the same
// document is shown, under the fixed bound.
TEST(RenderBudget, APagePastAQuarterOfTheMemoryGetsTheTooLargePage) {
    QByteArray text;
    for (int i = 0; i < 20000; ++i) text += "## Item " + QByteArray::number(i) + "\n\nA paragraph.\n\n";
    const struct {
        const char* name;
        qint64 memory;
        bool tooLarge;
    } cases[] = {{"512 MB", qint64(512) << 20, true}, {"64 GB", qint64(64) << 30, false}};
    const auto restore = qScopeGuard([] { MultiMarkdown::setMachineMemorySource(nullptr); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultiMarkdown::setMachineMemorySource([memory = c.memory] { return memory; });
        BudgetFixture f;
        defaults().setObject(QStringLiteral("MultiMarkdown"), "defaultProcessor");
        LogCapture log;
        f.open(text);
        ASSERT_TRUE(f.render(log, testsupport::kEndsWithin, nullptr));
        const QString html = f.doc->renderTexts().html();
        EXPECT_EQ(html.contains("This document is too large or too complex to preview."), c.tooLarge);
        EXPECT_EQ(html.contains("Item 19999</h2>"), !c.tooLarge);
        if (c.tooLarge) {
            EXPECT_TRUE(html.contains("Its page would hold more than 33,554,432 characters or 16,384 elements, and "
                                      "16,384 elements already take a quarter of this computer's memory (512 MB)."))
                << html.mid(html.indexOf("vterrormsg"), 400).toStdString();
        }
    }
    EXPECT_EQ(MultiMarkdown::previewPageElementLimitForMemory(0), MultiMarkdown::kMaxPreviewPageElements);
}
