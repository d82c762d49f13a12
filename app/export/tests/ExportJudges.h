#pragma once
// The independent tools that judge an exported file, each run as its own program: epubcheck,
// qpdf and poppler's tools, python-docx, LibreOffice, xmllint and unrtf. All of them are
// installed by the project (scripts/deps/export.txt).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "tests/support/QtPrinters.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TimeBounds.h"

namespace exporttest {

struct ToolRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray out, err;
    QString all() const { return QString::fromUtf8(out + err); }
};

// Runs a judge to its end (a generous bound: these tools start a Java or office runtime).
inline ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 300000,
                       const QString& workingDirectory = QString()) {
    QProcess process;
    if (!workingDirectory.isEmpty()) process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForStarted(testsupport::kEndsWithinMillis)) {
        run.err = "could not start " + program.toUtf8();
        return run;
    }
    run.finished = process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished) process.kill(), process.waitForFinished(5000);
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// epubcheck's whole report; `clean` when it counts no fatal, error or warning message.
struct EpubVerdict {
    bool clean = false;
    QString report;
};
inline EpubVerdict epubcheck(const QString& path) {
    // The Debian package installs the tool as a jar.
    const ToolRun run = runTool(QStringLiteral("java"), {"-jar", "/usr/share/java/epubcheck.jar", path});
    EpubVerdict v;
    v.report = run.all();
    v.clean = run.finished && run.exitCode == 0 &&
              v.report.contains(QLatin1String("Messages: 0 fatals / 0 errors / 0 warnings"));
    return v;
}

// qpdf --check: clean when it finds no syntax or stream errors and warns of nothing.
inline bool qpdfClean(const QString& path, QString* report) {
    const ToolRun run = runTool(QStringLiteral("qpdf"), {"--check", path});
    *report = run.all();
    return run.finished && run.exitCode == 0 && report->contains(QLatin1String("No syntax or stream encoding errors")) &&
           !report->contains(QLatin1String("WARNING"));
}

inline QString pdftotext(const QString& path) {
    return QString::fromUtf8(runTool(QStringLiteral("pdftotext"), {"-enc", "UTF-8", path, "-"}).out);
}

// pdfinfo's "Key: value" lines.
inline QMap<QString, QString> pdfinfo(const QString& path) {
    QMap<QString, QString> info;
    for (const QString& line : QString::fromUtf8(runTool(QStringLiteral("pdfinfo"), {"-enc", "UTF-8", path}).out).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0) info.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    }
    return info;
}

// The PDF with its streams uncompressed, for looking at every byte of it.
inline QByteArray uncompressedPDF(const QString& path, const QString& scratch) {
    const QString out = scratch + "/uncompressed.pdf";
    runTool(QStringLiteral("qpdf"), {"--qdf", "--object-streams=disable", path, out});
    return testsupport::readFile(out);
}

// What python-docx reads: paragraphs with their style names, tables as rows of cell texts,
// the number of pictures in the text, the core properties, the targets of the links, the
// pictures' descriptions, each ruby as its base and its reading, and the texts of the
// footnotes part
// (python-docx has no API for it).
inline QJsonObject pythonDocx(const QString& path) {
    static const char* script = R"PY(
import sys, json, zipfile, re
import docx
d = docx.Document(sys.argv[1])
out = {"paragraphs": [], "tables": [], "footnotes": []}
W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
def every_text(p):
    # python-docx's text leaves out the runs of hyperlinks; a reader sees them.
    parts = []
    for e in p._p.iter():
        if e.tag == W + "t" and e.text: parts.append(e.text)
        elif e.tag in (W + "br", W + "cr"): parts.append("\n")
        elif e.tag == W + "tab": parts.append("\t")
    return "".join(parts)
for p in d.paragraphs:
    out["paragraphs"].append({"style": p.style.name if p.style is not None else "", "text": p.text,
                              "all": every_text(p)})
for t in d.tables:
    out["tables"].append([[c.text for c in r.cells] for r in t.rows])
out["pictures"] = len(d.inline_shapes)
out["picture_widths"] = [round(s.width.pt, 1) for s in d.inline_shapes]
out["descriptions"] = [s._inline.docPr.get("descr", "") for s in d.inline_shapes]
def texts_below(e):
    return "".join(t.text or "" for t in e.iter(W + "t"))
out["ruby"] = [[texts_below(r.find(W + "rubyBase")) if r.find(W + "rubyBase") is not None else "",
                texts_below(r.find(W + "rt")) if r.find(W + "rt") is not None else ""]
               for r in d.element.body.iter(W + "ruby")]
out["title"] = d.core_properties.title or ""
out["author"] = d.core_properties.author or ""
out["links"] = [r.target_ref for r in d.part.rels.values() if r.reltype.endswith("/hyperlink")]
with zipfile.ZipFile(sys.argv[1]) as z:
    if "word/footnotes.xml" in z.namelist():
        xml = z.read("word/footnotes.xml").decode("utf-8")
        for note in re.findall(r'<w:footnote [^>]*w:id="[1-9][0-9]*"[^>]*>(.*?)</w:footnote>', xml, re.S):
            out["footnotes"].append("".join(re.findall(r"<w:t[^>]*>([^<]*)</w:t>", note)))
print(json.dumps(out))
)PY";
    const ToolRun run = runTool(QStringLiteral("/usr/bin/python3"), {"-c", QString::fromLatin1(script), path});
    return QJsonDocument::fromJson(run.out).object();
}

// The file as LibreOffice reads it, written back by LibreOffice as HTML (Writer's own export:
// headings as h1..h6, tables as tables, notes as notes): empty when it cannot open it.
inline QString libreOfficeHTML(const QString& path, const QString& scratch) {
    const QString out = scratch + "/lo-out";
    QDir().mkpath(out);
    const QString profile = QUrl::fromLocalFile(scratch + "/lo-profile").toString(QUrl::FullyEncoded);
    const ToolRun run = runTool(QStringLiteral("soffice"),
                                {"--headless", "-env:UserInstallation=" + profile, "--convert-to",
                                 "html:HTML (StarWriter)", "--outdir", out, path});
    const QString produced = out + "/" + QFileInfo(path).completeBaseName() + ".html";
    const QByteArray bytes = testsupport::readFile(produced);
    QFile::remove(produced);
    return QString::fromUtf8(bytes);
}

// The file as LibreOffice reads it, written back as its own ODT (its objects as it knows
// them): the path of that ODT in the scratch folder, or "" when it cannot open the file.
inline QString libreOfficeODT(const QString& path, const QString& scratch) {
    const QString out = scratch + "/lo-odt";
    QDir().mkpath(out);
    const QString profile = QUrl::fromLocalFile(scratch + "/lo-profile").toString(QUrl::FullyEncoded);
    runTool(QStringLiteral("soffice"), {"--headless", "-env:UserInstallation=" + profile, "--convert-to", "odt:writer8",
                                        "--outdir", out, path});
    const QString produced = out + "/" + QFileInfo(path).completeBaseName() + ".odt";
    return QFileInfo(produced).isFile() ? produced : QString();
}

// The file as LibreOffice reads it, written back as a Word file: the path of that file in the
// scratch folder, or "" when it cannot open the file.
inline QString libreOfficeWord(const QString& path, const QString& scratch) {
    const QString out = scratch + "/lo-docx";
    QDir().mkpath(out);
    const QString profile = QUrl::fromLocalFile(scratch + "/lo-profile").toString(QUrl::FullyEncoded);
    runTool(QStringLiteral("soffice"), {"--headless", "-env:UserInstallation=" + profile, "--convert-to",
                                        "docx:MS Word 2007 XML", "--outdir", out, path});
    const QString produced = out + "/" + QFileInfo(path).completeBaseName() + ".docx";
    return QFileInfo(produced).isFile() ? produced : QString();
}

// The file as LibreOffice's plain-text export gives it.
inline QString libreOfficePlainText(const QString& path, const QString& scratch) {
    const QString out = scratch + "/lo-txt";
    QDir().mkpath(out);
    const QString profile = QUrl::fromLocalFile(scratch + "/lo-profile").toString(QUrl::FullyEncoded);
    runTool(QStringLiteral("soffice"), {"--headless", "-env:UserInstallation=" + profile, "--convert-to",
                                        "txt:Text (encoded):UTF8", "--outdir", out, path});
    const QString produced = out + "/" + QFileInfo(path).completeBaseName() + ".txt";
    const QString text = QString::fromUtf8(testsupport::readFile(produced));
    QFile::remove(produced);
    return text;
}

// The text of the file as LibreOffice prints it (to PDF, read by pdftotext): what a reader
// sees on paper, so a script without a font to show it is missing. With `layout`, each line
// as it stands on the page (a list's numbers beside their items).
inline QString libreOfficePrintedText(const QString& path, const QString& scratch, bool layout = false) {
    const QString out = scratch + "/lo-pdf";
    QDir().mkpath(out);
    const QString profile = QUrl::fromLocalFile(scratch + "/lo-profile").toString(QUrl::FullyEncoded);
    runTool(QStringLiteral("soffice"),
            {"--headless", "-env:UserInstallation=" + profile, "--convert-to", "pdf", "--outdir", out, path});
    const QString produced = out + "/" + QFileInfo(path).completeBaseName() + ".pdf";
    QStringList arguments{"-enc", "UTF-8", produced, "-"};
    if (layout) arguments.prepend(QStringLiteral("-layout"));
    const QString text = QString::fromUtf8(runTool(QStringLiteral("pdftotext"), arguments).out);
    QFile::remove(produced);
    return text;
}

// The text of an HTML page, tags dropped and entities of the common kinds decoded.
inline QString textOfHTML(QString html) {
    static const QRegularExpression head(QStringLiteral("<head.*?</head>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    html.remove(head);
    html.replace(tag, QStringLiteral(" "));
    html.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    html.replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    html.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return html.simplified();
}

// xmllint's complaints about a file: XML, or HTML with the names of HTML5's elements (which the
// HTML 4 parser of libxml2 does not know) accepted.
inline QStringList xmllintProblems(const QString& path, bool html) {
    QStringList args{"--noout"};
    if (html) args << "--html";
    args << path;
    const ToolRun run = runTool(QStringLiteral("xmllint"), args);
    static const QRegularExpression html5Tag(QStringLiteral(
        "Tag (figure|figcaption|section|article|aside|nav|header|footer|main|mark|time|svg|path|g|"
        "rect|circle|line|polyline|polygon|text|tspan|defs|use|math|mi|mo|mn|mrow|msup|msub|mfrac|"
        "msqrt|mtext|semantics|annotation|details|summary|video|audio|source|picture|template) invalid"));
    QStringList problems;
    const QStringList lines = QString::fromUtf8(run.err).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!line.contains(QLatin1String("error")) && !line.contains(QLatin1String("warning"))) continue;
        if (html && html5Tag.match(line).hasMatch()) continue;
        problems << line;
    }
    if (!run.finished || (!html && run.exitCode != 0 && problems.isEmpty()))
        problems << QStringLiteral("xmllint exit %1").arg(run.exitCode);
    return problems;
}

// unrtf's reading of an RTF file as HTML (its tags carry the fonts, sizes and tables it saw);
// the pictures it writes out go into the scratch folder.
inline QString unrtfHTML(const QString& path, const QString& scratch) {
    return QString::fromUtf8(runTool(QStringLiteral("unrtf"), {"--html", path}, 300000, scratch).out);
}

}  // namespace exporttest
