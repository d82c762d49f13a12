#pragma once
// The user's additional CSS confined to the rendered document, asset paths of a Markdown text
// moved to another folder, and the list styles of generated tables of contents.
#include <QList>
#include <QString>
#include <QStringList>

namespace VTNSString {

// The body classes the program sets on the preview page, which additional CSS may address.
const QStringList& VTScopableBodyClasses();
// "upper-roman", "lower-roman", "decimal", ... "none" (11 names, indexed from 0).
const QStringList& VTTOCListStyleNames();

// The CSS rules of text[start, end) with every selector scoped under
// "body.vt-has-additional-css" (and "#wrapper" for ordinary selectors). Rules inside @media,
// @supports, @container and @layer blocks are scoped too; other at-rules are copied as they
// are. Whitespace between rules is dropped.
QString VTScopeCSSRulesToPreviewWrapper(const QString& css, qsizetype start, qsizetype end);
// One selector scoped.
QString VTScopeCSSSelectorToPreviewWrapper(const QString& selector);
// True when the selector is the element name or begins with it followed by ".", "#", ":",
// "[" or a blank.
bool VTSelectorStartsWithElement(const QString& selector, const QString& name);
// The class list with "vt-has-additional-css" added when additional CSS is configured.
QString VTBodyClassesAddingAdditionalCSSMarker(const QString& classes, bool hasAdditionalCSS);

// References to the named files moved from the old folder to the new one (plain and
// percent-encoded forms of the old path; the new path percent-encoded).
QString VTRewriteAssetPathsInMarkdown(const QString& markdown, const QString& oldFolder,
                                      const QStringList& fileNames, const QString& newFolder);

// The list-style CSS of the table-of-contents levels 1 to 6, one style index per level
// (missing levels use 2, "decimal").
QString VTTOCListStyleCSS(const QList<int>& levelStyles);
// The name for an index; "decimal" outside 0 to 10.
QString VTTOCListStyleName(qint64 index);

}  // namespace VTNSString
