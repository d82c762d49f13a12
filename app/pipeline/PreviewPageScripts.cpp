// The script head of the preview page: the page script (served from a staged copy whose name
// follows the script's modification time, so the web view never keeps a stale copy), the
// proofing script, the syntax-highlighting stylesheet with highlight.js, KaTeX or MathJax, the
// document's own scripts and Mermaid with its runner.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QSaveFile>
#include <cmath>
#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/RenderServices.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/SystemLog.h"
#include "platform/core/UserDefaults.h"

namespace {

struct StagedScriptCache {
    std::mutex mutex;
    QString path;
    double modificationTime = std::nan("");
};

StagedScriptCache& stagedCache() {
    static StagedScriptCache cache;
    return cache;
}

const char* const kPlainRunner =
    "<script>(function(){try{Vantry.mermaid.stashSources();Vantry.mermaid.initialize(false);"
    "var run=function(){try{Promise.resolve(Vantry.mermaid.run()).catch(function(e){"
    "console.error('Mermaid render failed:',e);});}catch(e){console.error('Mermaid render "
    "failed:',e);}};if(document.readyState==='complete'){run();}else{window.addEventListener("
    "'load',run);}Vantry.hooks.register('update',function(){Vantry.mermaid."
    "prepareDiagramsForUpdate();Vantry.mermaid.initialize(false);return Vantry.mermaid.run();});"
    "}catch(e){console.error('Mermaid render failed:',e);}})();</script>";

const char* const kPanZoomRunner =
    "<script>(function(){var states={};"
    "function wrap(){document.querySelectorAll('pre code.mermaid').forEach(function(code){"
    "var pre=code.closest('pre');if(!pre||pre.closest('.diagram-container'))return;"
    "var box=document.createElement('div');box.className='diagram-container';"
    "pre.parentNode.insertBefore(box,pre);box.appendChild(pre);});}"
    "function clamp(s){return Math.min(5,Math.max(0.5,s));}"
    "function button(box,cls,label,text,fn){var b=document.createElement('button');"
    "b.className='diagram-zoom-btn '+cls;b.title=label;b.setAttribute('aria-label',label);"
    "b.textContent=text;b.addEventListener('click',fn);box.appendChild(b);}"
    "function apply(restore){document.querySelectorAll('.diagram-container').forEach("
    "function(box,index){var svg=box.querySelector('svg');if(!svg||box.dataset.panzoomInit)"
    "return;var pre=svg.closest('pre');if(pre&&pre.parentNode===box){box.appendChild(svg);"
    "pre.remove();}if(typeof Panzoom!=='function')return;var pz=Panzoom(svg,{maxScale:5,"
    "minScale:0.5,step:0.1});var centre=function(){var r=box.getBoundingClientRect();"
    "return{clientX:r.left+r.width/2,clientY:r.top+r.height/2};};"
    "button(box,'diagram-zoom-out','Zoom out','\\u2212',function(){pz.zoomToPoint(clamp("
    "pz.getScale()/1.25),centre(),{animate:true});});"
    "button(box,'diagram-zoom-in','Zoom in','+',function(){pz.zoomToPoint(clamp("
    "pz.getScale()*1.25),centre(),{animate:true});});"
    "button(box,'diagram-reset-zoom','Reset zoom','\\u27F2',function(){pz.reset();});"
    "box.addEventListener('wheel',function(e){if(e.metaKey){pz.zoomWithWheel(e);}});"
    "svg.addEventListener('panzoomchange',function(e){states[index]={scale:e.detail.scale,"
    "x:e.detail.x,y:e.detail.y};});"
    "if(restore&&restore[index]){var s=restore[index];requestAnimationFrame(function(){"
    "requestAnimationFrame(function(){pz.zoom(s.scale);pz.pan(s.x,s.y);});});}"
    "box.dataset.panzoomInit='true';});}"
    "function render(){return new Promise(function(resolve,reject){var t=setTimeout(function(){"
    "reject(new Error('Mermaid render timed out'));},20000);Promise.resolve(Vantry.mermaid.run())"
    ".then(function(v){clearTimeout(t);resolve(v);},function(e){clearTimeout(t);reject(e);});});}"
    "async function start(){wrap();try{Vantry.mermaid.stashSources();Vantry.mermaid.initialize("
    "false);await render();}catch(e){console.error('[mermaid-wrap]',e);}apply(null);"
    "Vantry.hooks.register('update',function(){var saved=Object.assign({},states);"
    "Vantry.mermaid.prepareDiagramsForUpdate();wrap();Vantry.mermaid.initialize(false);"
    "return Promise.resolve(Vantry.mermaid.run()).then(function(){document.querySelectorAll("
    "'.diagram-container').forEach(function(b){delete b.dataset.panzoomInit;});apply(saved);});});"
    "Vantry.hooks.register('mermaidRerender',function(){var saved=Object.assign({},states);"
    "wrap();document.querySelectorAll('.diagram-container').forEach(function(b){"
    "delete b.dataset.panzoomInit;});apply(saved);});}"
    "if(document.readyState==='loading'){document.addEventListener('DOMContentLoaded',start);}"
    "else{start();}})();</script>";

// JSON for a script element: "<" written as an escape, so no text ends the element early.
QString scriptJSON(const QJsonValue& value) {
    QJsonArray holder{value};
    QString text = QString::fromUtf8(QJsonDocument(holder).toJson(QJsonDocument::Compact));
    text = text.mid(1, text.size() - 2);
    return text.replace(u'<', QStringLiteral("\\u003c"));
}

// The MathJax component named by the settings, or the standard one: a plain file name only.
QString mathJaxComponent(const platform::UserDefaults& d) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*\\.js$"));
    const QString name = d.stringForKey(QStringLiteral("mathJaxComponent")).trimmed();
    return plain.match(name).hasMatch() ? name : QStringLiteral("tex-chtml.js");
}

// Where MathJax comes from: the configured base (web or file) with source 0, the copy among
// the resources with source 1 or when the base is unusable.
QString mathJaxScriptURL(const platform::UserDefaults& d, const QString& folder) {
    QString component = mathJaxComponent(d);
    const QString local = folder + QStringLiteral("/MathJax/es5/");
    if (d.integerForKey(QStringLiteral("mathJaxSource")) != 1) {
        QString base = d.stringForKey(QStringLiteral("mathJaxCDNBase")).trimmed();
        const QUrl url(base);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http") ||
                              scheme == QLatin1String("file"))) {
            if (!base.endsWith(u'/')) base += u'/';
            return base + component;
        }
        if (!base.isEmpty())
            DDLogError(QStringLiteral("MathJax base %1 is not a web or file address; using the built-in copy")
                           .arg(base));
    }
    if (!QFileInfo::exists(local + component)) {
        DDLogError(QStringLiteral("MathJax component %1 is not in the built-in copy; using tex-chtml.js")
                       .arg(component));
        component = QStringLiteral("tex-chtml.js");
    }
    return local + component;
}

// KaTeX with its auto-render extension, or MathJax with its configuration in place before the
// library arrives; nothing when neither is on. KaTeX wins when both are on.
QString mathScriptHead(const platform::UserDefaults& d, const QString& folder) {
    if (d.boolForKey(QStringLiteral("includeKatex"))) {
        return QStringLiteral("<link rel=\"stylesheet\" id=\"vtkatexstyle\" href=\"%1/katex/katex.min.css\">\n"
                              "<script src=\"%1/katex/katex.min.js\"></script>\n"
                              "<script src=\"%1/katex/contrib/auto-render.min.js\"></script>\n")
            .arg(folder);
    }
    if (!d.boolForKey(QStringLiteral("includeMathJax"))) return QString();
    QJsonArray packages, load;
    static const char* const extensions[][2] = {{"mathJaxEnablePhysics", "physics"},
                                                {"mathJaxEnableMhchem", "mhchem"},
                                                {"mathJaxEnableBraket", "braket"},
                                                {"mathJaxEnableBoldsymbol", "boldsymbol"}};
    for (const auto& entry : extensions) {
        if (!d.boolForKey(QLatin1String(entry[0]))) continue;
        packages.append(QLatin1String(entry[1]));
        load.append(QStringLiteral("[tex]/") + QLatin1String(entry[1]));
    }
    const bool numbered = d.boolForKey(QStringLiteral("mathNumberEquations"));
    QJsonObject tex{
        {"inlineMath", QJsonArray{QJsonArray{"\\(", "\\)"}}},
        {"displayMath", QJsonArray{QJsonArray{"$$", "$$"}, QJsonArray{"\\[", "\\]"}}},
        {"processEscapes", true},
        {"tags", !numbered ? "none"
                 : d.boolForKey(QStringLiteral("mathNumberEquationsAMSOnly")) ? "ams" : "all"},
        {"tagSide", d.integerForKey(QStringLiteral("mathNumberEquationsSide")) == 1 ? "right" : "left"}};
    if (!packages.isEmpty()) tex.insert("packages", QJsonObject{{"[+]", packages}});
    QJsonObject config{{"tex", tex}};
    if (!load.isEmpty()) config.insert("loader", QJsonObject{{"load", load}});
    QString extra = d.stringForKey(QStringLiteral("additionalMathJaxConfig"));
    extra.replace(QChar(0x201C), u'"').replace(QChar(0x201D), u'"');
    extra.replace(QChar(0x2018), u'\'').replace(QChar(0x2019), u'\'');
    // The extra options are JSON, never evaluated as script; a parse error leaves them out and
    // the page says so.
    QString head = QStringLiteral(
        "<script>(function(){var c=%1,extra=%2;"
        "function merge(a,b){Object.keys(b).forEach(function(k){var v=b[k];"
        "if(v&&typeof v==='object'&&!Array.isArray(v)&&a[k]&&typeof a[k]==='object'&&"
        "!Array.isArray(a[k]))merge(a[k],v);else a[k]=v;});return a;}"
        "if(extra){try{var o=JSON.parse(extra);if(o&&typeof o==='object'&&!Array.isArray(o))"
        "merge(c,o);else throw new Error('not an object');}catch(e){window.vtMathJaxConfigError=true;"
        "console.error('Additional MathJax configuration:',e);}}"
        "c.startup=c.startup||{};c.startup.typeset=false;"
        "c.startup.ready=function(){MathJax.startup.defaultReady();"
        "MathJax.startup.promise.then(function(){if(window.Vantry&&Vantry.typeset)"
        "Vantry.typeset.mathJaxReady();});};"
        "window.MathJax=c;})();</script>\n")
                       .arg(scriptJSON(config), scriptJSON(extra.trimmed()));
    head += QStringLiteral("<script id=\"MathJax-script\" async src=\"%1\"></script>\n")
                .arg(mathJaxScriptURL(d, folder).toHtmlEscaped());
    return head;
}

}  // namespace

QString MarkdownDocument::stagedPageScriptPath() {
    const QString source = platform::ResourceLocator::resourcePath(QStringLiteral("vantry.min"),
                                                                  QStringLiteral("js"));
    if (source.isEmpty()) return QString();
    const QDateTime modified = QFileInfo(source).lastModified();
    const double seconds =
        modified.isValid() ? double(modified.toMSecsSinceEpoch()) / 1000.0 : std::nan("");
    StagedScriptCache& cache = stagedCache();
    std::lock_guard lock(cache.mutex);
    // Any comparison with an undefined time counts as different.
    if (!cache.path.isEmpty() && cache.modificationTime == seconds && QFileInfo::exists(cache.path))
        return cache.path;
    // Staged in our own private folder, never in the shared temporary folder, and written
    // under a temporary name first so no render reads half a copy.
    const QString folder = platform::privateTempFolder();
    const QString staged = VTPath::appendingPathComponent(
        folder, QStringLiteral("vantry-preview-%1.js").arg(std::isnan(seconds) ? 0.0 : seconds, 0, 'f', 0));
    if (!QFileInfo::exists(staged)) {
        QFile in(source);
        QSaveFile out(staged);
        QString error;
        if (!in.open(QIODevice::ReadOnly))
            error = in.errorString();
        else if (!out.open(QIODevice::WriteOnly) || out.write(in.readAll()) < 0 || !out.commit())
            error = out.errorString();
        if (!error.isEmpty()) {
            platform::systemLog(QStringLiteral("Failed to stage preview script %1 -> %2: %3")
                                    .arg(source, staged, error));
            return source;
        }
    }
    cache.path = staged;
    cache.modificationTime = seconds;
    return staged;
}

QString MarkdownDocument::previewPageScriptHead(const QString& text) {
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    const VTRenderServices services = VTRenderServices::current();
    const QString resourcePath = platform::ResourceLocator::resourcePath(QStringLiteral("vantry.min"),
                                                                         QStringLiteral("js"));
    const QString folder = resourcePath.isEmpty() ? platform::ResourceLocator::resourcesFolder()
                                                  : VTPath::deletingLastPathComponent(resourcePath);
    const bool debug = d.boolForKey(QStringLiteral("debugMode"));
    if (debug) rerollLoadVersion();
    QString script = stagedPageScriptPath();
    if (script.isEmpty()) script = VTPath::appendingPathComponent(folder, QStringLiteral("vantry.min.js"));

    QString head = QStringLiteral("<script id=\"mainJS\" src=\"%1\"></script>\n").arg(script);
    if (m_proofing) {
        head += debug ? QStringLiteral("<script src=\"%1/proof.min.js?v=%2\"></script>\n")
                            .arg(folder)
                            .arg(loadVersion())
                      : QStringLiteral("<script src=\"%1/proof.min.js\"></script>\n").arg(folder);
    }
    if (d.boolForKey(QStringLiteral("syntaxHighlight")) && !d.boolForKey(QStringLiteral("codeIsPoetry"))) {
        QString name = services.normalizedSyntaxStyleName(d.stringForKey(QStringLiteral("defaultSyntaxStyle")));
        // Style names become file names: nothing that leaves the folder.
        const bool plainName = !name.contains(u'/') && !name.contains(u'\\') && !name.startsWith(u'.');
        if (!plainName ||
            !QFileInfo::exists(folder + QStringLiteral("/syntax/") + name + QStringLiteral(".css"))) {
            platform::UserDefaults::standardUserDefaults().setObject(QStringLiteral("github"),
                                                                    QStringLiteral("defaultSyntaxStyle"));
            name = QStringLiteral("github");
        }
        head += QStringLiteral("<link rel=\"stylesheet\" id=\"vtsyntaxstyle\" href=\"%1/syntax/%2.css\">\n")
                    .arg(folder, name);
        head += QStringLiteral("<script src=\"%1/highlight.min.js\"></script>\n").arg(folder);
    }
    head += mathScriptHead(d, folder);
    // The text's own header scripts; text from elsewhere brings none.
    const QString scripts = extractScripts(text).value(QStringLiteral("scripts")).toString();
    if (!scripts.isEmpty() && !rendersOutsideText()) head += scripts;
    DDLogInfo(QStringLiteral("Including Mermaid"));
    head += QStringLiteral("<script src=\"%1/mermaid.min.js\"></script>").arg(folder);
    if (d.boolForKey(QStringLiteral("panZoomMermaid"))) {
        head += QStringLiteral("<script src=\"%1/panzoom.min.js\"></script>").arg(folder);
        head += QLatin1String(kPanZoomRunner);
    } else {
        head += QLatin1String(kPlainRunner);
    }
    return head;
}
