#pragma once
// A preview that answers the page-script calls of the rich-text exports and the copy commands
// from canned values and records every call.
#include <QStringList>

#include "app/export/VTExportServices.h"

namespace exporttest {

class PageServices : public VTExportServices {
  public:
    QStringList scripts;      // every page-script call (the long html2canvas text as "<html2canvas>")
    QString body = "<p>body</p>";  // Vantry.document.getHTML()
    QString page;             // the page's whole HTML
    QString selection;        // getSelectionHTML
    QString markdownSelection;
    QString covers = "0";
    bool preview = true;
    bool proofingOn = false;
    int beeps = 0;

    QString evaluatePageScript(MarkdownDocument&, const QString& script) override {
        if (script.size() > 4000) {
            scripts << "<html2canvas>";
            return {};
        }
        scripts << script;
        if (script == QLatin1String("Vantry.document.getHTML()")) return body;
        if (script.startsWith(QLatin1String("document.documentElement"))) return page;
        if (script.contains(QLatin1String("getSelectionHTMLForMarkdown"))) return markdownSelection;
        if (script.contains(QLatin1String("getSelectionHTML"))) return selection;
        if (script.contains(QLatin1String("selectionCoversEntirePreview"))) return covers;
        if (script.startsWith(QLatin1String("typeof window.html2canvas"))) return QStringLiteral("loaded");
        return QStringLiteral("");
    }
    bool hasPreview(MarkdownDocument&) override { return preview; }
    bool proofing(const MarkdownDocument&) override { return proofingOn; }
    void beep() override { ++beeps; }
    void selectAllAndCopyInPreview(MarkdownDocument&) override { scripts << "<select all, copy>"; }
    void revealFileInFinder(const QString&) override {}
};

}  // namespace exporttest
