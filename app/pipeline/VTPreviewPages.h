#pragma once
// Comparing and taking apart preview pages: what decides between an in-place update of the
// loaded page and a full load, and the pieces the in-place update sends (body, title).
// Pure functions of their texts, usable from any thread. The patterns are compiled once.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace VTPreviewPages {

// The text before the first "<body" (any case), or the whole text.
QString VTHTMLHeadPart(const QString& html);
// The head's stylesheet links (href without its query) and style blocks, joined by "\n";
// equal signatures mean the same stylesheets.
QString VTStylesheetSignature(const QString& html);
// Removes a numeric "?N" that ends an href or src value (cache busting).
QString VTStripCacheBustingQueries(const QString& text);
bool VTHTMLEqualIgnoringCacheBusting(const QString& a, const QString& b);
// The head's script elements in order, each without cache-busting queries.
QStringList VTHeadScriptList(const QString& html);
bool VTHeadScriptsEqual(const QString& a, const QString& b);
// Same page apart from cache busting and volatile details of the wrapper's content.
bool VTPreviewPagesEquivalent(const QString& a, const QString& b);
// The content of the "wrapper" div, or what follows its opening line, or the whole text.
QString VTPreviewBodyFromHTML(const QString& html);
// The head's title text; null when there is none.
QString VTPageTitleFromHTML(const QString& html);
// The class value of the first `<body class="...">`, written exactly so; null when none.
QString VTBodyClassesFromHTML(const QString& html);
// The folder URL of the path; with `fresh`, a "vtnav" query of a new UUID so the view has
// never seen the URL. Empty for an empty path.
QUrl VTFileURLWithNavigationMarker(const QString& path, bool fresh);
// 0: no blank-page sign; else 2 for an empty page, 1 otherwise.
int VTBlankPreviewRecoveryKind(qsizetype pageLength, bool sign1, bool sign2, bool sign3);
bool VTShouldKeepWaitingForBlankPreview(bool busy, bool applies, int attempts, int limit);

}  // namespace VTPreviewPages

// ---- A document's preview page ----
class MarkdownDocument;

namespace VTPreviewPages {

// The front end's answer, as VTPreviewPageForText::vt_previewHTMLForMarkdown reads it: the
// page of a string pair, whose body goes to `bodyFragment`; else the slide fallback and an
// empty body.
QString VTPreviewHTMLFromFrontEndAnswer(const QStringList& answer, bool isStringPair,
                                        QString& bodyFragment);
// The script head of the document's preview page (worker thread).
QString VTPreviewPageScriptHead(MarkdownDocument& document, const QString& text);
// Staged copies of the page script are shared by every document's renders.
QString VTStagedPageScriptPath();
// The application's scripts a document's page may name for the application's script world, by
// path: those its script head and its print page name, whatever the settings; no other of the
// resources (a document could otherwise run any of them there, beside the page bridge).
QStringList VTPreviewWorldScripts();
// Web sources the preview page may run scripts from besides the application's resources
// and the document's folder (the configured MathJax copy, when it is used).
QStringList VTPreviewScriptSources();

}  // namespace VTPreviewPages
