#include "platform/ui/WebView.h"

#include <algorithm>

#include <QAction>
#include <QChildEvent>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QMenu>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineNewWindowRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineUrlRequestInterceptor>
#include <QVBoxLayout>
#include <unistd.h>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <utility>

#include "platform/core/Dispatch.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/EngineProxy.h"
#include "platform/ui/PageScriptScan.h"
#include "platform/ui/WebSchemes.h"

namespace platform {

namespace {

// setHtml goes through a data: URL, which Chromium caps at 2 MB.
constexpr qsizetype kSetHtmlLimit = 2 * 1024 * 1024 - 64 * 1024;
// From this size a page's scan for scripts of its own goes to a worker where its answer only
// tells the user (see loadHtml); a smaller one takes a few milliseconds.
constexpr qsizetype kScriptsScanAsideFrom = 256 * 1024;

constexpr const char* kBridgeScriptName = "vantry-native-bridge";
constexpr const char* kWorldScriptName = "vantry-world-script";
constexpr qint64 kMaxWorldScriptBytes = qint64(32) * 1024 * 1024;

qint64 nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool isUnderFolder(const QString& path, const QString& folder) {
    QString f = folder;
    if (!f.endsWith(u'/')) f += u'/';
    return path.startsWith(f);
}

// The application's scripts that its pages of documents run in the page's own world, by their
// place in the resources: the script that marks the page as scripted, and MathJax (its loader
// adds script elements, which run there) with the setup before it. Every other script of the
// application runs in the view's script world (see setWorldScriptSources); a document that
// names one for the page's world runs nothing: one such script could act on what the
// document's markup says, or read the page and send it where the page may reach.
constexpr const char* kPageWorldScripts[] = {"head.min.js", "mathjax-setup.js", "MathJax/es5/"};

// A file (or, ending in "/", a folder) of the page's own host as a source of the policy.
QString pathSource(const QString& host, const QString& path) {
    return QStringLiteral("%1://%2").arg(QLatin1String(kPageScheme), host) +
           QString::fromLatin1(QUrl::toPercentEncoding(path, "/-._~!$&'()*+=:@"));
}

// A folder as a source of the policy: the page's own origin and the folder's path, percent-
// encoded (the policy's grammar has no room for spaces, commas or semicolons), ending in "/"
// so that it covers the tree.
QString folderSource(const QString& host, const QString& folder) {
    QString path = QDir::cleanPath(folder);
    if (!path.endsWith(u'/')) path += u'/';
    return pathSource(host, path);
}

// The script files of the application, by path, read once per modification.
struct WorldScriptFile {
    QDateTime modified;
    qint64 size = -1;
    QString source;
};
const QString* worldScriptSource(const QString& path) {
    static QHash<QString, WorldScriptFile> cache;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxWorldScriptBytes) return nullptr;
    WorldScriptFile& entry = cache[path];
    if (entry.size != info.size() || entry.modified != info.lastModified()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        entry.source = QString::fromUtf8(file.read(kMaxWorldScriptBytes));
        entry.size = info.size();
        entry.modified = info.lastModified();
    }
    return &entry.source;
}

// The path a script element's src names: a file or page URL, or a plain absolute path.
QString pathOfScriptSource(const QString& raw) {
    QString src = raw;
    src.replace(QLatin1String("&amp;"), QLatin1String("&")).replace(QLatin1String("&quot;"), QLatin1String("\""));
    src.replace(QLatin1String("&#39;"), QLatin1String("'"));
    if (src.startsWith(QLatin1String("file:")) || src.startsWith(QLatin1String(kPageScheme) + u':')) {
        const QUrl url(src);
        return url.path(QUrl::FullyDecoded);
    }
    if (!src.startsWith(u'/')) return QString();
    if (QFileInfo::exists(src)) return src;
    const qsizetype query = src.indexOf(u'?');
    if (query > 0 && QFileInfo::exists(src.left(query))) return src.left(query);
    return QUrl::fromPercentEncoding(src.left(query > 0 ? query : src.size()).toUtf8());
}

// The channel library, then: the objects of setBridgeObject on window, and the functions of a
// script bridge on a frozen window.<name> that queues calls until the channel is up. The
// transport (qt.webChannelTransport) must stay where Qt delivers its messages; a page that
// uses it directly reaches only the objects registered here.
QString bridgeScriptSource(const QString& shimName, const QStringList& shimMethods, bool ownWorld) {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        DDLogError(QStringLiteral("qwebchannel.js is missing; the page bridge is unavailable"));
        return QString();
    }
    QJsonObject shim;
    shim.insert(QStringLiteral("name"), shimName);
    shim.insert(QStringLiteral("methods"), QJsonArray::fromStringList(shimMethods));
    shim.insert(QStringLiteral("ownWorld"), ownWorld);
    const QString shimJson = QString::fromUtf8(QJsonDocument(shim).toJson(QJsonDocument::Compact));
    // Wrapped so that the channel library adds no globals of its own to the page.
    return QStringLiteral("(function() {\n") + QString::fromUtf8(file.readAll()) +
           QStringLiteral("\nif (typeof qt === 'undefined' || !qt.webChannelTransport) return;\n"
                          "var transport = qt.webChannelTransport;\n"
                          "var shim = ") +
           shimJson +
           QStringLiteral(
               ";\n"
               "var dispatcher = null, queue = [];\n"
               "function send(m, args, done) {\n"
               "  var text;\n"
               "  try { text = JSON.stringify(args); } catch (e) { done(null); return; }\n"
               "  var answer = function(r) {\n"
               "    var value = null;\n"
               "    try { value = JSON.parse(r); } catch (e) {}\n"
               "    done(value);\n"
               "  };\n"
               "  if (dispatcher) dispatcher.call(m, text, answer); else queue.push([m, text, answer]);\n"
               "}\n"
               "if (shim.name) {\n"
               "  var api = {};\n"
               "  shim.methods.forEach(function(m) {\n"
               "    api[m] = function() {\n"
               "      var args = Array.prototype.slice.call(arguments), cb = null;\n"
               "      if (args.length && typeof args[args.length - 1] === 'function') cb = args.pop();\n"
               "      for (var i = 0; i < args.length; i++) if (args[i] === undefined) args[i] = null;\n"
               "      return new Promise(function(resolve) {\n"
               "        send(m, args, function(r) {\n"
               "          if (cb) { try { cb(r); } catch (e) { console.error(e); } }\n"
               "          resolve(r);\n"
               "        });\n"
               "      });\n"
               "    };\n"
               "  });\n"
               "  Object.freeze(api);\n"
               "  Object.defineProperty(window, shim.name, {value: api, writable: false, "
               "configurable: false, enumerable: true});\n"
               "  var push = function(state) {\n"
               "    var text;\n"
               "    try { text = JSON.stringify(state === undefined ? null : state); } "
               "catch (x) { return; }\n"
               "    if (dispatcher && dispatcher.pushState) dispatcher.pushState(text);\n"
               "  };\n"
               // In a world of its own the state comes by a call only the world's scripts
               // can make: events on the page's window reach every world, the document's too.
               "  if (shim.ownWorld) Object.defineProperty(window, '__vantryPushState', {value: push, "
               "writable: false, configurable: false, enumerable: false});\n"
               "  else window.addEventListener('vantrystate', function(e) { push(e.detail); });\n"
               "}\n"
               "new QWebChannel(transport, function(channel) {\n"
               "  for (const name in channel.objects) {\n"
               "    if (name === '__vantryScriptBridge') continue;\n"
               "    window[name] = channel.objects[name];\n"
               "  }\n"
               "  dispatcher = channel.objects.__vantryScriptBridge || null;\n"
               "  if (dispatcher) queue.splice(0).forEach(function(c) { dispatcher.call(c[0], "
               "c[1], c[2]); });\n"
               "  window.dispatchEvent(new Event('nativebridgeready'));\n"
               "});\n"
               "})();\n");
}

// WebRTC sends where no policy of the page reaches (ICE traffic to any STUN or TURN server,
// the host names it looks up); no page of ours needs it. Its interfaces are gone from the
// page's world before any script of the page runs, in every frame (a frame the page's script
// makes is swept at once: the script injected into frames reaches its first document too late),
// and cannot be put back. Beneath that, the engine sends no WebRTC traffic over UDP at all.
constexpr const char* kNoWebRTCScriptName = "vantry-no-webrtc";
const char* const kNoWebRTCScript = R"JS((function () {
  'use strict';
  // Taken before any script of the page runs, which could replace what is on the globals.
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var apply = Reflect.apply, defineProperty = Object.defineProperty, getNames = Object.getOwnPropertyNames;
  var getDescriptor = Object.getOwnPropertyDescriptor, reflectGet = Reflect.get;
  var startsWith = uncurry(String.prototype.startsWith);
  var lengthOf = getDescriptor(window, 'length');
  var frameCount = lengthOf && lengthOf.get ? uncurry(lengthOf.get) : function (w) { return w.length; };
  var root = window;
  try { if (window.top.document) root = window.top; } catch (e) {}
  var names = ['RTCPeerConnection', 'webkitRTCPeerConnection', 'RTCDataChannel', 'RTCIceCandidate',
    'RTCIceTransport', 'RTCSessionDescription', 'RTCRtpSender', 'RTCRtpReceiver', 'RTCRtpTransceiver',
    'RTCDtlsTransport', 'RTCSctpTransport', 'RTCCertificate', 'RTCDTMFSender'];
  var mutationEvents = ['DOMNodeInserted', 'DOMNodeInsertedIntoDocument', 'DOMNodeRemoved',
    'DOMNodeRemovedFromDocument', 'DOMSubtreeModified', 'DOMCharacterDataModified', 'DOMAttrModified'];
  function fixed(value) { return {value: value, writable: false, configurable: false, enumerable: false}; }
  function removeWebRTC(w) {
    var own = getNames(w), all = names.slice(), i;
    for (i = 0; i < own.length; i++)
      if (startsWith(own[i], 'RTC') || startsWith(own[i], 'webkitRTC')) all[all.length] = own[i];
    for (i = 0; i < all.length; i++) {
      try { defineProperty(w, all[i], fixed(undefined)); } catch (e) { try { delete w[all[i]]; } catch (x) {} }
    }
  }
  // Every frame of the page, nested ones too, as soon as it exists: a frame made by script
  // starts with a document of its own that no injected script reaches in time. A frame inside
  // a shadow root is no frame of its window's list: the roots each prepared realm makes
  // (closed ones too) are kept here and searched as well.
  var shadowRoots = [], frameSelector = 'iframe,frame,object,embed';
  var select = uncurry(DocumentFragment.prototype.querySelectorAll);
  var frameWindowOf = (function () {
    var getters = [];
    ['HTMLIFrameElement', 'HTMLFrameElement', 'HTMLObjectElement'].forEach(function (name) {
      var c = window[name], d = c && getDescriptor(c.prototype, 'contentWindow');
      if (d && d.get) getters[getters.length] = uncurry(d.get);
    });
    return function (element) {
      for (var g = 0; g < getters.length; g++) { try { var w = getters[g](element); if (w) return w; } catch (e) {} }
      return null;
    };
  })();
  var visiting = false;
  function sweep() {
    if (visiting) return;
    visiting = true;
    try {
      visit(root);
      for (var r = 0; r < shadowRoots.length; r++) {
        var found;
        try { found = select(shadowRoots[r], frameSelector); } catch (e) { continue; }
        for (var f = 0; f < found.length; f++) {
          var child = frameWindowOf(found[f]);
          if (!child) continue;
          try { prepare(child); } catch (e) {}
          visit(child);
        }
      }
    } finally { visiting = false; }
  }
  function visit(w) {
    var n = 0;
    try { n = frameCount(w); } catch (e) { return; }
    for (var i = 0; i < n; i++) {
      var child;
      try { child = w[i]; } catch (e) { continue; }
      try { prepare(child); } catch (e) {}
      visit(child);
    }
  }
  // What a getter or method hands back that leads to a window: the window, or a document's.
  function prepareFrom(r) {
    if (!r || typeof r !== 'object') return;
    try {
      var view = r.defaultView;
      if (view) { prepare(view); visit(view); return; }
    } catch (e) {}
    try { if (r.window === r) { prepare(r); visit(r); } } catch (e) {}
  }
  function wrap(target, name, kind, leads) {
    var d = getDescriptor(target, name);
    if (!d) return;
    var original = d[kind];
    if (typeof original !== 'function') return;
    var wrapped = kind === 'get' || leads
      ? function () { var r = apply(original, this, arguments); sweep(); prepareFrom(r); return r; }
      : function () { try { return apply(original, this, arguments); } finally { sweep(); } };
    d[kind] = wrapped;
    if ('writable' in d) d.writable = false;
    d.configurable = false;
    defineProperty(target, name, d);
  }
  // Markup a script writes with every "shadowroot" (any case) broken by an invisible joiner,
  // and one after a tail that a later write, or the page, could complete into the name: the
  // parser then makes no shadow root of it (the page's own markup is made so beneath it).
  var codeAt = uncurry(String.prototype.charCodeAt), slice = uncurry(String.prototype.slice);
  var rootWord = 'shadowroot', joiner = '\u200C';
  function wordAt(s, i, n) {
    for (var k = 0; k < n; k++) {
      var c = codeAt(s, i + k);
      if (c >= 65 && c <= 90) c += 32;
      if (c !== codeAt(rootWord, k)) return false;
    }
    return true;
  }
  function inertMarkup(s) {
    var out = '', from = 0, i, n;
    for (i = 0; i + rootWord.length <= s.length; i++)
      if (wordAt(s, i, rootWord.length)) { out += slice(s, from, i + 6) + joiner; from = i + 6; i += 5; }
    out += slice(s, from);
    for (n = rootWord.length - 1; n > 0; n--) if (s.length >= n && wordAt(s, s.length - n, n)) return out + joiner;
    return out;
  }
  function prepare(w) {
    // Done once per realm; the mark is what removeWebRTC leaves, which no script of an
    // unprepared realm can have made.
    var mark = getDescriptor(w, 'RTCPeerConnection');
    if (mark && mark.configurable === false && mark.value === undefined && !('get' in mark)) return;
    removeWebRTC(w);
    var P = function (name) { var c = w[name]; return c && c.prototype; };
    // No shadow root from markup a script hands the parser: its own parse takes no option to
    // make them, and what it writes into a document is made inert (wrapped again below).
    var parserProto = P('DOMParser');
    var parseFrom = parserProto && parserProto.parseFromString;
    if (typeof parseFrom === 'function')
      defineProperty(parserProto, 'parseFromString', fixed(function (text, type) {
        return apply(parseFrom, this, [text, type]);
      }));
    var documentProto = P('Document'), writers = ['write', 'writeln'];
    for (var wi = 0; wi < writers.length; wi++) {
      var writer = documentProto && documentProto[writers[wi]];
      if (typeof writer !== 'function') continue;
      defineProperty(documentProto, writers[wi], {value: (function (original) {
        return function () {
          var parts = [];
          for (var a = 0; a < arguments.length; a++) parts[a] = inertMarkup('' + arguments[a]);
          return apply(original, this, parts);
        };
      })(writer), writable: true, configurable: true, enumerable: true});
    }
    var methods = [
      ['Node', ['appendChild', 'insertBefore', 'replaceChild']],
      ['Element', ['append', 'prepend', 'before', 'after', 'replaceWith', 'replaceChildren',
                   'insertAdjacentElement', 'insertAdjacentHTML', 'setAttribute', 'setAttributeNS',
                   'setAttributeNode', 'setAttributeNodeNS', 'toggleAttribute', 'setHTML', 'setHTMLUnsafe']],
      ['CharacterData', ['before', 'after', 'replaceWith']],
      ['DocumentType', ['before', 'after', 'replaceWith']],
      ['Document', ['append', 'prepend', 'replaceChildren', 'write', 'writeln', 'open', 'execCommand']],
      ['DocumentFragment', ['append', 'prepend', 'replaceChildren']],
      ['Range', ['insertNode', 'surroundContents']],
      ['Attr', []]];
    var i, j, proto;
    for (i = 0; i < methods.length; i++) {
      proto = P(methods[i][0]);
      if (!proto) continue;
      for (j = 0; j < methods[i][1].length; j++) wrap(proto, methods[i][1][j], 'value');
    }
    var setters = [['Element', ['innerHTML', 'outerHTML']], ['ShadowRoot', ['innerHTML']],
                   ['HTMLIFrameElement', ['src', 'srcdoc']], ['HTMLFrameElement', ['src']],
                   ['Attr', ['value']], ['Node', ['nodeValue', 'textContent']]];
    for (i = 0; i < setters.length; i++) {
      proto = P(setters[i][0]);
      if (proto) for (j = 0; j < setters[i][1].length; j++) wrap(proto, setters[i][1][j], 'set');
    }
    var getters = [['HTMLIFrameElement', ['contentWindow', 'contentDocument']],
                   ['HTMLFrameElement', ['contentWindow', 'contentDocument']],
                   ['HTMLObjectElement', ['contentWindow', 'contentDocument']]];
    for (i = 0; i < getters.length; i++) {
      proto = P(getters[i][0]);
      if (proto) for (j = 0; j < getters[i][1].length; j++) wrap(proto, getters[i][1][j], 'get');
    }
    var leading = [['HTMLIFrameElement', ['getSVGDocument']], ['HTMLObjectElement', ['getSVGDocument']],
                   ['HTMLEmbedElement', ['getSVGDocument']]];
    for (i = 0; i < leading.length; i++) {
      proto = P(leading[i][0]);
      if (proto) for (j = 0; j < leading[i][1].length; j++) wrap(proto, leading[i][1][j], 'value', true);
    }
    // Shadow roots, open or closed, are kept for the sweep; what is put into them is swept.
    var elementProto = P('Element');
    var attach = elementProto && elementProto.attachShadow;
    if (typeof attach === 'function')
      defineProperty(elementProto, 'attachShadow', fixed(function () {
        var made = apply(attach, this, arguments);
        shadowRoots[shadowRoots.length] = made;
        return made;
      }));
    var shadowProto = P('ShadowRoot');
    if (shadowProto) wrap(shadowProto, 'setHTMLUnsafe', 'value');
    // A window the page opens (none is shown, but its realm is there).
    var openWindow = w.open;
    if (typeof openWindow === 'function')
      defineProperty(w, 'open', fixed(function () {
        var opened = apply(openWindow, this, arguments);
        if (opened) { try { prepare(opened); } catch (e) {} visit(opened); }
        sweep();
        return opened;
      }));
    // What runs while an insertion is under way: a new frame's load event (taken first, at
    // the document), mutation events (refused) and custom elements' callbacks (made to look
    // first).
    var target = P('EventTarget');
    var listen = target.addEventListener;
    try { apply(listen, w.document, ['load', sweep, true]); } catch (e) {}
    defineProperty(target, 'addEventListener', fixed(function (type) {
      var t = '' + type;
      for (var k = 0; k < mutationEvents.length; k++) if (t === mutationEvents[k]) return undefined;
      var args = [t];
      for (var a = 1; a < arguments.length; a++) args[a] = arguments[a];
      return apply(listen, this, args);
    }));
    var registry = P('CustomElementRegistry');
    if (registry && typeof registry.define === 'function') {
      var define = registry.define;
      var callbacks = ['connectedCallback', 'disconnectedCallback', 'adoptedCallback', 'attributeChangedCallback',
                       'formAssociatedCallback', 'formResetCallback', 'formDisabledCallback',
                       'formStateRestoreCallback'];
      defineProperty(registry, 'define', fixed(function (name, constructor, options) {
        if (typeof constructor !== 'function') return apply(define, this, arguments);
        var proto = reflectGet(constructor, 'prototype');
        defineProperty(constructor, 'prototype', fixed(proto));
        for (var c = 0; c < callbacks.length; c++) {
          var callback = proto === null || typeof proto !== 'object' && typeof proto !== 'function'
            ? undefined : reflectGet(proto, callbacks[c]);
          if (typeof callback !== 'function') continue;
          defineProperty(proto, callbacks[c], fixed((function (f) {
            return function () { sweep(); return apply(f, this, arguments); };
          })(callback)));
        }
        return apply(define, this, [name, constructor, options]);
      }));
    }
  }
  prepare(window);
  sweep();
})();)JS";

void installNoWebRTC(QWebEnginePage* page) {
    QWebEngineScriptCollection* scripts = &page->scripts();
    if (!scripts->find(QString::fromLatin1(kNoWebRTCScriptName)).isEmpty()) return;
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kNoWebRTCScriptName));
    script.setSourceCode(QString::fromLatin1(kNoWebRTCScript));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    scripts->insert(script);
}

}  // namespace

// Every request of the page passes here first: requests for another view's host, local files
// the page may not load and, for untrusted pages, documents other than the view's own pages
// are refused; then the owner's filter decides.
class WebView::RequestFilter : public QWebEngineUrlRequestInterceptor {
  public:
    using Filter = std::function<bool(const QUrl&, bool)>;
    explicit RequestFilter(WebView* owner) : QWebEngineUrlRequestInterceptor(owner), m_owner(owner) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const auto type = info.resourceType();
        const bool navigation = type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        const bool document = navigation || type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame;
        const bool fetched = type == QWebEngineUrlRequestInfo::ResourceTypeXhr;
        const bool script = type == QWebEngineUrlRequestInfo::ResourceTypeScript ||
                            type == QWebEngineUrlRequestInfo::ResourceTypeWorker ||
                            type == QWebEngineUrlRequestInfo::ResourceTypeSharedWorker ||
                            type == QWebEngineUrlRequestInfo::ResourceTypeServiceWorker;
        if ((script && !servesAsScript(url)) || !allowed(url, document, navigation, fetched) ||
            intoPrivateNetwork(info) || m_owner->closesNetwork(url, int(type))) {
            info.block(true);
            return;
        }
        if (m_filter && !m_filter(url, navigation)) {
            info.block(true);
            return;
        }
        // The engine's connections go only where a page's request was let go (EngineProxy).
        engineproxy::allowRequest(url, fromPublicPage(info));
    }
    Filter m_filter;

  private:
    // Our own pages may reach this machine and the local network.
    bool fromPublicPage(const QWebEngineUrlRequestInfo& info) const {
        return !m_owner->m_handler && engineproxy::fromPublicPage(info);
    }

    // A local file runs as a script only when it is one by its name: a README that is also
    // valid JavaScript stays a text.
    bool servesAsScript(const QUrl& url) {
        if (url.scheme() != QLatin1String(kPageScheme) && !url.isLocalFile()) return true;
        const QString name = url.path(QUrl::FullyDecoded).section(u'/', -1).toLower();
        if (name.endsWith(QLatin1String(".js")) || name.endsWith(QLatin1String(".mjs"))) return true;
        DDLogWarn(QStringLiteral("[PageAccess] Refused %1 as a script: not a JavaScript file")
                      .arg(url.toString().left(300)));
        return false;
    }

    // A web page from a public address reaches neither this machine nor the local network
    // through the view, by its own requests or by redirecting the view there.
    bool intoPrivateNetwork(const QWebEngineUrlRequestInfo& info) {
        if (m_owner->m_handler) return false;  // our own pages: the page policy decides
        const QUrl url = info.requestUrl();
        if (!platform::leadsFromPublicIntoPrivateNetwork(info.initiator(), info.firstPartyUrl(), url)) return false;
        DDLogWarn(QStringLiteral("[PageAccess] Refused %1: a page from a public address may not reach this "
                                 "machine or the local network")
                      .arg(url.toString().left(300)));
        return true;
    }

    bool allowed(const QUrl& url, bool document, bool navigation, bool fetched) {
        PageSchemeHandler* handler = m_owner->m_handler;
        if (!handler) return true;  // a view for web pages: none of our files reach it
        const bool ours = url.scheme() == QLatin1String(kPageScheme);
        if (ours && url.host().compare(m_owner->m_host, Qt::CaseInsensitive) != 0) {
            DDLogWarn(QStringLiteral("[PageAccess] Refused %1 to the page of %2: another view's")
                          .arg(url.toString().left(300), m_owner->m_host));
            return false;
        }
        if (document && m_owner->m_untrusted) {
            // Only the pages the view was given become documents: a file of the page's folder
            // shown as a page (or in a frame) would run its scripts without the page's policy.
            if (ours && handler->servesPage(url) && !handler->servesPagePart(url)) return true;
            if (!ours && !url.isLocalFile() && !navigation) return true;  // frames: the policy decides
            DDLogWarn(QStringLiteral("[PageAccess] Refused to show %1 in place of the page of %2")
                          .arg(url.toString().left(300), m_owner->m_host));
            return false;
        }
        if (url.isLocalFile() && !document)
            return handler->decide(m_owner->m_host, url.toLocalFile()).allowed;
        // What an untrusted page's script fetches of ours is its own part, nothing else.
        if (fetched && ours && m_owner->m_untrusted && !handler->servesPagePart(url)) {
            DDLogWarn(QStringLiteral("[PageAccess] Refused %1 to the script of the page of %2")
                          .arg(url.toString().left(300), m_owner->m_host));
            return false;
        }
        return true;
    }
    WebView* m_owner;
};


// Offers each navigation to the view's policy.
class WebView::PolicyPage : public QWebEnginePage {
  public:
    PolicyPage(WebView* owner, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), m_owner(owner) {}

    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        NavigationRequest request;
        request.url = url;
        request.type = WebView::NavigationType(int(type));
        request.isMainFrame = isMainFrame;
        request.modifiers = QGuiApplication::keyboardModifiers();
        if (isMainFrame && m_owner->m_ownLoadsPending > 0 &&
            (url.scheme() == QLatin1String("data") ||
             url.adjusted(QUrl::RemoveFragment) == m_owner->m_ownLoadURL.adjusted(QUrl::RemoveFragment))) {
            --m_owner->m_ownLoadsPending;
            request.ownLoad = true;
        } else if (isMainFrame && (type == NavigationTypeReload ||
                                   (type == NavigationTypeTyped &&
                                    url.scheme() == QLatin1String(kPageScheme) &&
                                    url.host() == m_owner->m_host))) {
            // Reloads, and loads of this view's own pages that a later load overtook.
            request.ownLoad = true;
        }
        if (isMainFrame && !request.ownLoad) request.userGesture = m_owner->takeUserGesture();
        if (!m_owner->m_navigationPolicy) return true;
        return m_owner->m_navigationPolicy(request);
    }

  protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override {
        Q_EMIT m_owner->consoleMessage(int(level), message, line, source);
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }

  private:
    WebView* m_owner;
};

namespace {
// Raised each time what the engine keeps from the web is marked out of date.
std::atomic<quint64> g_webResourcesMark{0};

// Whether the page in place (a load on its way has none yet) is at `url`: a reload reloads it.
bool showsPageAt(const QWebEngineView* view, const QUrl& url) {
    const QUrl shown = view->page()->history()->currentItem().url();
    return shown.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
}
}  // namespace

void WebView::markWebResourcesStale() {
    g_webResourcesMark.fetch_add(1);
}

bool WebView::namesWebPictures(const QString& html) {
    static const QRegularExpression picture(
        QStringLiteral("<(?:img|source|video|input|image)\\b[^>]*?\\b(?:src|srcset|poster|href)\\s*=\\s*[\"']?"
                       "[^\"'>]*?https?://|url\\(\\s*[\"']?\\s*https?://"),
        QRegularExpression::CaseInsensitiveOption);
    return picture.match(html).hasMatch();
}

QByteArray engineFlags(const QByteArray& given) {
    QList<QByteArray> flags = given.split(' ');
    flags.removeAll(QByteArray());
    const auto last = [&flags](QByteArrayView name) {
        for (qsizetype i = flags.size() - 1; i >= 0; --i)
            if (flags.at(i) == name || flags.at(i).startsWith(name.toByteArray() + '=')) return i;
        return qsizetype(-1);
    };
    // WebRTC reaches the network only through a proxy (see kNoWebRTCScript).
    if (last("--force-webrtc-ip-handling-policy") < 0)
        flags << "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    // The engine otherwise compresses a page's long strings (our scripts' source among them)
    // on a worker two seconds after their last use: a burst of a core's tens of milliseconds
    // on every open page left alone, to save a few hundred kilobytes.
    const QByteArray feature = "CompressParkableStrings";
    const qsizetype at = last("--disable-features");  // the engine reads the last one only
    if (at < 0) {
        flags << "--disable-features=" + feature;
    } else {
        const qsizetype equals = flags.at(at).indexOf('=');
        const QByteArray list = equals < 0 ? QByteArray() : flags.at(at).mid(equals + 1);
        if (!list.split(',').contains(feature))
            flags[at] = "--disable-features=" + (list.isEmpty() ? feature : list + ',' + feature);
    }
    return flags.join(' ');
}

int rendererProcessLimitForMemory(qint64 physicalBytes) {
    const qint64 gigabytes = physicalBytes / (qint64(1) << 30);
    return int(std::clamp<qint64>(gigabytes, kMinRendererProcesses, kMaxRendererProcesses));
}

QByteArray withRendererProcessLimit(const QByteArray& flags) {
    for (const QByteArray& flag : flags.split(' '))
        if (flag == "--renderer-process-limit" || flag.startsWith("--renderer-process-limit=")) return flags;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const qint64 memory = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
    const QByteArray limit = "--renderer-process-limit=" + QByteArray::number(rendererProcessLimitForMemory(memory));
    return flags.isEmpty() ? limit : flags + ' ' + limit;
}

namespace {
// Every connection of the engine goes through our proxy, started before the engine. A proxy
// the user set for the engine stays theirs.
QByteArray withEngineProxy(const QByteArray& flags) {
    for (const QByteArray& flag : flags.split(' ')) {
        for (const char* own : {"--proxy-server", "--no-proxy-server", "--proxy-pac-url", "--proxy-auto-detect"}) {
            if (flag == own || flag.startsWith(QByteArray(own) + '=')) {
                DDLogWarn(QStringLiteral("[WebView] The engine's proxy is the one given (%1): its connections, "
                                         "WebRTC's over TCP among them, are not limited to those of pages' requests")
                              .arg(QString::fromLatin1(flag)));
                return flags;
            }
        }
    }
    quint16 port = engineproxy::start();
    if (port == 0) {
        // No way out for the engine rather than one past the proxy.
        DDLogError(QStringLiteral("[WebView] The engine's proxy did not start: pages reach no server"));
        port = 1;
    }
    const QByteArray proxy = engineproxy::flagsFor(port);
    return flags.isEmpty() ? proxy : flags + ' ' + proxy;
}
}  // namespace

void prepareEngine() {
    registerWebSchemes();  // no-op when main() already did it
    // Read by the engine when its first profile or page is made.
    static const bool flagsSet = [] {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
                withEngineProxy(withRendererProcessLimit(engineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")))));
        return true;
    }();
    (void)flagsSet;
}

WebView::WebView(QWidget* parent) : QWidget(parent) {
    setUp(nullptr);
}

WebView::WebView(ProfileKind kind, QWidget* parent) : QWidget(parent) {
    if (kind == ProfileKind::Shared) {
        setUp(nullptr);
        return;
    }
    prepareEngine();  // before the profile, which starts the engine
    // No storage name: off the record, nothing written to disk. No scheme handler of ours.
    auto* profile = new QWebEngineProfile(this);
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    setUp(profile);
}

void WebView::setUp(QWebEngineProfile* ownProfile) {
    prepareEngine();
    static std::atomic<int> counter{0};
    m_host = QStringLiteral("v%1").arg(++counter);

    m_view = new QWebEngineView(this);
    m_view->setPage(new PolicyPage(this, ownProfile ? ownProfile : QWebEngineProfile::defaultProfile(), m_view));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    watchInput(m_view);

    QWebEnginePage* p = m_view->page();
    // Every page of ours (documents, previews, exports); a view for pages from the web keeps
    // what those pages expect of the engine.
    if (!ownProfile) installNoWebRTC(p);
    // No look-ups ahead and no hyperlink pings, whatever the engine's defaults become.
    p->settings()->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    p->settings()->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    if (ownProfile) {
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    } else {
        m_handler = PageSchemeHandler::forProfile(p->profile());
        p->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        updateAccess();
    }
    m_worldScriptSources = {platform::ResourceLocator::resourcesFolder() + u'/'};
    m_filter = new RequestFilter(this);
    p->setUrlRequestInterceptor(m_filter);
    connect(p, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus) Q_EMIT renderProcessTerminated();
            });

    connect(m_view, &QWebEngineView::loadStarted, this, [this] {
        m_loading = true;
        if (std::exchange(m_quietStart, false)) return;  // the reload past the caches
        Q_EMIT loadStarted();
    });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (m_refetch == Refetch::AfterLoad && ok && showsPageAt(m_view, m_refetchUrl)) {
            // The page is at its address now, with what the engine kept: once more past the
            // caches, as one load for those who watch the view.
            refetchNow();
            return;
        }
        // The end of a load stopped for this one leaves it waiting for its own.
        if (m_refetch != Refetch::AfterLoad || ok) m_refetch = Refetch::None;
        m_quietStart = false;
        m_loading = false;
        ensureWorldScriptsRan();
        Q_EMIT loadFinished(ok);
    });
    connect(m_view, &QWebEngineView::titleChanged, this, &WebView::titleChanged);
    connect(p, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString& path, bool ok) {
        auto it = m_pdfCallbacks.find(path);
        if (it == m_pdfCallbacks.end()) return;
        auto callbacks = std::move(it->second);
        m_pdfCallbacks.erase(it);
        for (auto& cb : callbacks)
            if (cb) cb(ok);
    });
}

WebView::~WebView() {
    if (m_handler) {
        if (!m_servedPage.isEmpty()) m_handler->removePage(m_servedPage);
        if (!m_partUrl.isEmpty()) m_handler->removePagePart(m_partUrl);
        m_handler->removeAccess(m_host);
    }
    // The page goes before a profile of our own (a child created before it).
    delete m_view;
    m_view = nullptr;
}

QWebEnginePage* WebView::page() const {
    return m_view->page();
}

// ---- Input: what counts as the user's gesture ----

void WebView::watchInput(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children())
        if (child->isWidgetType()) watchInput(child);
}

bool WebView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) watchInput(child);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::TouchBegin:
            m_gestureAt = nowMs();
            break;
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const int k = key->key();
            if (!key->isAutoRepeat() && k != Qt::Key_Shift && k != Qt::Key_Control &&
                k != Qt::Key_Alt && k != Qt::Key_Meta && k != Qt::Key_AltGr)
                m_gestureAt = nowMs();
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

bool WebView::hasUserGesture() const {
    return m_gestureAt >= 0 && nowMs() - m_gestureAt <= kUserGestureLifetimeMs;
}

bool WebView::takeUserGesture() {
    const bool had = hasUserGesture();
    m_gestureAt = -1;
    return had;
}

// ---- Pages ----

void WebView::setUntrustedPages(bool untrusted) {
    m_untrusted = untrusted;
    // Remote pictures, fonts and media may load; the page's policy keeps everything else out.
    settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, untrusted);
}

void WebView::setPageFolders(const QStringList& folders) {
    m_pageFolders = folders;
    updateAccess();
}

void WebView::setExtraScriptSources(const QStringList& sources) {
    m_extraScriptSources.clear();
    static const QRegularExpression plain(QStringLiteral("^https?://[^\\s;,'\"]+$"));
    for (const QString& source : sources)
        if (plain.match(source).hasMatch()) m_extraScriptSources << source;
}

void WebView::setDocumentScriptsPolicy(std::function<bool(const QString&)> allowed) {
    m_documentScriptsPolicy = std::move(allowed);
}

void WebView::setWorldScriptSources(const QStringList& paths) {
    m_worldScriptSources = paths;
}

void WebView::updateAccess() {
    if (!m_handler) return;
    PageAccess access;
    if (!m_pageFolder.isEmpty()) access.folders << m_pageFolder;
    const QString resources = platform::ResourceLocator::resourcesFolder();
    if (!resources.isEmpty()) access.folders << resources;
    for (const QString& folder : m_pageFolders) {
        if (!QDir::isAbsolutePath(folder)) continue;
        access.folders << QDir::cleanPath(folder);
        platform::nameServedFolder(folder);
    }
    access.folders.removeDuplicates();
    // Script of the document's own could read a picture's pixels back and keep them.
    access.outsideMedia = !m_ownScriptsRun;
    m_handler->setAccess(m_host, access);
}

void WebView::setHoldsIncludedText(bool holds) {
    m_documentHoldsIncludedText = holds;
    if (!holds || !m_untrusted || m_holdsIncludedText) return;
    const bool allowed = !m_pageFolder.isEmpty() && m_remoteContentPolicy && m_remoteContentPolicy(m_pageFolder);
    if (allowed) return;
    m_holdsIncludedText = true;
    m_networkClosed = true;
}

void WebView::setRemoteContentPolicy(std::function<bool(const QString&)> allowed) {
    m_remoteContentPolicy = std::move(allowed);
}

// Whether the page about to be shown may reach the network: decided from what the render read
// (setHoldsIncludedText) and, to be safe, the include markers of the page, never from
// anything else the page says. The request filter holds it to that (closesNetwork).
void WebView::decideNetwork(const QString& html) {
    const bool holds = m_untrusted && (m_documentHoldsIncludedText || pageHoldsIncludedText(html));
    const bool remoteAllowed = holds && !m_pageFolder.isEmpty() && m_remoteContentPolicy &&
                               m_remoteContentPolicy(m_pageFolder);
    m_holdsIncludedText = holds && !remoteAllowed;
    m_networkClosed = m_untrusted && (m_holdsIncludedText || m_ownScriptsRun);
    m_remoteHeldReported = false;
}

bool WebView::closesNetwork(const QUrl& url, int resourceType) {
    if (!m_networkClosed) return false;
    const QString scheme = url.scheme().toLower();
    static const QStringList network = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("ws"),
                                        QStringLiteral("wss"), QStringLiteral("ftp")};
    if (!network.contains(scheme)) return false;
    // The application's own script sources (a MathJax of the web the user chose).
    if (resourceType == int(QWebEngineUrlRequestInfo::ResourceTypeScript)) {
        const QString normal = url.toString(QUrl::FullyEncoded);
        for (const QString& extra : m_extraScriptSources)
            if (normal.startsWith(QUrl(extra).toString(QUrl::FullyEncoded))) return false;
    }
    DDLogWarn(QStringLiteral("[PageAccess] Refused %1: the page of %2 %3")
                  .arg(url.toString().left(300), m_host,
                       m_ownScriptsRun ? QStringLiteral("runs scripts of its document")
                                       : QStringLiteral("holds another file's text")));
    if (m_holdsIncludedText && !m_ownScriptsRun && !m_remoteHeldReported && !m_pageFolder.isEmpty()) {
        m_remoteHeldReported = true;
        QMetaObject::invokeMethod(this, [this, folder = m_pageFolder] {
            if (m_networkClosed && m_pageFolder == folder) Q_EMIT remoteContentHeld(folder);
        }, Qt::QueuedConnection);
    }
    return true;
}

bool WebView::hasOwnScripts(const QString& html) const {
    return ownScriptsScan()(html);
}

std::function<bool(const QString&)> WebView::ownScriptsScan() const {
    const QString resources = platform::ResourceLocator::resourcesFolder();
    const QString resourcesRoot = resources.isEmpty() ? QString() : QDir::cleanPath(resources) + u'/';
    QStringList extras;
    for (const QString& extra : m_extraScriptSources) extras << QUrl(extra).toString(QUrl::FullyEncoded);
    return [resourcesRoot, extras, host = m_host](const QString& html) {
        const auto isApplications = [&](const QString& source) {
            const QUrl url(source);
            const QString scheme = url.scheme().toLower();
            if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
                const QString normal = url.toString(QUrl::FullyEncoded);
                return std::any_of(extras.cbegin(), extras.cend(),
                                   [&normal](const QString& extra) { return normal.startsWith(extra); });
            }
            QString path;
            if (scheme == QLatin1String("file")) {
                path = url.path(QUrl::FullyDecoded);
            } else if (scheme == QLatin1String(kPageScheme)) {
                if (url.host().compare(host, Qt::CaseInsensitive) != 0) return false;
                path = url.path(QUrl::FullyDecoded);
            } else if (scheme.isEmpty() && source.startsWith(u'/') && !source.startsWith(QLatin1String("//"))) {
                // An absolute path resolves against the page's own address.
                path = url.path(QUrl::FullyDecoded);
            } else {
                return false;  // relative to the document's folder, or another kind of address
            }
            // The resources by their served name are the resources.
            return !resourcesRoot.isEmpty() &&
                   QDir::cleanPath(platform::realPathOfServed(QDir::cleanPath(path))).startsWith(resourcesRoot);
        };
        return pageNamesOwnScripts(html, isApplications);
    };
}

QString WebView::contentSecurityPolicy(bool ownScriptsRun, bool holdsIncludedText) const {
    QStringList scripts;
    const QString resources = platform::ResourceLocator::resourcesFolder();
    // By their served names (the policy is an attribute of the page, see withServedFolderNames).
    if (!resources.isEmpty()) {
        const QString served = QDir::cleanPath(platform::servedPath(resources));
        for (const char* script : kPageWorldScripts)
            scripts << pathSource(m_host, served + u'/' + QLatin1String(script));
    }
    if (ownScriptsRun && !m_pageFolder.isEmpty()) {
        // By its path, which the document's relative addresses resolve against (the page's
        // address mirrors the document's), and by its served name when it has one, which the
        // head's elements name it by (see withServedFolderNames).
        scripts << folderSource(m_host, m_pageFolder);
        const QString served = platform::servedPath(m_pageFolder);
        if (QDir::cleanPath(served) != QDir::cleanPath(m_pageFolder)) scripts << folderSource(m_host, served);
    }
    scripts << m_extraScriptSources;
    if (scripts.isEmpty()) scripts << QStringLiteral("'none'");
    // The page's own host (for its parts, see servePagePart; the request filter lets its
    // script fetch nothing else there). Not its path: the policy is an attribute of the page,
    // which its styles can read, and the path names where the user's files lie.
    const QString connect =
        m_policyPage.isEmpty() ? QStringLiteral("'none'")
                               : QStringLiteral("%1://%2").arg(QLatin1String(kPageScheme), m_policyPage.host());
    if (ownScriptsRun)
        return QStringLiteral(
                   "default-src 'none'; script-src %1; "
                   "style-src 'self' 'unsafe-inline' file:; "
                   "img-src 'self' data: blob: file:; "
                   "font-src 'self' data: file:; "
                   "media-src 'self' data: blob: file:; "
                   "connect-src %2; frame-src 'self'; child-src 'self'; worker-src 'none'; "
                   "object-src 'none'; manifest-src 'none'; form-action 'none'; base-uri 'self'")
            .arg(scripts.join(u' '), connect);
    return QStringLiteral(
               "default-src 'none'; script-src %1; "
               "style-src 'self' 'unsafe-inline' file: https:; "
               "img-src 'self' data: blob: file: https: http:; "
               "font-src 'self' data: file:%3; "
               "media-src 'self' data: blob: file: https: http:; "
               "connect-src %2; frame-src 'self'; child-src 'self'; worker-src 'none'; "
               "object-src 'none'; manifest-src 'none'; form-action 'none'; base-uri 'self'")
        .arg(scripts.join(u' '), connect, holdsIncludedText ? QString() : QStringLiteral(" https:"));
}

QString WebView::withContentSecurityPolicy(const QString& html, const QString& policy) {
    // Past what the parser reads before the head: white space, comments, the document type,
    // processing instructions and the html element's start tag; then the head's start tag.
    // The policy must come before any script of the page, and nothing the document wrote may
    // keep the parser from reading it as an element of the head.
    qsizetype at = 0;
    const qsizetype n = html.size();
    auto skipSpace = [&] {
        while (at < n && (html.at(at).isSpace() || html.at(at) == QChar(0xfeff))) ++at;
    };
    auto startsTag = [&](QLatin1StringView name) {
        if (at + 1 + name.size() > n || html.at(at) != u'<') return false;
        if (QStringView(html).sliced(at + 1, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype after = at + 1 + name.size();
        return after < n && (html.at(after) == u'>' || html.at(after).isSpace() || html.at(after) == u'/');
    };
    auto endOfTag = [&]() -> bool {
        // A start tag's end, past quoted attribute values.
        QChar quote;
        for (qsizetype i = at + 1; i < n; ++i) {
            const QChar c = html.at(i);
            if (!quote.isNull()) {
                if (c == quote) quote = QChar();
            } else if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'>') {
                at = i + 1;
                return true;
            }
        }
        return false;
    };
    for (int guard = 0; guard < 10000; ++guard) {
        skipSpace();
        if (QStringView(html).sliced(at).startsWith(QLatin1String("<!--"))) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), at + 4);
            if (end < 0) break;
            at = end + 3;
        } else if (at + 1 < n && html.at(at) == u'<' && (html.at(at + 1) == u'!' || html.at(at + 1) == u'?')) {
            const qsizetype end = html.indexOf(u'>', at);
            if (end < 0) break;
            at = end + 1;
        } else if (startsTag(QLatin1StringView("html"))) {
            const qsizetype before = at;
            if (!endOfTag()) {
                at = before;
                break;
            }
        } else {
            break;
        }
    }
    if (startsTag(QLatin1StringView("head"))) {
        const qsizetype before = at;
        if (!endOfTag()) at = before;
    }
    const QString meta = QStringLiteral(
                             "<meta http-equiv=\"Content-Security-Policy\" content=\"%1\">"
                             "<meta http-equiv=\"x-dns-prefetch-control\" content=\"off\">")
                             .arg(policy.toHtmlEscaped());
    QString out;
    out.reserve(html.size() + meta.size());
    out += QStringView(html).left(at);
    out += meta;
    out += QStringView(html).sliced(at);
    return out;
}

namespace {

// A script element of the page that names one of the application's scripts for the view's
// script world: where its source is written in the page, and the file it names.
struct WorldScriptTag {
    qsizetype sourceAt = 0, sourceLength = 0;
    QString path;       // cleaned
    QString canonical;  // "" when no such file
};
QList<WorldScriptTag> worldScriptTags(const QString& html) {
    QList<WorldScriptTag> tags;
    static const QRegularExpression source(QStringLiteral("\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QLatin1StringView type("text/x-vantry-world");
    for (qsizetype at = html.indexOf(type); at >= 0; at = html.indexOf(type, at + type.size())) {
        // The script element around the type: a document can name only our own files
        // (see prepareWorldScripts), wherever it writes the element.
        const qsizetype open = html.lastIndexOf(QLatin1String("<script"), at, Qt::CaseInsensitive);
        const qsizetype close = html.indexOf(u'>', at);
        if (open < 0 || close < 0 || at - open > 2000 || close - at > 4000) continue;
        const QString tag = html.mid(open, close - open + 1);
        if (tag.indexOf(u'>') != tag.size() - 1) continue;
        const auto src = source.match(tag);
        if (!src.hasMatch()) continue;
        const int group = src.captured(1).isNull() ? 2 : 1;
        WorldScriptTag found;
        found.sourceAt = open + src.capturedStart(group);
        found.sourceLength = src.capturedLength(group);
        found.path = QDir::cleanPath(pathOfScriptSource(src.captured(group)));
        found.canonical = QFileInfo(found.path).canonicalFilePath();
        // The type written twice in one element names one source.
        if (!tags.isEmpty() && tags.last().sourceAt == found.sourceAt) continue;
        tags.append(found);
    }
    return tags;
}

// The page as it is served: the application's scripts from outside its resources folder (the
// page script's staged copy in the user's private folder) named by their file names alone.
// The view runs them from the paths it read; the page's own style could otherwise read where
// the user's folders lie, the account's name among it, and send it to a server.
QString withWorldScriptsUnnamed(const QString& html, const QStringList& ranPaths) {
    const QString resources = QFileInfo(platform::ResourceLocator::resourcesFolder()).canonicalFilePath();
    QString out = html;
    const QList<WorldScriptTag> tags = worldScriptTags(html);
    for (qsizetype i = tags.size() - 1; i >= 0; --i) {
        const WorldScriptTag& tag = tags.at(i);
        if (tag.canonical.isEmpty() || !ranPaths.contains(tag.canonical)) continue;
        if (!resources.isEmpty() && isUnderFolder(tag.canonical, resources)) continue;
        out.replace(tag.sourceAt, tag.sourceLength, QFileInfo(tag.canonical).fileName().toHtmlEscaped());
    }
    return out;
}

// The served form of a path-like attribute value an application's element of the head holds
// (a plain path, possibly percent-encoded, with a query, or a file URL), or "" when it names
// no named folder.
using PathMapping = QString (*)(const QString&);

QString servedAttributeValue(const QString& value, PathMapping mapped) {
    QString path, suffix;
    if (value.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(value);
        if (!url.isLocalFile()) return QString();
        path = url.path(QUrl::FullyDecoded);
        if (url.hasQuery()) suffix = u'?' + url.query(QUrl::FullyEncoded);
        if (url.hasFragment()) suffix += u'#' + url.fragment(QUrl::FullyEncoded);
    } else if (value.startsWith(u'/') && !value.startsWith(QLatin1String("//"))) {
        qsizetype end = value.indexOf(u'?');
        const qsizetype hash = value.indexOf(u'#');
        if (end < 0 || (hash >= 0 && hash < end)) end = hash;
        path = end < 0 ? value : value.left(end);
        suffix = end < 0 ? QString() : value.sliced(end);
    } else {
        return QString();
    }
    // As the engine reads it (percent-decoded); a path of ours written raw is taken as it is.
    QString served;
    for (const QString& candidate : {QUrl::fromPercentEncoding(path.toUtf8()), path}) {
        const QString named = mapped(candidate);
        if (named != candidate) {
            served = named;
            break;
        }
    }
    if (served.isEmpty()) return QString();
    return QString::fromLatin1(QUrl::toPercentEncoding(served, "/~!$&()*+,;=:@-._")) + suffix;
}

QString decodedAttributeValue(QStringView raw) {
    QString value = raw.toString();
    if (!value.contains(u'&')) return value;
    value.replace(QLatin1String("&quot;"), QLatin1String("\""))
        .replace(QLatin1String("&#39;"), QLatin1String("'"))
        .replace(QLatin1String("&#x27;"), QLatin1String("'"))
        .replace(QLatin1String("&lt;"), QLatin1String("<"))
        .replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

// The MathJax setup's JSON names the built-in copy to load when the configured one fails.
QString servedMathJaxSetup(const QString& text, PathMapping mapped) {
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(text.trimmed().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject()) return QString();
    QJsonObject setup = parsed.object();
    const QString fallback = setup.value(QLatin1String("fallback")).toString();
    const QString served = servedAttributeValue(fallback, mapped);
    if (served.isEmpty()) return QString();
    setup.insert(QLatin1String("fallback"), served);
    return QString::fromUtf8(QJsonDocument(setup).toJson(QJsonDocument::Compact))
        .replace(u'<', QLatin1String("\\u003c"));
}

// Where the application's pages end the document's content: after it come the application's
// scripts and notes (and the end of a large body, kept in a template of its own).
constexpr QLatin1StringView kContentEndMarker("<!-- ##END VANTRY WRAPPER## -->");

// The page as it is served: the application's folders named by its link, script and meta
// elements are named by the page scheme's own paths (servedPath). Only the application's parts
// are read, element by element: the head up to its end, and what follows the document's content
// (the body, the document's own text, stays as written). The page's style could otherwise read
// where the resources and styles lie, the account's name among it, and send it to a server.
QString withFolderNamesMapped(const QString& html, PathMapping mapped) {
    struct Edit {
        qsizetype at, length;
        QString text;
    };
    QList<Edit> edits;
    const qsizetype n = html.size();
    const auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':'; };
    static const QStringList headElements = {"html", "head", "base", "link", "meta", "script", "style",
                                             "title", "noscript", "template"};
    // From `i` to the head's end (`inHead`) or the page's; answers where it stopped.
    const auto scan = [&](qsizetype i, bool inHead) {
        for (int guard = 0; guard < 100000 && i < n; ++guard) {
            const qsizetype lt = html.indexOf(u'<', i);
            if (lt < 0 || lt + 1 >= n) return n;
            if (QStringView(html).sliced(lt).startsWith(QLatin1String("<!--"))) {
                const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
                if (end < 0) return n;
                i = end + 3;
                continue;
            }
            const QChar next = html.at(lt + 1);
            if (next == u'!' || next == u'?' || next == u'/') {
                qsizetype k = lt + (next == u'/' ? 2 : 1);
                const qsizetype nameAt = k;
                while (k < n && isNameChar(html.at(k))) ++k;
                if (inHead && next == u'/' &&
                    QStringView(html).sliced(nameAt, k - nameAt).compare(QLatin1String("head"), Qt::CaseInsensitive) == 0)
                    return lt;
                const qsizetype end = html.indexOf(u'>', lt);
                if (end < 0) return n;
                i = end + 1;
                continue;
            }
            if (!next.isLetter()) {
                i = lt + 1;
                continue;
            }
            qsizetype k = lt + 1;
            while (k < n && isNameChar(html.at(k))) ++k;
            const QString name = html.mid(lt + 1, k - lt - 1).toLower();
            if (inHead && !headElements.contains(name)) return lt;  // the body begins
            // The attributes, up to the tag's end.
            struct Attribute {
                QString name;
                qsizetype at = 0, length = 0;
                QChar quote;
            };
            QList<Attribute> attributes;
            bool closed = false;
            while (k < n) {
                while (k < n && (html.at(k).isSpace() || html.at(k) == u'/')) ++k;
                if (k >= n) break;
                if (html.at(k) == u'>') {
                    closed = true;
                    ++k;
                    break;
                }
                const qsizetype attributeAt = k;
                while (k < n && !html.at(k).isSpace() && html.at(k) != u'=' && html.at(k) != u'>' && html.at(k) != u'/') ++k;
                if (k == attributeAt) {
                    ++k;
                    continue;
                }
                Attribute attribute;
                attribute.name = html.mid(attributeAt, k - attributeAt).toLower();
                while (k < n && html.at(k).isSpace()) ++k;
                if (k < n && html.at(k) == u'=') {
                    ++k;
                    while (k < n && html.at(k).isSpace()) ++k;
                    if (k < n && (html.at(k) == u'"' || html.at(k) == u'\'')) {
                        attribute.quote = html.at(k);
                        const qsizetype end = html.indexOf(attribute.quote, k + 1);
                        if (end < 0) return n;
                        attribute.at = k + 1;
                        attribute.length = end - k - 1;
                        k = end + 1;
                    } else {
                        attribute.at = k;
                        while (k < n && !html.at(k).isSpace() && html.at(k) != u'>') ++k;
                        attribute.length = k - attribute.at;
                    }
                }
                attributes.append(attribute);
            }
            if (!closed) return n;
            i = k;
            const auto valueOf = [&](QLatin1StringView wanted) -> const Attribute* {
                for (const Attribute& a : attributes)
                    if (a.name == wanted) return &a;
                return nullptr;
            };
            const QLatin1StringView pathAttribute = name == QLatin1String("link")     ? QLatin1StringView("href")
                                                    : name == QLatin1String("script") ? QLatin1StringView("src")
                                                    : name == QLatin1String("meta")   ? QLatin1StringView("content")
                                                                                      : QLatin1StringView();
            if (!pathAttribute.isEmpty()) {
                if (const Attribute* a = valueOf(pathAttribute); a && a->length > 0) {
                    const QString served =
                        servedAttributeValue(decodedAttributeValue(QStringView(html).sliced(a->at, a->length)), mapped);
                    if (!served.isEmpty()) {
                        QString text = served.toHtmlEscaped();
                        if (a->quote != u'"') text.replace(u'\'', QLatin1String("&#39;"));
                        edits.append({a->at, a->length, text});
                    }
                }
            }
            // Raw text runs to its element's end.
            if (name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("title") ||
                name == QLatin1String("noscript") || name == QLatin1String("template") ||
                name == QLatin1String("textarea")) {
                const QString endTag = QStringLiteral("</") + name;
                const qsizetype end = html.indexOf(endTag, i, Qt::CaseInsensitive);
                if (end < 0) return n;
                const Attribute* id = valueOf(QLatin1StringView("id"));
                if (name == QLatin1String("script") && id &&
                    QStringView(html).sliced(id->at, id->length) == QLatin1String("vt-mathjax-config")) {
                    const QString served = servedMathJaxSetup(html.mid(i, end - i), mapped);
                    if (!served.isEmpty()) edits.append({i, end - i, served});
                }
                i = end;
            }
        }
        return i;
    };
    const qsizetype headEnd = scan(0, true);
    // The application's part after the content: past the last marker, which follows whatever
    // the document wrote (searched from the page's end, where it lies).
    const qsizetype tail = html.lastIndexOf(kContentEndMarker);
    if (tail >= headEnd) scan(tail + kContentEndMarker.size(), false);
    if (edits.isEmpty()) return html;
    QString out;
    out.reserve(html.size() + 256);
    qsizetype copied = 0;
    for (const Edit& edit : edits) {
        out += QStringView(html).sliced(copied, edit.at - copied);
        out += edit.text;
        copied = edit.at + edit.length;
    }
    out += QStringView(html).sliced(copied);
    return out;
}

QString withServedFolderNames(const QString& html) {
    return withFolderNamesMapped(html, [](const QString& path) { return platform::servedPath(path); });
}

}  // namespace

QString WebView::withRealFolderPaths(const QString& html) {
    return withFolderNamesMapped(html, [](const QString& path) {
        const QString real = platform::realPathOfServed(path);
        return real.isEmpty() ? path : real;
    });
}

QString WebView::prepareWorldScripts(const QString& html) {
    QStringList paths;
    if (m_world != 0) {
        for (const WorldScriptTag& tag : worldScriptTags(html)) {
            const QString& canonical = tag.canonical;
            bool allowed = false;
            for (const QString& entry : m_worldScriptSources) {
                if (entry.isEmpty() || canonical.isEmpty()) continue;
                const QString root = entry.endsWith(u'/')
                                         ? QFileInfo(entry).canonicalFilePath() + u'/'
                                         : QFileInfo(entry).canonicalFilePath();
                if (root.size() < 2) continue;
                if (root.endsWith(u'/') ? isUnderFolder(canonical, root) : canonical == root) {
                    allowed = true;
                    break;
                }
            }
            if (!allowed) {
                DDLogWarn(QStringLiteral("[PageAccess] The page named %1 as one of the application's "
                                         "scripts; not run")
                              .arg(tag.path.left(300)));
                continue;
            }
            if (!paths.contains(canonical)) paths << canonical;
        }
    }
    // The scripts stay as long as the same files (unchanged) are asked for.
    QString key;
    for (const QString& path : paths)
        key += path + u'|' + QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()) + u'\n';
    if (key == m_worldScriptsKey) return key;
    m_worldScriptsKey = key;
    QWebEngineScriptCollection& scripts = m_view->page()->scripts();
    for (const QWebEngineScript& old : scripts.find(QString::fromLatin1(kWorldScriptName)))
        scripts.remove(old);
    m_worldScriptPaths = paths;
    for (const QString& path : paths) {
        const QString* text = worldScriptSource(path);
        if (!text) {
            DDLogError(QStringLiteral("The page script %1 could not be read").arg(path));
            continue;
        }
        QWebEngineScript script;
        script.setName(QString::fromLatin1(kWorldScriptName));
        script.setSourceCode(*text + QStringLiteral("\n//# sourceURL=") +
                             QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        // Once the document is parsed: the scripts of the page's own world have run by then,
        // and the page script finds the document's elements in place.
        script.setInjectionPoint(QWebEngineScript::DocumentReady);
        script.setWorldId(m_world);
        script.setRunsOnSubFrames(false);
        scripts.insert(script);
    }
    if (!paths.isEmpty()) {
        QWebEngineScript done;
        done.setName(QString::fromLatin1(kWorldScriptName));
        done.setSourceCode(QStringLiteral("window.__vantryWorldScriptsRan = true;"));
        done.setInjectionPoint(QWebEngineScript::DocumentReady);
        done.setWorldId(m_world);
        done.setRunsOnSubFrames(false);
        scripts.insert(done);
    }
    return key;
}

void WebView::ensureWorldScriptsRan() {
    if (!m_untrusted || m_world == 0 || m_worldScriptPaths.isEmpty()) return;
    // A page whose parsing was cut short (its own script started a navigation, a form post)
    // never reaches the point where they run: they are run now, once it has loaded. The engine
    // can also start a document without any of the view's scripts (a new page in a page
    // process that other pages already use): the bridge is put in first, so that the page's
    // script finds it when it starts.
    const QStringList paths = m_worldScriptPaths;
    const QUrl shown = m_servedPage;
    const QString bridgeCheck =
        m_channel && !m_shimName.isEmpty()
            ? QStringLiteral("typeof window[%1[0]] !== 'undefined'")
                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray{m_shimName}).toJson(QJsonDocument::Compact)))
            : QStringLiteral("true");
    QPointer<WebView> self(this);
    // Only for the page that has loaded: a newer load under way gets them the ordinary way.
    runJavaScript(QStringLiteral("document.readyState === 'complete' ? [location.href, "
                                 "window.__vantryWorldScriptsRan === true, %1] : null")
                      .arg(bridgeCheck),
                  m_world, [self, paths, shown](const QVariant& answer) {
        if (!self || self->m_loading || shown.isEmpty()) return;
        const QVariantList found = answer.toList();
        if (found.size() != 3) return;
        const bool scriptsRan = found.at(1).toBool();
        const bool bridged = found.at(2).toBool();
        if (scriptsRan && bridged) return;
        const QUrl at(found.at(0).toString());
        if (at.isEmpty() || at.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) !=
                                shown.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery))
            return;
        if (!bridged) {
            DDLogWarn(QStringLiteral("[PageAccess] The page started without the application's bridge; putting it in now"));
            self->runJavaScript(bridgeScriptSource(self->m_shimName, self->m_shimMethods, true), self->m_world, {});
        }
        if (scriptsRan) return;
        DDLogWarn(QStringLiteral("[PageAccess] The page stopped before the application's scripts ran; running them now"));
        for (const QString& path : paths)
            if (const QString* text = worldScriptSource(path)) self->runJavaScript(*text, self->m_world, {});
        self->runJavaScript(QStringLiteral("window.__vantryWorldScriptsRan = true;"), self->m_world, {});
    });
}

void WebView::refetchNow() {
    m_refetch = Refetch::Reloading;
    m_refetchMade = true;
    m_quietStart = true;
    m_view->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
}

void WebView::refetchIfDue() {
    if (!m_released && m_refetch == Refetch::AfterLoad && showsPageAt(m_view, m_refetchUrl)) refetchNow();
}

void WebView::loadHtml(const QString& htmlIn, const QUrl& baseUrl) {
    if (m_released) return;
    m_refetchMade = false;
    const bool webBase = !baseUrl.isEmpty() && !baseUrl.isLocalFile();
    if (m_handler) {
        QString folder;
        if (!webBase && baseUrl.isLocalFile()) {
            const QString path = baseUrl.toLocalFile();
            folder = path.endsWith(u'/') ? QDir::cleanPath(path) : QFileInfo(path).absolutePath();
        }
        m_pageFolder = folder;
    }
    // The document's own scripts run only where the owner allows them for its folder; a page
    // that runs them gets no network and no picture from outside its folders.
    // Where the folder may not run them, whether the page names scripts of its own changes
    // nothing it is served with (its policy, its access), only the bar that offers to allow
    // them: a large page is then parsed on a worker, not before its load (a third of a second
    // at 3 MB). A folder that allows them waits for the answer.
    const bool folderAllows =
        m_untrusted && !m_pageFolder.isEmpty() && m_documentScriptsPolicy && m_documentScriptsPolicy(m_pageFolder);
    const quint64 scan = ++m_scriptsScanSerial;
    const bool scanAside = m_untrusted && !folderAllows && htmlIn.size() >= kScriptsScanAsideFrom;
    const bool ownScripts = m_untrusted && !scanAside && hasOwnScripts(htmlIn);
    m_ownScriptsRun = ownScripts && folderAllows;
    if (scanAside) {
        QPointer<WebView> self(this);
        (void)QtConcurrent::run([self, scan, folder = m_pageFolder, html = htmlIn, names = ownScriptsScan()]() mutable {
            const bool own = names(html);
            platform::dispatchMainAsync([self = std::move(self), scan, folder = std::move(folder), own] {
                if (self && !self->m_released && scan == self->m_scriptsScanSerial)
                    Q_EMIT self->documentScriptsHeld(own ? folder : QString());
            });
        });
    }
    decideNetwork(htmlIn);
    if (m_handler) updateAccess();
    if (m_untrusted && !scanAside) Q_EMIT documentScriptsHeld(ownScripts && !folderAllows ? m_pageFolder : QString());
    if (m_untrusted) Q_EMIT remoteContentHeld(QString());
    if (m_untrusted) prepareWorldScripts(htmlIn);
    const QString page =
        m_untrusted ? withServedFolderNames(withWorldScriptsUnnamed(htmlIn, m_worldScriptPaths)) : htmlIn;
    QUrl pageUrl = pageUrlForBase(webBase ? QUrl() : baseUrl, m_host);
    // A navigation marker in the base's query makes a URL the view has not seen before.
    if (!webBase && baseUrl.hasQuery()) pageUrl.setQuery(baseUrl.query());
    // The last page's part goes with it.
    if (m_handler && !m_partUrl.isEmpty()) m_handler->removePagePart(m_partUrl);
    m_partUrl = QUrl();
    m_policyPage = m_handler ? pageUrl : QUrl();
    QString html = m_untrusted ? withContentSecurityPolicy(page, contentSecurityPolicy(m_ownScriptsRun, m_holdsIncludedText)) : page;
    // No shadow root made by the engine's parser, which no script of ours would see.
    const QByteArray served = withInertTemplates(html.toUtf8());
    if (webBase && html.size() < kSetHtmlLimit / 3) {  // UTF-8 can triple the size
        // Not served by our scheme: the page has no address of ours to fetch from.
        m_policyPage = QUrl();
        ++m_ownLoadsPending;
        m_ownLoadURL = QUrl();
        m_view->setHtml(QString::fromUtf8(served), baseUrl);
        return;
    }
    if (webBase)
        DDLogWarn(QStringLiteral("Page too large for its web base URL %1; relative links "
                                 "will not resolve")
                      .arg(baseUrl.toString()));
    if (!m_servedPage.isEmpty() && m_servedPage != pageUrl) m_handler->removePage(m_servedPage);
    m_servedPage = pageUrl;
    m_handler->setPage(pageUrl, served);
    // Pictures from the web marked out of date come from their servers: the engine's memory
    // would give a new page the pictures an earlier one took, with no request at all, and only
    // a load that bypasses the caches asks again. It replaces what the caches hold without
    // removing anything another page is loading.
    const quint64 mark = g_webResourcesMark.load();
    const bool anew = mark != m_webResourcesMark && namesWebPictures(htmlIn);
    m_webResourcesMark = mark;
    m_refetch = Refetch::None;
    m_quietStart = false;
    if (anew && !m_loading && showsPageAt(m_view, pageUrl)) {
        m_refetchMade = true;
        m_view->page()->triggerAction(QWebEnginePage::ReloadAndBypassCache);
        return;
    }
    if (anew) {
        m_refetch = Refetch::AfterLoad;
        m_refetchUrl = pageUrl;
    }
    ++m_ownLoadsPending;
    m_ownLoadURL = pageUrl;
    m_view->load(pageUrl);
}

// The part's address, the page's only one (another page's goes).
QUrl WebView::pagePartUrl(const QString& name) {
    if (!m_handler || m_servedPage.isEmpty()) return QUrl();
    QUrl url = m_servedPage;
    url.setFragment(QString());
    url.setQuery(QStringLiteral("vantry-part=") + QString::fromLatin1(QUrl::toPercentEncoding(name)));
    if (!m_partUrl.isEmpty() && m_partUrl != url) m_handler->removePagePart(m_partUrl);
    m_partUrl = url;
    return url;
}

QUrl WebView::reservePagePart(const QString& name) {
    const QUrl url = pagePartUrl(name);
    if (!url.isEmpty() && !m_handler->servesPagePart(url)) m_handler->reservePagePart(url);
    return url;
}

QUrl WebView::servePagePart(const QString& name, const QByteArray& text) {
    const QUrl url = pagePartUrl(name);
    if (!url.isEmpty()) m_handler->setPagePart(url, text);
    return url;
}

void WebView::load(const QUrl& url) {
    if (m_released) return;
    ++m_ownLoadsPending;
    m_ownLoadURL = url;
    m_refetchMade = false;
    m_view->load(url);
}

void WebView::releasePage() {
    if (m_released) return;
    m_released = true;
    m_refetch = Refetch::None;
    QWebEnginePage* p = m_view->page();
    p->triggerAction(QWebEnginePage::Stop);
    // Only a page that is not shown can be unloaded.
    p->setVisible(false);
    p->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
    if (m_handler) {
        if (!m_servedPage.isEmpty()) m_handler->removePage(m_servedPage);
        if (!m_partUrl.isEmpty()) m_handler->removePagePart(m_partUrl);
    }
    m_servedPage = QUrl();
    m_partUrl = QUrl();
}

QUrl WebView::url() const {
    return m_view->url();
}

QString WebView::title() const {
    return m_view->title();
}

double WebView::zoomFactor() const {
    return m_view->zoomFactor();
}

void WebView::setZoomFactor(double factor) {
    m_view->setZoomFactor(factor);
}

void WebView::runJavaScript(const QString& script,
                            const std::function<void(const QVariant&)>& callback) {
    runJavaScript(script, m_world, callback);
}

QWebEngineSettings* WebView::settings() const {
    return m_view->page()->settings();
}

void WebView::runJavaScript(const QString& script, quint32 worldId,
                            const std::function<void(const QVariant&)>& callback) {
    if (callback)
        m_view->page()->runJavaScript(script, worldId, callback);
    else
        m_view->page()->runJavaScript(script, worldId);
}

void WebView::setScriptWorld(quint32 worldId) {
    m_world = worldId;
}

void WebView::installBridgeScript() {
    QWebEnginePage* p = m_view->page();
    if (!m_channel) {
        m_channel = new QWebChannel(this);
        p->setWebChannel(m_channel, m_world);
    }
    for (const QWebEngineScript& old : p->scripts().find(QString::fromLatin1(kBridgeScriptName)))
        p->scripts().remove(old);
    QWebEngineScript script;
    script.setName(QString::fromLatin1(kBridgeScriptName));
    script.setSourceCode(bridgeScriptSource(m_shimName, m_shimMethods, m_world != 0));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(m_world);
    script.setRunsOnSubFrames(false);
    p->scripts().insert(script);
}

void WebView::setBridgeObject(const QString& name, QObject* object) {
    if (!m_channel) installBridgeScript();
    if (QObject* old = m_channel->registeredObjects().value(name)) m_channel->deregisterObject(old);
    m_channel->registerObject(name, object);
}

void WebView::setScriptBridge(const QString& name, QObject* dispatcher,
                              const QStringList& methods) {
    m_shimName = name;
    m_shimMethods = methods;
    installBridgeScript();
    const QString key = QStringLiteral("__vantryScriptBridge");
    if (QObject* old = m_channel->registeredObjects().value(key)) m_channel->deregisterObject(old);
    m_channel->registerObject(key, dispatcher);
}

void WebView::setRequestFilter(std::function<bool(const QUrl&, bool)> filter) {
    m_filter->m_filter = std::move(filter);
}

void WebView::setNavigationPolicy(std::function<bool(const NavigationRequest&)> policy) {
    m_navigationPolicy = std::move(policy);
    // A link that asks for a window of its own is offered as a navigation; no window is made.
    disconnect(m_view->page(), &QWebEnginePage::newWindowRequested, this, nullptr);
    connect(m_view->page(), &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                if (!m_navigationPolicy) return;
                NavigationRequest navigation;
                navigation.url = request.requestedUrl();
                navigation.type = NavigationType::LinkClicked;
                navigation.newWindow = true;
                navigation.userGesture = takeUserGesture() && request.isUserInitiated();
                navigation.modifiers = QGuiApplication::keyboardModifiers();
                if (request.destination() == QWebEngineNewWindowRequest::InNewBackgroundTab)
                    navigation.modifiers |= Qt::ControlModifier;
                m_navigationPolicy(navigation);
            });
}

void WebView::setContextMenuProvider(
    std::function<void(const ContextMenuRequest&, std::function<void(QMenu*)>)> provider) {
    m_view->setContextMenuPolicy(provider ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    disconnect(m_view, &QWidget::customContextMenuRequested, this, nullptr);
    if (!provider) return;
    connect(m_view, &QWidget::customContextMenuRequested, this, [this, provider](const QPoint& at) {
        ContextMenuRequest request;
        request.position = at;
        if (QWebEngineContextMenuRequest* info = m_view->lastContextMenuRequest()) {
            request.linkUrl = info->linkUrl();
            request.mediaUrl = info->mediaUrl();
            request.isImage = info->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage;
            request.selectedText = info->selectedText();
        }
        QPointer<WebView> self(this);
        const QPoint global = m_view->mapToGlobal(at);
        provider(request, [self, global](QMenu* menu) {
            if (!menu) return;
            if (!self || menu->isEmpty()) {
                menu->deleteLater();
                return;
            }
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(global);
        });
    });
}

QAction* WebView::copyAction() const {
    return m_view->pageAction(QWebEnginePage::Copy);
}

void WebView::stop() {
    m_view->stop();
}

QPageLayout WebView::defaultPageLayout() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
}

void WebView::printToPdf(const QString& filePath, const QPageLayout& layout,
                         const std::function<void(bool ok)>& done) {
    auto& pending = m_pdfCallbacks[filePath];
    pending.push_back(done);
    if (pending.size() == 1) m_view->page()->printToPdf(filePath, layout);
}

void WebView::printToPdf(const QPageLayout& layout,
                         const std::function<void(const QByteArray&)>& done) {
    m_view->page()->printToPdf(
        [done](const QByteArray& bytes) {
            if (done) done(bytes);
        },
        layout);
}

}  // namespace platform
