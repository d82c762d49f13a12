#include "app/preview/VTPreviewWindow.h"

#include "platform/ui/PlainTextMessageBox.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <string>
#include <string_view>
#include <set>
#include <unordered_set>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QFontDatabase>
#include <QImageReader>
#include <QJsonArray>
#include <QKeyEvent>
#include <QWebEngineView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

#include "app/preview/RKSyntaxView.h"
#include "app/document/DocumentStateManager.h"
#include "app/document/JSStringEscaping.h"
#include "app/document/DocumentStatePageBridge.h"
#include "app/document/VTDocumentCommands.h"
#include "app/preview/VTPreviewOutline.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTPreviewStyleState.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTStreamingPasteboard.h"
#include "app/document/VTDocumentSettings.h"
#include "app/document/VTApplicationState.h"
#include "app/document/VTDocumentController.h"
#include "app/document/VTDocumentStatus.h"
#include "app/document/VTProofingSwitches.h"
#include "app/document/VTTextSize.h"
#include "app/pipeline/RenderServices.h"
#include "app/processing/VTTextScan.h"
#include "app/preview/VTDocumentPreviewStyle.h"
#include "app/preview/VTPageBridge.h"
#include "app/preview/VTPreviewComponents.h"
#include "app/preview/VTPreviewLoadHooks.h"
#include "app/preview/VTPreviewNavigation.h"
#include "app/pipeline/VTPreviewPages.h"
#include "app/preview/VTSourceViewSearchController.h"
#include "app/preview/VTStatusMessage.h"
#include "app/preview/VTWindowChrome.h"
#include "app/preview/VTWalkingRender.h"
#include "app/preview/VTWindowTitle.h"
#include "app/processing/PathHelpers.h"
#include "app/document/VTDocumentPaths.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/ProcessMemory.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AppearanceSource.h"
#include "platform/ui/WebView.h"

using namespace VTPreviewPages;

namespace {

// The stretches of a body its first-change markers take (each an empty-looking ins a render
// put in, from its start tag to its end tag), in order: (start, length).
std::vector<std::pair<qsizetype, qsizetype>> VTDiffMarkersOfBody(QStringView body) {
    static const QLatin1StringView kOpen("<ins class=\"diff-marker\"");
    static const QLatin1StringView kClose("</ins>");
    std::vector<std::pair<qsizetype, qsizetype>> markers;
    for (qsizetype at = body.indexOf(kOpen), after = 0; at >= 0; at = body.indexOf(kOpen, after)) {
        const qsizetype close = body.indexOf(kClose, at);
        if (close < 0) break;
        after = close + kClose.size();
        markers.emplace_back(at, after - at);
    }
    return markers;
}

// The body without those stretches (some). `common`: what the two share at their ends, found
// from the markers' places (the text before the first and after the last is the same in both)
// without comparing the whole of a large body.
QString VTBodyWithoutMarkers(QStringView body, const std::vector<std::pair<qsizetype, qsizetype>>& markers,
                             VTBodyCommonEnds* common) {
    QString out;
    out.reserve(body.size());
    qsizetype copied = 0;
    for (const auto& [at, length] : markers) {
        out.append(body.sliced(copied, at - copied));
        copied = at + length;
    }
    out.append(body.sliced(copied));
    if (!common) return out;
    const qsizetype m = body.size(), n = out.size();
    qsizetype prefix = markers.front().first;
    while (prefix < n && body[prefix] == out[prefix]) ++prefix;
    const qsizetype limit = std::min(m, n) - prefix;
    qsizetype suffix = std::min(m - copied, limit);
    while (suffix < limit && body[m - 1 - suffix] == out[n - 1 - suffix]) ++suffix;
    *common = {prefix, suffix};
    return out;
}

// The body without its first-change markers; a null string when it holds none.
QString VTBodyWithoutDiffMarkers(QStringView body, VTBodyCommonEnds& common) {
    const std::vector<std::pair<qsizetype, qsizetype>> markers = VTDiffMarkersOfBody(body);
    return markers.empty() ? QString() : VTBodyWithoutMarkers(body, markers, &common);
}

// First place of needle (lower-case ASCII) in text with ASCII letters compared without case, or
// -1. Made for the checks of a whole large body before its load: places where the first and the
// last character both stand (eight places at a time, case folded by setting the 0x20 bit, which
// joins each letter only to its other case) are compared whole; needles starting with "<" need
// no jumping between the page's commonest character.
qsizetype VTIndexOfNoCaseInLargeBody(QStringView text, QLatin1StringView needle) {
    const qsizetype n = text.size(), m = needle.size();
    if (m == 0 || m > n) return m == 0 ? 0 : -1;
    const char16_t* t = reinterpret_cast<const char16_t*>(text.utf16());
    const char* const units = needle.data();
    const char16_t first = char16_t(uchar(units[0]) | 0x20), last = char16_t(uchar(units[m - 1]) | 0x20);
    const auto equalAt = [&](qsizetype at) {
        for (qsizetype k = 0; k < m; ++k)
            if (vtscan::asciiLower(t[at + k]) != char16_t(uchar(units[k]))) return false;
        return true;
    };
    const qsizetype lastStart = n - m;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i bit = _mm_set1_epi16(0x20);
    const __m128i firsts = _mm_set1_epi16(short(first)), lasts = _mm_set1_epi16(short(last));
    for (; i + 7 <= lastStart; i += 8) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i)), bit);
        const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1)), bit);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_cmpeq_epi16(b, lasts))));
        for (; mask; mask &= mask - 1) {
            const qsizetype at = i + __builtin_ctz(mask) / 2;
            mask &= mask - 1;  // two mask bits for each place
            if (equalAt(at)) return at;
        }
    }
#endif
    for (; i <= lastStart; ++i)
        if ((t[i] | 0x20) == first && (t[i + m - 1] | 0x20) == last && equalAt(i)) return i;
    return -1;
}

using platform::defaults;

constexpr qint64 kLargeFileBytes = 1000000;

// The web address a document's links lead to (an imported web page's), or "".
QString webBaseOf(const MarkdownDocument& document) {
    const QUrl base(document.HTMLBaseURL());
    const QString scheme = base.scheme().toLower();
    return base.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !base.host().isEmpty()
               ? base.toString()
               : QString();
}

// Makes the page's relative links lead into the imported web page's site. Only links: a
// picture stays one of the page's folder (the page loads nothing from the web that any other
// page would not), and the page's own base may not leave its folder.
QString webLinksScript(const QString& webBase) {
    return QStringLiteral(
               "(function(base){var w=document.getElementById('wrapper');if(!w)return false;"
               "w.querySelectorAll('a[href]').forEach(function(a){var raw=a.getAttribute('href')||'';"
               "if(!raw||raw.charAt(0)==='#'||/^[a-z][a-z0-9+.-]*:/i.test(raw))return;"
               "try{a.setAttribute('href',new URL(raw,base).href);}catch(e){}});return true;})(%1)")
        .arg(VTNSString::jsonStringLiteral(webBase));
}

// Keeps the keys that move through a page (End, Home, Page Up/Down) that reach a question
// shown over it, for the page to take once the question is answered.
class HeldPageKeys : public QObject {
  public:
    using QObject::QObject;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_End:
            case Qt::Key_Home:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                if (keys.size() < 16) keys.emplace_back(key->key(), key->modifiers());
                return true;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};
constexpr int kSourceHighlightLimit = 60000;
constexpr int kUpdateDeferralMs = 50;

// A body this large is served by its start (about the first screens, ungrouped: fewer top-level
// nodes than the page groups from), the rest sent after the page's first frame.
constexpr qsizetype kFarSplitFromChars = 512 * 1024;
constexpr qsizetype kFirstPartChars = 16 * 1024;
constexpr qsizetype kFirstPartMostNodes = 2000;

// The runs the rest goes in: at least this long, and with more nodes than a group of the page
// may hold before the page splits it (twice its most).
constexpr qsizetype kFarRunLeastChars = 96 * 1024;
constexpr qsizetype kFarRunLeastNodes = 2 * 480;
// The page groups its top-level nodes from this many. A start served ungrouped is grouped by the
// first run, which makes the page that large (its new runs are laid out later).
constexpr qsizetype kFarGroupFromNodes = 3000;
// How often and how long a page served by its start is asked whether it has loaded, when the
// end of its load went unreported (see awaitServedPage): ten seconds.
constexpr int kServedPageCheckMs = 50;
constexpr int kServedPageChecks = 200;
// The status bar's note of a stopped page.
const QString kPageStoppedMessage = QStringLiteral("The preview stopped: its page ran out of memory or stopped "
                                                   "unexpectedly. Your file is unchanged.");
const QString kPageStoppedVerbose = QStringLiteral("Save the document again, or choose View > Reload Preview, "
                                                   "to show it again.");

// Where the groups of the whole page begin (the pieces that start one, see VTPieceStartsGroup),
// as the page script and VTPageWithBlockGroups make them. Every piece starts one in a page kept
// ungrouped.
std::vector<bool> VTGroupStartsOfBody(QStringView body, const VTBodySegments& segments) {
    std::vector<bool> starts(std::size_t(segments.count()), true);
    if (segments.totalNodes() < kVTGroupFromNodes) return starts;
    qsizetype count = 0;
    for (qsizetype i = 0; i < segments.count(); ++i) {
        const bool begins = i == 0 || VTPieceStartsGroup(body.sliced(segments.starts[std::size_t(i)]), count);
        starts[std::size_t(i)] = begins;
        if (begins) count = 0;
        count += segments.nodes[std::size_t(i)];
    }
    return starts;
}

VTPreviewWindow::LargePageServing& largePageServing() {
    static VTPreviewWindow::LargePageServing serving = VTPreviewWindow::LargePageServing::ByItsStart;
    return serving;
}

// Where the start served of a large body ends (a piece's start), or 0 when the body goes whole:
// small, not cut into safe pieces, or with scripts of its own, which would run on the start alone.
qsizetype VTFirstPartOfLargeBody(QStringView body, const VTBodySegments& segments) {
    if (!segments.safe || body.size() < kFarSplitFromChars || segments.count() < 2) return 0;
    qsizetype nodes = 0;
    for (qsizetype i = 1; i < segments.count(); ++i) {
        nodes += segments.nodes[std::size_t(i - 1)];
        const qsizetype start = segments.starts[std::size_t(i)];
        if (start >= kFirstPartChars || nodes >= kFirstPartMostNodes) {
            if (body.size() - start < kFirstPartChars) return 0;
            return VTIndexOfNoCaseInLargeBody(body, QLatin1StringView("<script")) >= 0 ? 0 : start;
        }
    }
    return 0;
}

// The start a large body is served by (see VTFirstPartOfLargeBody), found by cutting only the
// body's first stretch into pieces, up to the first piece that starts past it (a line that
// starts with a tag may stand inside a list or a table); its pieces in start. They are those of
// the whole body when the whole is cut alike, which the worker that cuts the whole checks before
// the rest is sent.
qsizetype VTStartOfLargeBody(QStringView body, VTBodySegments& start) {
    if (body.size() < kFarSplitFromChars) return 0;
    qsizetype end = -1;
    VTBodySegments prefix = VTSegmentBodyUpTo(body, 2 * kFirstPartChars, end);
    if (end < 0) return 0;
    const qsizetype cut = VTFirstPartOfLargeBody(body, prefix);
    if (cut <= 0) return 0;
    qsizetype pieces = 0;
    while (pieces < prefix.count() && prefix.starts[std::size_t(pieces)] < cut) ++pieces;
    prefix.starts.resize(std::size_t(pieces));
    prefix.nodes.resize(std::size_t(pieces));
    start = std::move(prefix);
    return cut;
}

// The end of a large body, shown ahead when the reader goes to the end before the page has its
// rest (see the page's End): where its last kTailAheadChars characters begin at an element's
// start (moved back to the start of an element open there that began not far before), the start
// tags of the elements open at that place and, for each, the list items before that place in it
// (a numbered list goes on from there). Empty when the body is not plain enough to tell: read as
// the page's parser reads it (comments, quoted values, the ends a list item or paragraph
// implies), it must leave nothing open at its end, and its end holds no element whose content is
// not markup (nor a template of its own, which would end the one it is served in).
constexpr qsizetype kTailAheadChars = 48 * 1024;
struct VTTailAhead {
    qsizetype at = -1;
    QString open;
    QString before;  // the numbers, comma-separated
};
VTTailAhead VTTailOfLargeBody(QStringView body) {
    const qsizetype length = body.size(), threshold = length - kTailAheadChars;
    if (threshold <= 0) return {};
    const auto isSpace = [](char16_t c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f'; };
    using Names = std::unordered_set<std::string_view>;
    static const Names rawText = {"script", "style", "textarea", "title", "xmp", "iframe", "noembed",
                                  "noframes", "noscript", "plaintext", "template"};
    static const Names voidTag = {"area", "base", "br", "col", "embed", "hr", "img", "input",
                                  "link", "meta", "source", "track", "wbr", "param", "keygen"};
    static const Names endsP = {"address", "article", "aside", "blockquote", "details", "div", "dl",
                                "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2",
                                "h3", "h4", "h5", "h6", "header", "hr", "main", "menu", "nav", "ol",
                                "p", "pre", "section", "table", "ul"};
    struct Open {
        std::string name;  // lower case (short names are kept without an allocation)
        qsizetype at, end;
        int items, before;
    };
    std::vector<Open> stack;
    bool cut = false;
    VTTailAhead tail;
    std::string name;
    qsizetype i = 0;
    while ((i = body.indexOf(u'<', i)) >= 0) {
        const char16_t c = i + 1 < length ? body[i + 1].unicode() : 0;
        if (c == '!' || c == '?') {
            const bool comment = body.sliced(i).startsWith(u"<!--");
            const qsizetype e = comment ? body.indexOf(u"-->", i + 4) : body.indexOf(u'>', i);
            if (e < 0) return {};
            i = e + (comment ? 3 : 1);
            continue;
        }
        const bool closing = c == '/';
        qsizetype j = closing ? i + 2 : i + 1;
        const char16_t first = j < length ? char16_t(body[j].unicode() | 0x20) : 0;
        if (first < 'a' || first > 'z') {
            ++i;
            continue;
        }
        name.clear();
        for (; j < length; ++j) {
            const char16_t n = body[j].unicode();
            if (n == '>' || n == '/' || isSpace(n)) break;
            // (A name beyond ASCII is no name this reading knows; it stands as written, marked.)
            name.push_back(n < 0x80 ? char(n >= 'A' && n <= 'Z' ? n + 32 : n) : '\x01');
        }
        // The rest of the tag, quoted values read whole.
        while (j < length && body[j] != u'>') {
            if (body[j] == u'"' || body[j] == u'\'') {
                j = body.indexOf(body[j], j + 1);
                if (j < 0) return {};
            }
            ++j;
        }
        if (j >= length) return {};
        const qsizetype end = j + 1;
        if (closing) {
            auto k = stack.size();
            while (k > 0 && stack[k - 1].name != name) --k;
            if (k > 0) stack.resize(k - 1);
            i = end;
            continue;
        }
        if (name == "li" || name == "dd" || name == "dt") {
            for (auto k = stack.size(); k > 0; --k) {
                const std::string& open = stack[k - 1].name;
                if (name == "li" ? open == "li" : (open == "dd" || open == "dt")) {
                    stack.resize(k - 1);
                    break;
                }
                if (open == "ol" || open == "ul" || open == "dl" || open == "div" || open == "p") break;
            }
        } else if (!stack.empty() && stack.back().name == "p" && endsP.count(name)) {
            stack.pop_back();
        }
        if (!cut && i >= threshold) {
            cut = true;
            std::size_t k = 0;
            while (k < stack.size() && stack[k].at < threshold - kTailAheadChars) ++k;
            tail.at = k < stack.size() ? stack[k].at : i;
            for (std::size_t d = 0; d < k; ++d) {
                tail.open += body.sliced(stack[d].at, stack[d].end - stack[d].at);
                if (d) tail.before += u',';
                tail.before += QString::number(d + 1 < stack.size() ? stack[d + 1].before : stack[d].items);
            }
        }
        if (rawText.count(name)) {
            if (cut) return {};
            const QString close = QStringLiteral("</") + QString::fromLatin1(name.data(), qsizetype(name.size()));
            qsizetype e = end;
            for (;;) {
                e = body.indexOf(close, e, Qt::CaseInsensitive);
                if (e < 0) return {};
                const qsizetype n = e + close.size();
                if (n < length && (body[n] == u'>' || body[n] == u'/' || isSpace(body[n].unicode()))) break;
                e += 2;
            }
            e = body.indexOf(u'>', e);
            if (e < 0) return {};
            i = e + 1;
            continue;
        }
        const int parent = int(stack.size()) - 1;
        if (!voidTag.count(name)) {
            if (stack.size() >= 64) return {};
            stack.push_back({name, i, end, 0, parent >= 0 ? stack[std::size_t(parent)].items : 0});
        }
        if (name == "li" && parent >= 0 && stack[std::size_t(parent)].name == "ol") ++stack[std::size_t(parent)].items;
        i = end;
    }
    if (!cut || !stack.empty()) return {};
    // Served in a template of its own: an end of a template anywhere in it (also where this
    // reading would not see a tag) would end that one.
    if (body.sliced(tail.at).contains(QLatin1StringView("</template"), Qt::CaseInsensitive)) return {};
    return tail;
}

VTPreviewWindow::FileSizeWarning& fileSizeWarning() {
    static VTPreviewWindow::FileSizeWarning warning;
    return warning;
}

QHash<const MarkdownDocument*, QPointer<VTPreviewWindow>>& windows() {
    static QHash<const MarkdownDocument*, QPointer<VTPreviewWindow>> map;
    return map;
}

// "\" and `quote` escaped for a script string between that quote.
QString escapedForQuote(const QString& text, QChar quote) {
    QString out = text;
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(quote, QString(QLatin1Char('\\')) + quote);
    // Line breaks would end the script line.
    out.replace(QLatin1String("\n"), QLatin1String("\\n"));
    out.replace(QLatin1String("\r"), QLatin1String("\\r"));
    out.replace(QChar(0x2028), QLatin1String("\\u2028"));
    out.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return out;
}

// Percent-encoding with the characters a URL path allows left as they are.
QString percentEncodedPath(const QString& text) {
    return QString::fromLatin1(
        QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,;=:@/-._~")));
}

// Our own logo: a stylised "V" of two strokes, drawn while the first render runs.
const char kLoadingFragment[] =
    "<style>"
    "@keyframes grow{0%{stroke-dashoffset:2272;fill-opacity:.2}100%{stroke-dashoffset:0;"
    "fill-opacity:.5}}"
    "@keyframes pulse{0%{opacity:.2}100%{opacity:.5}}"
    "@keyframes spin{0%{stroke-dashoffset:0}100%{stroke-dashoffset:-2158}}"
    ".vt-loading{width:100%;height:400px;display:flex;flex-direction:column;align-items:center;"
    "justify-content:center}"
    ".vt-logo{width:200px;height:200px}"
    ".vt-logo path{stroke-dasharray:2272;animation:grow 3200ms infinite alternate,"
    "spin 6400ms infinite linear}"
    ".vt-text{margin-top:20px;font:16px -apple-system,system-ui,'Segoe UI',Roboto,Ubuntu,"
    "sans-serif;color:#666;text-align:center}"
    "</style>"
    "<div class=\"vt-loading animatedM\"><svg class=\"vt-logo\" viewBox=\"0 0 494 343\">"
    "<defs><linearGradient id=\"vtfill\" x1=\"1\" x2=\"0\" y1=\"0\" y2=\"0\">"
    "<stop offset=\"0\" stop-color=\"#59beda\"/><stop offset=\"1\" stop-color=\"#90e7ff\"/>"
    "</linearGradient><linearGradient id=\"vtstroke\" x1=\"0\" x2=\"1\" y1=\"0\" y2=\"0\">"
    "<stop offset=\"0\" stop-color=\"#59beda88\"/><stop offset=\"1\" stop-color=\"#90e7ffaa\"/>"
    "</linearGradient></defs>"
    "<path d=\"M20 24 L140 24 L247 250 L354 24 L474 24 L300 320 L194 320 Z M150 60 L247 270 "
    "L344 60\" fill=\"url(#vtfill)\" stroke=\"url(#vtstroke)\" stroke-width=\"8\"/></svg>"
    "<div class=\"vt-text\">Loading file, please wait&hellip;</div></div>";

}  // namespace

// ---- The state bridge's view of the window ----

class VTPreviewWindow::StateHost : public DocumentStatePageHost {
  public:
    explicit StateHost(VTPreviewWindow* window) : m_window(window) {}
    QUrl documentFileURL() const override {
        return m_window->m_document ? m_window->m_document->fileURL() : QUrl();
    }
    platform::WebView* documentWebView() const override { return m_window->m_view; }
    bool isDeallocating() const override {
        return !m_window->m_document || m_window->m_document->flags().isDeallocating() ||
               m_window->m_closed;
    }

  private:
    VTPreviewWindow* m_window;
};

// ---- Set-up ----

QString VTPreviewWindow::loadingPageHTML() {
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"en\"><head><title>Loading document...</title><meta "
               "charset=\"UTF-8\"><meta name=\"viewport\"content=\"width=device-width,"
               "initial-scale=1.0\"></head><body>%1</body></html>")
        .arg(QString::fromLatin1(kLoadingFragment));
}

// A new window fits the screen's available area (below panels, above docks) and opens a step
// down and right of the one before, so windows opened one after the other do not hide each other.
void VTPreviewWindow::placeNewWindow() {
    static int s_cascade = 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(900, 1000);
        return;
    }
    const QRect area = screen->availableGeometry();
    constexpr int kStep = 24, kSteps = 8;
    const int step = kStep * (s_cascade++ % kSteps);
    // Room for the frame the window manager adds and for the cascade's steps.
    const int width = std::max(200, std::min(900, area.width() - kStep * kSteps));
    const int height = std::max(200, std::min(1000, area.height() - kStep * kSteps - 40));
    resize(width, height);
    move(area.left() + std::min(step, std::max(0, area.width() - width)),
         area.top() + std::min(step, std::max(0, area.height() - height)));
}

VTPreviewWindow::VTPreviewWindow(MarkdownDocument* document, QWidget* parent)
    : QMainWindow(parent), m_document(document) {
    installRenderServices();
    placeNewWindow();
    m_stack = new QStackedWidget(this);
    m_view = new platform::WebView(m_stack);
    // The HTML source: coloured by the page syntax in the scheme of the window's appearance.
    m_source = new RKSyntaxView(m_stack);
    m_source->setReadOnly(true);
    m_source->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_source->setLineWrapMode(QTextEdit::NoWrap);
    m_source->setFrameShape(QFrame::NoFrame);
    m_source->document()->setDocumentMargin(20);
    m_source->loadSyntax(QStringLiteral("PageSyntax"));
    m_stack->addWidget(m_view);
    m_stack->addWidget(m_source);
    setCentralWidget(m_stack);
    connect(m_stack, &QStackedWidget::currentChanged, this, [this] {
        if (!sourceTabShown()) return;
        syncSourceView();
        if (!m_sourceSyncText.isEmpty()) handlePreviewElementFound(std::exchange(m_sourceSyncText, QString()));
    });

    m_status = new VTStatusMessageField(this);
    statusBar()->addWidget(m_status, 1);
    auto* switcher = new QToolButton(this);
    m_tabSwitcher = switcher;
    switcher->setText(QStringLiteral("</>"));
    switcher->setToolTip(QStringLiteral("Switch to HTML Source View"));
    connect(switcher, &QToolButton::clicked, this, &VTPreviewWindow::switchTabs);
    statusBar()->addPermanentWidget(switcher);
    m_loader = new QProgressBar(this);
    m_loader->setRange(0, 0);
    m_loader->setMaximumWidth(60);
    m_loader->setMaximumHeight(12);
    m_loader->setVisible(false);
    statusBar()->addPermanentWidget(m_loader);

    m_bridge = new VTPageBridge(document, this, this);
    VTPageBridge::prepareDocumentView(*m_view);
    m_view->setScriptBridge(QStringLiteral("Cocoa"), m_bridge, VTPageBridge::pageScriptNames());
    m_view->setRequestFilter([](const QUrl& url, bool) { return allowRequest(url); });
    // Links, the context menu, backlinks and task checkboxes.
    VTPreviewComponents::install(this);
    // Kept for the save whose render began (see m_heldAtRender); only what the window finds
    // in its own bodies counts.
    QPointer<VTPreviewWindow> keeper(this);
    m_bridge->setHandler(QStringLiteral("previewHoldsStart"), [keeper](const QJsonArray& arguments) {
        if (keeper && arguments.at(0).isObject()) keeper->m_heldAtRender = arguments.at(0).toObject();
        return QJsonValue(QJsonValue::Null);
    });
    connect(m_view, &platform::WebView::loadFinished, this,
            [this](bool ok) { webViewDidFinishLoad(ok); });
    connect(m_view, &platform::WebView::renderProcessTerminated, this, &VTPreviewWindow::pageProcessStopped);

    if (m_document) {
        windows().insert(m_document, this);
        m_stateHost = new StateHost(this);
        m_stateBridge = new DocumentStatePageBridge(
            *m_stateHost, DocumentStateManager::sharedManager(), this);
        connect(m_document, &MarkdownDocument::documentWillClose, this, [this] {
            if (m_document) m_document->setDocumentWindow(nullptr);
        });
        setWindowTitle(m_document->displayName());
        m_document->setDocumentWindow(this);
        m_bridge->restoreWebViewStorage();
        setUpStyleControls();
        m_textZoomLevel = QString::number(VTTextSize::of(*m_document).textSizeMultiplier(), 'f', 6);
        m_view->loadHtml(loadingPageHTML(), m_document->baseURL());
        connect(&platform::AppearanceSource::shared(), &platform::AppearanceSource::appearanceChanged,
                this, [this](bool) { themeChangedOnMainThread(); });
        QPointer<VTPreviewWindow> weak(this);
        m_inverseColorsToken = defaults().addObserver(
            QStringLiteral("inverseColors"), [weak](const QString&, const QVariant&, const QVariant&) {
                if (weak) weak->updateHighContrast();
            });
        // The high-contrast look, once the window exists.
        QPointer<VTPreviewWindow> self(this);
        platform::dispatchMainAsync([self] {
            if (self) self->updateHighContrast();
        });
    }
    m_chrome = new VTWindowChrome(this);
}

void VTPreviewWindow::installRenderServices() {
    // Installed at every call (it is cheap), so that these stay in force whatever came since.
    // The blank-preview check waits while a page is on its way into the window.
    VTRenderServices services;
    services.previewIsLoading = [](MarkdownDocument& document) {
        const VTPreviewWindow* window = forDocument(&document);
        return window && window->isPreviewLoading();
    };
    // The render reaches the document's style code through these.
    services.setPreviewStyle = [](MarkdownDocument& d, qint64 n) { VTDocumentPreviewStyle::of(d).setPreviewStyle(n); };
    services.ensurePreviewStyleMenuIsBuilt = [](MarkdownDocument& d) {
        VTDocumentPreviewStyle::of(d).ensurePreviewStyleMenuIsBuilt();
    };
    services.selectedPreviewStyleTag = [](MarkdownDocument& d) {
        return VTPreviewStyleState::of(d).selectedPreviewStyleTag();
    };
    services.syncPreviewStyleButtonSelection = [](MarkdownDocument& d, qint64 n) {
        VTDocumentPreviewStyle::of(d).syncPreviewStyleButtonSelectionForStyleNum(n);
    };
    services.logPreviewStyleState = [](MarkdownDocument& d, const QString& tag) {
        VTDocumentPreviewStyle::of(d).logPreviewStyleState(tag);
    };
    services.resolvedFountainStylesheetPath = [](MarkdownDocument& d) {
        return VTDocumentPreviewStyle::of(d).resolvedFountainStylesheetPath();
    };
    services.setIsFountainDocument = [](MarkdownDocument& d, bool fountain) {
        VTPreviewOutline::of(d).setIsFountainDocument(fountain);
    };
    services.addZoomLevelToWindowTitle = [](MarkdownDocument& d) {
        VTDocumentWindowTitle::of(d).addZoomLevelToWindowTitle();
    };
    services.showQuickLookForFile = [](MarkdownDocument& d, const QUrl& url) {
        if (VTPreviewWindow* window = forDocument(&d); window && window->chrome())
            window->chrome()->showQuickLookForFile(url);
    };
    VTRenderServices::install(services);
}

VTPreviewWindow::~VTPreviewWindow() {
    if (m_inverseColorsToken) defaults().removeObserver(m_inverseColorsToken);
    if (m_document) {
        windows().remove(m_document);
        if (m_document->documentWindow() == this) m_document->setDocumentWindow(nullptr);
    }
    if (windows().isEmpty()) VTForgetKeptPieceTrees();
    // The page answers the calls still pending on it as it goes. Taken down here, it finds the
    // window whole; left to the widgets' teardown, the answers would meet a window already
    // destroyed down to its base. Its last signals are no longer the window's concern.
    if (m_view) {
        m_view->disconnect(this);
        delete m_view;
        m_view = nullptr;
    }
    delete m_stateHost;
}

VTPreviewWindow* VTPreviewWindow::forDocument(const MarkdownDocument* document) {
    return windows().value(document).data();
}

MarkdownDocument* VTPreviewWindow::document() const {
    return m_document.data();
}

void VTPreviewWindow::syncSourceView() const {
    if (!m_sourceStale) return;
    m_sourceStale = false;
    const bool colour = m_pendingSource.size() < kSourceHighlightLimit;
    if (m_source->toPlainText() != m_pendingSource) {
        // A whole new text colours itself, unless it is too long to colour.
        if (colour)
            m_source->setPlainText(m_pendingSource);
        else
            m_source->setPlainTextUnstyled(m_pendingSource);
        m_styledScheme = colour ? m_sourceScheme : QString();
    } else if (colour && m_styledScheme != m_sourceScheme) {
        m_source->highlight();
        m_styledScheme = m_sourceScheme;
    }
    m_pendingSource.clear();
}

qsizetype VTPreviewWindow::sourceLength() const {
    return m_sourceStale ? m_pendingSource.size() : m_source->document()->characterCount();
}

bool VTPreviewWindow::sourceTabShown() const {
    return m_stack->currentWidget() == m_source;
}

void VTPreviewWindow::switchTabs() {
    if (m_chrome) {
        m_chrome->switchTabs();
        return;
    }
    m_stack->setCurrentIndex(sourceTabShown() ? 0 : 1);
}

void VTPreviewWindow::setDocumentTitle(const QString& title) {
    setWindowTitle(title);
}

void VTPreviewWindow::showStatusMessage(const QString& message, const QString& verboseMessage) {
    // Renders and imports may report from their threads: the field changes on the main one.
    if (!platform::isMainThread()) {
        QPointer<VTPreviewWindow> self(this);
        platform::dispatchMainAsync([self, message, verboseMessage] {
            if (self) self->showStatusMessage(message, verboseMessage);
        });
        return;
    }
    m_status->setMessage(message, verboseMessage);
}

void VTPreviewWindow::colorStatusMessage(const QString& color) {
    if (!platform::isMainThread()) {
        QPointer<VTPreviewWindow> self(this);
        platform::dispatchMainAsync([self, color] {
            if (self) self->colorStatusMessage(color);
        });
        return;
    }
    m_status->setMessageColor(color);
}

void VTPreviewWindow::setExportEnabled(bool enabled) {
    if (m_chrome) m_chrome->setExportEnabled(enabled);
}

void VTPreviewWindow::updateCurrentHeaderBarVisibility() {
    if (m_chrome) m_chrome->updateCurrentHeaderBarVisibility();
}

void VTPreviewWindow::toolbarVisibilityChanged() {
    if (m_chrome) m_chrome->toolbarVisibilityDidChange();
}

void VTPreviewWindow::updateTessaryStatusIndicator() {
    if (m_chrome) m_chrome->updateTessaryStatusIndicator();
}

void VTPreviewWindow::handleWindowVisibilityOnFileUpdate() {
    if (m_chrome) m_chrome->handleWindowVisibilityOnFileUpdate();
}

void VTPreviewWindow::runScript(const QString& script) {
    if (m_document) m_document->runJavascript(script);
}

// ---- Update and load ----

bool VTPreviewWindow::updatePreviewWindow() {
    MarkdownDocument* doc = m_document;
    if (!doc || doc->flags().isDeallocating() || VTApplicationIsTerminating()) return true;
    if (doc->isProcessorOperationActive()) {
        platform::cancelPrevious(this, QStringLiteral("updatePreviewWindow"));
        QPointer<VTPreviewWindow> self(this);
        platform::performAfterDelay(this, QStringLiteral("updatePreviewWindow"), kUpdateDeferralMs,
                                    [self] {
                                        if (self) self->updatePreviewWindow();
                                    });
        return true;
    }
    if (doc->flags().isInitializing()) {
        doc->flags().setIsInitializing(false);
        // The first show counts the text when no render has counted it yet.
        if (doc->flags().statsNeedUpdate() && !doc->text().isEmpty())
            VTPreviewLoad::firstShowNeedsStatistics(*doc);
    }
    const QString html = doc->renderTexts().html();
    // A render that ended in the error page made no page: the one it holds (the last render's,
    // or none), taken in after the error page (its load is queued apart), would stop that page
    // or replace it.
    if (!(doc->flags().showingError() && doc->renderTexts().noPageSinceErrorPage())) {
        // A render's page takes the error page's place: the next failure is said again.
        doc->flags().setShowingError(false);
        loadHTMLInPreview(html);
    }
    if (doc->isRTFDocument() && !m_didAutoInitialRefresh && !doc->text().isEmpty() &&
        !html.isEmpty()) {
        m_didAutoInitialRefresh = true;
        QPointer<VTPreviewWindow> self(this);
        QTimer::singleShot(100, this, [self] {
            if (!self || !self->m_document || self->m_document->flags().isDeallocating()) return;
            self->m_document->flags().setShouldReload(true);
            self->m_document->setVeryFirstLoad(true);
            self->loadHTMLInPreview(self->m_document->renderTexts().html());
        });
    }
    // The HTML source tab shows the page as rendered.
    if (!html.isEmpty()) {
        m_pendingSource = html;
        m_sourceStale = true;
        if (sourceTabShown()) syncSourceView();
    }
    stopSpinner();
    if (!VTDocumentPreviewStyle::of(*doc).takeSuppressWindowRaiseOnUpdate())
        MarkdownDocument::services()->handleWindowVisibilityOnFileUpdate(*doc);
    applySourceViewAppearanceAndHighlight(sourceLength() < kSourceHighlightLimit);
    return true;
}

bool VTPreviewWindow::isPreviewLoading() const {
    return m_awaitingLoadFinish || m_view->isLoading();
}

bool VTPreviewWindow::loadHTMLInPreview(QString& html, QUrl& baseURL) {
    (void)baseURL;
    if (m_inFullLoad) return false;  // our own full load: the document shows the page
    if (m_document && m_document->flags().showingError()) {
        // The error page is shown as it is; the next render loads its page whole.
        m_oldHTML.clear();
        m_oldHead = {};
        m_lastLoad = LastLoad::Full;
        m_bridge->resetPageState();
        return false;
    }
    loadHTMLInPreview(html);
    return true;
}

// The loading page's title or logo class in a page: outside the document's own content, which
// may well say "Loading document" without being a loading page (the loading page has no wrapper).
bool VTPreviewWindow::holdsLoadingPageMarks(const QString& old) const {
    QStringView content;
    if (m_pageBodyKnown && m_pageBodyOwner.constData() == old.constData() && m_pageBodyOwner.size() == old.size())
        content = pageBody();
    else
        content = VTWrapperContentOfPage(old);
    const auto holds = [](QStringView text) {
        // Anchored on their capitals, rare in a page: the general search of a long page costs more.
        return vtscan::indexOfAround(text, QLatin1StringView("Loading document"), 0) >= 0 ||
               vtscan::indexOfAround(text, QLatin1StringView("animatedM"), 8) >= 0;
    };
    if (content.isNull()) return holds(old);
    const qsizetype start = content.data() - old.constData();
    return holds(QStringView(old).left(start)) || holds(QStringView(old).sliced(start + content.size()));
}

// A large page's render, its update and the work on its rest free most of what they made once
// the page has it, but the allocator keeps the freed pages for later: after a save of a 4 MB
// text the process stayed about 250 MB larger, for good. They go back once no large render has
// come for a moment; the one wait is the pipeline's too.
void VTPreviewWindow::releaseFreedMemorySoon(qsizetype pageChars) { platform::releaseFreeHeapMemorySoon(pageChars); }

void VTPreviewWindow::loadHTMLInPreview(const QString& html) {
    MarkdownDocument* doc = m_document;
    if (!doc || doc->flags().isDeallocating() || VTApplicationIsTerminating()) return;
    // What the page may load follows what the document includes now.
    VTPageBridge::updateDocumentView(*m_view, *doc);
    // A feature may hold a changed page back (a presented deck, behind its update button).
    if (VTPreviewLoad::pageWillLoad(*doc, html)) return;
    // A full load still under way has no page to update yet: the new page replaces it whole.
    const bool loadUnderWay = isPreviewLoading();
    const bool identical = !m_oldHTML.isEmpty() && html == m_oldHTML;
    // The same page already on its way in: stopping it would only start it over.
    if (identical && loadUnderWay && !doc->flags().hardRefresh() && !doc->veryFirstLoad() &&
        !doc->renderTexts().pendingStyleFullHTMLLoad()) {
        m_lastLoad = LastLoad::Nothing;
        return;
    }
    m_view->stop();
    // Scroll capture: the page reports its position as it scrolls.
    if (!m_hasSavedOrigin) {
        const VTPageState state = m_bridge->pageState();
        m_savedOrigin = QPointF(state.scrollX, state.scrollY);
        m_savedAtBottom = state.valid && state.atBottom && !doc->flags().firstLoad();
        m_hasSavedOrigin = true;
    }
    storeScrollPoint();
    const QString old = m_oldHTML;
    m_oldHTML = html;
    const HeadFacts oldHead = std::exchange(m_oldHead, HeadFacts());
    releaseFreedMemorySoon(html.size());

    QString basePath = VTDocumentPaths::of(*doc).htmlBasePathForPreviewResources();
    // A document whose links lead to a web address (an imported web page) is served, as every
    // document is, from its own file's folder under the page's rules: it may load from the web
    // no more than any other page, and its relative links are made to lead to the site
    // (webLinksScript).
    const QString webBase = webBaseOf(*doc);
    if (!webBase.isEmpty())
        basePath = doc->baseURL().isLocalFile() ? QFileInfo(doc->baseURL().toLocalFile()).absolutePath() : QString();
    if (basePath.isEmpty()) {
        DDLogWarn(QStringLiteral("[LinkNav] loadHTMLInPreview: empty HTML base path (baseURL=%1 "
                                 "originalFileLocation=%2)")
                      .arg(doc->baseURL().isEmpty() ? QStringLiteral("(nil)") : doc->baseURL().toString(),
                           doc->originalFileLocation().isEmpty() ? QStringLiteral("(nil)")
                                                                 : doc->originalFileLocation()));
        return;
    }
    const QString& page = html;  // the page-break conversions belong to the front end's output

    bool oldIsLoadingPage = false, stylesheetChanged = false, scriptsChanged = false;
    if (old.isEmpty() || holdsLoadingPageMarks(old)) {
        oldIsLoadingPage = true;
    } else {
        // The old page's head was read when it came (a save reads only the new one's).
        const bool known = oldHead.page.constData() == old.constData() && oldHead.page.size() == old.size();
        HeadFacts now{page, VTStylesheetSignature(page), VTHeadScriptList(page)};
        stylesheetChanged = (known ? oldHead.stylesheets : VTStylesheetSignature(old)) != now.stylesheets;
        scriptsChanged = page.isNull() || (known ? oldHead.scripts : VTHeadScriptList(old)) != now.scripts;
        m_oldHead = std::move(now);
    }
    bool hard = doc->flags().hardRefresh();
    if (doc->vt_isStreamingPreviewDocument() && !doc->veryFirstLoad())
        hard = hard && (doc->renderTexts().pendingStyleFullHTMLLoad() || stylesheetChanged);

    bool inPlace = false;
    if (!doc->veryFirstLoad() && !doc->renderTexts().pendingStyleFullHTMLLoad() &&
        !VTProofingSwitches::of(*doc).spellingShowing())
        inPlace = !doc->watch().isChangedFileInFolder() && !oldIsLoadingPage && !stylesheetChanged &&
                  !scriptsChanged && !hard && !loadUnderWay;

    const bool fresh = !inPlace && (doc->watch().isChangedFileInFolder() || doc->veryFirstLoad());
    const QUrl url = VTFileURLWithNavigationMarker(basePath, fresh);
    if (url.isEmpty()) {
        DDLogWarn(QStringLiteral("[LinkNav] loadHTMLInPreview: empty HTML base URL"));
        return;
    }

    if (inPlace) {
        doc->watch().setIncludedFileChanged(false);
        if (VTPageReadiness::of(*doc).previewContentLoaded() && identical) {
            m_lastLoad = LastLoad::Nothing;
            return;
        }
        // The wrapper's whole content when the page has the usual wrapper, so that the text the
        // page holds and the text sent stay alike from the first save on.
        const QString& full = doc->renderTexts().html().isEmpty() ? page : doc->renderTexts().html();
        const QStringView wrapperContent = VTWrapperContentOfPage(full);
        // The wrapper's content is kept as a stretch of the page (a page-sized copy saved).
        QString bodyOwner;
        qsizetype bodyStart = 0, bodyLength = 0;
        if (wrapperContent.isNull()) {
            bodyOwner = VTPreviewBodyFromHTML(full);
            bodyLength = bodyOwner.size();
        } else {
            bodyOwner = full;
            bodyStart = wrapperContent.data() - bodyOwner.constData();
            bodyLength = wrapperContent.size();
        }
        const QStringView body = QStringView(bodyOwner).sliced(bodyStart, bodyLength);
        QString base = VTNSString::dirForPath(url.toLocalFile());
        QString bodyClasses = VTBodyClassesFromHTML(page);
        if (VTDocumentSettings::of(*doc).processCriticMarkup()) bodyClasses += QStringLiteral(" critic");
        const QString title = percentEncodedPath(VTPageTitleFromHTML(page));
        // Joined, not formatted: the encoded text is full of "%".
        const auto scriptFor = [base, bodyClasses, title](quint64 generation, const QString& text,
                                                          const QString& patch) {
            return QStringLiteral("Vantry.main.updatePreview({source:\"") +
                   escapedForQuote(percentEncodedPath(text), u'"') + QStringLiteral("\", base:\"") +
                   escapedForQuote(base, u'"') + QStringLiteral("\", bodyClasses:\"") +
                   escapedForQuote(bodyClasses, u'"') + QStringLiteral("\", title:\"") +
                   escapedForQuote(title, u'"') + QStringLiteral("\", generation:") +
                   QString::number(generation) + patch + QStringLiteral("})");
        };
        // Changed pieces far apart go as ranges of their own (their texts joined in order), so
        // that the page parses and lays out only those, not everything between them.
        const auto patchArgument = [](const VTBodyPatch& p, quint64 onGeneration) {
            return VTBodyPatchArgument(p, onGeneration);
        };
        const auto patchText = [](QStringView text, const VTBodyPatch& p) { return VTBodyPatchText(text, p); };
        // The first-change markers of the last save move with the next one: left in, a save at
        // the other end of the text would patch everything between the old marker and the new
        // change. They are taken out first by a patch of their own (only their pieces), which
        // goes in the save's one call ahead of the change: one layout and scroll for the save.
        QStringView oldBody = pageBody();
        const VTBodySegments* oldSegments = &m_pageSegments;
        QString markerless;
        VTBodySegments markerlessSegments;
        QString unmarkArgument;
        quint64 patchedGeneration = m_pageGeneration;
        VTBodyCommonEnds unmarkedEnds;
        // Made ahead on a worker when it was made from the body and pieces the window holds.
        UnmarkWork ahead;
        if (m_unmarkWork.isValid()) {
            // Taken, not copied: it holds two sets of a large page's pieces and their hashes.
            ahead = m_unmarkWork.takeResult();
            m_unmarkWork = QFuture<UnmarkWork>();
        }
        const bool madeAhead = ahead.made && ahead.owner.constData() == m_pageBodyOwner.constData() &&
                               ahead.start == m_pageBodyStart && ahead.length == m_pageBodyLength &&
                               ahead.segmentsMade == m_pageSegmentsMade;
        VTBodyPatch unmark;
        // Of the pieces of the body the save is compared from, when made ahead.
        const std::vector<std::size_t>* oldFingerprints =
            madeAhead && ahead.markers.empty() ? &ahead.fingerprints : nullptr;
        const auto markerlessAhead = [&] {
            return ahead.markers.empty() ? QString() : VTBodyWithoutMarkers(oldBody, ahead.markers, nullptr);
        };
        if (m_pageBodyKnown && m_pageSegments.safe && !wrapperContent.isNull() &&
            !(markerless = madeAhead ? markerlessAhead() : VTBodyWithoutDiffMarkers(oldBody, unmarkedEnds)).isNull()) {
            if (madeAhead) {
                unmarkedEnds = ahead.ends;
                markerlessSegments = std::move(ahead.markerlessSegments);
                unmark = std::move(ahead.unmark);
            } else {
                markerlessSegments = VTSegmentEditedBody(oldBody, m_pageSegments, markerless, unmarkedEnds);
                unmark = VTBodyPatchBetween(oldBody, m_pageSegments, markerless, markerlessSegments, unmarkedEnds);
            }
            if (unmark.valid && markerlessSegments.safe) {
                if (madeAhead) oldFingerprints = &ahead.fingerprints;
                const quint64 unmarkedGeneration = ++m_lastGeneration;
                unmarkArgument = QStringLiteral(", unmark:{source:\"") +
                                 escapedForQuote(percentEncodedPath(patchText(markerless, unmark)), u'"') +
                                 QStringLiteral("\", generation:") + QString::number(unmarkedGeneration) +
                                 patchArgument(unmark, patchedGeneration) + u'}';
                patchedGeneration = unmarkedGeneration;
                oldBody = markerless;
                oldSegments = &markerlessSegments;
            }
        }
        const quint64 generation = ++m_lastGeneration;
        const auto updateScript = [scriptFor, generation](const QString& text, const QString& patch) {
            return scriptFor(generation, text, patch);
        };
        // Only the changed part of the body is scanned again.
        // The old and new bodies are compared once, for both the scan and the patch (neither
        // uses the comparison when the old body's segments are not safe).
        const VTBodyCommonEnds common = m_pageBodyKnown && oldSegments->safe
                                            ? VTCommonEndsOfBodies(oldBody, body)
                                            : VTBodyCommonEnds{};
        VTBodySegments segments = m_pageBodyKnown
                                      ? VTSegmentEditedBody(oldBody, *oldSegments, body, common)
                                      : VTSegmentBody(body);
        // A page still to take its rest in that said what it holds as this render began, the save
        // changing something past that: the update comes with the answer the page would ask for
        // on finding that its patch reaches into the rest (it drops the rest either way), and no
        // patch of the whole text is made.
        const QJsonObject heldAtRender = std::exchange(m_heldAtRender, QJsonObject());
        RestAnew heldAnswer;
        if (!heldAtRender.isEmpty() && m_pageBodyKnown && !wrapperContent.isNull() && m_farPage.isEmpty() &&
            !m_farBodies.empty())
            heldAnswer = restAnew(generation, heldAtRender, body, segments, true);
        VTBodyPatch patch;
        if (m_pageBodyKnown && !wrapperContent.isNull() && heldAnswer.prefix.isNull()) {
            VTBodyPatch between = VTBodyPatchBetween(oldBody, *oldSegments, body, segments, common, oldFingerprints);
            patch = VTBodyPatchWithEdits(oldBody, *oldSegments, body, segments, between);
        }
        m_pageBodyOwner = bodyOwner;
        m_pageBodyStart = bodyStart;
        m_pageBodyLength = bodyLength;
        m_pageSegments = std::move(segments);
        ++m_pageSegmentsMade;
        m_pageBodyKnown = !wrapperContent.isNull();
        m_pageGeneration = generation;
        // Asked before a patch reaches the page (which may take its rest in for it), after an
        // update that comes with its answer (the page is asking meanwhile: a page that took its
        // rest in since it said what it held asks on what it holds, answered from these bodies).
        keepFarBody(heldAnswer.prefix.isNull());
        m_lastLoad = LastLoad::InPlace;
        m_farPage.clear();  // the update is made on what the page holds
        // The markup of the patch's new nodes, made once for the check below and the update.
        const QString patchedText = patch.valid ? patchText(body, patch) : QString();
        // A page loaded without the diagram renderer cannot draw a diagram the save brought.
        if (m_servedWithoutDiagrams && mentionsDiagrams(patch.valid ? QStringView(patchedText) : body)) {
            fullLoad(page, url, false, false, false);
            return;
        }
        if (!heldAnswer.prefix.isNull() || patch.valid) {
            if (!heldAnswer.prefix.isNull()) {
                // Joined, not formatted: the encoded text is full of "%".
                const auto fact = [&heldAtRender](const char* name) {
                    return QString::number(heldAtRender.value(QLatin1String(name)).toDouble(-1));
                };
                m_lastUpdateScript = updateScript(
                    QString(), QStringLiteral(", held:{from:") + fact("from") + QStringLiteral(",on:") + fact("on") +
                                   QStringLiteral(",page:\"") + QString::number(m_farServedPage) +
                                   QStringLiteral("\",grouped:") +
                                   (heldAtRender.value(QLatin1String("grouped")).toBool() ? QStringLiteral("true")
                                                                                          : QStringLiteral("false")) +
                                   QStringLiteral(",prefix:") + heldAnswer.prefix + QStringLiteral(",url:\"") + heldAnswer.url +
                                   QStringLiteral("\",list:[") + heldAnswer.list + QStringLiteral("]}"));
            } else {
                m_lastUpdateScript =
                    updateScript(patchedText, unmarkArgument + patchArgument(patch, patchedGeneration));
            }
            // A page whose content was changed by something else since takes the whole body
            // (built only then: encoding a large body costs more than the patch itself). The
            // page says so in its answer, or later, when it finds it out in the nodes it changes
            // after the frame; either way only while no later update has gone. A page that
            // holds only the start of its text asks for the rest anew instead (when the patch
            // reaches into that rest, or it holds other than it said as the render began).
            QPointer<VTPreviewWindow> self(this);
            const auto sendWhole = [self, generation, updateScript, bodyOwner, bodyStart, bodyLength] {
                if (!self || self->m_pageGeneration != generation) return;
                const QString whole =
                    updateScript(QStringView(bodyOwner).sliced(bodyStart, bodyLength).toString(), QString());
                self->m_lastUpdateScript = updateScript(QString(), QString());
                self->m_lastUpdateScriptSize = whole.size();
                self->runScript(whole);
            };
            m_bridge->setHandler(QStringLiteral("previewNeedsWholeBody"),
                                 [self, sendWhole, generation](const QJsonArray& arguments) {
                                     if (arguments.at(0).toDouble(-1) == double(generation) &&
                                         !(self && self->sendRestAnew(generation, arguments.at(1).toObject())))
                                         sendWhole();
                                     return QJsonValue(QJsonValue::Null);
                                 });
            m_lastUpdateScriptSize = m_lastUpdateScript.size();
            m_document->runJavascript(m_lastUpdateScript, [sendWhole](const QString& answer) {
                if (answer != QLatin1String("true")) sendWhole();
            });
            if (!heldAnswer.prefix.isNull() && !m_farBodies.empty()) askWhetherRestToCome();
        } else {
            const QString whole = updateScript(body.toString(), QString());
            m_lastUpdateScript = updateScript(QString(), QString());
            m_lastUpdateScriptSize = whole.size();
            runScript(whole);
        }
        if (!webBase.isEmpty()) runScript(webLinksScript(webBase));
        DDLogDebug(heldAnswer.prefix.isNull() ? QStringLiteral("[PreviewUpdate] update sent")
                                              : QStringLiteral("[PreviewUpdate] update sent with the rest anew"));
        startUnmarkWork();
        // The watch list follows the new content (its images, a file renamed over by a save)
        // as it does when a whole page is ready; the render's re-arm after it is then skipped.
        doc->watch().startMonitoringFile();
        VTPageReadiness::of(*doc).watchListMadeForUpdate();
        VTPreviewLoad::pageDidUpdateInPlace(*doc);
        DDLogDebug(QStringLiteral("[PreviewUpdate] watch list and update hooks done"));
        return;
    }
    fullLoad(page, url, oldIsLoadingPage, stylesheetChanged, scriptsChanged);
}

// Whether a body may hold a diagram for the page's renderer (any mention of its name: the
// classes and languages that call for it all carry it).
bool VTPreviewWindow::mentionsDiagrams(QStringView body) {
    return VTIndexOfNoCaseInLargeBody(body, QLatin1StringView("mermaid")) >= 0;
}

void VTPreviewWindow::fullLoad(const QString& page, const QUrl& url, bool oldIsLoadingPage,
                               bool stylesheetChanged, bool scriptsChanged) {
    MarkdownDocument* doc = m_document;
    m_lastLoad = LastLoad::Full;
    m_lastLoadURL = url;
    const QStringView wrapperContent = VTWrapperContentOfPage(page);
    m_pageBodyKnown = !wrapperContent.isNull();
    m_pageBodyOwner = m_pageBodyKnown ? page : QString();
    m_pageBodyStart = m_pageBodyKnown ? wrapperContent.data() - m_pageBodyOwner.constData() : 0;
    m_pageBodyLength = m_pageBodyKnown ? wrapperContent.size() : 0;
    m_pageGeneration = 0;
    m_farPage.clear();
    m_farBodyLength = 0;
    m_farStartGrouped = false;
    m_farWork = QFuture<FarWork>();
    m_unmarkWork = QFuture<UnmarkWork>();
    m_farBodies.clear();
    m_heldAtRender = QJsonObject();
    const quint64 servedPage = ++m_farServedPage;
    m_awaitingLoadFinish = true;
    m_bridge->resetPageState();
    // The document resets its readiness bookkeeping and shows the page.
    m_inFullLoad = true;
    // A large body is served by its start: the engine parses a few screens and the page is
    // ready, the rest following once it has drawn them (sendFarPart). The window then holds
    // the start as the page's content, the whole until the rest is sent.
    // Only the start is cut into pieces before the load begins; the whole body's pieces come
    // from the worker that cuts the rest into runs.
    const bool whole = std::exchange(m_serveWholeOnce, false) || largePageServing() == LargePageServing::Whole;
    const bool diagrams = m_pageBodyKnown && mentionsDiagrams(pageBody());
    VTBodySegments start;
    const qsizetype firstPart = m_pageBodyKnown && !whole && !diagrams ? VTStartOfLargeBody(pageBody(), start) : 0;
    if (firstPart == 0) {
        m_pageSegments = VTSegmentBody(pageBody());
        ++m_pageSegmentsMade;
        startUnmarkWork();  // for the first save
    }
    QString served, tailAhead;
    if (firstPart > 0) {
        served.reserve(page.size() - m_pageBodyLength + firstPart);
        served.append(QStringView(page).left(m_pageBodyStart + firstPart));
        served.append(QStringView(page).sliced(m_pageBodyStart + m_pageBodyLength));
        // The start comes in the groups the whole page holds it in when the whole will be
        // grouped (judged by the start's density, with room to spare; the worker checks it): the
        // first frame lays out the first two groups only, and the rest is appended to groups
        // instead of the whole page being grouped anew under the laid-out start. The rest's
        // nodes, a piece at the start's end, only decide that there are groups.
        const double wholeNodes = double(start.totalNodes()) * double(m_pageBodyLength) / double(firstPart);
        if (wholeNodes >= 2.0 * double(kFarGroupFromNodes)) {
            VTBodySegments withRest = start;
            withRest.starts.push_back(firstPart);
            withRest.nodes.push_back(int(kFarGroupFromNodes));
            QString grouped = VTPageWithBlockGroups(served, m_pageBodyStart, firstPart, withRest);
            m_farStartGrouped = !grouped.isEmpty();
            if (m_farStartGrouped) served = std::move(grouped);
        }
        // The body's end goes with it, for a reader who goes to the end at once (the page shows
        // it there, below room for the rest, until the rest is in).
        const VTTailAhead tail = VTTailOfLargeBody(pageBody());
        if (tail.at > firstPart) {
            const qsizetype restNodes = std::max<qsizetype>(0, qsizetype(wholeNodes) - start.totalNodes());
            tailAhead = QStringLiteral("<template id=\"vt-tail-ahead\" data-before=\"%1\" data-nodes=\"%2\">")
                            .arg(tail.before)
                            .arg(restNodes) +
                        tail.open + pageBody().sliced(tail.at).toString() + QStringLiteral("</template>");
        }
        holdFarPart(firstPart, start, VTBodySegments());
    } else {
        // A large body comes in already grouped, its far runs laid out after the load: the
        // engine neither lays out every top-level block again at each frame while it parses
        // nor the whole text before the page starts.
        const QString grouped =
            m_pageBodyKnown ? VTPageWithBlockGroups(page, m_pageBodyStart, m_pageBodyLength, m_pageSegments)
                            : QString();
        served = grouped.isEmpty() ? page : grouped;
    }
    // The diagram renderer is a large script that every page would compile before it starts:
    // a page whose body names no diagram goes without it (an update that brings one loads the
    // page whole, with it).
    m_servedWithoutDiagrams = false;
    if (m_pageBodyKnown && !diagrams) {
        // The page script finds the resources (the deck's stylesheet) by the renderer's address:
        // a note of the folder stays in its place.
        // It is named in the page's head, which is searched first (a search of a large body
        // costs more than the rest of the load's preparation); a page that names it elsewhere
        // is searched whole.
        static const QRegularExpression renderer(
            QStringLiteral("<script type=\"text/x-vantry-world\" src=\"([^\"<>]*/)mermaid\\.min\\.js\"></script>"));
        const QString note = QStringLiteral("<meta name=\"vantry-resources\" content=\"\\1\">");
        const QRegularExpressionMatch inHead = renderer.match(served.left(m_pageBodyStart));
        if (inHead.hasMatch()) {
            served.replace(inHead.capturedStart(), inHead.capturedLength(),
                           inHead.captured(0).replace(renderer, note));
            m_servedWithoutDiagrams = true;
        } else if (served.contains(renderer)) {
            served.replace(renderer, note);
            m_servedWithoutDiagrams = true;
        }
    }
    {
        // The note that names this page (for its rest, and for the end of its load), at the
        // body's end; a page served by its start asks for its rest at once (see holdFarPart).
        const QString note = QStringLiteral("<meta name=\"vantry-far-part\" content=\"%1\"%2>")
                                 .arg(servedPage)
                                 .arg(firstPart > 0 ? QStringLiteral(" data-rest") : QString());
        const qsizetype end = served.lastIndexOf(QLatin1StringView("</body>"));
        served.insert(end < 0 ? served.size() : end, tailAhead + note);
    }
    doc->loadHTMLInPreview(served, url);
    m_inFullLoad = false;
    if (firstPart > 0) m_view->reservePagePart(QString::number(m_farServedPage));
    VTPreviewLoad::pageDidStartFullLoad(*doc, page, url);
    const bool consumed = doc->veryFirstLoad() || doc->renderTexts().pendingStyleFullHTMLLoad();
    if (consumed) {
        doc->setVeryFirstLoad(false);
        doc->renderTexts().setPendingStyleFullHTMLLoad(false);
    }
    doc->flags().setHardRefresh(false);
    doc->watch().setIncludedFileChanged(false);
    if (consumed || oldIsLoadingPage || doc->watch().isChangedFileInFolder() || stylesheetChanged ||
        scriptsChanged)
        doc->renderTexts().setLastDiffHTML(QString());
}

void VTPreviewWindow::restoreScrollOrigin(const QPointF& origin) {
    m_savedOrigin = origin;
    m_hasSavedOrigin = true;
    m_savedAtBottom = false;
    m_restoringOrigin = true;
}

QPointF VTPreviewWindow::readingPosition() const {
    if (m_hasSavedOrigin && (m_restoringOrigin || isPreviewLoading())) return m_savedOrigin;
    const VTPageState state = m_bridge->pageState();
    return state.valid ? QPointF(state.scrollX, state.scrollY) : QPointF();
}

void VTPreviewWindow::storeScrollPoint() {
    if (!m_document || m_document->isHTML() || VTApplicationIsTerminating()) return;
    runScript(QStringLiteral("Vantry.position.store()"));
}

void VTPreviewWindow::setProgress(const QVariantMap& progress) {
    if (!platform::isMainThread()) {
        QPointer<VTPreviewWindow> self(this);
        platform::dispatchMainAsync([self, progress] {
            if (self) self->setProgress(progress);
        });
        return;
    }
    // Numbers only: the values go into script text.
    const auto number = [](const QVariant& v) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? QString::number(d) : QStringLiteral("0");
    };
    const QString amount = number(progress.value(QStringLiteral("amount")));
    const QVariant bar = progress.value(QStringLiteral("bar"));
    if (bar.toString() == QLatin1String("both"))
        runScript(QStringLiteral("Vantry.util.setProgressBar(1,%1);Vantry.util.setProgressBar(2,%1)")
                      .arg(amount));
    else
        runScript(QStringLiteral("Vantry.util.setProgressBar(%1,%2)").arg(number(bar), amount));
}

void VTPreviewWindow::updateBaseURL(const QUrl& url) {
    if (url.isEmpty() || !m_document) return;
    QString base;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        QUrl web = url.adjusted(QUrl::RemoveFragment);
        QString path = web.path(QUrl::FullyEncoded);
        if (path.isEmpty()) path = QStringLiteral("/");
        const QString last = path.section(u'/', -1);
        if (!path.endsWith(u'/') && !last.isEmpty() && !last.contains(u'.')) web.setPath(path + u'/', QUrl::StrictMode);
        base = web.toString();
    } else {
        base = url.isLocalFile() ? url.toLocalFile() : url.path();
    }
    if (!m_document->openAccessFor(url.isLocalFile() ? url.toLocalFile() : base)) return;
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    const QString folder = web ? base : VTNSString::dirForPath(base);
    runScript(QStringLiteral("Vantry.document.setBase('%1');").arg(escapedForQuote(folder, u'\'')));
}

bool VTPreviewWindow::waitForPreviewContentLoadedWithTimeout(double seconds) {
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = qint64(seconds * 1000);
    while (m_document && !VTPageReadiness::of(*m_document).previewContentLoaded() &&
           timer.elapsed() < limit) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_document && VTPageReadiness::of(*m_document).previewContentLoaded();
}

void VTPreviewWindow::waitForPreviewReadyForExportWithTimeout(double seconds,
                                                              std::function<void(bool)> done) {
    if (!done) return;
    auto deadline = std::make_shared<QElapsedTimer>();
    deadline->start();
    const qint64 limit = qint64(seconds * 1000);
    QPointer<VTPreviewWindow> self(this);
    auto check = std::make_shared<std::function<void()>>();
    *check = [self, deadline, limit, done, check] {
        if (self && self->m_document &&
            VTPageReadiness::of(*self->m_document).previewContentLoaded()) {
            done(true);
            *check = nullptr;
        } else if (!self || deadline->elapsed() >= limit) {
            done(false);
            *check = nullptr;
        } else {
            QTimer::singleShot(100, [check] {
                if (*check) (*check)();
            });
        }
    };
    (*check)();
}

// ---- Finished load ----

void VTPreviewWindow::setFileSizeWarningForTesting(FileSizeWarning warning) {
    fileSizeWarning() = std::move(warning);
}

void VTPreviewWindow::setLargePageServingForTesting(LargePageServing serving) {
    largePageServing() = serving;
}

// The page holds the start of the body (firstPart characters of it, cut into start): the window
// keeps the whole aside and takes the start as the page's content, as loaded. A worker cuts the
// rest into runs meanwhile (and the whole body into pieces, unless they are known).
void VTPreviewWindow::holdFarPart(qsizetype firstPart, const VTBodySegments& start, VTBodySegments all) {
    m_farPage = m_pageBodyOwner;
    m_farBodyLength = m_pageBodyLength;
    m_farFirstPart = firstPart;
    m_pageSegments = start;
    ++m_pageSegmentsMade;
    m_pageBodyLength = firstPart;
    m_pageGeneration = 0;
    m_farWork = QtConcurrent::run([whole = m_farPage, from = m_pageBodyStart, length = m_farBodyLength,
                                   all = std::move(all), start, grouped = m_farStartGrouped] {
        return farWorkOfBody(QStringView(whole).sliced(from, length), all, start, grouped);
    });
    // The page asks for the rest's text as it starts: it is served as soon as it is encoded, so
    // that it comes in while the page loads, whatever the window does after.
    // A watcher of the window's own: it goes with the window, so a worker that finishes after
    // the window closed reaches nothing.
    const quint64 served = m_farServedPage;
    auto* watcher = new QFutureWatcher<FarWork>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, served] {
        watcher->deleteLater();
        if (m_farPage.isEmpty() || m_farServedPage != served) return;
        const FarWork work = watcher->result();
        if (work.all.safe) servePagePartOnce(QString::number(served), work.text);
    });
    watcher->setFuture(m_farWork);
}

QUrl VTPreviewWindow::servePagePartOnce(const QString& name, const QByteArray& text) {
    if (largePageServing() != LargePageServing::ByItsStartRestLate) return m_view->servePagePart(name, text);
    constexpr int kLateMs = 6000;
    QPointer<VTPreviewWindow> self(this);
    QTimer::singleShot(kLateMs, this, [self, name, text] {
        if (self && self->m_view) self->m_view->servePagePart(name, text);
    });
    return m_view->reservePagePart(name);
}

// The rest of a page served by its start, as updates that append it a run at a time: the page
// takes one run a task after its first frame, staying free for the reader between them, or all
// at once when something needs the whole text first (see Vantry.farPart). Each run ends where
// a group of the whole page begins, and brings more nodes than the page lets one group hold:
// the page then splits the group it grows exactly as a fresh whole page is grouped. From here
// on the window holds the whole page as the page's content, so a save patches the whole.
bool VTPreviewWindow::sendFarPart() {
    if (m_farPage.isEmpty()) return true;
    releaseFreedMemorySoon(m_farPage.size());
    const qsizetype firstPart = m_farFirstPart;
    // Cut and encoded on a worker while the page loaded (taken over here if it has not begun).
    FarWork work = m_farWork.result();
    m_farWork = QFuture<FarWork>();
    const QString page = m_farPage;
    m_pageBodyOwner = page;
    m_pageBodyLength = m_farBodyLength;
    m_farPage.clear();
    m_farBodyLength = 0;
    if (!work.all.safe) {
        // The whole body is not cut where its start was, or is too small for the groups its
        // start came in: the page goes whole, as it is.
        m_serveWholeOnce = true;
        fullLoad(page, m_lastLoadURL, false, false, false);
        return false;
    }
    m_pageSegments = std::move(work.all);
    ++m_pageSegmentsMade;
    startUnmarkWork();  // for the first save
    const std::vector<FarRun>& runs = work.runs;
    // The page fetches the runs' text from the view (encoded on the worker: a script carrying
    // it would cost the window far more to hand over) and cuts it as the list says.
    const QUrl part = servePagePartOnce(QString::number(m_farServedPage), work.text);
    QString list;
    list.reserve(qsizetype(runs.size()) * 48);
    quint64 onGeneration = m_pageGeneration;
    for (const FarRun& run : runs) {
        const quint64 generation = ++m_lastGeneration;
        if (!list.isEmpty()) list += u',';
        list += u'[' + QString::number(run.from) + u',' + QString::number(run.add) + u',' +
                QString::number(generation) + u',' + QString::number(onGeneration) + u',' +
                (run.marked ? QStringLiteral("true,") : QStringLiteral("false,")) + QString::number(run.length) + u']';
        onGeneration = generation;
    }
    const QString script =
        QStringLiteral("window.Vantry&&Vantry.farPart.rest(\"%1\",[%2],%3,\"%4\")")
            .arg(escapedForQuote(part.toString(QUrl::FullyEncoded), u'"'), list,
                 largePageServing() == LargePageServing::ByItsStartHeld ? QStringLiteral("true")
                                                                         : QStringLiteral("false"),
                 QString::number(m_farServedPage));
    // A page that did not take it (the load that finished was another's) still holds the
    // start: the rest waits for the next load to finish, unless a save came meanwhile.
    QPointer<VTPreviewWindow> self(this);
    m_document->runJavascript(script, [self, firstPart](const QString& answer) {
        if (!self || answer == QLatin1String("true") || !self->m_farPage.isEmpty() ||
            self->m_pageGeneration != self->m_farSentGeneration)
            return;
        VTBodySegments start = self->m_pageSegments;
        qsizetype pieces = 0;
        while (pieces < start.count() && start.starts[std::size_t(pieces)] < firstPart) ++pieces;
        start.starts.resize(std::size_t(pieces));
        start.nodes.resize(std::size_t(pieces));
        self->holdFarPart(firstPart, start, self->m_pageSegments);
        self->awaitServedPage(kServedPageChecks);
    });
    m_pageGeneration = onGeneration;
    m_farSentGeneration = onGeneration;
    m_farBodies.clear();
    m_farBodies.push_back({onGeneration, m_pageBodyOwner, m_pageBodyStart, m_pageBodyLength, m_pageSegments});
    return true;
}

qsizetype VTPreviewWindow::keptPageBytes() const {
    std::set<const void*> counted;
    qsizetype bytes = 0;
    const auto text = [&](const QString& t) {
        if (!t.isNull() && counted.insert(t.constData()).second) bytes += t.capacity() * qsizetype(sizeof(QChar));
    };
    const auto utf8 = [&](const QByteArray& t) {
        if (!t.isNull() && counted.insert(t.constData()).second) bytes += t.capacity();
    };
    const auto vector = [&](const auto& v) { bytes += qsizetype(v.capacity() * sizeof(v[0])); };
    const auto pieces = [&](const VTBodySegments& s) {
        vector(s.starts);
        vector(s.nodes);
    };
    text(m_oldHTML);
    text(m_oldHead.page);
    text(m_pendingSource);
    text(m_pageBodyOwner);
    text(m_farPage);
    text(m_lastUpdateScript);
    pieces(m_pageSegments);
    for (const FarBody& far : m_farBodies) {
        text(far.owner);
        pieces(far.segments);
    }
    // The work under way holds what it makes once it ends.
    if (QFuture<FarWork> far = m_farWork; far.isValid()) {
        far.waitForFinished();
        const FarWork work = far.result();
        pieces(work.all);
        vector(work.runs);
        utf8(work.text);
    }
    if (QFuture<UnmarkWork> unmark = m_unmarkWork; unmark.isValid()) {
        unmark.waitForFinished();
        const UnmarkWork work = unmark.result();
        text(work.owner);
        vector(work.markers);
        pieces(work.markerlessSegments);
        vector(work.fingerprints);
    }
    return bytes;
}

void VTPreviewWindow::startUnmarkWork() {
    m_unmarkWork = QFuture<UnmarkWork>();
    if (!m_pageBodyKnown || !m_pageSegments.safe) return;
    m_unmarkWork = QtConcurrent::run([owner = m_pageBodyOwner, start = m_pageBodyStart, length = m_pageBodyLength,
                                      segments = m_pageSegments, made = m_pageSegmentsMade] {
        UnmarkWork w;
        w.made = true;
        w.owner = owner;
        w.start = start;
        w.length = length;
        w.segmentsMade = made;
        const QStringView body = QStringView(owner).sliced(start, length);
        w.markers = VTDiffMarkersOfBody(body);
        if (!w.markers.empty()) {
            const QString markerless = VTBodyWithoutMarkers(body, w.markers, &w.ends);
            w.markerlessSegments = VTSegmentEditedBody(body, segments, markerless, w.ends);
            w.unmark = VTBodyPatchBetween(body, segments, markerless, w.markerlessSegments, w.ends);
            // (The markers go only when that patch can be made.)
            if (w.unmark.valid && w.markerlessSegments.safe)
                w.fingerprints = VTPieceFingerprints(markerless, w.markerlessSegments);
        } else {
            w.fingerprints = VTPieceFingerprints(body, segments);
        }
        return w;
    });
}

// The body of the page's generation, kept while the page may hold the start of it.
void VTPreviewWindow::keepFarBody(bool askNow) {
    constexpr std::size_t kKeptBodies = 4;
    if (m_farBodies.empty()) return;
    if (m_farBodies.size() >= kKeptBodies) m_farBodies.erase(m_farBodies.begin());
    m_farBodies.push_back({m_pageGeneration, m_pageBodyOwner, m_pageBodyStart, m_pageBodyLength, m_pageSegments});
    if (askNow) askWhetherRestToCome();
}

// A page with nothing more to come asks for no rest again.
void VTPreviewWindow::askWhetherRestToCome() {
    QPointer<VTPreviewWindow> self(this);
    const quint64 served = m_farServedPage;
    m_document->runJavascript(QStringLiteral("!!(window.Vantry&&Vantry.farPart&&Vantry.farPart.pending())"),
                              [self, served](const QString& answer) {
                                  if (self && self->m_farServedPage == served && answer == QLatin1String("false")) {
                                      self->m_farBodies.clear();
                                      self->m_heldAtRender = QJsonObject();
                                  }
                              });
}

bool VTPreviewWindow::sendRestAnew(quint64 generation, const QJsonObject& at) {
    if (generation != m_pageGeneration || !m_pageBodyKnown || !m_farPage.isEmpty()) return false;
    const RestAnew answer = restAnew(generation, at, pageBody(), m_pageSegments, false);
    if (answer.prefix.isNull()) return false;
    // Joined, not formatted: the encoded text is full of "%".
    runScript(QStringLiteral("window.Vantry&&Vantry.farPart.anew(") + QString::number(generation) + u',' +
              answer.prefix + QStringLiteral(",\"") + answer.url + QStringLiteral("\",[") + answer.list +
              QStringLiteral("],\"") + QString::number(m_farServedPage) + QStringLiteral("\")"));
    return true;
}

VTPreviewWindow::RestAnew VTPreviewWindow::restAnew(quint64 generation, const QJsonObject& at, QStringView body,
                                                    const VTBodySegments& all, bool reachingRest) {
    if (!all.safe || at.value(QLatin1String("page")).toString() != QString::number(m_farServedPage)) return {};
    const double on = at.value(QLatin1String("on")).toDouble(-1);
    const auto held = std::find_if(m_farBodies.begin(), m_farBodies.end(),
                                   [on](const FarBody& b) { return double(b.generation) == on; });
    if (held == m_farBodies.end() || !held->segments.safe) return {};
    const VTBodySegments& old = held->segments;
    const bool grouped = at.value(QLatin1String("grouped")).toBool();
    // A page grouped as a large one whose saved text is small: the whole text (it goes as a
    // fresh page would hold it).
    if (grouped && all.totalNodes() < kFarGroupFromNodes) return {};
    // The piece the page's content ends before.
    const qsizetype from = qsizetype(at.value(QLatin1String("from")).toDouble(-1));
    qsizetype p = 0, nodes = 0;
    while (p < old.count() && nodes < from) nodes += old.nodes[std::size_t(p++)];
    if (from <= 0 || nodes != from) return {};
    const QStringView oldBody = QStringView(held->owner).sliced(held->start, held->length);
    const qsizetype oldEnd = p < old.count() ? old.starts[std::size_t(p)] : oldBody.size();
    // The same place in the saved text: before the first change, or as far from the end after
    // the last; else as far from the end of the first change. The saved text's rest starts at
    // the first group of the whole saved page from there.
    QElapsedTimer made;  // for the log: a large page's rest is made on the main thread
    made.start();
    const VTBodyCommonEnds common = VTCommonEndsOfBodies(oldBody, body);
    if (reachingRest && oldBody.size() - common.suffix <= oldEnd) return {};
    const qsizetype target = oldEnd <= common.prefix ? oldEnd : oldEnd + (body.size() - oldBody.size());
    qsizetype q = qsizetype(std::lower_bound(all.starts.begin(), all.starts.end(), target) - all.starts.begin());
    const std::vector<bool> groupStarts = VTGroupStartsOfBody(body, all);
    while (q < all.count() && !groupStarts[std::size_t(q)]) ++q;
    const qsizetype end = q < all.count() ? all.starts[std::size_t(q)] : body.size();
    qsizetype newNodes = 0;
    for (qsizetype i = 0; i < q; ++i) newNodes += all.nodes[std::size_t(i)];
    QString prefix = QStringLiteral("null");
    if (!(end == oldEnd && oldEnd <= common.prefix)) {
        VTBodySegments oldStart = old, start = all;
        oldStart.starts.resize(std::size_t(p));
        oldStart.nodes.resize(std::size_t(p));
        start.starts.resize(std::size_t(q));
        start.nodes.resize(std::size_t(q));
        const QStringView oldText = oldBody.left(oldEnd), text = body.left(end);
        const VTBodyPatch patch = VTBodyPatchWithEdits(oldText, oldStart, text, start,
                                                       VTBodyPatchBetween(oldText, oldStart, text, start));
        if (!patch.valid) return {};
        prefix = QStringLiteral("{source:\"") + escapedForQuote(percentEncodedPath(VTBodyPatchText(text, patch)), u'"') +
                 u'"' + VTBodyPatchArgument(patch, 0) + u'}';
    }
    QString rest;
    const std::vector<FarRun> runs = farRunsOfBody(body, all, groupStarts, q, newNodes, grouped, rest);
    QString list;
    for (const FarRun& run : runs) {
        if (!list.isEmpty()) list += u',';
        list += u'[' + QString::number(run.from) + u',' + QString::number(run.add) + u',' +
                QString::number(generation) + u',' + QString::number(generation) + QStringLiteral(",false,") +
                QString::number(run.length) + u']';
    }
    // Under a name of its own: the part of the text before goes.
    const QUrl part = m_view->servePagePart(QString::number(m_farServedPage) + u'.' + QString::number(generation),
                                            rest.toUtf8());
    DDLogDebug(QStringLiteral("[PreviewUpdate] rest anew from node %1 made in %2 ms (%3 runs, %4 characters)")
                   .arg(newNodes)
                   .arg(made.elapsed())
                   .arg(runs.size())
                   .arg(rest.size()));
    return {prefix, escapedForQuote(part.toString(QUrl::FullyEncoded), u'"'), list};
}

void VTPreviewWindow::awaitServedPage(int attempts) {
    const quint64 served = m_farServedPage;
    QPointer<VTPreviewWindow> self(this);
    const auto stillHeld = [self, served] {
        return self && self->m_document && !self->m_farPage.isEmpty() && self->m_farServedPage == served;
    };
    QTimer::singleShot(kServedPageCheckMs, this, [self, served, attempts, stillHeld] {
        if (!stillHeld()) return;
        const QString check =
            QStringLiteral("!!window.Vantry&&document.readyState==='complete'&&"
                           "!!document.querySelector('meta[name=\"vantry-far-part\"][content=\"%1\"]')")
                .arg(served);
        self->m_document->runJavascript(check, [self, attempts, stillHeld](const QString& answer) {
            if (!stillHeld()) return;
            if (answer == QLatin1String("true"))
                self->sendFarPart();
            else if (attempts > 1)
                self->awaitServedPage(attempts - 1);
        });
    });
}

// The whole body's pieces (all, unless already known) checked against those of its start, and
// the runs of the rest; all not safe when the start does not end where a piece of the whole does,
// or when it was served grouped and the whole page keeps no groups.
VTPreviewWindow::FarWork VTPreviewWindow::farWorkOfBody(QStringView body, VTBodySegments all,
                                                        const VTBodySegments& start, bool grouped) {
    FarWork work;
    if (!all.safe) all = VTSegmentBody(body);
    if (grouped && all.totalNodes() < kFarGroupFromNodes) return work;
    const qsizetype k = start.count();
    bool same = all.safe && all.count() > k;
    for (qsizetype i = 0; same && i < k; ++i)
        same = all.starts[std::size_t(i)] == start.starts[std::size_t(i)] && all.nodes[std::size_t(i)] == start.nodes[std::size_t(i)];
    if (!same) return work;
    QString text;
    work.runs = farRunsOfBody(body, all, VTGroupStartsOfBody(body, all), k, start.totalNodes(), grouped, text);
    work.text = text.toUtf8();
    // The encoder allocates for the worst case (three bytes a character); the text is served
    // and kept while the page may ask for it.
    work.text.squeeze();
    work.all = std::move(all);
    return work;
}

// The runs of the rest of a body after its first pieces (see sendFarPart), their text one after
// the other in text, as it stands (the page takes a run's text as its update's HTML, with no
// escapes to undo); after a grouped start the first needs no more nodes than the others. A pure
// function of its arguments: it runs on a worker.
std::vector<VTPreviewWindow::FarRun> VTPreviewWindow::farRunsOfBody(QStringView body, const VTBodySegments& all,
                                                                      const std::vector<bool>& groupStarts,
                                                                      qsizetype piece, qsizetype nodes, bool grouped,
                                                                      QString& text) {
    std::vector<FarRun> runs;
    // The runs' text at least, in one allocation.
    if (piece < all.count()) text.reserve(text.size() + body.size() - all.starts[std::size_t(piece)]);
    while (piece < all.count()) {
        qsizetype end = piece, added = 0;
        while (end < all.count() &&
               (added <= kFarRunLeastNodes || (!grouped && nodes + added < kFarGroupFromNodes) ||
                all.starts[std::size_t(end)] - all.starts[std::size_t(piece)] < kFarRunLeastChars ||
                !groupStarts[std::size_t(end)]))
            added += all.nodes[std::size_t(end++)];
        const qsizetype textStart = all.starts[std::size_t(piece)];
        const qsizetype textEnd = end < all.count() ? all.starts[std::size_t(end)] : body.size();
        const QStringView run = body.sliced(textStart, textEnd - textStart);
        const qsizetype at = text.size();
        text.append(run);
        runs.push_back({text.size() - at, nodes, added,
                        vtscan::contains(run, QLatin1StringView("<ins class=\"diff-marker\""))});
        nodes += added;
        piece = end;
    }
    // A last run too short to make the page split the group it grows goes with the one before.
    if (runs.size() >= 2 && runs.back().add <= kFarRunLeastNodes) {
        FarRun last = std::move(runs.back());
        runs.pop_back();
        runs.back().length += last.length;
        runs.back().add += last.add;
        runs.back().marked = runs.back().marked || last.marked;
    }
    return runs;
}

// The engine's page process ended under the page (out of memory on a huge page, or a crash):
// nothing would ever finish loading, so the window says so and the next save or Reload Preview
// shows the document again in a fresh page. The file is never touched.
void VTPreviewWindow::pageProcessStopped() {
    MarkdownDocument* doc = m_document;
    if (!doc || doc->flags().isDeallocating() || VTApplicationIsTerminating()) return;
    DDLogError(QStringLiteral("The preview's page stopped while showing %1: it ran out of memory or crashed")
                   .arg(doc->displayName()));
    m_awaitingLoadFinish = false;
    // Said in the status bar as well, where it stays while no page can show it.
    VTDocumentStatus::of(*doc).updateStatusMessage(kPageStoppedMessage, kPageStoppedVerbose);
    VTDocumentStatus::of(*doc).colorStatusMessage(QStringLiteral("FF0000"));
    // A page that stopped before it was ever ready left its files unwatched.
    doc->watch().startMonitoringFile();
    // The notice's own page stopped before it loaded (memory still short, or each new page
    // process killed): another notice would only start another page process, stopped in turn,
    // without end. The status bar says it; a save or Reload Preview tries a page again.
    if (m_stopNoticeComing) return;
    m_stopNoticeComing = true;
    doc->flags().setShowingError(false);
    VTDocumentCommands::showErrorNib(*doc, QStringLiteral("Preview stopped"), QStringLiteral("The preview stopped"),
                      QStringLiteral("The page showing this document ran out of memory or stopped unexpectedly."),
                      QStringLiteral("Your file is unchanged."),
                      QStringLiteral("Save the document again, or choose View &gt; Reload Preview, to show it again."),
                      QStringLiteral("A very large document shows more easily split into smaller files joined by "
                                     "includes."));
}

void VTPreviewWindow::pageCameIn() {
    // A page shows again (the notice or the document): a later stop is told anew.
    m_stopNoticeComing = false;
    VTDocumentStatus& status = VTDocumentStatus::of(*m_document);
    if (status.fullStatusMessage() != kPageStoppedMessage) return;
    status.updateStatusMessage(QString(), QString());
    status.colorStatusMessage(QStringLiteral("clear"));
}

void VTPreviewWindow::webViewDidFinishLoad(bool ok) {
    m_awaitingLoadFinish = false;
    MarkdownDocument* doc = m_document;
    if (!doc || doc->flags().isDeallocating() || VTApplicationIsTerminating()) return;
    if (m_lastLoad == LastLoad::Full && m_finishedPage != m_farServedPage) {
        confirmServedPage(ok, kServedPageChecks);
        return;
    }
    pageDidFinishLoad(ok);
}

void VTPreviewWindow::confirmServedPage(bool ok, int attempts) {
    const quint64 served = m_farServedPage;
    QPointer<VTPreviewWindow> self(this);
    const auto awaited = [self, served] {
        return self && self->m_document && !self->m_document->flags().isDeallocating() &&
               self->m_farServedPage == served && self->m_finishedPage != served;
    };
    // "reload": the page is in as the view's reload past the caches made it (see
    // WebView::awaitsRefetch); "in": in as first loaded.
    const QString check =
        QStringLiteral("!!window.Vantry&&document.readyState==='complete'&&"
                       "!!document.querySelector('meta[name=\"vantry-far-part\"][content=\"%1\"]')?"
                       "((performance.getEntriesByType('navigation')[0]||{}).type==='reload'?'reload':'in'):'no'")
            .arg(served);
    m_document->runJavascript(check, [self, served, ok, attempts, awaited](const QString& answer) {
        if (!awaited()) return;
        const bool refetched = self->m_view && self->m_view->awaitsRefetch();
        // Until the reload's page is in, the one answering is about to go.
        const bool in = answer == QLatin1String("reload") || (answer == QLatin1String("in") && !refetched);
        if (answer == QLatin1String("in") && refetched) self->m_view->refetchIfDue();
        if (in || attempts <= 1) {
            self->m_finishedPage = served;
            self->pageDidFinishLoad(ok || in);
            return;
        }
        QTimer::singleShot(kServedPageCheckMs, self, [self, ok, attempts, awaited] {
            if (awaited()) self->confirmServedPage(ok, attempts - 1);
        });
    });
}

void VTPreviewWindow::pageDidFinishLoad(bool ok) {
    MarkdownDocument* doc = m_document;
    if (!doc || doc->flags().isDeallocating() || VTApplicationIsTerminating()) return;
    if (ok) pageCameIn();
    // The rest of a page served by its start goes before the window's own calls (a restored
    // place further down needs it). A load still said to have failed once its page was asked for
    // long enough (see confirmServedPage) is asked on until it has loaded. Only the page served
    // takes its rest; one cut short holds only the start (a save patches on).
    if (!ok && m_lastLoad == LastLoad::Full && !m_farPage.isEmpty()) awaitServedPage(kServedPageChecks);
    if (ok && m_lastLoad == LastLoad::Full && !sendFarPart()) return;
    if (m_stateBridge) m_stateBridge->registerJavaScriptStateManagement();
    m_view->setZoomFactor(textZoomLevel().toDouble() > 0 ? textZoomLevel().toDouble() : 1.0);
    if (doc->watch().isChangedFileInFolder() && !doc->kind().isMindNodeDocument) runScript(QStringLiteral("window.scrollTo(0,0)"));
    QPointer<VTPreviewWindow> self(this);
    platform::dispatchMainAsync([self] {
        if (self && self->m_document && !self->m_document->flags().isDeallocating())
            self->m_document->refreshWindowTitle();
    });
    // Large-file warning, once per document.
    const qint64 size = doc->renderTexts().fileSize();
    if (size > kLargeFileBytes && defaults().boolForKey(QStringLiteral("warnAboutFileSize")) &&
        !m_didWarnFileSize) {
        m_didWarnFileSize = true;
        const QString name = QFileInfo(doc->baseURL().path()).fileName();
        QTimer::singleShot(0, this, [self, name] {
            if (!self) return;
            if (fileSizeWarning()) {
                if (fileSizeWarning()(*self, name)) defaults().setBool(false, QStringLiteral("warnAboutFileSize"));
                return;
            }
            // Owned by the window and shown without a loop of its own: closing the window closes
            // the box with it, and nothing (a script exporting this document, say) waits on it.
            auto* box = new QMessageBox(QMessageBox::Warning, QString(),
                                        QStringLiteral("You have opened a large file…"), QMessageBox::Ok, self);
            box->setObjectName(QStringLiteral("VTLargeFileWarning"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::NonModal);
            box->setInformativeText(QStringLiteral("File %1 may slow down Vantry's performance").arg(name));
            platform::showAsPlainText(*box);
            auto* check = new QCheckBox(QStringLiteral("Do not show this message again"), box);
            box->setCheckBox(check);
            // The keys that move through the page, pressed while the question is up, move the
            // page once it is answered; the keyboard goes back to the page then.
            auto* held = new HeldPageKeys(box);
            box->installEventFilter(held);
            QObject::connect(box, &QMessageBox::finished, self, [self, check, held] {
                if (check->isChecked()) defaults().setBool(false, QStringLiteral("warnAboutFileSize"));
                if (!self) return;
                auto* view = self->m_view ? self->m_view->findChild<QWebEngineView*>() : nullptr;
                QWidget* keys = view ? (view->focusProxy() ? view->focusProxy() : view) : nullptr;
                if (!keys) return;
                self->activateWindow();
                keys->setFocus(Qt::ActiveWindowFocusReason);
                for (const auto& [key, modifiers] : held->keys) {
                    QCoreApplication::postEvent(keys, new QKeyEvent(QEvent::KeyPress, key, modifiers));
                    QCoreApplication::postEvent(keys, new QKeyEvent(QEvent::KeyRelease, key, modifiers));
                }
            });
            box->show();
        });
    }
    if (!doc->isHTML()) {
        runScript(QStringLiteral("Vantry.theme.debugStyleState('didFinishLoad');"));
    }
    if (const QString webBase = webBaseOf(*doc); !webBase.isEmpty()) runScript(webLinksScript(webBase));
    if (doc->isFolder()) {
        const QUrl folder = QUrl::fromLocalFile(doc->originalFileLocation());
        QTimer::singleShot(1000, this, [self, folder] {
            if (self) self->updateBaseURL(folder);
        });
    }
    // A restored place waits for the first document page; the loading page, or a load cut
    // short, does not take it.
    if (m_hasSavedOrigin && (!m_restoringOrigin || (ok && m_lastLoad == LastLoad::Full))) {
        m_restoringOrigin = false;
        // A large page lays out its far parts after loading: down to the place first.
        // As a jump the page keeps: typesetting that began before it does not scroll back.
        runScript(QStringLiteral("if (window.Vantry && Vantry.position.layOutTo) Vantry.position.layOutTo(%3);"
                                 "if (window.Vantry && Vantry.position.jumpTo) Vantry.position.jumpTo(%1,%2);"
                                 "else window.scrollTo(%1,%2)")
                      .arg(m_savedAtBottom ? QStringLiteral("window.scrollX")
                                           : QString::number(m_savedOrigin.x()),
                           m_savedAtBottom ? QStringLiteral("document.documentElement.scrollHeight")
                                           : QString::number(m_savedOrigin.y()),
                           m_savedAtBottom ? QStringLiteral("Infinity") : QString::number(m_savedOrigin.y())));
        m_hasSavedOrigin = false;
    }
    if (!doc->isHTML())
        runScript(QStringLiteral("if (window.Vantry && !Vantry.config.includeMathJax && "
                                 "!Vantry.config.includeKatex) { Vantry.document.scrollToDiff(); }"));
    doc->webViewDidFinishLoad(ok);
}

// ---- Appearance ----

void VTPreviewWindow::applySourceViewAppearanceAndHighlight(bool highlight) {
    if (!m_source) return;
    // The window is dark with the user's dark preview or a dark system appearance.
    const bool dark = defaults().boolForKey(QStringLiteral("inverseColors")) ||
                      VTSourceViewAppearance::isDarkAppearance();
    const QString scheme = VTSourceViewAppearance::schemeNameForAppearance(dark);
    if (scheme != m_sourceScheme) {
        m_source->loadScheme(scheme);
        m_sourceScheme = scheme;
    }
    // A text put in the view colours itself with the scheme loaded then; another scheme
    // colours it again (a text still waiting for the tab, when it is put in). A text too long
    // to colour only takes the scheme's colours.
    if (highlight && !m_sourceStale && m_styledScheme != m_sourceScheme) {
        m_source->highlight();
        m_styledScheme = m_sourceScheme;
    } else {
        m_source->applyViewDefaults();
    }
    if (m_chrome) {
        const QPalette p = m_source->palette();
        m_chrome->updateSourceFindBarAppearance(p.color(QPalette::Base), p.color(QPalette::Text));
    }
}

void VTPreviewWindow::themeChangedOnMainThread() {
    applySourceViewAppearanceAndHighlight(sourceLength() <= kSourceHighlightLimit);
    if (defaults().boolForKey(QStringLiteral("darkModeMatchSystem"))) {
        const bool dark = platform::AppearanceSource::shared().isDark();
        defaults().setBool(dark, QStringLiteral("inverseColors"));
        DDLogDebug(QStringLiteral("Dark mode set to: %1").arg(int(dark)));
        defaults().synchronize();
        updateHighContrast();
    }
}

void VTPreviewWindow::updateHighContrast() {
    if (!m_document) return;
    const bool dark = defaults().boolForKey(QStringLiteral("inverseColors"));
    // The window's own chrome (status bar, title strip, drawer) goes dark with the page; light,
    // it takes the application's palette again.
    if (dark) {
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x23, 0x24, 0x27));
        p.setColor(QPalette::WindowText, QColor(0xe6, 0xe4, 0xdf));
        p.setColor(QPalette::Base, QColor(0x1b, 0x1c, 0x1f));
        p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2b, 0x2f));
        p.setColor(QPalette::Text, QColor(0xe6, 0xe4, 0xdf));
        p.setColor(QPalette::Button, QColor(0x2e, 0x30, 0x34));
        p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe4, 0xdf));
        p.setColor(QPalette::ToolTipBase, QColor(0x2a, 0x2b, 0x2f));
        p.setColor(QPalette::ToolTipText, QColor(0xe6, 0xe4, 0xdf));
        p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x99, 0x95));
        setPalette(p);
    } else {
        setPalette(QPalette());
    }
    if (m_document->flags().showingError())
        runScript(dark ? QStringLiteral("document.documentElement.classList.add('vt-dark');")
                       : QStringLiteral("document.documentElement.classList.remove('vt-dark');"));
    else
        m_document->safeExecuteJavaScript(dark ? QStringLiteral("Vantry.util.setContrast(true)")
                                               : QStringLiteral("Vantry.util.setContrast(false)"));
    applySourceViewAppearanceAndHighlight(sourceLength() <= kSourceHighlightLimit);
}

// ---- Spinner and zoom ----

void VTPreviewWindow::startSpinner() {
    if (platform::isMainThread()) {
        m_loader->setVisible(true);
        return;
    }
    QPointer<VTPreviewWindow> self(this);
    platform::dispatchMainAsync([self] {
        if (self) self->m_loader->setVisible(true);
    });
}

void VTPreviewWindow::stopSpinner() {
    QPointer<VTPreviewWindow> self(this);
    platform::dispatchMainAsync([self] {
        if (self) self->stopSpinnerOnMain();
    });
}

void VTPreviewWindow::stopSpinnerOnMain() {
    m_loader->setVisible(false);
}

QString VTPreviewWindow::textZoomLevel() const {
    return m_textZoomLevel;
}

void VTPreviewWindow::setTextZoomLevel(const QString& level) {
    bool ok = false;
    const double zoom = level.toDouble(&ok);
    if (!ok || zoom <= 0) return;
    m_textZoomLevel = level;
    m_view->setZoomFactor(zoom);
}

// ---- Bridge commands ----

void VTPreviewWindow::syncFromPreviewToSource() {
    runScript(QStringLiteral(
        "(function() {  if (window.Vantry && window.Vantry.scrollSync) {    var element = "
        "window.Vantry.scrollSync.findElementAtCenter();    if (element && window.Cocoa && "
        "window.Cocoa.previewElementFound) {      window.Cocoa.previewElementFound(element.text, "
        "element.tag);    }  }})();"));
}

void VTPreviewWindow::handlePreviewElementFound(const QString& text) {
    const QString wanted = text.trimmed();
    if (wanted.isEmpty()) return;
    // A hidden source view is moved when it is shown: filling it with a large page's source
    // (and laying that out) at every scroll would hold the window for minutes.
    if (!sourceTabShown()) {
        m_sourceSyncText = wanted;
        return;
    }
    syncSourceView();
    QTextDocument* document = m_source->document();
    const QTextCursor found = document->find(wanted);
    if (found.isNull()) return;
    m_source->setTextCursor(found);
    m_source->ensureCursorVisible();
}

void VTPreviewWindow::hideWebViewScrollbar(bool hide) {
    m_scrollbarsHidden = hide;
    runScript(hide ? QStringLiteral("document.documentElement.style.overflow='hidden'")
                   : QStringLiteral("document.documentElement.style.overflow=''"));
}

void VTPreviewWindow::hideWebViewScrollbarWithTimeout(int seconds) {
    hideWebViewScrollbar(true);
    QPointer<VTPreviewWindow> self(this);
    QTimer::singleShot(seconds * 1000, this, [self] {
        if (self) self->hideWebViewScrollbar(false);
    });
}

void VTPreviewWindow::flushDocumentStateQueue() {
    if (m_stateBridge) m_stateBridge->flushDocumentStateQueue();
}

void VTPreviewWindow::validateLinks(const QJsonArray& links) {
    if (auto* navigation = findChild<VTPreviewNavigation*>(QString(), Qt::FindDirectChildrenOnly))
        navigation->validateLinks(links);
}

// ---- Focus, full screen, closing ----

void VTPreviewWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            windowDidBecomeKey();
        else
            windowDidResignKey();
    } else if (event->type() == QEvent::WindowStateChange) {
        const bool full = isFullScreen();
        if (full != m_wasFullScreen) {
            m_wasFullScreen = full;
            runScript(full ? QStringLiteral("Vantry.util.setFullScreen(true);")
                           : QStringLiteral("Vantry.util.setFullScreen(false);"));
        }
    }
}

void VTPreviewWindow::windowDidResignKey() {
    if (defaults().boolForKey(QStringLiteral("transparentInBackground"))) {
        const double alpha = defaults().doubleForKey(QStringLiteral("alphaLevel"));
        setWindowOpacity(alpha > 0.1 && alpha <= 1.0 ? alpha : 0.8);
    }
    runScript(QStringLiteral("if (window.Vantry && Vantry.bookmarks) { Vantry.bookmarks.restoredWhileHidden = true; }"));
}

void VTPreviewWindow::windowDidBecomeKey() {
    if (windowOpacity() < 1.0) setWindowOpacity(1.0);
    runScript(QStringLiteral("if (window.Vantry && Vantry.bookmarks) { Vantry.bookmarks.restoredWhileHidden = false; }"));
}

void VTPreviewWindow::windowWillClose() {
    if (m_closed) return;
    m_closed = true;
    if (!m_document) return;
    if (!VTApplicationIsTerminating()) storeScrollPoint();
    saveStyleStateOnClose();
    DDLogInfo(QStringLiteral("Shutting down watchers, closing window"));
    removeTemporaryCopyOnClose();
}

void VTPreviewWindow::removeTemporaryCopyOnClose() {
    MarkdownDocument& document = *m_document;
    // A pasted-text preview still polling the pasteboard keeps its file.
    if (VTStreamingPasteboard::of(document).isWatchingClipboard()) {
        VTStreamingPasteboard::of(document).stopCheckingPasteboard();
        return;
    }
    const VTSourceKind& kind = document.kind();
    if (document.clipboardSaved() && !kind.isScrivenerDocument && !kind.isRTFDocument && !kind.isTextBundle) return;
    const QString path = document.baseURL().isLocalFile() ? document.baseURL().toLocalFile() : QString();
    const QString watchers = document.watcherFolder();
    if (path.isEmpty() || watchers.isEmpty()) return;
    // Only the converted or transient copy in the watcher cache: never a file of the user's.
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != QDir::cleanPath(QFileInfo(watchers).absoluteFilePath()))
        return;
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink()) return;
    if (!QFile::remove(path)) DDLogWarn(QStringLiteral("Could not remove the temporary copy %1").arg(path));
}

void VTPreviewWindow::closeEvent(QCloseEvent* event) {
    windowWillClose();
    if (m_document) {
        MarkdownDocument* document = m_document;
        document->setDocumentWindow(nullptr);
        // The other views of the file drop this one from their numbers.
        const QList<MarkdownDocument*> views = VTDocumentWindowTitle::of(*document).openViewsOfFile();
        VTDocumentController::shared().closeDocument(document);
        if (!views.isEmpty()) VTDocumentWindowTitle::of(*views.first()).refreshWindowTitle();
    }
    QMainWindow::closeEvent(event);
    // The window's deletion waits for the event loop it was closed in to go on; the page's
    // render process (and the memory of a large page) goes as soon as the window is hidden.
    if (event->isAccepted())
        QTimer::singleShot(0, this, [this] {
            if (m_view) m_view->releasePage();
        });
}

// ---- Installation ----

void VTPreviewWindow::install() {
    // Installed at every call (it is cheap), so that these stay in force whatever came since.
    VTDocumentController::shared().setWindowFactory([](MarkdownDocument* document) {
        auto* window = new VTPreviewWindow(document);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        document->loadFromBaseURL();
    });
}

VTPreviewWindow* VTPreviewWindow::open(const QString& path) {
    install();
    VTPreviewWindow* opened = nullptr;
    VTDocumentController::shared().openDocumentWithContentsOfURL(
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), true,
        [&opened](MarkdownDocument* document, bool, const VTError& error) {
            if (!document || !error.isNull()) {
                if (!error.isNull()) DDLogError(error.message);
                return;
            }
            opened = VTPreviewWindow::forDocument(document);
        });
    return opened;
}
