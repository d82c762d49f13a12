#pragma once
// Text helpers of the print page: the plain text of HTML, the tail probe that tells whether the
// live body lost its end, the CriticMarkup classes and the removal of diff markers.
#include <QRegularExpression>
#include <QString>

QString VTPDFRegexReplace(const QString& text, const QString& pattern, const QString& replacement,
                          QRegularExpression::PatternOptions options = {});
QString VTPDFPlainTextFromHTML(const QString& html);
// The last words of the lower-cased plain text, at most 80 characters.
QString VTPDFTailSnippet(const QString& html);
bool VTPDFHTMLTextContains(const QString& html, const QString& needle);
QString VTPDFCriticBodyClass(bool criticRendering, long viewNumber);
QString VTPDFBodyClassAddingCritic(const QString& classes, bool criticRendering);
QString VTPDFStripDiffMarkers(const QString& html);
QString VTPDFFilterBodyClasses(const QString& classes);
// Whether the live body lost its tail against the rendered body (longer than 1.15 times and at
// least 201 characters longer).
bool VTPDFLiveBodyLostTail(const QString& rendered, const QString& live);
// The CriticMarkup view name of a `criticExportType` value.
QString VTPDFCriticViewName(long value);
