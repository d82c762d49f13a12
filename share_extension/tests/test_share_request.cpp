// One share request walked over its attachments with a recording host, and the real
// vantry-share program when no Vantry runs.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <deque>

#include "share_extension/VTShareRequest.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

using namespace std::chrono_literals;

namespace {

struct Sent {
    QString url, text;
    bool fallback = false;
};

class RecordingHost : public VTShareHost {
  public:
    std::deque<bool> openAnswers, fallbackAnswers;  // default true
    std::vector<Sent> sent;
    QStringList lines;
    bool openURL(const QUrl& url, const QString& text, QString* error) override {
        sent.push_back({url.toString(QUrl::FullyEncoded), text, false});
        return answer(openAnswers, error);
    }
    bool openURLInContainingApplication(const QUrl& url, const QString& text, QString* error) override {
        sent.push_back({url.toString(QUrl::FullyEncoded), text, true});
        return answer(fallbackAnswers, error);
    }
    void log(const QString& line) override { lines << line; }
    bool logged(const QString& text) const {
        for (const QString& l : lines)
            if (l == "[Vantry Share] " + text) return true;
        return false;
    }

  private:
    static bool answer(std::deque<bool>& answers, QString* error) {
        if (answers.empty()) return true;
        const bool ok = answers.front();
        answers.pop_front();
        if (!ok) *error = "refused";
        return ok;
    }
};

VTShareAttachment attachment(const QStringList& types, QVariant item, QString error = QString()) {
    VTShareAttachment a;
    a.registeredTypes = types;
    a.load = [item, error](const QString&, QString* e) {
        *e = error;
        return item;
    };
    return a;
}

VTShareInputItem itemWith(QList<VTShareAttachment> attachments, QString text = QString()) {
    VTShareInputItem item;
    item.attachments = std::move(attachments);
    item.contentText = std::move(text);
    return item;
}

}  // namespace

TEST(ShareRequest, NothingUsableIsCancelledWithItsLogLine) {
    const struct {
        const char* name;
        QList<VTShareInputItem> items;
        const char* line;
    } cases[] = {
        {"no items", {}, "No input items"},
        {"no attachments, no text", {itemWith({})}, "No attachments or text"},
        {"only an image", {itemWith({attachment({"image/jpeg"}, QByteArray("\xff\xd8\xff"))})},
         "Exhausted attachments without a usable payload"},
        {"text that is blank", {itemWith({attachment({"text/plain"}, QString(""))})},
         "Exhausted attachments without a usable payload"},
    };
    for (const auto& c : cases) {
        RecordingHost host;
        VTShareRequest request(host);
        request.beginRequest(c.items);
        EXPECT_TRUE(host.logged(c.line)) << c.name << ": " << host.lines.join("|").toStdString();
        EXPECT_EQ(request.finishCount(), 1) << c.name;
        EXPECT_EQ(request.errorCode(), 3072) << c.name;
        EXPECT_EQ(request.exitStatus(), 1) << c.name;
        EXPECT_TRUE(host.sent.empty()) << c.name;
    }
}

TEST(ShareRequest, TheFirstUsableAttachmentIsHandedOffAndTheWalkStops) {
    const QString dir = QFileInfo(testsupport::scratchDir("share")).canonicalFilePath();
    const QString notes = testsupport::writeFile(dir + "/a&b=c+d e.md", "# x\n");
    RecordingHost host;
    VTShareRequest request(host);
    request.beginRequest({itemWith({attachment({"image/jpeg"}, QByteArray("\xff\xd8"), "no image reader"),
                                    attachment({"application/x-vantry-path"}, notes),
                                    attachment({"text/plain"}, QString("never reached"))})});
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].url, "x-vantry-3://open?file=" + dir + "/a%26b%3Dc%2Bd%20e.md");
    EXPECT_TRUE(host.sent[0].text.isNull());
    EXPECT_TRUE(host.logged("Provider 0 types: (image/jpeg)"));
    EXPECT_TRUE(host.logged("Failed image/jpeg: no image reader"));
    EXPECT_TRUE(host.logged("Provider 1 types: (application/x-vantry-path)"));
    EXPECT_FALSE(host.logged("Provider 2 types: (text/plain)"));
    EXPECT_TRUE(host.logged("Loaded file via application/x-vantry-path: " + notes));
    EXPECT_TRUE(host.logged("extensionContext openURL succeeded"));
    EXPECT_EQ(request.exitStatus(), 0);
    EXPECT_EQ(request.finishCount(), 1);
}

TEST(ShareRequest, TextTravelsWithTheRequestAndAddressesBecomeWebPages) {
    {
        RecordingHost host;
        VTShareRequest request(host);
        request.beginRequest({itemWith({}, "hello\n")});
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0].url, "x-vantry-3://paste");
        EXPECT_EQ(host.sent[0].text, "hello\n");
        EXPECT_TRUE(host.logged("Loaded text via text/plain"));
        EXPECT_TRUE(host.logged("Opening paste preview"));
    }
    {
        RecordingHost host;
        VTShareRequest request(host);
        request.beginRequest({itemWith({attachment({"text/x-uri", "text/plain"}, QString("  https://x.org/a?b=c \n"))})});
        ASSERT_EQ(host.sent.size(), 1u);
        EXPECT_EQ(host.sent[0].url, "x-vantry-3://markdownify?url=https%3A%2F%2Fx.org%2Fa%3Fb%3Dc&raise=true");
        EXPECT_TRUE(host.logged("Markdownifying URL: https://x.org/a?b=c"));
        EXPECT_TRUE(host.logged("Provider 0 types: (text/plain, text/x-uri)"));
    }
}

TEST(ShareRequest, ARefusedOpenTriesTheFallbackAndReportsWhenBothFail) {
    RecordingHost host;
    host.openAnswers = {false};
    VTShareRequest request(host);
    request.beginRequest({itemWith({}, "text")});
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_TRUE(host.sent[1].fallback);
    EXPECT_EQ(host.sent[1].text, "text");
    EXPECT_TRUE(host.logged("extensionContext openURL failed, trying host app fallback"));
    EXPECT_TRUE(host.logged("Host app fallback succeeded"));
    EXPECT_EQ(request.exitStatus(), 0);

    RecordingHost failing;
    failing.openAnswers = {false};
    failing.fallbackAnswers = {false};
    VTShareRequest refused(failing);
    refused.beginRequest({itemWith({}, "text")});
    EXPECT_TRUE(failing.logged("Host app fallback failed: refused"));
    EXPECT_EQ(refused.errorCode(), 3328);
    EXPECT_EQ(refused.errorMessage(), "Vantry could not be opened from the share extension.");
    EXPECT_EQ(refused.exitStatus(), 2);
    EXPECT_EQ(refused.finishCount(), 1);
}

TEST(ShareRequest, ASecondBeginProcessesOnlyWhenTheFirstNeverStarted) {
    RecordingHost host;
    VTShareRequest request(host);
    request.beginRequest({});
    EXPECT_FALSE(request.didProcessRequest());
    request.beginRequest({itemWith({}, "again")});
    EXPECT_TRUE(request.didProcessRequest());
    ASSERT_EQ(host.sent.size(), 1u);
    request.beginRequest({itemWith({}, "third")});
    EXPECT_EQ(host.sent.size(), 1u);
}

namespace {

struct ShareRun {
    int exitCode = -1;
    QString stderrText;
};

ShareRun runShare(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    EXPECT_TRUE(process.waitForStarted(5000));
    if (!input.isEmpty()) process.write(input);
    process.closeWriteChannel();
    ShareRun run;
    if (!process.waitForFinished(testsupport::kEndsWithinMillis)) {
        process.kill();
        process.waitForFinished(2000);
        return run;
    }
    run.exitCode = process.exitCode();
    run.stderrText = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A private runtime folder, so that no Vantry of the machine answers.
QString privateRuntime() {
    const QString dir = testsupport::scratchDir("runtime");
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", dir.toLocal8Bit());
    return dir;
}

// vantry-share copied into a folder of its own, with the `vantry` beside it given.
QString shareInFolder(const QString& folder) {
    const QString copy = folder + "/vantry-share";
    EXPECT_TRUE(QFile::copy(QStringLiteral(VANTRY_SHARE_EXECUTABLE), copy));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

}  // namespace

TEST(ShareProgram, WithoutVantryItSaysSoAndExitsTwo) {
    privateRuntime();
    const QString program = shareInFolder(testsupport::scratchDir("alone"));
    const ShareRun run = runShare(program, {"https://x.org/a"});
    EXPECT_EQ(run.exitCode, 2) << run.stderrText.toStdString();
    EXPECT_TRUE(run.stderrText.contains("[Vantry Share] extensionContext openURL failed, trying host app fallback"));
    EXPECT_TRUE(run.stderrText.contains("[Vantry Share] Host app fallback failed: no Vantry program at"));
    EXPECT_TRUE(run.stderrText.contains("Vantry could not be opened from the share extension."));
}

TEST(ShareProgram, NothingUsableAndOversizedTextExitOne) {
    privateRuntime();
    ShareRun run = runShare(QStringLiteral(VANTRY_SHARE_EXECUTABLE), {}, QByteArray());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stderrText.contains("[Vantry Share] No attachments or text"));
    run = runShare(QStringLiteral(VANTRY_SHARE_EXECUTABLE), {}, QByteArray(16 * 1000 * 1000 + 1, 'a'));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stderrText.contains("The text is larger than 16 MB"));
    run = runShare(QStringLiteral(VANTRY_SHARE_EXECUTABLE), {"--bogus"});
    EXPECT_EQ(run.exitCode, 1);
}

TEST(ShareProgram, StartsTheVantryBesideItAndSendsOnceItListens) {
    const QString runtime = privateRuntime();
    const QString folder = testsupport::scratchDir("bundle");
    const QString program = shareInFolder(folder);
    // A stand-in Vantry: listens on the instance socket a moment after it starts, records the
    // one request it gets and answers success.
    testsupport::writeFile(folder + "/vantry", R"(#!/usr/bin/env python3
import os, socket, struct, sys, time
if len(sys.argv) > 1: sys.exit(3)
folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "vantry")
os.makedirs(folder, mode=0o700, exist_ok=True)
path = os.path.join(folder, "instance")
time.sleep(0.3)
s = socket.socket(socket.AF_UNIX)
s.bind(path)
s.listen(4)
s.settimeout(20)
while True:
    c, _ = s.accept()
    head = c.recv(4, socket.MSG_WAITALL)
    if len(head) < 4:
        c.close()
        continue
    n = struct.unpack(">I", head)[0]
    body = b""
    while len(body) < n:
        body += c.recv(n - len(body))
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "received.json"), "wb") as f:
        f.write(body)
    c.sendall(b"\x00" + struct.pack(">I", 0))
    c.close()
    break
)");
    QFile::setPermissions(folder + "/vantry", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const ShareRun run = runShare(program, {"--text", "shared words"});
    EXPECT_EQ(run.exitCode, 0) << run.stderrText.toStdString();
    EXPECT_TRUE(run.stderrText.contains("[Vantry Share] Host app fallback succeeded"));
    const QJsonObject request = QJsonDocument::fromJson(testsupport::readFile(folder + "/received.json")).object();
    EXPECT_EQ(request.value("arguments").toArray().at(0).toString(), "x-vantry-3://paste");
    EXPECT_EQ(request.value("text").toString(), "shared words");
    (void)runtime;
}
