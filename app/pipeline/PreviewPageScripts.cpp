// The script head of the preview page: the page script (from a staged copy whose name follows
// the script's modification time, so the web view never keeps a stale copy), the proofing
// script, the syntax-highlighting stylesheet with highlight.js, KaTeX or MathJax, the
// document's own scripts and Mermaid with pan and zoom.
//
// The page is a document's, so nothing of the application's runs where the document's own
// scripts run: the page script, the proofing script, highlight.js, KaTeX and Mermaid are
// named with the type "text/x-vantry-world", which the page itself never runs; the preview's
// web view runs them in the application's script world beside the page bridge (see
// platform::WebView::setWorldScriptSources). Mermaid's runner is part of the page script.
// MathJax is the exception: its loader adds script elements at run time, which always run in
// the page's own world, so it runs there, configured by a resource script from the JSON
// beside it, and the page script drives it by DOM events (resources/mathjax-setup.js).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include "platform/core/SaveFile.h"
#include <cmath>
#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTPathUtilities.h"
#include "app/pipeline/RenderServices.h"
#include "app/pipeline/VTHeldBlocks.h"
#include "app/pipeline/VTPreviewPages.h"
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

// The built-in copy's file for the component (the standard one when it is not shipped).
QString localMathJaxURL(QString component, const QString& folder) {
    const QString local = folder + QStringLiteral("/MathJax/es5/");
    if (!QFileInfo::exists(local + component)) {
        DDLogError(QStringLiteral("MathJax component %1 is not in the built-in copy; using tex-chtml.js")
                       .arg(component));
        component = QStringLiteral("tex-chtml.js");
    }
    return local + component;
}

// The configured web base of MathJax (ending in "/"), or "" when the built-in copy is to be
// used: source 1, or a base that is no web address. A file base counts as the built-in copy
// too: the page may not run scripts from elsewhere on disk. When the web copy cannot be
// reached (no network, a server that is down) the page loads the built-in copy itself.
QString remoteMathJaxBase(const platform::UserDefaults& d) {
    if (d.integerForKey(QStringLiteral("mathJaxSource")) == 1) return QString();
    QString base = d.stringForKey(QStringLiteral("mathJaxCDNBase")).trimmed();
    if (base.isEmpty()) return QString();
    const QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        base.contains(u' ') || base.contains(u';') || base.contains(u',') || base.contains(u'\'') ||
        base.contains(u'"')) {
        if (scheme != QLatin1String("file"))
            DDLogError(QStringLiteral("MathJax base %1 is not a web address; using the built-in copy")
                           .arg(base));
        return QString();
    }
    if (!base.endsWith(u'/')) base += u'/';
    return base;
}

// Where MathJax comes from: the configured web base with source 0 (the built-in copy when it
// cannot be loaded), the copy among the resources with source 1 or when the base is unusable.
QString mathJaxScriptURL(const platform::UserDefaults& d, const QString& folder) {
    const QString component = mathJaxComponent(d);
    const QString remote = remoteMathJaxBase(d);
    if (!remote.isEmpty()) return remote + component;
    return localMathJaxURL(component, folder);
}

// KaTeX with its auto-render extension, or MathJax with its configuration in place before the
// library arrives; nothing when neither is on. KaTeX wins when both are on.
QString mathScriptHead(const platform::UserDefaults& d, const QString& folder) {
    if (d.boolForKey(QStringLiteral("includeKatex"))) {
        return QStringLiteral("<link rel=\"stylesheet\" id=\"vtkatexstyle\" href=\"%1/katex/katex.min.css\">\n"
                              "<script type=\"text/x-vantry-world\" src=\"%1/katex/katex.min.js\"></script>\n"
                              "<script type=\"text/x-vantry-world\" src=\"%1/katex/contrib/auto-render.min.js\"></script>\n")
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
    // the page says so. The setup script merges them and sets window.MathJax before MathJax
    // starts; when the configured copy cannot be loaded it loads the built-in one.
    const QString component = mathJaxComponent(d);
    const QString local = localMathJaxURL(component, folder);
    const QString source = mathJaxScriptURL(d, folder);
    QJsonObject setup{{"config", config}, {"extra", extra.trimmed()}, {"fallback", local}};
    QString head = QStringLiteral("<script type=\"application/json\" id=\"vt-mathjax-config\">%1</script>\n")
                       .arg(scriptJSON(setup));
    head += QStringLiteral("<script src=\"%1/mathjax-setup.js\"></script>\n").arg(folder.toHtmlEscaped());
    head += QStringLiteral("<script id=\"MathJax-script\" async src=\"%1\"></script>\n").arg(source.toHtmlEscaped());
    return head;
}

}  // namespace

namespace {

// The staged copy of the page script at `source` (see VTStagedPageScriptPath).
QString stagedCopyOf(const QString& source) {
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
        platform::SaveFile out(staged);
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

// The list of the application's scripts for the script world, made for one resources folder
// and one staged copy of the page script.
struct WorldScriptList {
    std::mutex mutex;
    QString folder, staged;
    QStringList scripts;
};

WorldScriptList& worldScriptList() {
    static WorldScriptList list;
    return list;
}

}  // namespace

QString VTPreviewPages::VTStagedPageScriptPath() {
    const QString source = platform::ResourceLocator::resourcePath(QStringLiteral("vantry.min"),
                                                                  QStringLiteral("js"));
    return source.isEmpty() ? QString() : stagedCopyOf(source);
}

QString VTPreviewPages::VTPreviewPageScriptHead(MarkdownDocument& document, const QString& text) {
    const platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    const VTRenderServices services = VTRenderServices::current();
    const QString resourcePath = platform::ResourceLocator::resourcePath(QStringLiteral("vantry.min"),
                                                                         QStringLiteral("js"));
    const QString folder = resourcePath.isEmpty() ? platform::ResourceLocator::resourcesFolder()
                                                  : VTPath::deletingLastPathComponent(resourcePath);
    const bool debug = d.boolForKey(QStringLiteral("debugMode"));
    if (debug) document.rerollLoadVersion();
    QString script = VTStagedPageScriptPath();
    if (script.isEmpty()) script = VTPath::appendingPathComponent(folder, QStringLiteral("vantry.min.js"));

    // jQuery, a library file of its own beside the page script, goes first.
    QString head;
    const QString jquery = VTPath::appendingPathComponent(folder, QStringLiteral("jquery.min.js"));
    if (QFileInfo(jquery).isFile())
        head = QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1\"></script>\n").arg(jquery);
    head += QStringLiteral("<script type=\"text/x-vantry-world\" id=\"mainJS\" src=\"%1\"></script>\n").arg(script);
    if (VTDocumentSettings::of(document).proofing()) {
        head += debug ? QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1/proof.min.js?v=%2\"></script>\n")
                            .arg(folder)
                            .arg(document.loadVersion())
                      : QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1/proof.min.js\"></script>\n").arg(folder);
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
        head += QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1/highlight.min.js\"></script>\n").arg(folder);
    }
    head += mathScriptHead(d, folder);
    // The text's own header scripts; text from elsewhere brings none.
    const QString scripts = VTHeldBlocks::extractScripts(text).value(QStringLiteral("scripts")).toString();
    if (!scripts.isEmpty() && !document.rendersOutsideText()) head += scripts;
    DDLogInfo(QStringLiteral("Including Mermaid"));
    head += QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1/mermaid.min.js\"></script>").arg(folder);
    // With pan and zoom on, the page script wraps each diagram and adds the zoom buttons.
    if (d.boolForKey(QStringLiteral("panZoomMermaid")))
        head += QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1/panzoom.min.js\"></script>").arg(folder);
    return head;
}

QStringList VTPreviewPages::VTPreviewWorldScripts() {
    const QString resourcePath = platform::ResourceLocator::resourcePath(QStringLiteral("vantry.min"),
                                                                         QStringLiteral("js"));
    const QString folder = resourcePath.isEmpty() ? platform::ResourceLocator::resourcesFolder()
                                                  : VTPath::deletingLastPathComponent(resourcePath);
    const QString staged = resourcePath.isEmpty() ? QString() : stagedCopyOf(resourcePath);
    // Asked at every page update: the same list until the page script is staged anew or the
    // resources move, so the view gets the list it already has.
    WorldScriptList& made = worldScriptList();
    std::lock_guard lock(made.mutex);
    if (!made.scripts.isEmpty() && made.folder == folder && made.staged == staged) return made.scripts;
    QStringList scripts;
    for (const char* name : {"jquery.min.js", "vantry.min.js", "proof.min.js", "highlight.min.js",
                             "katex/katex.min.js", "katex/contrib/auto-render.min.js", "mermaid.min.js",
                             "panzoom.min.js"})
        scripts << VTPath::appendingPathComponent(folder, QLatin1String(name));
    if (!staged.isEmpty()) scripts << staged;
    made.folder = folder;
    made.staged = staged;
    made.scripts = scripts;
    return scripts;
}

QStringList VTPreviewPages::VTPreviewScriptSources() {
    const QString remote = remoteMathJaxBase(platform::UserDefaults::standardUserDefaults());
    return remote.isEmpty() ? QStringList() : QStringList{remote};
}
