#pragma once
// Inline and reference Markdown links converted into each other, with fenced code blocks and
// code spans held out of the text meanwhile ("__CODE_BLOCK__" and "__CODE_SPAN__").
#include <QHash>
#include <QString>
#include <QStringList>

namespace VTNSString {

// Inline links and images ("[t](u)", "![t](u)") become numbered references ("[t][1]"), one
// number per distinct url in order of first appearance, with the definitions ("\n[1]: u")
// appended. Links inside code are left alone.
QString stringByConvertingInlineMarkdownLinksToReferenceLinks(const QString& text);

// References ("[t][id]", "[t][]") become inline links from the definitions found in the text,
// which are removed; references without a definition, footnote definitions ("[^1]: ...") and
// everything inside code stay as written.
QString stringByConvertingReferenceMarkdownLinksToInlineLinks(const QString& text);

// The Quorlin web-to-Markdown output with inline links when the "quorlinInlineLinks" setting
// is on; unchanged otherwise. A null text gives "".
QString stringByApplyingQuorlinLinkPreferences(const QString& markdown);

struct VTReferenceDefinition {
    QString identifier;  // as written
    QString url;
    QString title;  // "" when there is none
};
// Definitions by their id as written; a later definition replaces an earlier one.
using VTReferenceDefinitions = QHash<QString, VTReferenceDefinition>;

// Fenced code blocks, then code spans, replaced by placeholders; the lists receive the held
// texts from the last to the first. Placeholder texts already in the text are held as
// themselves, so that putting back restores every placeholder in its own place.
QString VTHoldCodeBlocksAndSpans(const QString& text, QStringList* blocks, QStringList* spans);
// The held code put back in text order (spans first, since a span may hold a block
// placeholder); placeholders without held text stay.
QString VTRestoreHeldCodeBlocksAndSpans(const QString& text, const QStringList& blocks,
                                        const QStringList& spans);

// The inline form of one reference ("%@[%@](%@ \"%@\")" or without title); the reference as
// written when its key (the id, else the link text) has no definition, also ignoring case.
QString VTInlineLinkForReference(const QString& prefix, const QString& linkText,
                                 const QString& referenceId,
                                 const VTReferenceDefinitions& definitions);

}  // namespace VTNSString
