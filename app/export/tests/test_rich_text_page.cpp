/*
 * Runs the ODT export and the RTF copy against a live web view and checks which page functions
 * they call, and in what order. The page logs each call in a script array. The fixture loads it,
 * waits for the load to finish and then installs services that pass the exporter's scripts and
 * copy request to that view. Each test reads the log back afterwards and also looks at what was
 * produced, the ODT package or the clipboard text.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <chrono>

#include "app/document/MarkdownDocument.h"
#include "app/document/TWZipReader.h"
#include "app/export/MarkdownDocumentCopy.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportServices.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// A page whose Vantry object and selection record what the native side asks of them.
constexpr const char* kRecordingPage = R"(<html><body><div id="wrapper"><p>Recorded page text</p></div>
<script>
window.calls = [];
window.Vantry = {
  print: { makeBandW: function () { calls.push('makeBandW(' + Array.prototype.map.call(arguments, String).join(',') + ')'); } },
  message: { tip: function (t) { calls.push('tip(' + t + ')'); } }
};
var realSelection = window.getSelection.bind(window);
window.getSelection = function () {
  var s = realSelection();
  var remove = s.removeAllRanges.bind(s);
  s.removeAllRanges = function () { calls.push('removeAllRanges'); remove(); };
  return s;
};
</script></body></html>)";

// The export engine's page calls go to a real view.
class ViewServices : public VTExportServices {
  public:
    // The view is borrowed: it must outlive this object.
    explicit ViewServices(platform::WebView* view) : m_view(view) {}
    QString evaluatePageScript(MarkdownDocument&, const QString& script) override {
        // The call blocks until the page answers or a minute passes. No answer and a null result
        // both come back as a null string, so the caller cannot tell them apart.
        const auto result = platform::runJavaScriptSync(m_view, script, 60s);
        return result && !result->isNull() ? result->toString() : QString();
    }
    void selectAllAndCopyInPreview(MarkdownDocument&) override { VTSelectAllAndCopy(m_view); }

  private:
    platform::WebView* m_view;
};

// The view is declared first and so destroyed last, after the services that point to it.
struct Fixture {
    platform::WebView view;
    MarkdownDocument document;
    std::shared_ptr<ViewServices> services = std::make_shared<ViewServices>(&view);
    Fixture() {
        bool loaded = false;
        QObject::connect(&view, &platform::WebView::loadFinished, [&](bool) { loaded = true; });
        view.loadHtml(QString::fromUtf8(kRecordingPage), QUrl::fromLocalFile(testsupport::scratchDir("page") + "/p.html"));
        view.resize(400, 300);
        view.show();
        // Gtest's ASSERT macros cannot be used in a constructor, so a page that never loads is
        // only recorded here. Each test therefore checks HasFailure before going on.
        EXPECT_TRUE(testsupport::waitUntil([&] { return loaded; }, 60s));
        VTSetExportServices(services);
    }
    ~Fixture() { VTSetExportServices(nullptr); }
    QStringList calls() {
        // The log travels as one string joined with bars. An empty log, or no answer, gives a list
        // with one empty string, not an empty list.
        return platform::runJavaScriptSync(&view, "calls.join('|')", 60s).value_or(QVariant()).toString().split('|');
    }
};

}  // namespace

TEST(RichTextPage, ODTExportCallsThePage) {
    Fixture f;
    ASSERT_FALSE(testing::Test::HasFailure());
    const QString out = testsupport::scratchDir("out") + "/page.odt";
    VTError error;
    ASSERT_TRUE(MarkdownExportController::sharedController().exportODTFromDocument(
        f.document, QUrl::fromLocalFile(out), &error))
        << error.message.toStdString();
    // The page is switched to its print form for ODT, switched back, and then loses its selection.
    // A missing second call would leave the preview in print form.
    EXPECT_EQ(f.calls(), QStringList({"makeBandW(true,odt,false)", "makeBandW(false)", "removeAllRanges"}));
    auto reader = TWZipReader::zipReaderWithFile(out);
    ASSERT_TRUE(reader);
    const QByteArray content = reader->extractFile("content.xml").value_or("");
    EXPECT_TRUE(content.contains("Recorded page text"));
    EXPECT_FALSE(content.contains("calls.push")) << "page script reached the document";
}

TEST(RichTextPage, CopyRTFHackCopiesTheWholePage) {
    Fixture f;
    ASSERT_FALSE(testing::Test::HasFailure());
    QClipboard* clipboard = QGuiApplication::clipboard();
    // With the clipboard emptied, the wait below can be met only by text that arrives after this
    // point.
    clipboard->clear();
    MarkdownDocumentCopy::copyRTFHack(f.document);
    // The clipboard is polled for up to ten seconds instead of being read once, so a copy that
    // lands after the call returns still counts.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return clipboard->mimeData() && clipboard->mimeData()->text().contains("Recorded page text"); }, 10s));
    EXPECT_EQ(f.calls(), QStringList({"makeBandW(true,rtfd,false)", "makeBandW(false)", "removeAllRanges",
                                      "tip(RTF copied)"}));
}
