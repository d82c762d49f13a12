#pragma once
// The Markdown processors linked into the application: MultiMarkdown (our layer), cmark-gfm
// with its table, autolink and strikethrough extensions, and Discount. Each takes a Markdown
// text and gives an HTML fragment; all are stateless and may run on any thread.
#include <QString>
#include <functional>
#include <optional>

#include "app/processing/mmd/ConversionBudget.h"

namespace MultiMarkdown {

// MultiMarkdown's extension flags the settings ask for: snippet and notes (compatibility and
// snippet in "compatMode"), smart typography unless "noSmartyPants", random footnote ids, Markdown
// inside HTML blocks ("processHTMLFiles").
unsigned long multiMarkdownExtensions();

// "" for empty text; a whole HTML document gives its snippet.
QString convertWithMultiMarkdown(const QString& text);
// `ownerPath` stamps task checkboxes with the file that owns the text (may be empty).
QString convertWithMultiMarkdown(const QString& text, const QString& ownerPath);
// Nothing when one of the three extensions is missing.
std::optional<QString> convertWithCommonMark(const QString& text);
// Nothing when Discount cannot create or compile the document. Discount runs in a child process
// of its own (this process forked), so that a document on which it recurses too deep or runs too
// long cannot take the application with it.
std::optional<QString> convertWithDiscount(const QString& text);

// The three conversions above run under the conversion limits in force on their thread
// (mmd::ConversionLimitsScope, which a render sets). Past a limit they answer this instead: the
// page says why the document is not previewed and shows its text as written (its first part,
// when it is long), escaped, in a <pre>.
enum class TooLargeReason { Time, Memory, ProcessorFailed, PageTooLarge };
QString tooLargeToPreviewHTML(const QString& text, TooLargeReason reason);
// The same with the limits that were passed (a conversion's own, once its scope is gone).
QString tooLargeToPreviewHTML(const QString& text, TooLargeReason reason,
                              const mmd::ConversionLimits& limits);
// "This document is too large or too complex to convert." and the limit that stopped it: what
// a conversion outside the preview (an export, a panel) reports.
QString conversionStoppedMessage(const mmd::ConversionBudgetExceeded& e);
// The most characters of the text that page shows.
inline constexpr qsizetype kTooLargeShownCharacters = qsizetype(1) << 20;

// What a preview page may hand the web engine: past either bound its render process grows
// without end while the page script walks the page, so the page becomes the one above.
inline constexpr qsizetype kMaxPreviewPageCharacters = qsizetype(32) << 20;
inline constexpr qsizetype kMaxPreviewPageElements = 1'000'000;
// Within those, a page may take at most a quarter of the machine's memory, at what the web
// engine's processes spend on a page per element (about 7.9 KB each, renderer and all, measured
// on a page of 200,000 elements).
inline constexpr qint64 kPageBytesPerElement = qint64(8) << 10;
inline constexpr int kPageMemoryShareDivisor = 4;
// The elements a preview page may hold on this machine (never more than kMaxPreviewPageElements).
qsizetype previewPageElementLimit();
qsizetype previewPageElementLimitForMemory(qint64 memoryBytes);
// The machine's physical memory, or what a source set here answers (null restores the machine's).
qint64 machineMemoryBytes();
void setMachineMemorySource(std::function<qint64()> source);
// The elements a fragment opens (each "<" that starts a tag name), counted only up to
// `stopAfter` + 1.
qsizetype countOpenedElements(const QString& html, qsizetype stopAfter);
// The fragment itself while it is within both bounds, else the "too large" page for `text`.
QString boundedPreviewFragment(const QString& html, const QString& text);

// A render's budget: the settings "renderTimeBudget" (seconds a conversion may take) and
// "renderMemoryBudget" (MB), none when 0 or less. The memory is the render's: what the parser
// holds, and the render's own copies of the text (kRenderBytesPerCharacter for each of its
// `textLength` characters, as measured on long plain texts).
inline constexpr const char* kRenderTimeBudgetKey = "renderTimeBudget";
inline constexpr const char* kRenderMemoryBudgetKey = "renderMemoryBudget";
inline constexpr double kDefaultRenderTimeBudgetSeconds = 20;
inline constexpr qint64 kDefaultRenderMemoryBudgetMB = 2048;
inline constexpr size_t kRenderBytesPerCharacter = 16;
mmd::ConversionLimits renderConversionLimits(qsizetype textLength);
// Discount for text that must not steer what is shown (a language model's answer): raw HTML
// is written as text and images are not made; `github` picks Discount's GitHub-flavoured
// reader. Nothing when Discount cannot create or compile the document. It runs apart and under
// the limits as convertWithDiscount does, and answers the same page past one.
std::optional<QString> convertWithDiscountWithoutHTML(const QString& text, bool github);

}  // namespace MultiMarkdown
