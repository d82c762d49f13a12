/*
 * Turns Markdown into HTML fragments with three processors and holds the results to bounds on
 * time, memory and page size. MultiMarkdown and cmark-gfm run on the calling thread and report a
 * passed limit by an exception caught here, while Discount runs in a forked child that sends its
 * HTML back through a pipe. A conversion stopped at a limit and an oversized page both end in
 * tooLargeToPreviewHTML, which shows the text as written. Shared state includes the fork mutex,
 * the replaceable memory source under its own mutex, and the one-time registration of cmark-gfm's
 * extensions.
 */
#include "app/processing/BuiltinProcessors.h"

#include <algorithm>

#include <QByteArray>
#include <QLocale>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "app/processing/CustomProcessors.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/processing/Preprocessing.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/ProcessorChoice.h"
#include "app/processing/TOCAndPageBreaks.h"
#include "app/processing/TextSearch.h"
#include "app/processing/mmd/ConversionBudget.h"
#include "app/processing/mmd/MarkdownToString.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

extern "C" {
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <mkdio.h>
}

using platform::Regex;

namespace MultiMarkdown {
namespace {

// Parser options: UTF-8 validation, smart punctuation, GitHub code languages, footnotes, raw
// HTML, and the two table-span bits (ignored by a table extension without span support).
constexpr int kCommonMarkParserOptions = CMARK_OPT_VALIDATE_UTF8 | CMARK_OPT_SMART |
                                         CMARK_OPT_GITHUB_PRE_LANG | CMARK_OPT_FOOTNOTES |
                                         CMARK_OPT_UNSAFE | (1 << 20) | (1 << 21);
constexpr int kCommonMarkRenderOptions =
    kCommonMarkParserOptions | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
// Pins the combined bits, so that building against headers with other option values stops here
// instead of silently changing the output.
static_assert(kCommonMarkParserOptions == 0x322E00);
static_assert(kCommonMarkRenderOptions == 0x326E00);

// Heading ids, automatic links and Markdown Extra footnotes. This Discount writes the ids as
// separate anchors unless asked for id attributes on the headings themselves.
constexpr mkd_flag_t kDiscountFlags = MKD_TOC | MKD_AUTOLINK | MKD_EXTRA_FOOTNOTE | MKD_IDANCHOR;
static_assert((kDiscountFlags & ~MKD_IDANCHOR) == 0x205000);

// Discount keeps process-wide state (its initialisation and footnote numbering).
std::mutex& discountMutex() {
    static std::mutex m;
    return m;
}

// Anything that is not a time stop is reported as a memory stop.
TooLargeReason reasonOf(const mmd::ConversionBudgetExceeded& e) {
    return e.reason() == mmd::ConversionBudgetExceeded::Time ? TooLargeReason::Time
                                                             : TooLargeReason::Memory;
}

// ---- Discount in a child process ----

struct DiscountRun {
    // Starts as Failed, so the early returns of runDiscountApart (no pipe, no fork) already carry
    // the right answer.
    enum Outcome { Done, NoDocument, Failed, Time, Memory } outcome = Failed;
    mmd::ConversionLimits limits;  // what the run was held to
    QByteArray html;
};

// The address space the process has now, which a forked child starts with.
size_t addressSpaceBytes() {
    // The first number in statm is the total virtual size in pages: 50,000 pages of 4,096 bytes
    // give 204,800,000 bytes.
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

// Which of Discount's readers, with which flags.
struct DiscountReading {
    mkd_flag_t flags = kDiscountFlags;
    bool github = true;
};

// In the child: Discount over the bytes, the HTML written to `out`. Only Discount, malloc and
// write run here, none of the parent's other threads' state is touched.
[[noreturn]] void discountChild(const QByteArray& utf8, int out, size_t addressSpaceLimit,
                                const DiscountReading& reading) {
    // The kernel kills the child if the thread that forked it ends, so a long conversion is not
    // left running on its own.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // 0 means no memory limit. Otherwise an allocation past the limit fails in the child alone,
    // and the parent's own limit stays as it was.
    if (addressSpaceLimit) {
        const rlimit space{addressSpaceLimit, addressSpaceLimit};
        setrlimit(RLIMIT_AS, &space);
    }
    MMIOT* document = reading.github ? gfm_string(utf8.constData(), int(utf8.size()), reading.flags)
                                     : mkd_string(utf8.constData(), int(utf8.size()), reading.flags);
    // Exit status 2 is what the parent reads as NoDocument; other nonzero statuses and deaths by
    // signal become Failed.
    if (!document || !mkd_compile(document, reading.flags)) _exit(2);
    char* html = nullptr;
    const int length = mkd_document(document, &html);
    // A write to the pipe may take fewer bytes than offered, so the loop moves on by what was
    // accepted. A null `html` skips it, and the run ends as Done with no bytes.
    for (int written = 0; html && written < length;) {
        const ssize_t n = write(out, html + written, size_t(length - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3);
        written += int(n);
    }
    // _exit rather than exit: the exit handlers and unflushed stdio buffers copied from the parent
    // must not run or be written a second time here.
    _exit(0);
}

// Forks the child, drains its pipe until end of file or the deadline, reaps it, and derives the
// outcome from the timeout flag and the exit status. The child is waited for on each path after a
// successful fork.
DiscountRun runDiscountApart(const QByteArray& utf8, const DiscountReading& reading = {}) {
    // Must stand before current() is read, so that a conversion without a scope of its own gets
    // the default limits for this text size.
    const mmd::DefaultLimitsScope defaults(size_t(utf8.size()));
    const mmd::ConversionLimits limits = mmd::ConversionLimitsScope::current();
    DiscountRun run;
    run.limits = limits;
    size_t addressSpaceLimit = 0;
    if (limits.memory) {
        // Also keeps the unsigned subtraction below from wrapping round to a huge limit when the
        // text's charge already uses up the allowance.
        if (limits.charged >= limits.memory) {
            run.outcome = DiscountRun::Memory;
            return run;
        }
        // RLIMIT_AS counts the whole address space, and the child starts with a copy of the
        // parent's. With 1,000 MB in use, a limit of 2,048 MB and 48 MB charged, the child may
        // reach 3,000 MB.
        addressSpaceLimit = addressSpaceBytes() + (limits.memory - limits.charged);
    }
    int fds[2];
    // Close-on-exec keeps a program started by another thread from inheriting the write end, which
    // would hold the pipe open after the child has ended.
    if (pipe2(fds, O_CLOEXEC) != 0) return run;
    pid_t pid;
    {
        // No thread of ours is inside Discount while the child's copy of its state is made.
        std::lock_guard<std::mutex> lock(discountMutex());
        pid = fork();
    }
    if (pid == 0) {
        close(fds[0]);
        // Never returns, so everything below runs in the parent only.
        discountChild(utf8, fds[1], addressSpaceLimit, reading);
    }
    // The parent's copy of the write end has to go first: while it is open, read would not report
    // end of file when the child exits.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return run;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limits.time;
    bool timedOut = false;
    char buffer[1 << 16];
    // The pipe is emptied before waitpid, not after. HTML larger than the pipe's buffer would
    // block the child in write while the parent waited for it to exit.
    for (;;) {
        // Without a time limit poll waits for as long as it takes.
        int wait = -1;
        if (limits.time.count() > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            // Waits at most a second at a time, which also keeps the value within int: 12,345 ms
            // left gives 1,000, and 250 ms left gives 250. A wait that ends with nothing to read
            // goes back to the deadline check.
            wait = int(std::min<long long>(left.count(), 1000));
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) continue;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // 0 is end of file, the normal way out. A read error leaves the loop too, and the exit
        // status then decides the outcome.
        if (n <= 0) break;
        run.html.append(buffer, qsizetype(n));
    }
    close(fds[0]);
    // Killed before the wait below, which could otherwise last as long as the conversion.
    if (timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the exit status, because a child killed at the deadline would otherwise count
    // as Failed.
    if (timedOut) {
        run.outcome = DiscountRun::Time;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        run.outcome = DiscountRun::Done;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        run.outcome = DiscountRun::NoDocument;
    } else {
        run.outcome = DiscountRun::Failed;
    }
    // Part of a page may have arrived before the failure; it is dropped so that only a complete
    // one is handed on.
    if (run.outcome != DiscountRun::Done) run.html.clear();
    return run;
}

// The HTML of a finished run; the "too large" page for `text` when the run was stopped.
std::optional<QString> discountAnswer(const QString& text, const DiscountRun& run) {
    switch (run.outcome) {
        case DiscountRun::Done:
            break;
        case DiscountRun::NoDocument:
            return std::nullopt;
        case DiscountRun::Time:
            DDLogWarn(QStringLiteral("Discount conversion stopped: it took too long"));
            return tooLargeToPreviewHTML(text, TooLargeReason::Time, run.limits);
        case DiscountRun::Memory:
            DDLogWarn(QStringLiteral("Discount conversion stopped: it needed too much memory"));
            return tooLargeToPreviewHTML(text, TooLargeReason::Memory, run.limits);
        case DiscountRun::Failed:
            DDLogError(QStringLiteral("Discount failed on the text"));
            return tooLargeToPreviewHTML(text, TooLargeReason::ProcessorFailed, run.limits);
    }
    const QString html = QString::fromUtf8(run.html);
    // A run that wrote nothing leaves a null byte array and so a null string; callers get an
    // empty, non-null one instead.
    return html.isNull() ? QStringLiteral("") : html;
}

// At most six significant digits in the C locale: 20,000 ms reads "20" and 1,500 ms reads "1.5".
QString limitSeconds(std::chrono::milliseconds time) {
    return QLocale::c().toString(double(time.count()) / 1000.0, 'g', 6);
}

}  // namespace

namespace {

QString stoppedReason(TooLargeReason reason, const mmd::ConversionLimits& limits) {
    switch (reason) {
        case TooLargeReason::Time:
            return QStringLiteral("Converting it took longer than %1 seconds.")
                .arg(limitSeconds(limits.time));
        case TooLargeReason::Memory:
            return QStringLiteral("Converting it needs more than %1 MB of memory.")
                .arg(limits.memory >> 20);
        case TooLargeReason::ProcessorFailed:
            // Shares the general sentence after the switch.
            break;
        case TooLargeReason::PageTooLarge: {
            const qsizetype elements = previewPageElementLimit();
            // The element bound is below the fixed one only when this machine's memory lowered it,
            // and then the message gives that memory as the reason.
            if (elements < kMaxPreviewPageElements)
                return QStringLiteral("Its page would hold more than %1 characters or %2 elements, and %2 elements "
                                      "already take a quarter of this computer's memory (%3 MB).")
                    .arg(QLocale(QLocale::English).toString(kMaxPreviewPageCharacters),
                         QLocale(QLocale::English).toString(elements),
                         QLocale(QLocale::English).toString(machineMemoryBytes() >> 20));
            return QStringLiteral("Its page would hold more than %1 characters or %2 elements.")
                .arg(QLocale(QLocale::English).toString(kMaxPreviewPageCharacters),
                     QLocale(QLocale::English).toString(kMaxPreviewPageElements));
        }
    }
    return QStringLiteral("The Markdown processor could not convert it.");
}

}  // namespace

QString conversionStoppedMessage(const mmd::ConversionBudgetExceeded& e) {
    return QStringLiteral("This document is too large or too complex to convert. ") +
           stoppedReason(reasonOf(e), e.limits());
}

// Reads the limits in force on this thread now. Once a conversion's scope has ended, use the
// overload that takes its limits.
QString tooLargeToPreviewHTML(const QString& text, TooLargeReason reason) {
    return tooLargeToPreviewHTML(text, reason, mmd::ConversionLimitsScope::current());
}

QString tooLargeToPreviewHTML(const QString& text, TooLargeReason reason,
                              const mmd::ConversionLimits& limits) {
    const QString why = stoppedReason(reason, limits);
    qsizetype shown = text.size();
    if (shown > kTooLargeShownCharacters) {
        // At a line's end when there is one in the second half, never inside a surrogate pair.
        shown = text.lastIndexOf(u'\n', kTooLargeShownCharacters - 1) + 1;
        // With no newline in range, lastIndexOf gives -1 and `shown` becomes 0. That, like any cut
        // before 524,288, falls back to the full 1,048,576 characters.
        if (shown < kTooLargeShownCharacters / 2) shown = kTooLargeShownCharacters;
        // A high surrogate in last place has its other half beyond the cut, so it is left out as
        // well.
        if (text.at(shown - 1).isHighSurrogate()) --shown;
    }
    const QString part =
        shown == text.size()
            ? QStringLiteral("Its text is shown below as written.")
            : QStringLiteral("The first %1 of its %2 characters are shown below as written.")
                  .arg(QLocale(QLocale::English).toString(shown),
                       QLocale(QLocale::English).toString(text.size()));
    QString html;
    // Room for the text, an eighth more for escapes, and 512 characters for the markup around it.
    html.reserve(shown + shown / 8 + 512);
    html += QStringLiteral(
                "<div class=\"vt-too-large\">\n<p class=\"vterrormsg\"><strong>This document is "
                "too large or too complex to preview.</strong> ") +
            why + QStringLiteral(" ") + part +
            QStringLiteral("</p>\n<pre class=\"vt-too-large-text\">");
    // Escaped, so that markup in the document is displayed and opens no elements in the page.
    html += text.left(shown).toHtmlEscaped();
    html += QStringLiteral("</pre>\n</div>\n");
    return html;
}

qsizetype countOpenedElements(const QString& html, qsizetype stopAfter) {
    // Each "<" found by a wide search: every page is counted, and most of it is text.
    static constexpr char16_t kOpen[] = {u'<'};
    qsizetype count = 0;
    const char16_t* data = reinterpret_cast<const char16_t*>(html.utf16());
    const qsizetype size = html.size();
    processing::visitEachOf(html, 0, kOpen, [&](qsizetype i) {
        // Returning true ends the search; a "<" in last place has no name after it.
        if (i + 1 >= size) return true;
        const char16_t next = data[i + 1];
        // Only a letter after "<" counts, so "a < b <p>x</p>" gives 1: closing tags and comments
        // are passed over. The count rises only when the letter test holds, and the search ends at
        // `stopAfter` + 1.
        return ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z')) && ++count > stopAfter;
    });
    return count;
}

namespace {

std::mutex g_memorySourceMutex;
std::function<qint64()> g_memorySource;

}  // namespace

qint64 machineMemoryBytes() {
    {
        std::lock_guard lock(g_memorySourceMutex);
        // The source is called with the mutex held, so it must not call this function or
        // setMachineMemorySource itself.
        if (g_memorySource) return g_memorySource();
    }
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // 0 stands for unknown, which previewPageElementLimitForMemory takes as no bound from memory.
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
}

void setMachineMemorySource(std::function<qint64()> source) {
    std::lock_guard lock(g_memorySourceMutex);
    g_memorySource = std::move(source);
}

qsizetype previewPageElementLimitForMemory(qint64 memoryBytes) {
    // Unknown memory keeps the fixed bound alone.
    if (memoryBytes <= 0) return kMaxPreviewPageElements;
    // With 8 GiB, a quarter is 2,147,483,648 bytes, and at 8,192 bytes per element that allows
    // 262,144 elements. From 32,768,000,000 bytes of memory upwards the fixed 1,000,000 applies.
    return qsizetype(std::min<qint64>(kMaxPreviewPageElements, memoryBytes / kPageMemoryShareDivisor / kPageBytesPerElement));
}

qsizetype previewPageElementLimit() {
    return previewPageElementLimitForMemory(machineMemoryBytes());
}

QString boundedPreviewFragment(const QString& html, const QString& text) {
    const qsizetype elements = previewPageElementLimit();
    // The cheap length test comes first, so an overlong page is not scanned. The limit doubles as
    // the point where counting stops, so a result one above it is enough to reject the page.
    if (html.size() <= kMaxPreviewPageCharacters && countOpenedElements(html, elements) <= elements)
        return html;
    DDLogWarn(QStringLiteral("The preview page of %1 characters is past the page's bounds (%2 "
                             "characters, %3 elements): showing the text instead")
                  .arg(html.size())
                  .arg(kMaxPreviewPageCharacters)
                  .arg(elements));
    return tooLargeToPreviewHTML(text, TooLargeReason::PageTooLarge);
}

// What a conversion without a scope of its own runs under (an export, the table of contents,
// a panel's answer): the render's limits.
const bool g_renderLimitsByDefault = [] {
    // The constant exists for its initialiser, which registers the callback as the program starts.
    // The settings are read each time the callback runs, so later changes to them take effect.
    mmd::setDefaultConversionLimits(
        [](size_t textBytes) { return renderConversionLimits(qsizetype(textBytes)); });
    return true;
}();

mmd::ConversionLimits renderConversionLimits(qsizetype textLength) {
    mmd::ConversionLimits limits;
    bool ok = false;
    double seconds = processing::settingValue(QLatin1String(kRenderTimeBudgetKey)).toDouble(&ok);
    // An unset or non-numeric setting gets the default, while a number of 0 or less is kept and
    // sets no time limit.
    if (!ok) seconds = kDefaultRenderTimeBudgetSeconds;
    if (seconds > 0)
        limits.time = std::chrono::milliseconds(std::max<qint64>(1, qint64(seconds * 1000)));
    const qint64 megabytes =
        processing::integerSetting(QLatin1String(kRenderMemoryBudgetKey), kDefaultRenderMemoryBudgetMB);
    if (megabytes > 0) {
        limits.memory = size_t(megabytes) << 20;
        // The render's own copies are charged in advance: 1,000,000 characters take 16,000,000
        // bytes of the allowance. At the default 2,048 MB, a text of 134,217,728 characters uses
        // all of it, and runDiscountApart then stops before forking.
        limits.charged = size_t(std::max<qsizetype>(textLength, 0)) * kRenderBytesPerCharacter;
    }
    return limits;
}

unsigned long multiMarkdownExtensions() {
    unsigned long extensions = mmd::EXT_SNIPPET | mmd::EXT_NOTES;
    if (processing::boolSetting(QStringLiteral("compatMode"))) {
        // Replaces the set instead of adding to it, so notes are off in this mode. The options
        // below are still added on top.
        extensions = mmd::EXT_COMPATIBILITY | mmd::EXT_SNIPPET;
        DDLogInfo(QStringLiteral("Running in Markdown Compatibility mode"));
    }
    if (!processing::boolSetting(QStringLiteral("noSmartyPants"))) {
        extensions |= mmd::EXT_SMART;
        DDLogInfo(QStringLiteral("Enabling SmartyPants"));
    }
    if (processing::boolSetting(QStringLiteral("randomFootnoteIDs"))) {
        extensions |= mmd::EXT_RANDOM_FOOT;
        DDLogInfo(QStringLiteral("Enabling Random Footnotes"));
    }
    if (processing::boolSetting(QStringLiteral("processHTMLFiles")))
        extensions |= mmd::EXT_PROCESS_HTML;
    return extensions;
}

QString convertWithMultiMarkdown(const QString& text) {
    return convertWithMultiMarkdown(text, QString());
}

QString convertWithMultiMarkdown(const QString& text, const QString& ownerPath) {
    if (text.isEmpty()) {
        DDLogWarn(QStringLiteral("inputString is empty!"));
        return QStringLiteral("");
    }
    QString input = VTNSString::normalizeTOCMarkers(text);
    // A text that is already an HTML document skips the parser and the steps below.
    if (isFullHTMLDocument(input) || outputBeginsWithHTMLDocumentShell(input)) {
        const QString snippet = htmlSnippetFromFullHTMLDocument(input);
        return snippet.isEmpty() ? QStringLiteral("") : snippet;
    }
    input = removeTerminalEscapes(input);
    // Syntax normalization for this processor is tied to the checkbox setting too, and its result
    // is what the checkbox step receives.
    if (processing::boolSetting(QStringLiteral("convertGithubCheckboxes"))) {
        input = normalizeSyntax(input, QLatin1String(kProcessorMultiMarkdown));
        input = MultiMarkdownHelperServices::current().convertGithubCheckboxes(input, ownerPath);
    }
    try {
        const QByteArray html =
            mmd::markdown_to_string(input.toUtf8(), multiMarkdownExtensions(), mmd::HTML_FORMAT);
        return QString::fromUtf8(html);
    } catch (const mmd::ConversionBudgetExceeded& e) {
        DDLogWarn(QStringLiteral("MultiMarkdown conversion stopped: %1").arg(QString::fromUtf8(e.what())));
        // The page shows the caller's text, not the input rewritten by the steps above.
        return tooLargeToPreviewHTML(text, reasonOf(e), e.limits());
    }
}

namespace {

// Carries arguments and results through the single pointer that the arena's guard passes on.
// `document` and `html` stay null until the parse and the render have produced them.
struct CommonMarkCall {
    cmark_parser* parser;
    const char* data;
    size_t size;
    cmark_node* document;
    char* html;
};

// Entered under the arena's guard: a plain frame between the guard and cmark-gfm.
void parseAndRenderCommonMark(void* context) {
    auto* call = static_cast<CommonMarkCall*>(context);
    cmark_parser_feed(call->parser, call->data, call->size);
    call->document = cmark_parser_finish(call->parser);
    if (call->document)
        call->html = cmark_render_html(call->document, kCommonMarkRenderOptions,
                                       cmark_parser_get_syntax_extensions(call->parser));
}

}  // namespace

std::optional<QString> convertWithCommonMark(const QString& text) {
    QString input =
        normalizeSyntax(preconvertMermaidBlocksToHTML(text), QLatin1String(kProcessorCommonMark));
    static std::once_flag registered;
    // Registration is process-wide, so conversions on several threads share one call, and
    // latecomers wait until it has finished.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

    const char* const names[] = {"table", "autolink", "strikethrough"};
    const char* const missing[] = {"Table extension not found!", "Autolink extension not found!",
                                   "Strikethrough extension not found!"};
    cmark_syntax_extension* extensions[3] = {};
    for (int i = 0; i < 3; ++i) {
        extensions[i] = cmark_find_syntax_extension(names[i]);
        // `names` and `missing` are matched by index; one absent extension ends the conversion
        // before a parser is made.
        if (!extensions[i]) {
            DDLogError(QString::fromLatin1(missing[i]));
            return std::nullopt;
        }
    }

    // Everything cmark makes here comes from the arena; a parse past the limits is left to it.
    const mmd::DefaultLimitsScope defaults(size_t(input.size()));
    // Declared before the parser, since the parser, the node tree and the HTML take their memory
    // through arena.mem().
    mmd::ConversionArena arena;
    cmark_parser* parser = cmark_parser_new_with_mem(kCommonMarkParserOptions, arena.mem());
    if (!parser) return std::nullopt;
    for (cmark_syntax_extension* extension : extensions)
        cmark_parser_attach_syntax_extension(parser, extension);
    // Must outlive the guarded call, which holds a bare pointer to these bytes.
    const QByteArray utf8 = input.toUtf8();
    CommonMarkCall call{parser, utf8.constData(), size_t(utf8.size()), nullptr, nullptr};
    try {
        arena.guard(parseAndRenderCommonMark, &call);
    } catch (const mmd::ConversionBudgetExceeded& e) {
        DDLogWarn(QStringLiteral("CommonMark conversion stopped: %1").arg(QString::fromUtf8(e.what())));
        return tooLargeToPreviewHTML(text, reasonOf(e), e.limits());
    }
    std::optional<QString> result;
    if (call.html) {
        result = QString::fromUtf8(call.html);
        // Goes back through the allocator that made it, not plain free(). The string above already
        // holds its own copy.
        arena.mem()->free(call.html);
    }
    if (call.document) cmark_node_free(call.document);
    cmark_parser_free(parser);
    return result;
}

std::optional<QString> convertWithDiscount(const QString& text) {
    QString input =
        normalizeSyntax(preconvertMermaidBlocksToHTML(text), QLatin1String(kProcessorDiscount));
    const QString fenced = convertFencedCodeBlocks(input);
    // A null result keeps the input as it was; an empty one that is not null replaces it.
    if (!fenced.isNull()) input = fenced;

    const DiscountRun run = runDiscountApart(input.toUtf8());
    // Returns before the id clean-up below, so the "too large" page and the text it shows are not
    // touched by it.
    if (run.outcome != DiscountRun::Done) return discountAnswer(text, run);
    const QString html = discountAnswer(text, run).value_or(QString());

    // Discount copies tags of the heading text into the id (raw, percent-encoded, or in its own
    // "-3c-...-3e-" form); take them out again.
    static const Regex headingID(QStringLiteral(R"((?<=<h[1-6] id=)(".*?"))"));
    static const Regex tag(QStringLiteral(R"((%3C.*?%3E|<.*?>|-3c-.*?-3e-))"));
    return headingID.replaceAll(html, [&html](const platform::RegexMatch& m) {
        return tag.replaceAll(m.captured(html, 1), QString());
    });
}

std::optional<QString> convertWithDiscountWithoutHTML(const QString& text, bool github) {
    // Apart and bounded as every other conversion: an answer can be as hostile as a document.
    const DiscountRun run = runDiscountApart(
        text.toUtf8(), {MKD_NOHTML | MKD_NOIMAGE | MKD_NOHEADER | MKD_AUTOLINK | MKD_FENCEDCODE, github});
    // These flags replace kDiscountFlags rather than add to them, so heading ids and footnotes are
    // not asked for, and the id clean-up of convertWithDiscount is not applied.
    return discountAnswer(text, run);
}

}  // namespace MultiMarkdown
