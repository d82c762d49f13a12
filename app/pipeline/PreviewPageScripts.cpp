// The script head of the preview page: the page script (served from a staged copy whose name
// follows the script's modification time, so the web view never keeps a stale copy), the
// proofing script, the syntax-highlighting stylesheet, the document's own scripts and Mermaid
// with its runner.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    }
    const QString scripts = extractScripts(text).value(QStringLiteral("scripts")).toString();
    if (!scripts.isEmpty()) head += scripts;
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
