// Code includes: "<<(path)" and "<<[title](path)" lines replaced by the file's text as an HTML
// code block whose class names the file's language.
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <iterator>

#include "app/document/MarkdownDocument.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTFileAccess.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/document/HTMLEntityEscaping.h"
#include "app/document/VTIncludeState.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/processing/Callouts.h"
#include "app/processing/VTTextScan.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/ui/WebSchemes.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

// Extension (as written) -> language of the code block's class.
const QHash<QString, QString>& languageTable() {
    // Built once, at the first call, by the lambda and kept from then on, so later calls pay for a
    // lookup only. The static's initialization is thread-safe by the language's rules.
    static const QHash<QString, QString> table = [] {
        // Extensions stand without their dot and are matched exactly, case included: "py" is
        // found, "PY" is not. Keep each extension to one row, because a second row for it would
        // replace the first without notice.
        static const struct {
            const char16_t* extension;
            const char16_t* language;
        } kEntries[] = {
            {u"as", u"actionscript"},
            {u"adb", u"ada"},
            {u"ads", u"ada"},
            {u"asc", u"ags"},
            {u"ash", u"ags"},
            {u"als", u"alloy"},
            {u"g4", u"antlr"},
            {u"apacheconf", u"apache"},
            {u"osascript", u"applescript"},
            {u"ino", u"arduino"},
            {u"arm", u"armasm"},
            {u"adoc", u"asciidoc"},
            {u"aj", u"aspectj"},
            {u"a51", u"assembly"},
            {u"asm", u"assembly"},
            {u"nasm", u"assembly"},
            {u"agc", u"assembly_x86"},
            {u"dats", u"ats"},
            {u"hats", u"ats"},
            {u"sats", u"ats"},
            {u"aug", u"augeas"},
            {u"ahk", u"autohotkey"},
            {u"ahkl", u"autohotkey"},
            {u"au3", u"autoit"},
            {u"bash", u"bash"},
            {u"sh", u"bash"},
            {u"zsh", u"bash"},
            {u"bat", u"batchfile"},
            {u"cmd", u"batchfile"},
            {u"bb", u"bitbake"},
            {u"decls", u"blitzbasic"},
            {u"bmx", u"blitzmax"},
            {u"bsv", u"bluespec"},
            {u"bf", u"brainfuck"},
            {u"brs", u"brightscript"},
            {u"cshtml", u"c#"},
            {u"csx", u"c#"},
            {u"cpp", u"c++"},
            {u"cxx", u"c++"},
            {u"chs", u"c2hs"},
            {u"gml", u"c_cpp"},
            {u"upc", u"c_cpp"},
            {u"capnp", u"capnproto"},
            {u"mss", u"cartocss"},
            {u"chpl", u"chapel"},
            {u"ck", u"chuck"},
            {u"clw", u"clarion"},
            {u"dcl", u"clean"},
            {u"icl", u"clean"},
            {u"clp", u"clips"},
            {u"boot", u"clojure"},
            {u"cl2", u"clojure"},
            {u"clj", u"clojure"},
            {u"cljc", u"clojure"},
            {u"cljs", u"clojure"},
            {u"cljscm", u"clojure"},
            {u"cljx", u"clojure"},
            {u"hic", u"clojure"},
            {u"in", u"cmake"},
            {u"cbl", u"cobol"},
            {u"ccp", u"cobol"},
            {u"cob", u"cobol"},
            {u"cpy", u"cobol"},
            {u"cake", u"coffeescript"},
            {u"cjsx", u"coffeescript"},
            {u"coffee", u"coffeescript"},
            {u"cson", u"coffeescript"},
            {u"iced", u"coffeescript"},
            {u"cfm", u"coldfusion"},
            {u"cfml", u"coldfusion"},
            {u"c", u"cpp"},
            {u"c++", u"cpp"},
            {u"cc", u"cpp"},
            {u"h", u"cpp"},
            {u"h++", u"cpp"},
            {u"hpp", u"cpp"},
            {u"crm", u"crmsh"},
            {u"pcmk", u"crmsh"},
            {u"cr", u"crystal"},
            {u"csharp", u"cs"},
            {u"orc", u"csound"},
            {u"udo", u"csound"},
            {u"csd", u"csound-csd"},
            {u"sco", u"csound-sco"},
            {u"scss", u"css"},
            {u"feature", u"cucumber"},
            {u"cu", u"cuda"},
            {u"cuh", u"cuda"},
            {u"cy", u"cycript"},
            {u"pxd", u"cython"},
            {u"pxi", u"cython"},
            {u"pyx", u"cython"},
            {u"com", u"dcl"},
            {u"cp", u"delphi"},
            {u"cps", u"delphi"},
            {u"dfm", u"delphi"},
            {u"freepascal", u"delphi"},
            {u"lazarus", u"delphi"},
            {u"lfm", u"delphi"},
            {u"pascal", u"delphi"},
            {u"patch", u"diff"},
            {u"jinja", u"django"},
            {u"mustache", u"django"},
            {u"bind", u"dns"},
            {u"zone", u"dns"},
            {u"docker", u"dockerfile"},
            {u"djs", u"dogescript"},
            {u"d", u"dtrace"},
            {u"dst", u"dust"},
            {u"brd", u"eagle"},
            {u"sch", u"eagle"},
            {u"ecl", u"eclipse"},
            {u"el", u"elisp"},
            {u"emacs", u"elisp"},
            {u"ex", u"elixir"},
            {u"exs", u"elixir"},
            {u"em", u"emberscript"},
            {u"erl", u"erlang"},
            {u"escript", u"erlang"},
            {u"hrl", u"erlang"},
            {u"xrl", u"erlang"},
            {u"yrl", u"erlang"},
            {u"xls", u"excel"},
            {u"xlsx", u"excel"},
            {u"fsi", u"f#"},
            {u"fsx", u"f#"},
            {u"fancypack", u"fancy"},
            {u"fy", u"fancy"},
            {u"fan", u"fantom"},
            {u"fx", u"flux"},
            {u"4th", u"forth"},
            {u"for", u"forth"},
            {u"frt", u"forth"},
            {u"fth", u"forth"},
            {u"f03", u"fortran"},
            {u"f08", u"fortran"},
            {u"f77", u"fortran"},
            {u"f90", u"fortran"},
            {u"f95", u"fortran"},
            {u"fpp", u"fortran"},
            {u"ftl", u"freemarker"},
            {u"fs", u"fsharp"},
            {u"gms", u"gams"},
            {u"gd", u"gap"},
            {u"gi", u"gap"},
            {u"gss", u"gauss"},
            {u"nc", u"gcode"},
            {u"kid", u"genshi"},
            {u"glf", u"glyph"},
            {u"gnu", u"gnuplot"},
            {u"gp", u"gnuplot"},
            {u"plot", u"gnuplot"},
            {u"plt", u"gnuplot"},
            {u"golang", u"go"},
            {u"gst", u"gosu"},
            {u"gsx", u"gosu"},
            {u"vark", u"gosu"},
            {u"hh", u"hack"},
            {u"hbs", u"handlebars"},
            {u"hb", u"harbour"},
            {u"hs", u"haskell"},
            {u"hsc", u"haskell"},
            {u"hx", u"haxe"},
            {u"hxsl", u"haxe"},
            {u"i7x", u"i7"},
            {u"ni", u"i7"},
            {u"dlm", u"idl"},
            {u"pro", u"idl"},
            {u"idr", u"idris"},
            {u"lidr", u"idris"},
            {u"ipf", u"igor"},
            {u"i7", u"inform7"},
            {u"toml", u"ini"},
            {u"ik", u"ioke"},
            {u"thy", u"isabelle"},
            {u"ijs", u"j"},
            {u"jsp", u"java"},
            {u"bones", u"javascript"},
            {u"es", u"javascript"},
            {u"es6", u"javascript"},
            {u"frag", u"javascript"},
            {u"gs", u"javascript"},
            {u"jake", u"javascript"},
            {u"js", u"javascript"},
            {u"jsb", u"javascript"},
            {u"jscad", u"javascript"},
            {u"jsx", u"javascript"},
            {u"flex", u"jflex"},
            {u"jq", u"jsoniq"},
            {u"jl", u"julia"},
            {u"kt", u"kotlin"},
            {u"ktm", u"kotlin"},
            {u"kts", u"kotlin"},
            {u"lvproj", u"labview"},
            {u"lassoscript", u"lasso"},
            {u"lhs", u"lhaskell"},
            {u"ily", u"lilypond"},
            {u"ly", u"lilypond"},
            {u"asd", u"lisp"},
            {u"l", u"lisp"},
            {u"lsp", u"lisp"},
            {u"ny", u"lisp"},
            {u"podsl", u"lisp"},
            {u"sexp", u"lisp"},
            {u"srt", u"lisp"},
            {u"ls", u"livescript"},
            {u"ll", u"llvm"},
            {u"xi", u"logos"},
            {u"xm", u"logos"},
            {u"lgt", u"logtalk"},
            {u"lol", u"lolcode"},
            {u"mumps", u"m"},
            {u"m4", u"m4sugar"},
            {u"mak", u"makefile"},
            {u"mk", u"makefile"},
            {u"mkfile", u"makefile"},
            {u"md", u"markdown"},
            {u"mkd", u"markdown"},
            {u"mkdown", u"markdown"},
            {u"mma", u"mathematica"},
            {u"maxhelp", u"max"},
            {u"maxpat", u"max"},
            {u"maxproj", u"max"},
            {u"mxt", u"max"},
            {u"pat", u"max"},
            {u"mcr", u"maxscript"},
            {u"ms", u"maxscript"},
            {u"mips", u"mipsasm"},
            {u"druby", u"mirah"},
            {u"duby", u"mirah"},
            {u"mir", u"mirah"},
            {u"mo", u"modelica"},
            {u"mod", u"modula-2"},
            {u"moo", u"moocode"},
            {u"moon", u"moonscript"},
            {u"mu", u"mupad"},
            {u"myt", u"myghty"},
            {u"n", u"nemerle"},
            {u"axi", u"netlinx"},
            {u"axs", u"netlinx"},
            {u"nlogo", u"netlogo"},
            {u"lisp", u"newlisp"},
            {u"nl", u"newlisp"},
            {u"nginxconf", u"nginx"},
            {u"vhost", u"nginx"},
            {u"nim", u"nimrod"},
            {u"nixos", u"nix"},
            {u"nsh", u"nsis"},
            {u"nsi", u"nsis"},
            {u"m", u"objective-c"},
            {u"mm", u"objective-c++"},
            {u"j", u"objective-j"},
            {u"sj", u"objective-j"},
            {u"obj-c", u"objectivec"},
            {u"objc", u"objectivec"},
            {u"eliom", u"ocaml"},
            {u"eliomi", u"ocaml"},
            {u"ml", u"ocaml"},
            {u"ml4", u"ocaml"},
            {u"mli", u"ocaml"},
            {u"mll", u"ocaml"},
            {u"mly", u"ocaml"},
            {u"cl", u"opencl"},
            {u"scad", u"openscad"},
            {u"psc", u"papyrus"},
            {u"dpr", u"pascal"},
            {u"lpr", u"pascal"},
            {u"pas", u"pascal"},
            {u"inc", u"pawn"},
            {u"pwn", u"pawn"},
            {u"al", u"perl"},
            {u"ph", u"perl"},
            {u"pl", u"perl"},
            {u"plx", u"perl"},
            {u"pm", u"perl"},
            {u"pod", u"perl"},
            {u"6pl", u"perl6"},
            {u"6pm", u"perl6"},
            {u"nqp", u"perl6"},
            {u"p6", u"perl6"},
            {u"p6l", u"perl6"},
            {u"p6m", u"perl6"},
            {u"pl6", u"perl6"},
            {u"pf.conf", u"pf"},
            {u"php3", u"php"},
            {u"php4", u"php"},
            {u"php5", u"php"},
            {u"php6", u"php"},
            {u"pig", u"piglatin"},
            {u"pck", u"plsql"},
            {u"pkb", u"plsql"},
            {u"pks", u"plsql"},
            {u"plb", u"plsql"},
            {u"pls", u"plsql"},
            {u"sql", u"plsql"},
            {u"pogo", u"pogoscript"},
            {u"eps", u"postscript"},
            {u"ps", u"postscript"},
            {u"po", u"pot"},
            {u"pbt", u"powerbuilder"},
            {u"sra", u"powerbuilder"},
            {u"sru", u"powerbuilder"},
            {u"srw", u"powerbuilder"},
            {u"ps1", u"powershell"},
            {u"psd1", u"powershell"},
            {u"psm1", u"powershell"},
            {u"pde", u"processing"},
            {u"p", u"progress"},
            {u"yap", u"prolog"},
            {u"proto", u"protobuf"},
            {u"pp", u"puppet"},
            {u"pb", u"purebasic"},
            {u"pbi", u"purebasic"},
            {u"purs", u"purescript"},
            {u"bzl", u"python"},
            {u"gyp", u"python"},
            {u"lmi", u"python"},
            {u"py", u"python"},
            {u"pyde", u"python"},
            {u"pyp", u"python"},
            {u"pyt", u"python"},
            {u"k", u"q"},
            {u"kdb", u"q"},
            {u"pri", u"qmake"},
            {u"qt", u"qml"},
            {u"rkt", u"racket"},
            {u"rktd", u"racket"},
            {u"rktl", u"racket"},
            {u"scrbl", u"racket"},
            {u"rl", u"ragel-rb"},
            {u"r2", u"rebol"},
            {u"r3", u"rebol"},
            {u"cw", u"redcode"},
            {u"rpy", u"ren'py"},
            {u"rsh", u"renderscript"},
            {u"graph", u"roboconf"},
            {u"instances", u"roboconf"},
            {u"robot", u"robotframework"},
            {u"rg", u"rouge"},
            {u"builder", u"ruby"},
            {u"erb", u"ruby"},
            {u"gemspec", u"ruby"},
            {u"god", u"ruby"},
            {u"irb", u"ruby"},
            {u"irbrc", u"ruby"},
            {u"jbuilder", u"ruby"},
            {u"mspec", u"ruby"},
            {u"pluginspec", u"ruby"},
            {u"podspec", u"ruby"},
            {u"rb", u"ruby"},
            {u"thor", u"ruby"},
            {u"rnh", u"runoff"},
            {u"rno", u"runoff"},
            {u"rs", u"rust"},
            {u"sls", u"saltstack"},
            {u"scm", u"scheme"},
            {u"sld", u"scheme"},
            {u"sps", u"scheme"},
            {u"ss", u"scheme"},
            {u"sce", u"scilab"},
            {u"sci", u"scilab"},
            {u"tst", u"scilab"},
            {u"ebuild", u"sh"},
            {u"eclass", u"sh"},
            {u"bats", u"shell"},
            {u"cgi", u"shell"},
            {u"command", u"shell"},
            {u"fcgi", u"shell"},
            {u"ksh", u"shell"},
            {u"tmux", u"shell"},
            {u"tool", u"shell"},
            {u"sh-session", u"shellsession"},
            {u"sl", u"slash"},
            {u"cs", u"smalltalk"},
            {u"st", u"smalltalk"},
            {u"tpl", u"smarty"},
            {u"fun", u"sml"},
            {u"sig", u"sml"},
            {u"smt2", u"smt"},
            {u"sma", u"sourcepawn"},
            {u"sp", u"sourcepawn"},
            {u"db2", u"sqlpl"},
            {u"nut", u"squirrel"},
            {u"ado", u"stata"},
            {u"do", u"stata"},
            {u"doh", u"stata"},
            {u"ihlp", u"stata"},
            {u"mata", u"stata"},
            {u"matah", u"stata"},
            {u"sthlp", u"stata"},
            {u"p21", u"step21"},
            {u"step", u"step21"},
            {u"stp", u"step21"},
            {u"styl", u"stylus"},
            {u"scd", u"supercollider"},
            {u"svh", u"systemverilog"},
            {u"vh", u"systemverilog"},
            {u"tk", u"tcl"},
            {u"tu", u"turing"},
            {u"craftcms", u"twig"},
            {u"ts", u"typescript"},
            {u"tsx", u"typescript"},
            {u"uc", u"unrealscript"},
            {u"ur", u"urweb"},
            {u"urs", u"urweb"},
            {u"vb", u"vbnet"},
            {u"vbs", u"vbscript"},
            {u"sv", u"verilog"},
            {u"v", u"verilog"},
            {u"veo", u"verilog"},
            {u"vim", u"viml"},
            {u"ch", u"xbase"},
            {u"prg", u"xbase"},
            {u"prw", u"xbase"},
            {u"tao", u"xl"},
            {u"atom", u"xml"},
            {u"html", u"xml"},
            {u"owl", u"xml"},
            {u"plist", u"xml"},
            {u"rss", u"xml"},
            {u"xhtml", u"xml"},
            {u"xjb", u"xml"},
            {u"xsd", u"xml"},
            {u"xsl", u"xml"},
            {u"xsp-config", u"xpages"},
            {u"xpl", u"xproc"},
            {u"xpath", u"xquery"},
            {u"xq", u"xquery"},
            {u"y", u"yacc"},
            {u"yy", u"yacc"},
            {u"yml", u"yaml"},
            {u"zep", u"zephir"},
        };
        QHash<QString, QString> map;
        // Sized for all rows up front, so the table does not grow and rehash while it is filled.
        map.reserve(int(std::size(kEntries)));
        for (const auto& entry : kEntries)
            map.insert(QString::fromUtf16(entry.extension), QString::fromUtf16(entry.language));
        return map;
    }();
    return table;
}

// The include markers of the file's own includes show as text in the code block: on the page
// they name each file as the page's own markers do (from the document's folder when inside it,
// else by the page scheme's name for its folder), never by where the user's files lie.
QString pageNamedMarkers(const QString& text, const QString& documentFolder) {
    // Most text has no marker, and this plain search spares it the regular expression. The
    // searched words must stay the same as the start of the pattern and of the text written back
    // below, or markers would slip through unchanged.
    if (!text.contains(QLatin1String("<!-- vantry: "))) return text;
    // Group 1 is there for an end marker only, group 2 is the name in square brackets, group 3 the
    // optional name in braces. In "<!-- vantry: include [/n/a.md]{/n/b.md} -->" group 2 is
    // "/n/a.md" and group 3 "/n/b.md". Neither name may run over a line end.
    static const Regex kMarker(QStringLiteral(
        "<!-- vantry: (end )?include \\[([^\\r\\n]*?)\\](?:\\{([^\\r\\n]*?)\\})? -->"));
    // Turns one name from a marker into the name that the page may show. It takes escaped text and
    // gives escaped text back, so the result can be put into the marker as it is.
    const auto pageName = [&documentFolder](const QString& escaped) {
        // The path work needs the real file name: "/n/a &amp; b.py" has to become "/n/a & b.py"
        // before it can be compared with the folder.
        const QString path = VTHTMLEntities::stringByUnescapingFromHTML(escaped);
        // A name that is not absolute gives no folder away. The escaped form is returned, not the
        // unescaped one, so that its entities are kept.
        if (!path.startsWith(u'/')) return escaped;
        // Resolves "." and ".." first, so "/n/doc/../x.py" is treated as "/n/x.py" and not as a
        // file below "/n/doc".
        const QString clean = QDir::cleanPath(path);
        const QString relative =
            documentFolder.isEmpty() ? QString() : QDir(documentFolder).relativeFilePath(clean);
        // With "/n/doc" as the folder, "/n/doc/src/a.py" gives "src/a.py" and is inside, while
        // "/n/x.py" gives "../x.py" and is not. The test is for ".." alone or "../" in front, not
        // for two dots, since a file inside may be called "..notes". An absolute result can come
        // back when the two lie on different drives. An empty document folder leaves the name
        // empty, which counts as outside.
        const bool inside = !relative.isEmpty() && !QDir::isAbsolutePath(relative) &&
                            relative != QLatin1String("..") &&
                            !relative.startsWith(QLatin1String("../"));
        // Escaped again to match the form in which the marker held it. The caller then escapes the
        // whole file once more for the code block, where the marker is shown as text.
        return MultiMarkdown::escapeHTML(inside ? relative : platform::servedPathOfFile(clean));
    };
    // The marker is rebuilt piece by piece in its old form with only the names changed. The match
    // is asked for its captures together with the text it was found in, so this must be the same
    // string that is searched.
    return kMarker.replaceAll(text, [&](const RegexMatch& m) {
        const bool end = m.hasGroup(1);
        QString out = end ? QStringLiteral("<!-- vantry: end include [") : QStringLiteral("<!-- vantry: include [");
        out += pageName(m.captured(text, 2));
        out += u']';
        // The braces are written only if the marker had them; an absent group must not turn into
        // "{}".
        if (m.hasGroup(3)) out += u'{' + pageName(m.captured(text, 3)) + u'}';
        out += QLatin1String(" -->");
        return out;
    });
}

}  // namespace

using namespace includes;

// Asks three sources in turn: the Markdown names, then the table, then the extension itself. The
// caller writes the answer into an HTML attribute and must escape it, since an unknown extension
// comes back just as the file's name had it.
QString VTCodeIncludeLanguageForExtension(const QString& extension) {
    // Tested before the table, so plain text files such as "txt" are shown as Markdown. The names
    // are lower case and compared exactly; "MD" is not among them.
    static const QSet<QString> kMarkdown = {
        QStringLiteral("wiki"),         QStringLiteral("md"),   QStringLiteral("mdown"),
        QStringLiteral("mmdown"),       QStringLiteral("mmd"),  QStringLiteral("mkdn"),
        QStringLiteral("txt"),          QStringLiteral("text"), QStringLiteral("markdown"),
        QStringLiteral("multimarkdown")};
    if (kMarkdown.contains(extension)) return QStringLiteral("markdown");
    // The second argument is the fallback: "py" gives "python", while "lua" has no row and gives
    // "lua". An empty extension gives an empty language.
    return languageTable().value(extension, extension);
}

// Finds the folder that relative include paths start from. A base from the document's metadata
// wins over all else; then comes the URL passed in, and without one the kind of document decides.
// Whichever branch answers, the result is a standardized path.
QString VTDocumentIncludes::includeBaseForCode(const QUrl& baseURL) const {
    const QUrl meta = VTIncludeState::of(m_document).metaBaseURL();
    // Returned at once, so neither the passed URL nor the kind of document can override what the
    // metadata says.
    if (!meta.isEmpty()) return VTPath::standardizingPath(pathOfURL(meta));
    QString base;
    // What stands at the URL's path matters more than its form. An existing folder is the base
    // itself; for an existing file the base is the folder of the document's own file, not of the
    // URL. If nothing exists there, the kind of document decides, with baseURLFolder as the last
    // resort.
    if (!baseURL.isEmpty()) {
        const QString given = pathOfURL(baseURL);
        const QFileInfo info(given);
        if (info.exists())
            base = info.isDir() ? given : folderOf(fileURLPath());
        else if (m_facts.isFolder)
            base = baseURLPath();
        else if (m_facts.isScrivenerDocument)
            base = folderOf(m_document.origDoc());
        else
            base = baseURLFolder();
    } else if (m_facts.isFolder || m_facts.origDocIsFolder) {
        // A folder document is its own base, so the path is taken whole; the Scrivener branch
        // below takes the folder around the document instead.
        base = m_document.origDoc();
    } else if (m_facts.isScrivenerDocument) {
        base = folderOf(m_document.origDoc());
    } else if (m_facts.isPDFImportDocument) {
        // The base is the import's cache directory and not the folder in which the PDF lies.
        base = m_facts.pdfImportCacheDirectory;
    } else {
        base = folderOf(fileURLPath());
    }
    // A branch may have come up empty, for instance when the document has no file path. An empty
    // base would turn "a.py" into "/a.py" at the root of the disk once it is joined.
    if (base.isEmpty()) base = baseURLFolder();
    return VTPath::standardizingPath(base);
}

// Works in three passes over text that stays unchanged until the end: find the include lines that
// count, load their files, then put all the blocks in at once. Each early return hands the text
// back as it came, so an include that cannot be served stays visible as written. Besides its
// result it leaves a trace in the document: the loaded files are added to its list of includes and
// to the load counts.
QString VTDocumentIncludes::insertIncludedCode(const QString& text, const QUrl& baseURL) {
    // Has to come before includeBaseForCode, which reads the metadata's base. It stands ahead of
    // the early return as well, so it runs even for text without includes.
    getMetaBaseURL();
    // A plain search for the two characters, so that text without includes is done before any
    // pattern runs.
    if (!vtscan::contains(text, QLatin1StringView("<<"))) return text;
    // One base serves all includes of this call; it is not worked out again for each line.
    const QString base = includeBaseForCode(baseURL);
    // One line each: an include that names no file ("<<[missing.md]") must not reach a later
    // line's brackets and take the words between as its title.
    static const Regex kCodeInclude(
        QStringLiteral("^<<(?:\\[([^\\r\\n]*?)\\])?\\(([^\\r\\n]*?)\\)"),
        platform::RegexCaseInsensitive | platform::RegexMultiline);
    // Only where the page has its text: in a tag, an attribute, a comment or code it stays.
    QList<RegexMatch> matches;
    {
        // The pattern holds at the start of a line only, so an indented include is not one.
        // "<<[Main loop](src/main.c)" gives "Main loop" as group 1 and "src/main.c" as group 2;
        // "<<(a.py)" has no group 1. What follows the closing bracket on the line is not part of
        // the match.
        const QList<RegexMatch> all = kCodeInclude.allMatches(text);
        QList<qsizetype> starts;
        for (const RegexMatch& m : all) starts.append(m.start());
        // All positions are handed over in one call. The answers come in the same order, so the
        // answer at an index belongs to the match at that index; filtering the matches before this
        // point would break the pairing.
        const QList<bool> placed = includes::atPageText(text, starts, true);
        for (qsizetype i = 0; i < all.size(); ++i)
            if (placed[i]) matches.append(all[i]);
    }
    auto firstPath = [&base](const QString& written) {
        const QString path =
            written.startsWith(QLatin1Char('~')) || written.startsWith(QLatin1Char('/'))
                ? VTNSString::absolutePath(written)
                : base + QLatin1Char('/') + written;
        return percentDecoded(path);
    };
    // Used to decide whether there is anything to do and which folder must be readable; the
    // loading below goes by the matches, not by this list. A file included twice stands here once.
    QStringList existing;
    for (const RegexMatch& m : matches) {
        const QString path = firstPath(m.captured(text, 2));
        // A link loop is there too, and gets loading's read error in place of its line.
        if ((existsAtPath(path) || isLinkLoop(path)) && !existing.contains(path)) existing.append(path);
    }
    // If not one file is there, the lines stay as they are, and no folder is asked for or checked.
    // One file that exists is enough to go on.
    if (existing.isEmpty()) return text;

    QVariantList items;
    for (const QString& path : existing) items.append(path);
    // One folder is worked out for the whole list, so access is checked once and not file by file.
    // The result holds for all includes of the text: if the folder is missing or cannot be read,
    // none of them is replaced.
    const QString folder = VASandboxFileAccess::getParentPath(items);
    if (folder.isEmpty()) return text;
    if (!existsAtPath(folder)) {
        DDLogError(QStringLiteral("Parent folder does not exist: %1").arg(folder));
        return text;
    }
    // Existing and being readable are two things here: in a sandbox a folder can be there and
    // still be closed to the app, which is why this test follows the one above and logs its own
    // message.
    if (!folderAccessible(folder)) {
        DDLogError(QStringLiteral("Sandbox: Unable to read files in %1").arg(folder));
        return text;
    }

    // One slot for each match. A slot without a value means that the line stays as written, which
    // an empty string could not say, since that would delete the line.
    QList<std::optional<QString>> replacements(matches.size());
    // Runs from the last include to the first. The text is not edited in this loop, so its
    // positions hold in either order; the direction does set the order in which files are loaded
    // and entered in the document's records.
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        const RegexMatch& m = matches[i];
        DDLogInfo(QStringLiteral("Matched code insert syntax"));
        const QString written = m.captured(text, 2);
        // This one path is used for loading, for the document's records, for the language and for
        // the wrapper, so all of them name the file alike. Percent escapes in the written name are
        // resolved, so "my%20file.c" means "my file.c".
        const QString path =
            written.startsWith(QLatin1Char('/')) || written.startsWith(QLatin1Char('~'))
                ? VTPath::standardizingPath(percentDecoded(VTNSString::absolutePath(written)))
                : VTPath::standardizingPath(base + QLatin1Char('/') + percentDecoded(written));
        // No result leaves the slot empty, and the include line stays in the text. The file is
        // then not recorded either.
        const auto loaded = loadIncludedFile(QUrl::fromLocalFile(path), QString(), false);
        if (!loaded) continue;
        // Recorded as soon as loading gave an answer, before that answer is looked at. A file
        // whose read ended in an error message is therefore on the list too.
        m_document.addIncludedFile(path);
        VTIncludeState::of(m_document).appendFileLoadCount(loadKey(path));
        // The loader reports a read error as finished HTML, known by its opening tag. It goes in
        // as it is: the escaping below would show its tags as text, and the code block and wrapper
        // are meant for a file's content. The comparison is exact, so this string must change
        // together with the loader's.
        if (loaded->startsWith(QLatin1String("<p class=\"vterrormsg\">"))) {
            replacements[i] = *loaded;
            continue;
        }
        // Empty both for "<<(a.py)" and for "<<[](a.py)"; either way the block gets no caption.
        const QString title = m.captured(text, 1);
        // The language comes from the file's name, which may hold quotes and brackets.
        const QString classAttribute =
            QStringLiteral(" class=\"%1\"")
                .arg(VTHTMLEntities::stringByEscapingForAttribute(
                    VTCodeIncludeLanguageForExtension(VTPath::pathExtension(path))));
        // The markers are renamed before the escaping, because afterwards "<!--" reads "&lt;!--"
        // and would no longer be found. Text that is not for the page keeps its markers with the
        // names they had. The escaping itself is what makes a file with "<b>" or "&" appear as
        // written instead of as markup.
        const QString code = VTHTMLEntities::stringByEscapingForHTML(
            m_services.forPage ? pageNamedMarkers(*loaded, documentFolder()) : *loaded);
        // The values go into a single arg call with several arguments, which fills the places in
        // one pass. Chained calls would search the text already put in, and code with "%2" in it,
        // as in a printf format, would be taken for a place to fill.
        const QString block =
            title.isEmpty() ? QStringLiteral("<pre markdown=\"0\"><code%1>%2</code></pre>")
                                  .arg(classAttribute, code)
                            : QStringLiteral(
                                  "<figure class=\"vtcodefigure\"><figcaption>%1</figcaption><pre "
                                  "markdown=\"0\"><code%2>%3</code></pre></figure>")
                                  .arg(title, classAttribute, code);
        // The finished block is wrapped, not the bare code, so whatever the wrapper adds stands
        // outside the pre element and is not shown as part of the file.
        replacements[i] = wrapIncludedText(path, path, block);
    }
    // Gathered from first to last, so the edits are in ascending order and cannot overlap, as the
    // matches do not. Their positions refer to the unchanged text, and a long block put in early
    // must not shift the ones after it; that is why they are applied together.
    QList<VTNSString::scanning::Edit> edits;
    for (qsizetype i = 0; i < matches.size(); ++i) {
        // The range runs from the "<<" to the closing bracket, so words after it on the same line
        // are kept behind the block.
        if (replacements[i]) edits.append({matches[i].start(), matches[i].end(), *replacements[i]});
    }
    // Without a single filled slot the text is returned as it came.
    return edits.isEmpty() ? text : VTNSString::scanning::applyEdits(text, edits);
}
