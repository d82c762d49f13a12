// The clipboard preview on the offscreen platform's real clipboard: the fragment header, the
// rich types and their fall-through, the alert for a clipboard of web addresses, and the
// streaming preview window.
#include "app/shell/VTClipboardPreview.h"
#include "app/shell/tests/PreviewTestSupport.h"

using namespace shelltest;
using namespace VTClipboardPreview;

namespace {
// A header whose offsets name bytes 120-179: 60 bytes of "<b>x</b>" padding in between.
QByteArray fragmentData(const QByteArray& start = "0000000120", const QByteArray& end = "0000000180") {
    // With the default offsets the header lines take 85 bytes. The variants the tests pass in
    // change that by a few bytes: "x" makes it 76, a leading space 86.
    QByteArray head = "Version:0.9\r\nStartHTML:0000000000\r\nStartFragment:" + start +
                      "\r\nEndFragment:" + end + "\r\n";
    // Padding to 100 puts "<html>" at byte 100 for header lines of up to 100 bytes, so an altered
    // offset text does not move what follows. A longer header would not be cut, and would shift
    // the fragment away from the offsets.
    head = head.leftJustified(100, ' ') + "<html><body>";
    // The two tags end at byte 112, and eight spaces carry the data on to 120, the default
    // StartFragment.
    head = head.leftJustified(120, ' ');
    QByteArray fragment = "<p>fragment</p>";
    // The paragraph is 15 bytes long; underscores fill it to 60, so the range ends before byte
    // 180. EndFragment is therefore the first byte after the fragment, and the visible filler
    // would show a range that is off by one.
    fragment = fragment.leftJustified(60, '_');
    return head + fragment + "</body></html>";
}
}  // namespace

// Compares the two ways to a result: the byte range named by the header when both offsets hold,
// and otherwise everything from the first "<". Undecodable text gives a null string instead.
TEST(ClipboardFragment, TheOffsetHeaderPicksTheBytesWhenItHoldsTogether) {
    const QByteArray data = fragmentData();
    EXPECT_EQ(htmlFragmentFromClipboardData(data), QString::fromLatin1(data.mid(120, 60)));
    // The header lines hold no "<", so the first one is byte 100 and the fallback text starts at
    // "<html>", 20 bytes before the fragment.
    const QString whole = QString::fromLatin1(data.mid(data.indexOf('<')));
    struct Case {
        const char* what;
        QByteArray data;
    };
    // The marker starts at byte 490, so a search that stops at 500 sees "StartFragm" and no
    // number. The fallback then starts at the "<" at byte 514.
    QByteArray late = QByteArray(490, ' ') + "StartFragment:0000000010<p>x</p>";
    late += "EndFragment:20";
    // Each case spoils one condition for using the offsets. The data is 194 bytes long, for
    // example, so an end of 99999 lies outside it, and 180 to 120 runs backwards.
    const Case wholeCases[] = {
        {"space after the colon", fragmentData(" 0000000120")},
        {"end past the data", fragmentData("0000000120", "0000099999")},
        {"end before start", fragmentData("0000000180", "0000000120")},
        {"no digits", fragmentData("x", "0000000180")},
        {"marker cut at 500 bytes", late},
    };
    for (const Case& k : wholeCases) {
        const QString text = QString::fromLatin1(k.data);
        // The expected text is worked out from the case's own bytes, so header and padding are
        // dropped but the closing tags stay, unlike in a fragment.
        EXPECT_EQ(htmlFragmentFromClipboardData(k.data), text.mid(text.indexOf('<'))) << k.what;
    }
    EXPECT_EQ(whole.left(6), "<html>");
    // Without data the result is null, not merely empty, whereas text without a tag comes back
    // unchanged.
    EXPECT_TRUE(htmlFragmentFromClipboardData(QByteArray()).isNull());
    EXPECT_EQ(htmlFragmentFromClipboardData("plain, no tag"), "plain, no tag");
    // Broken UTF-8 in the range and in the whole: no fragment text at all.
    QByteArray broken = fragmentData();
    // Byte 130 is the "t" that ends "fragment", inside the range. 0xFF cannot occur in UTF-8, so
    // decoding the range fails, and so does decoding the whole as a fallback.
    broken[130] = char(0xff);
    EXPECT_TRUE(htmlFragmentFromClipboardData(broken).isNull());
    // Broken only outside the range: the range decodes.
    QByteArray outside = fragmentData();
    // Byte 110 is the "y" of "<body>", ahead of the range. Decoding the whole data before cutting
    // out the fragment would fail here.
    outside[110] = char(0xff);
    EXPECT_EQ(htmlFragmentFromClipboardData(outside), QString::fromLatin1(outside.mid(120, 60)));
}

TEST(ClipboardFragment, WebAddressesAndTypeNames) {
    // White space around an address is ignored but a space within it is not, the scheme has to be
    // lower-case http or https, and something must follow the slashes.
    const std::pair<const char*, bool> urls[] = {
        {"http://a.example", true},  {"https://x/y?q=1", true}, {"  https://a.example\n", true},
        {"HTTP://a.example", false}, {"ftp://a.example", false}, {"http://", false},
        {"http://a b", false},       {"a.example", false},       {"", false}};
    for (const auto& [text, valid] : urls) EXPECT_EQ(isValidURL(text), valid) << text;
    // Words that are not addresses are skipped, while order and duplicates are kept.
    EXPECT_EQ(urlsFromPlainText("http://a.example\nword https://b.example http://a.example"),
              (QStringList{"http://a.example", "https://b.example", "http://a.example"}));
    EXPECT_TRUE(plainTextContainsOnlyURLs("http://a.example\n\n  https://b.example  "));
    EXPECT_FALSE(plainTextContainsOnlyURLs("http://a.example word"));
    // Blank lines are ignored between addresses, but a text with nothing else in it does not count
    // as a list of addresses.
    EXPECT_FALSE(plainTextContainsOnlyURLs(" \n "));
    // The exact type wins although it comes last. A type that merely contains "html", in whatever
    // case, is taken when the exact one is absent, and is returned as it was spelled.
    EXPECT_EQ(htmlTypeFromFormats({"text/plain", "application/x-HTML-frag", "text/html"}), "text/html");
    EXPECT_EQ(htmlTypeFromFormats({"text/plain", "application/x-HTML-frag"}), "application/x-HTML-frag");
    EXPECT_EQ(rtfTypeFromFormats({"application/rtf", "text/rtf"}), "text/rtf");
    EXPECT_EQ(rtfTypeFromFormats({"text/x-RTF"}), "text/x-RTF");
    EXPECT_EQ(rtfTypeFromFormats({"text/plain"}), "");
}

TEST_F(PreviewTest, HTMLOnTheClipboardConvertsExactlyItsFragment) {
    AppServices services;
    QStringList converted;
    services.markdownFromHTML = [&](const QString& html) {
        converted << html;
        return QStringLiteral("converted");
    };
    AppController& c = makeController(services);
    auto* data = new QMimeData;
    const QByteArray bytes = fragmentData();
    data->setData("text/html", bytes);
    data->setText("plain");
    setClipboard(data);
    const QString path = c.openClipboardPreviewWindow();
    ASSERT_FALSE(path.isEmpty());
    // Comparing the whole list checks the number of conversions too: one call, with the 60 bytes
    // of the fragment and none of the plain text.
    EXPECT_EQ(converted, QStringList{QString::fromLatin1(bytes.mid(120, 60))});
    EXPECT_EQ(testsupport::readFile(path), "converted");
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith("Clipboard Preview__"));
    // The path is returned before the document need be open, so the test waits for it before
    // looking at the opens.
    ASSERT_TRUE(testsupport::waitUntil([&] { return previews->documents().size() == 1; }));
    EXPECT_TRUE(previews->opens[0].display);
}

TEST_F(PreviewTest, RTFTheReaderRefusesFallsThroughToThePlainText) {
    AppServices services;
    // An empty optional is the reader's refusal, unlike a string that is merely empty.
    services.htmlFromRTF = [](const QByteArray&) { return std::optional<QString>(); };
    services.markdownFromHTML = [](const QString&) { return QString(); };  // empty Markdown too
    AppController& c = makeController(services);
    auto* data = new QMimeData;
    data->setData("text/html", "<p></p>");
    data->setData("text/rtf", "{\\rtf1 broken");
    data->setText("the plain text");
    setClipboard(data);
    // Both rich types are present and both come to nothing, one through empty Markdown and one
    // through the refusal, so the plain text is what gets written.
    EXPECT_EQ(testsupport::readFile(c.openClipboardPreviewWindow()), "the plain text");
}

TEST_F(PreviewTest, ARealFiveLineRTFBecomesMarkdown) {
    AppController& c = makeController();
    auto* data = new QMimeData;
    data->setData("application/rtf",
                  "{\\rtf1\\ansi\\ansicpg1252\n{\\fonttbl\\f0\\fswiss Helvetica;}\n"
                  "\\f0\\fs24 Hello {\\b bold} world.\\par\n"
                  "Second paragraph.\\par\n}");
    setClipboard(data);
    const QString markdown = QString::fromUtf8(testsupport::readFile(c.openClipboardPreviewWindow()));
    EXPECT_TRUE(markdown.contains("Hello **bold** world.")) << markdown.toStdString();
    EXPECT_TRUE(markdown.contains("Second paragraph.")) << markdown.toStdString();
}

TEST_F(PreviewTest, AClipboardOfAddressesAsksAndCancelPreviewsThemAsText) {
    AppController& c = makeController();
    setClipboardText("http://a.example\nhttps://b.example");
    // Answers count up from the first button, so one more than the first is "Cancel".
    prompter->alertAnswers = {kAlertFirstButtonReturn + 1};
    const QString path = c.openClipboardPreviewWindow();
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].messageText, "Convert 2 URLs to Markdown?");
    EXPECT_EQ(prompter->alerts[0].buttons, (QStringList{"Convert", "Cancel"}));
    EXPECT_EQ(testsupport::readFile(path), "http://a.example\nhttps://b.example");

    setClipboardText("https://a.example");
    prompter->alertAnswers = {kAlertFirstButtonReturn};
    // Accepting the conversion opens no preview, hence the empty path.
    EXPECT_EQ(c.openClipboardPreviewWindow(), "");  // handed to the web-page conversion
    EXPECT_EQ(prompter->alerts[1].messageText, "Convert 1 URL to Markdown?");
    EXPECT_EQ(c.webPageProgressWindows().size(), 1);

    // One ordinary word is enough to make the clipboard plain text, so the number of alerts stays
    // at two.
    setClipboardText("https://a.example and words");
    EXPECT_FALSE(c.openClipboardPreviewWindow().isEmpty());
    EXPECT_EQ(prompter->alerts.size(), 2u);
    setClipboardText("");
    EXPECT_EQ(testsupport::readFile(c.openClipboardPreviewWindow()), "");  // an empty preview
    // The conversion started above is still running; waiting for its window to go keeps it from
    // outliving the test's objects.
    ASSERT_TRUE(testsupport::waitUntil([&] { return c.webPageProgressWindows().isEmpty(); }));
}

TEST_F(PreviewTest, TheStreamingWindowShowsItsPlaceholderOnceAndIsRaisedWhenAsked) {
    AppController& c = makeController();
    previews->answerAtOnce = true;
    c.openStreamingClipboardWindow(false);
    const QString path = watchers() + "/Streaming Preview__vantry.streamingpreview.vttransient";
    const QString text = QString::fromUtf8(testsupport::readFile(path));
    EXPECT_TRUE(text.startsWith("<!--\nVantry Style: vthelpstyle\n-->\n\n# Streaming Preview\n\n"));
    EXPECT_TRUE(text.contains("*Developers interested in implementing support"));
    ASSERT_EQ(previews->opens.size(), 1u);
    QWidget* window = c.vt_windowForDocument(previews->documents().value(0));
    EXPECT_EQ(AppController::windowLevel(window), 0);
    // Replacing the placeholder on disk shows whether the second call writes it again: "streamed"
    // has to survive.
    testsupport::writeFile(path, "streamed");
    c.openStreamingClipboardWindow(false);  // open already: nothing visible happens
    EXPECT_EQ(previews->opens.size(), 1u);
    EXPECT_EQ(testsupport::readFile(path), "streamed");
    c.openStreamingClipboardWindow(true);
    EXPECT_EQ(AppController::windowLevel(window), 1000);
}

TEST_F(PreviewTest, HugeRichClipboardsAreNotConverted) {
    AppServices services;
    int conversions = 0;
    services.markdownFromHTML = [&](const QString&) { ++conversions; return QStringLiteral("md"); };
    AppController& c = makeController(services);
    auto* data = new QMimeData;
    // One byte over the limit, so a check that lets through more than the limit itself would fail
    // here.
    data->setData("text/html", QByteArray(kMaxRichDataBytes + 1, 'a'));
    data->setText("small text");
    setClipboard(data);
    EXPECT_EQ(testsupport::readFile(c.openClipboardPreviewWindow()), "small text");
    EXPECT_EQ(conversions, 0);
}
