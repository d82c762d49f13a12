// The include syntax: the input is the text of a document in a folder of small files of each
// kind (Markdown, text, CSV, code, a nested include and one that includes itself), run through
// the Markdown, HTML and code passes.
#include "app/document/MarkdownDocument.h"
#include "app/document/VTAccessPrompter.h"
#include "app/pipeline/DocumentIncludes.h"
#include "fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

QString folder() {
    static const QString dir = [] {
        const QString d = fuzz::scratchRoot() + "/includes";
        write(d + "/a.md", "# A\n\nText of a with ==mark==.\n");
        write(d + "/b.txt", "plain b\n");
        write(d + "/t.csv", "h1,h2\n1,\"x,y\"\n");
        write(d + "/code.py", "print('<b>')\n");
        write(d + "/sub/n.md", "nested {{../a.md}}\n");
        write(d + "/loop.md", "again {{loop.md}}\n");
        write(d + "/doc.md", "");
        return d;
    }();
    return dir;
}

// An include of another folder asks the user (a dialog, which this program cannot show): the
// answer here is no, as a user's may be.
class Refusing : public VTAccessPrompter {
  public:
    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest&) override { return {}; }
    int runAlert(const VTAlertRequest&, QWidget*) override { return kAlertFirstButtonReturn + 1; }
};

int fuzzIncludes(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool refusing = [] {
        VTSetSharedAccessPrompter(std::make_shared<Refusing>());
        return true;
    }();
    (void)refusing;
    const QString text = fuzz::textOf(data + 1, size - 1, data[0] & 1);
    const QString file = folder() + "/doc.md";
    MarkdownDocument doc;
    doc.setBaseURL(QUrl::fromLocalFile(file));
    doc.setFileURL(QUrl::fromLocalFile(file));
    doc.setOrigDoc(file);
    doc.setOriginalFileLocation(file);
    VTIncludeSourceFacts facts;
    facts.text = text;
    {
        VTDocumentIncludes includes(doc, facts);
        (void)includes.insertIncludedFiles(text, QUrl(), true);
    }
    doc.setFileLoadCount({});
    {
        VTDocumentIncludes includes(doc, facts);
        (void)includes.insertIncludedFiles(text, QUrl(), false);
        (void)includes.insertIncludedCode(text, QUrl());
    }
    return 0;
}

}  // namespace

VANTRY_FUZZ_ENTRY(includes, fuzzIncludes)
