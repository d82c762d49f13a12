/*
 * Builds the CSS and JavaScript text for printing and PDF export; settings and resource files are
 * read afresh on each call and no state is kept. For ordinary documents,
 * printStylesContentIncludingPrintFontSize turns the print settings into rules and
 * printStylesForCSSPath wraps them in a print media block. Screenplay rules are cut out of
 * Fountain.css and the pagination script comes from the resources folder;
 * printStylesForFountainDocument and fountainPDFPaginationJavaScript fall back to built-in text
 * when the file gives nothing. The export font size exists as a style element and as a script,
 * which share fountainFontRules and one element id.
 */
#include "app/processing/PrintStyles.h"

#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace MultiMarkdown {
namespace {

using processing::boolSetting;

// Paginator for when the script file gives nothing. If the article announces several pages and
// there are no page breaks yet, it inserts them: for 3 pages of height 700, up to two, before the
// first block at or beyond 700 and the first at or beyond 1400, numbered "2." and "3.". Breaks are
// then pushed down by padding or pulled up by a negative margin onto multiples of the height, and
// a second pass measures the changed layout again. Last, the wrapper is padded to fill the final
// page, and the page count is returned.
const QLatin1String kPaginatorStub(R"JS((function () {
  'use strict';
  window.Vantry = window.Vantry || {};
  var print = window.Vantry.print = window.Vantry.print || {};
  print.paginate = function () { return 0; };
  print.resetPagination = function () {};
  print.paginateFountainDocument = function (pageHeight) {
    var body = document.body, root = document.documentElement;
    var height = Number(pageHeight);
    if (!(height > 0)) height = window.innerHeight;
    if (!(height > 0)) height = root ? root.clientHeight : 0;
    if (!(height > 0)) return 1;
    var pageTop = function (el) { return el.getBoundingClientRect().top + window.pageYOffset; };
    var docHeight = function () {
      return Math.max(body ? body.scrollHeight : 0, root ? root.scrollHeight : 0);
    };
    var layoutPages = Math.max(1, Math.ceil(docHeight() / height));
    var article = document.querySelector('#wrapper article');
    var expected = 0;
    if (article) {
      var attr = parseInt(article.getAttribute('data-vt-fountain-pages'), 10);
      if (!isNaN(attr)) expected = attr;
    }
    var wanted = expected > 1 ? expected - 1 : 0;
    var breaks = document.querySelectorAll('#wrapper p.page-break');
    if (wanted > 0 && breaks.length === 0 && article) {
      var candidates = article.querySelectorAll('p, h1, h2, h3, h4, h5, h6');
      var pageNum = 2, inserted = 0;
      for (var i = 0; i < candidates.length && inserted < wanted; i++) {
        var el = candidates[i];
        if (el.classList.contains('page-break')) continue;
        if (pageTop(el) >= (pageNum - 1) * height) {
          var pageBreak = document.createElement('p');
          pageBreak.className = 'page-break';
          var number = document.createElement('span');
          number.className = 'page-number';
          number.textContent = pageNum + '.';
          pageBreak.appendChild(number);
          el.parentNode.insertBefore(pageBreak, el);
          pageNum++;
          inserted++;
        }
      }
      breaks = document.querySelectorAll('#wrapper p.page-break');
    }
    for (var pass = 0; pass < 2; pass++) {
      for (var j = 0; j < breaks.length; j++) {
        var b = breaks[j];
        b.style.paddingTop = '0px';
        b.style.marginTop = '0px';
        var diff = (j + 1) * height - pageTop(b);
        if (diff > 2) b.style.paddingTop = diff + 'px';
        else if (diff < -2) b.style.marginTop = diff + 'px';
      }
      void (body && body.offsetHeight);
    }
    var total = Math.max(breaks.length + 1, layoutPages);
    var wrapper = document.getElementById('wrapper');
    if (wrapper) {
      var deficit = total * height - docHeight();
      if (deficit > 0) {
        var current = parseFloat(window.getComputedStyle(wrapper).paddingBottom) || 0;
        wrapper.style.paddingBottom = (current + deficit) + 'px';
      }
    }
    return total;
  };
})();
)JS");

// "%g" drops needless zeros: 12.0 gives "12" and 10.5 gives "10.5". Zero and negative sizes become
// 12.
QString sizeText(double sizePx) {
    return QString::asprintf("%g", sizePx > 0 ? sizePx : 12.0);
}

// The screenplay font-size rules; `classes` are the screenplay classes whose size is fixed.
QString fountainFontRules(double sizePx, const QStringList& classes) {
    // Font size and line height share this value, so lines sit on an even grid: at 12px, a height
    // of 720 holds 60 lines.
    const QString px = sizeText(sizePx) + QStringLiteral("px!important");
    // The selectors all start from this body class, so the rules have no effect until the body
    // carries it.
    const QString b = QStringLiteral("body.vtfountain-pdf-export");
    QStringList sized = {b, b + QStringLiteral(" #wrapper"), b + QStringLiteral(" #wrapper p")};
    // Paragraphs and headings in the wrapper are sized whatever their class; the classes passed in
    // add to these.
    for (int h = 1; h <= 6; ++h) sized << b + QStringLiteral(" #wrapper h%1").arg(h);
    for (const QString& c : classes) sized << b + QStringLiteral(" .") + c;
    QString css = sized.join(u',') + QStringLiteral("{font-size:") + px +
                  QStringLiteral(";line-height:") + px +
                  QStringLiteral(
                      ";-webkit-text-size-adjust:none!important;"
                      "text-size-adjust:none!important}");
    // These get one blank line above, as the margin equals the line height. Lyrics get it here
    // only when they directly follow dialogue, a parenthetical or dual dialogue.
    const QStringList spaced = {b + QStringLiteral(" p.character"),
                                b + QStringLiteral(" p.action"),
                                b + QStringLiteral(" p.general"),
                                b + QStringLiteral(" p.center"),
                                b + QStringLiteral(" .fountain-section"),
                                b + QStringLiteral(" .dialogue + .lyrics"),
                                b + QStringLiteral(" .parenthetical + .lyrics"),
                                b + QStringLiteral(" .dual-dialogue + .lyrics")};
    css += spaced.join(u',') + QStringLiteral("{margin-top:") + px + u'}';
    // The break and its page number use the same size, which keeps them on the line grid of the
    // text.
    css += b + QStringLiteral(" .page-break,") + b +
           QStringLiteral(" .page-break .page-number{font-size:") + px +
           QStringLiteral(";line-height:") + px + u'}';
    return css;
}

// The order matters: fountainPDFApplyExportFontSizeJavaScript takes the names up to and including
// "scene-heading", so moving a name across that point changes what its script sizes.
QStringList screenplayClasses() {
    return {
        QStringLiteral("character"),  QStringLiteral("dialogue"), QStringLiteral("parenthetical"),
        QStringLiteral("lyrics"),     QStringLiteral("action"),   QStringLiteral("scene-heading"),
        QStringLiteral("transition"), QStringLiteral("general"),  QStringLiteral("center")};
}

// A JavaScript single-quoted string literal.
QString jsString(const QString& text) {
    // Reads the source once, character by character, so a backslash added for one character is not
    // escaped again: it's becomes 'it\'s'.
    QString out = QStringLiteral("'");
    for (QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                out += QLatin1String("\\\\");
                break;
            case u'\'':
                out += QLatin1String("\\'");
                break;
            case u'\n':
                out += QLatin1String("\\n");
                break;
            case u'\r':
                out += QLatin1String("\\r");
                break;
            // Keeps "</script" and "<!--" from appearing if the literal is placed in a script
            // element; JavaScript reads "\x3c" back as "<".
            case u'<':
                out += QLatin1String("\\x3c");
                break;
            // This character and U+2029 counted as line ends in JavaScript before ES2019, where a
            // bare one breaks the literal.
            case 0x2028:
                out += QLatin1String("\\u2028");
                break;
            case 0x2029:
                out += QLatin1String("\\u2029");
                break;
            default:
                out += c;
        }
    }
    return out + u'\'';
}

// Compares cleaned absolute paths, so ".." is resolved but symbolic links are not. The added "/"
// keeps "/res/styles2/a.css" from counting as inside "/res/styles". An unknown, empty folder holds
// nothing.
bool isInsideFolder(const QString& path, const QString& folder) {
    if (folder.isEmpty()) return false;
    const QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString f = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return p == f || p.startsWith(f + u'/');
}

QString cutFromStylesheet(const QString& marker) {
    const QString path = fountainStylesheetPathForBundle();
    if (path.isEmpty()) return QStringLiteral("");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DDLogWarn(
            QStringLiteral("Could not read Fountain.css at %1: %2").arg(path, file.errorString()));
        return QStringLiteral("");
    }
    // At most 8 MiB is read; a marker beyond that would not be found.
    const QString css = QString::fromUtf8(file.read(8 * 1024 * 1024));
    // The cut runs from the first place the marker occurs to the next "@media print", or to the
    // end of the file if none follows. Whatever stands between goes along, so the order of the
    // rules in Fountain.css decides what callers get.
    const qsizetype start = css.indexOf(marker);
    if (start < 0) {
        DDLogWarn(QStringLiteral("Fountain.css at %1 has no \"%2\" rules").arg(path, marker));
        return QStringLiteral("");
    }
    qsizetype end = css.indexOf(QLatin1String("@media print"), start + marker.size());
    if (end < 0) end = css.size();
    return css.mid(start, end - start).trimmed();
}

// Gives a path only for an existing regular file; otherwise the result is null, which callers test
// with isEmpty before trying the next place.
QString resourcePath(const QString& relative) {
    const QString folder = processing::frontEndServices()->resourcesFolder();
    if (folder.isEmpty()) return QString();
    const QString path = QDir(folder).filePath(relative);
    return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

QString getTOCStyles() {
    QList<int> styles;
    // The position in the list is the level less one, so "toctype1" comes first; a level without a
    // setting counts as 0.
    for (int level = 1; level <= 6; ++level)
        styles << int(processing::integerSetting(QStringLiteral("toctype%1").arg(level), 0));
    return processing::frontEndServices()->tocListStylesCSS(styles);
}

QString printStylesContentIncludingPrintFontSize(bool includePrintFontSize,
                                                 const QString& cssPath) {
    QString css;
    // A rule is written for both states, so print can show or hide the contents list whatever the
    // page's own styles say.
    if (boolSetting(QStringLiteral("printTOC")))
        css +=
            QStringLiteral("#wrapper #generated-toc-clone,#generated-toc{display:block!important}");
    else
        css +=
            QStringLiteral("#wrapper #generated-toc-clone,#generated-toc{display:none!important}");
    // A line with the class "vt-no-page-break" is left out and prints as an ordinary rule.
    if (boolSetting(QStringLiteral("hrIsPageBreak")))
        css += QStringLiteral(
            "hr:not(.vt-no-page-break){border:none!important;page-break-after:always!important;"
            "background:none!important}");
    if (boolSetting(QStringLiteral("h1IsPageBreak"))) {
        // "n+2" matches from the second h1 among its siblings onwards, so the first one starts no
        // new page. The firstH1IsPageBreak setting matters only while h1IsPageBreak is on.
        css += boolSetting(QStringLiteral("firstH1IsPageBreak"))
                   ? QStringLiteral("h1{page-break-before:always}")
                   : QStringLiteral("h1:nth-of-type(n+2){page-break-before:always}");
    }
    if (boolSetting(QStringLiteral("h2IsPageBreak")))
        css += QStringLiteral("h2{page-break-before:always}");
    // Both must agree: a caller can leave the font size out although the setting is on.
    if (includePrintFontSize && boolSetting(QStringLiteral("overrideBaseFontSize"))) {
        const double points =
            double(processing::integerSetting(QStringLiteral("defaultPrintFontSize"), 0));
        const QString fontCSS = processing::frontEndServices()->exportFontSizeCSS(points, false);
        if (!fontCSS.isEmpty()) css += u'\n' + fontCSS + u'\n';
    }
    // An empty path counts as built-in, as does a stylesheet inside the resources folder.
    const bool builtIn = cssPath.isEmpty() ||
                         isInsideFolder(cssPath, processing::frontEndServices()->resourcesFolder());
    // Built-in styles get more rules: block quotes are kept whole, headings stay with what follows
    // them, and code has a line height of 1.4. A stylesheet from elsewhere keeps its own say on
    // these points.
    if (builtIn)
        css += QStringLiteral(
            "pre,blockquote,table,figure,img{break-inside:avoid!important;page-break-inside:avoid!"
            "important}h1,h2,h3,h4,h5,h6{break-after:avoid!important;page-break-after:avoid!"
            "important}pre,pre code,code{overflow:visible!important;line-height:1.4!important}"
            "blockquote{overflow:visible!important}");
    else
        css += QStringLiteral(
            "pre,table,figure,img{break-inside:avoid!important;page-break-inside:avoid!important}"
            "pre,pre code,code{overflow:visible!important}blockquote{overflow:visible!important}");
    return css;
}

// The path has no influence; the setting alone decides.
bool shouldIncludePrintFontSizeOverrideForCSSPath(const QString& cssPath) {
    Q_UNUSED(cssPath);
    return boolSetting(QStringLiteral("overrideBaseFontSize"));
}

QString printStylesForCSSPath(const QString& cssPath) {
    const QString rules = printStylesContentIncludingPrintFontSize(
        shouldIncludePrintFontSizeOverrideForCSSPath(cssPath), cssPath);
    if (rules.isEmpty()) return QStringLiteral("");
    return QStringLiteral("\n<style id=\"vtprintstyles\">@media print{") + rules +
           QStringLiteral("}\n</style>\n");
}

// The empty path selects the rules for built-in styles.
QString printStyles() {
    return printStylesForCSSPath(QString());
}

// The top of the resources folder is tried before its "styles" folder. An empty result makes
// cutFromStylesheet return an empty string.
QString fountainStylesheetPathForBundle() {
    QString path = resourcePath(QStringLiteral("Fountain.css"));
    if (path.isEmpty()) path = resourcePath(QStringLiteral("styles/Fountain.css"));
    return path;
}

QString fountainVtfountainExportCSSFromStylesheet() {
    return cutFromStylesheet(QStringLiteral("body.vtfountain-pdf-export"));
}

QString fountainVtprintingCSSFromStylesheet() {
    return cutFromStylesheet(QStringLiteral("body.vtprinting.fountain"));
}

QString printStylesForFountainDocument() {
    QString css = fountainVtprintingCSSFromStylesheet();
    // A missing file, an unreadable one and one without the marker all arrive here as an empty
    // string.
    if (css.isEmpty()) {
        DDLogWarn(QStringLiteral("No screenplay print rules found; using the built-in rule"));
        css = QStringLiteral(
            "body.vtprinting.fountain,body.vtprinting.vtstyle--fountain{font-size:12px!important;"
            "line-height:12px!important}");
    }
    // Not wrapped in a print media block: the built-in rule hangs on the body's "vtprinting"
    // class, as does the marker the cut begins at, so it works on screen once that class is set.
    return QStringLiteral("<style id=\"vt-fountain-print-screen\">") + css +
           QStringLiteral("</style>\n");
}

QString fountainPDFNuclearFontCSS() {
    return QStringLiteral("");
}

QString fountainPDFPaginationJavaScript() {
    QString path = resourcePath(QStringLiteral("fountain-pdf-paginate.js"));
    if (path.isEmpty()) {
        const QString minJS = resourcePath(QStringLiteral("vantry.min.js"));
        if (!minJS.isEmpty()) {
            const QString beside =
                QFileInfo(minJS).dir().filePath(QStringLiteral("fountain-pdf-paginate.js"));
            if (QFileInfo(beside).isFile()) path = beside;
        }
    }
    if (!path.isEmpty()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QString script = QString::fromUtf8(file.read(4 * 1024 * 1024));
            // An empty or unreadable file ends in the same stub as a missing one, so the caller
            // gets a script in each case.
            if (!script.isEmpty()) return script;
        }
    }
    DDLogWarn(QStringLiteral("fountain-pdf-paginate.js missing; using inline pagination stub"));
    return QString(kPaginatorStub);
}

QString fountainPDFPaginationScriptTag() {
    QString script = fountainPDFPaginationJavaScript();
    // The script sits inside a script element: a literal "</script" would end it early.
    script.replace(QLatin1String("</script"), QLatin1String("<\\/script"), Qt::CaseInsensitive);
    // In a JavaScript string "<\/script" has the same value as "</script", so the replacement
    // leaves such strings unchanged for the script itself.
    return QStringLiteral("<script id=\"vt-fountain-pdf-js\">") + script +
           QStringLiteral("</script>");
}

// Carries the id that the script from fountainPDFApplyExportFontSizeJavaScript looks for, so that
// script can take this element out and put its own in place. Both ids must stay equal.
QString fountainPDFExportFontOverrideCSSWithSizePx(double sizePx) {
    return QStringLiteral("<style id=\"vt-fountain-pdf-font-size\">") +
           fountainFontRules(sizePx, screenplayClasses()) + QStringLiteral("</style>");
}

QString fountainPDFApplyExportFontSizeJavaScript(double sizePx) {
    QStringList classes = screenplayClasses();
    // "scene-heading" is at index 5, so six names remain and "transition", "general" and "center"
    // drop out. Without that name in the list, indexOf would give -1 and no class would remain.
    classes = classes.mid(0, classes.indexOf(QStringLiteral("scene-heading")) + 1);
    // The loop removes each element with this id before a new one is added, so running the script
    // again with another size leaves one style element. Reading offsetHeight makes the browser lay
    // the page out before "ok" is returned.
    return QStringLiteral(
               "(function(){var id='vt-fountain-pdf-font-size';var old;"
               "while((old=document.getElementById(id))&&old.parentNode){old.parentNode."
               "removeChild(old);}var s=document.createElement('style');s.id=id;s.textContent=") +
           jsString(fountainFontRules(sizePx, classes)) +
           QStringLiteral(
               ";(document.head||document.documentElement).appendChild(s);"
               "void(document.body&&document.body.offsetHeight);return 'ok';})();");
}

// Margins are cleared and print headers and footers removed before the wrapper is measured, since
// both can move it. What offset remains is cancelled by a relative shift: a wrapper at 20, 8 gets
// left -20px and top -8px, while offsets up to half a pixel are ignored. A second run then finds
// the wrapper at the origin and leaves the shift alone.
QString fountainPDFLayoutResetJavaScript() {
    return QStringLiteral(R"JS((function(){
  var reset=function(e){if(!e)return;e.style.margin='0';e.style.padding='0';
    e.style.boxSizing='border-box';e.style.width='';e.style.maxWidth='';};
  [document.documentElement,document.body,document.getElementById('wrapper')].forEach(reset);
  Array.prototype.forEach.call(document.querySelectorAll('#wrapper article'),reset);
  Array.prototype.forEach.call(document.querySelectorAll('section,section.fountainsection'),
    function(s){s.style.marginLeft='0';s.style.marginRight='0';});
  Array.prototype.forEach.call(document.querySelectorAll('.print-header,.print-footer'),
    function(e){if(e.parentNode)e.parentNode.removeChild(e);});
  var w=document.getElementById('wrapper');
  if(w){var r=w.getBoundingClientRect();var dx=r.left+window.pageXOffset,dy=r.top+window.pageYOffset;
    if(Math.abs(dx)>0.5||Math.abs(dy)>0.5){w.style.position='relative';
      w.style.left=(-dx)+'px';w.style.top=(-dy)+'px';}}
  void(document.body&&document.body.offsetHeight);
  return 'ok';
})();)JS");
}

// Shows comments in full for export and returns how many elements matched, as a string, or "0"
// without a body. An element with a data-comment attribute has its content replaced by that text;
// its former HTML is stored first, and only once, so a second run does not overwrite it with the
// expanded text. The look is set both in a style element and inline as important, since inline
// important declarations outrank those of stylesheets. Each element has its own try block, so one
// failure does not stop the rest.
QString fountainPDFExpandCommentsForExportJavaScript() {
    return QStringLiteral(R"JS((function(){
  var b=document.body;if(!b)return '0';
  b.classList.add('vtexportcomments');b.classList.remove('vtshowcomments');
  var sel='.criticcomment,.vtscriv_annotation,.vtfountain-note,.vtfountain-synopsis';
  var rules={'color':'#000','font-size':'inherit','opacity':'1','position':'static',
    'background':'rgba(255,224,71,0.9)','padding':'0 0.15em'};
  var css=sel+'{';for(var k in rules)css+=k+':'+rules[k]+'!important;';css+='}';
  var st=document.getElementById('vt-export-comments-css');
  if(!st){st=document.createElement('style');st.id='vt-export-comments-css';
    (document.head||document.documentElement).appendChild(st);}
  st.textContent=css;
  var els=document.querySelectorAll(sel);
  for(var i=0;i<els.length;i++){
    try{var e=els[i];var c=e.getAttribute('data-comment');
      if(c!==null){
        if(!e.hasAttribute('data-export-comment-backup'))e.setAttribute('data-export-comment-backup',e.innerHTML);
        e.textContent=c;e.setAttribute('data-export-comment-expanded','1');}
      for(var p in rules)e.style.setProperty(p,rules[p],'important');
    }catch(err){}
  }
  return String(els.length);
})();)JS");
}

}  // namespace MultiMarkdown
