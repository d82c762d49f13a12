// Mermaid diagrams become pictures before the page is parsed (Word cannot show inline SVG),
// and the page is cleaned of what has no place in a Word document.
#include "app/epub_docx/VTWordConverter.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QPainter>
#include "platform/ui/ScreenFit.h"
#include "platform/core/SaveFile.h"
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <algorithm>
#include <chrono>
#ifdef VANTRY_HAVE_QTSVG
#include <QSvgRenderer>
#endif

#include "app/document/VTFileAccess.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/ui/WebView.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

const Regex& svgPattern() {
    static const Regex r(QStringLiteral("(?is)<svg\\b.*?</svg>"));
    return r;
}
const Regex& containerStartPattern() {
    static const Regex r(QStringLiteral("<div\\b[^>]*\\bdiagram-container\\b[^>]*>"), platform::RegexCaseInsensitive);
    return r;
}
// The words an SVG picture shows (its text elements, HTML labels inside it), so that the
// picture made of it keeps them as its text alternative: what a reader of an EPUB searches and
// hears. Its style, script, tooltip and description are not shown.
QString shownTextOfSVG(const QString& svg) {
    static const QRegularExpression unseen(QStringLiteral("<(style|script|title|desc|metadata)\\b[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::DotMatchesEverythingOption |
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    QString text = svg;
    text.remove(unseen);
    text.replace(tag, QStringLiteral(" "));
    return VTWordConverter::unescapeHTMLEntities(text).simplified();
}

const Regex& zoomButtonPattern() {
    static const Regex r(QStringLiteral("\\s*<button\\b[^>]*>.*?</button>"),
                         platform::RegexCaseInsensitive | platform::RegexDotAll);
    return r;
}
const Regex& containerEndPattern() {
    static const Regex r(QStringLiteral("\\s*</div>"), platform::RegexCaseInsensitive);
    return r;
}
// Where the start tag opened at from ends (after its '>'), quoted values read as such; -1 when
// it does not end before limit. Either quote opens a value wherever it stands (the tokenizer
// opens one only after "="): read back from a picture, a "<code" met inside another tag's value
// then runs into that value's closing quote and ends nowhere near the picture, instead of
// passing for the tag. (The files that scan tags forward keep scanners of their own.)
qsizetype startTagEnd(QStringView html, qsizetype from, qsizetype limit) {
    QChar quote;
    for (qsizetype i = from + 1; i < std::min(limit, html.size()); ++i) {
        const QChar c = html[i];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            return i + 1;
        }
    }
    return -1;
}

// The start of the start tag named name (any name when empty) that ends just before at (white
// space between), or -1.
qsizetype startTagBefore(QStringView html, qsizetype at, QLatin1StringView name) {
    while (at > 0 && html[at - 1].isSpace()) --at;
    if (at == 0 || html[at - 1] != u'>') return -1;
    const QString open = u'<' + QString(name);
    // A few tries, not far back: a value of the tag may name the tag again, and the tags a
    // diagram is drawn in are short beside a page.
    constexpr int kTries = 16;
    constexpr qsizetype kFarthest = 256 * 1024;
    const qsizetype low = std::max<qsizetype>(0, at - kFarthest);
    const QStringView near = html.sliced(low, at - low);
    qsizetype from = near.lastIndexOf(open, -1, Qt::CaseInsensitive);
    for (int tries = 0; from >= 0 && tries < kTries; ++tries) {
        const qsizetype after = low + from + open.size();
        const bool named = name.isEmpty() ? after < html.size() && html[after].isLetter()
                                          : after >= html.size() || !(html[after].isLetterOrNumber() || html[after] == u'-');
        // One found inside a value of the tag ends elsewhere: the tag starts further back.
        if (named && startTagEnd(html, low + from, at) == at) return low + from;
        from = from > 0 ? near.left(from).lastIndexOf(open, -1, Qt::CaseInsensitive) : -1;
    }
    return -1;
}

// The code block a picture is the whole content of: the page draws a diagram where its source
// stood, and code holds no element otherwise. Empty when the picture is not so enclosed.
VTWordConverter::Range codeBlockAround(QStringView html, VTWordConverter::Range svg) {
    const qsizetype code = startTagBefore(html, svg.location, QLatin1StringView("code"));
    const qsizetype pre = code < 0 ? -1 : startTagBefore(html, code, QLatin1StringView("pre"));
    if (pre < 0) return {};
    static const Regex end(QStringLiteral("\\s*</code\\s*>\\s*</pre\\s*>"), platform::RegexCaseInsensitive);
    const QString tail = html.sliced(svg.end(), std::min<qsizetype>(64, html.size() - svg.end())).toString();
    const std::optional<RegexMatch> closed = end.firstMatch(tail);
    if (!closed || closed->start() != 0) return {};
    return VTWordConverter::Range{pre, svg.end() + closed->end() - pre};
}
// The element a picture is the whole content of when it is one the page draws its diagrams in
// (its class holds the word "mermaid", raw HTML's own): empty otherwise. An author's SVG
// elsewhere is a picture of the text, not a diagram.
VTWordConverter::Range diagramElementAround(QStringView html, VTWordConverter::Range svg) {
    const qsizetype tag = startTagBefore(html, svg.location, QLatin1StringView(""));
    if (tag < 0) return {};
    const qsizetype end = startTagEnd(html, tag, svg.location);
    if (end < 0) return {};
    const QString element = html.sliced(tag, end - tag).toString();
    static const QRegularExpression shape(QStringLiteral("^<([A-Za-z][A-Za-z0-9-]*)\\b"));
    static const QRegularExpression classValue(QStringLiteral("\\sclass\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch name = shape.match(element);
    const QRegularExpressionMatch value = classValue.match(element);
    if (!name.hasMatch() || !value.hasMatch()) return {};
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList classes = (value.captured(1) + QLatin1Char(' ') + value.captured(2)).split(space, Qt::SkipEmptyParts);
    if (!classes.contains(QLatin1String("mermaid"), Qt::CaseInsensitive)) return {};
    const QRegularExpression close(QStringLiteral("^\\s*</%1\\s*>").arg(name.captured(1)),
                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch closed =
        close.match(html.sliced(svg.end(), std::min<qsizetype>(64, html.size() - svg.end())));
    if (!closed.hasMatch()) return {};
    return VTWordConverter::Range{tag, svg.end() + closed.capturedEnd() - tag};
}

// The size of a PNG's picture in CSS pixels: the page and the converter draw at twice the size.
QSize cssSizeOfPNG(const QString& path) {
    const QSize pixels = QImageReader(path).size();
    if (!pixels.isValid() || pixels.isEmpty()) return {};
    return QSize(std::max(1, (pixels.width() + 1) / 2), std::max(1, (pixels.height() + 1) / 2));
}

const Regex& sourceBlockPattern() {
    static const Regex r(QStringLiteral("(?is)<pre\\b[^>]*>\\s*<code\\b[^>]*\\bmermaid\\b[^>]*>.*?</code>\\s*</pre>"));
    return r;
}

// Only white space and tags between a container's start and the SVG: then the container
// holds the diagram. Text in between means the start belongs to something earlier.
bool onlyTagsAndSpace(QStringView text) {
    bool inTag = false;
    for (QChar c : text) {
        if (inTag) {
            if (c == u'>') inTag = false;
            continue;
        }
        if (c == u'<') {
            inTag = true;
            continue;
        }
        if (!c.isSpace()) return false;
    }
    return !inTag;
}

double number(const QString& text) {
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

bool writePNG(const QString& path, const QByteArray& png) {
    platform::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size()) return false;
    return file.commit();
}

QByteArray encodePNG(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return png;
}

// How long the page of one diagram may take to load on a busy machine, and the longest one
// local loop of that wait runs.
constexpr std::chrono::milliseconds kPageLoadBound{15000};
constexpr std::chrono::milliseconds kLoopSlice{250};
std::chrono::milliseconds pageLoadBoundForTesting{0};

// The fallback rendering, on the main thread: a hidden view that runs no script and loads
// nothing but the page it is given.
std::optional<QString> renderInWebView(const QString& svg, QSize pixels) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    platform::WebView view;
    platform::keepOffScreen(&view);
    view.setAttribute(Qt::WA_ShowWithoutActivating);
    QWebEngineSettings* settings = view.page()->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    bool pageRequested = false;
    view.setRequestFilter([&pageRequested](const QUrl&, bool isNavigation) {
        // The page itself is the one navigation; nothing it names is fetched.
        if (isNavigation && !pageRequested) {
            pageRequested = true;
            return true;
        }
        return false;
    });
    view.setNavigationPolicy([](const platform::WebView::NavigationRequest& r) { return r.ownLoad; });
    view.resize(pixels);
    view.show();
    struct Load {
        bool finished = false;
        bool ok = false;
        QEventLoop* loop = nullptr;
    } load;
    QObject guard;  // ends the connection before `load` goes
    QObject::connect(&view, &platform::WebView::loadFinished, &guard, [&load](bool ok) {
        load.finished = true;
        load.ok = ok;
        if (load.loop) load.loop->quit();
    });
    // The engine holds its page events for as long as one local loop runs (another view's page
    // starting to load as the wait began): the wait is made of short loops, so the load can end
    // between them.
    const auto runFor = [&load](std::chrono::milliseconds length) {
        QEventLoop loop;
        load.loop = &loop;
        QTimer::singleShot(length, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        load.loop = nullptr;
    };
    view.loadHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;"
                                 "padding:0;background:#fff;}svg{display:block;}</style></head><body>%1</body></html>")
                      .arg(svg),
                  QUrl());
    const auto bound = pageLoadBoundForTesting > std::chrono::milliseconds::zero() ? pageLoadBoundForTesting : kPageLoadBound;
    QElapsedTimer clock;
    clock.start();
    while (!load.finished) {
        const auto left = bound - std::chrono::milliseconds(clock.elapsed());
        if (left <= std::chrono::milliseconds::zero()) break;
        runFor(std::min(left, kLoopSlice));
    }
    // A page that did not load is a blank picture: the diagram would be lost in a file reported made.
    if (!load.ok) {
        DDLogWarn(QStringLiteral("Mermaid DOCX export: the diagram's page did not load"));
        return std::nullopt;
    }
    // A frame for what loaded to be painted.
    runFor(std::chrono::milliseconds(100));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.drawPixmap(QPoint(0, 0), view.grab(QRect(QPoint(0, 0), pixels)));
    }
    const QByteArray png = encodePNG(image);
    if (png.isEmpty()) return std::nullopt;
    const QString path = VTWordConverter::temporaryFilePath(QStringLiteral("vantry-mermaid-web-%UUID%.png"), QString());
    if (!writePNG(path, png)) return std::nullopt;
    return path;
}

}  // namespace

// --- Ranges ---------------------------------------------------------------------------------

QList<VTWordConverter::Range> VTWordConverter::mermaidSVGMatchRangesInHTML(const QString& html) {
    QList<Range> ranges;
    if (html.isEmpty()) return ranges;
    svgPattern().enumerate(html, [&](const RegexMatch& m) {
        ranges.append(Range{m.start(), m.length()});
        return true;
    });
    return ranges;
}

VTWordConverter::Range VTWordConverter::diagramContainerRangeForSVGElementInHTML(const QString& html, Range svg) {
    if (html.isEmpty() || !svg.found() || svg.end() > html.size()) return Range{};
    std::optional<RegexMatch> last;
    const QString before = html.left(svg.location);
    containerStartPattern().enumerate(before, [&](const RegexMatch& m) {
        last = m;
        return true;
    });
    // The container is used only when it encloses the SVG directly.
    if (!last || !onlyTagsAndSpace(QStringView(html).mid(last->end(), svg.location - last->end()))) {
        // A diagram drawn where its source was: its code block goes with it (a picture left
        // inside would be read as code, and lost), and so does the raw HTML element it was
        // drawn in (the clean-up takes such an element out whole).
        const Range block = codeBlockAround(html, svg);
        if (block.found()) return block;
        const Range element = diagramElementAround(html, svg);
        return element.found() ? element : svg;
    }
    qsizetype p = svg.end();
    while (true) {
        if (p >= html.size()) return Range{last->start(), svg.end() - last->start()};
        const std::optional<RegexMatch> button = zoomButtonPattern().firstMatch(html, p);
        if (button && button->start() == p) {
            p = button->end();
            continue;
        }
        const std::optional<RegexMatch> end = containerEndPattern().firstMatch(html, p);
        if (end && end->start() == p) return Range{last->start(), end->end() - last->start()};
        return Range{last->start(), svg.end() - last->start()};
    }
}

// --- Size and rasterising -------------------------------------------------------------------

QSizeF VTWordConverter::sizeFromMermaidSVGElement(const QString& svg) {
    if (svg.isEmpty()) return QSizeF(0, 0);
    const Regex viewBox(QStringLiteral("viewBox=\"[\\s0-9.-]+[\\s]+[\\s0-9.-]+[\\s]+([0-9.]+)[\\s]+([0-9.]+)\""),
                        platform::RegexCaseInsensitive);
    if (const auto m = viewBox.firstMatch(svg)) {
        const double w = number(m->captured(svg, 1));
        const double h = number(m->captured(svg, 2));
        if (w > 0 && h > 0) return QSizeF(w, h);
    }
    const Regex widthAttr(QStringLiteral("\\bwidth=\"([0-9.]+)\""));
    const Regex heightAttr(QStringLiteral("\\bheight=\"([0-9.]+)\""));
    double w = 0, h = 0;
    if (const auto m = widthAttr.firstMatch(svg)) w = number(m->captured(svg, 1));
    if (const auto m = heightAttr.firstMatch(svg)) h = number(m->captured(svg, 1));
    if (w > 0 && h > 0) return QSizeF(w, h);
    const Regex style(QStringLiteral("\\bstyle=\"([^\"]*)\""), platform::RegexCaseInsensitive);
    if (const auto m = style.firstMatch(svg)) {
        const QString value = m->captured(svg, 1);
        const Regex widthStyle(QStringLiteral("\\bwidth:\\s*([0-9.]+)px"), platform::RegexCaseInsensitive);
        const Regex heightStyle(QStringLiteral("\\bheight:\\s*([0-9.]+)px"), platform::RegexCaseInsensitive);
        if (const auto s = widthStyle.firstMatch(value)) w = number(s->captured(value, 1));
        if (const auto s = heightStyle.firstMatch(value)) h = number(s->captured(value, 1));
    }
    return QSizeF(w, h);
}

std::optional<QString> VTWordConverter::pngTempPathFromSVGXml(const QString& svgText) {
    if (svgText.isEmpty()) return std::nullopt;
    QString svg = svgText;
    if (!svg.contains(QLatin1String("xmlns="), Qt::CaseInsensitive)) {
        static const Regex open(QStringLiteral("<svg"), platform::RegexCaseInsensitive);
        svg = open.replaceAll(svg, QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    }
    QSizeF size = sizeFromMermaidSVGElement(svg);
    if (size.width() <= 0 || size.height() <= 0) size = QSizeF(800, 600);
    const QSize pixels = rasterPixelSizeForPointSize(size);
    QByteArray png;
#ifdef VANTRY_HAVE_QTSVG
    // Only what the diagram holds is drawn, never a file it names.
    QSvgRenderer renderer(VTFileAccess::svgWithoutOutsideReferences(svg.toUtf8()));
    if (renderer.isValid()) {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull()) return std::nullopt;
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        }
        png = encodePNG(image);
    } else {
        DDLogWarn(QStringLiteral("Mermaid DOCX export: failed to load SVG into NSImage"));
    }
#endif
    if (png.size() <= 63) return pngTempPathFromSVGXmlViaWebView(svg, pixels);
    const QString path = temporaryFilePath(QStringLiteral("vantry-mermaid-%UUID%.png"), QString());
    if (!writePNG(path, png)) return std::nullopt;
    return path;
}

void VTWordConverter::setDiagramPageLoadBoundForTesting(std::chrono::milliseconds bound) {
    pageLoadBoundForTesting = bound;
}

std::optional<QString> VTWordConverter::pngTempPathFromSVGXmlViaWebView(const QString& svg, QSize pixelSize) {
    if (svg.isEmpty() || pixelSize.width() <= 0 || pixelSize.height() <= 0) return std::nullopt;
    const QSize pixels = rasterPixelSizeForPointSize(QSizeF(pixelSize) / 2.0);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return std::nullopt;
    if (QThread::currentThread() == app->thread()) return renderInWebView(svg, pixels);
    // The web view lives on the main thread; the conversion waits for it there. The state's
    // file list is touched from the main thread only while this thread waits.
    std::optional<QString> result;
    QMetaObject::invokeMethod(app, [&] { result = renderInWebView(svg, pixels); }, Qt::BlockingQueuedConnection);
    return result;
}

// --- Replacing and removing -----------------------------------------------------------------

QString VTWordConverter::replaceMermaidDiagramsWithImagesInHTML(const QString& html) {
    if (html.isEmpty()) return html;
    const QList<Range> svgs = mermaidSVGMatchRangesInHTML(html);
    if (svgs.isEmpty()) return html;
    const QStringList supplied = mermaidExportImagePaths();
    QString copy = html;
    // Edits go from the last diagram to the first; a range that reaches into text an
    // edit already changed is left alone.
    qsizetype editedFrom = html.size();
    for (qsizetype i = svgs.size() - 1; i >= 0; --i) {
        const Range container = diagramContainerRangeForSVGElementInHTML(html, svgs[i]);
        if (!container.found()) continue;
        if (container.end() > editedFrom) continue;
        if (QStringView(html).mid(container.location, container.length).contains(QLatin1String("mermaid-exported-image")))
            continue;
        std::optional<QString> path;
        if (i < supplied.size() && !supplied[i].isEmpty()) path = supplied[i];
        else path = pngTempPathFromSVGXml(html.mid(svgs[i].location, svgs[i].length));
        // An SVG of the document's own (an icon in a sentence, a figure) keeps its place in the
        // text and its size: only diagrams are made a paragraph that fills the page's width.
        const bool diagram = container.location != svgs[i].location || container.length != svgs[i].length;
        const QSize own = path && !diagram ? cssSizeOfPNG(*path) : QSize();
        if (path && !diagram && own.isValid()) {
            copy.replace(container.location, container.length,
                         QStringLiteral("<img src=\"%1\" class=\"%2\" width=\"%3\" height=\"%4\" alt=\"%5\"/>")
                             .arg(encodeXMLAttribute(*path), QLatin1String(kOwnSVGPictureClass))
                             .arg(own.width())
                             .arg(own.height())
                             .arg(encodeXMLAttribute(shownTextOfSVG(html.mid(svgs[i].location, svgs[i].length)))));
        } else if (path) {
            copy.replace(container.location, container.length,
                         QStringLiteral("<p class=\"mermaid-exported-image\"><img src=\"%1\" class=\"mermaid-exported-image\" "
                                        "data-vt-fill-width=\"1\" alt=\"Diagram\"/></p>")
                             .arg(encodeXMLAttribute(*path)));
        } else {
            DDLogWarn(QStringLiteral("Mermaid DOCX export: rasterizing SVG failed, removing diagram"));
            copy.remove(container.location, container.length);
            // A Word file without it would be reported made: the conversion fails naming it.
            WordConversionState& s = state();
            if (s.failure.isEmpty())
                s.failure = QStringLiteral("The %1 number %2 of the page could not be drawn for the Word file.")
                                .arg(diagram ? QStringLiteral("diagram") : QStringLiteral("SVG picture"))
                                .arg(i + 1);
        }
        editedFrom = container.location;
    }
    return copy;
}

QString VTWordConverter::removeUnconvertedMermaidMarkupFromHTML(const QString& html) {
    if (html.isEmpty()) return html;
    if (html.contains(QLatin1String("mermaid-exported-image")) && !html.contains(QLatin1String("<svg")) &&
        !html.contains(QLatin1String("diagram-container")))
        return html;
    QString copy = html;
    const QList<Range> svgs = mermaidSVGMatchRangesInHTML(html);
    qsizetype editedFrom = html.size();
    for (qsizetype i = svgs.size() - 1; i >= 0; --i) {
        const Range container = diagramContainerRangeForSVGElementInHTML(html, svgs[i]);
        Range cut;
        if (!container.found()) cut = svgs[i];
        else if (!QStringView(html).mid(container.location, container.length).contains(QLatin1String("mermaid-exported-image")))
            cut = container;
        else
            continue;
        if (cut.end() > editedFrom) cut = svgs[i];
        if (cut.end() > editedFrom) continue;
        copy.remove(cut.location, cut.length);
        editedFrom = cut.location;
    }
    return sourceBlockPattern().replaceAll(copy, QString());
}

// --- Clean-up -------------------------------------------------------------------------------

QString VTWordConverter::cleanHTMLForWordExport(const QString& input) {
    if (input.isEmpty()) return QString();
    QString html = replaceMermaidDiagramsWithImagesInHTML(input);
    constexpr uint32_t kOptions = platform::RegexCaseInsensitive | platform::RegexDotAll;
    static const Regex kElements[] = {
        Regex(QStringLiteral("<script[^>]*>.*?</script>"), kOptions),
        Regex(QStringLiteral("<style[^>]*>.*?</style>"), kOptions),
        Regex(QStringLiteral("<iframe[^>]*>.*?</iframe>"), kOptions),
        Regex(QStringLiteral("<object[^>]*>.*?</object>"), kOptions),
        Regex(QStringLiteral("<embed[^>]*>.*?</embed>"), kOptions),
        Regex(QStringLiteral("<form[^>]*>.*?</form>"), kOptions),
        Regex(QStringLiteral("<input[^>]*>"), kOptions),
        Regex(QStringLiteral("<button[^>]*>.*?</button>"), kOptions),
        Regex(QStringLiteral("<select[^>]*>.*?</select>"), kOptions),
        Regex(QStringLiteral("<textarea[^>]*>.*?</textarea>"), kOptions),
    };
    for (const Regex& r : kElements) html = r.replaceAll(html, QString());
    // Until none is left: removing one must not join its neighbours into a new one.
    const QString script = QStringLiteral("javascript:");
    const QString htmlData = QStringLiteral("data:text/html");
    while (html.contains(script, Qt::CaseInsensitive) || html.contains(htmlData, Qt::CaseInsensitive)) {
        html.remove(script, Qt::CaseInsensitive);
        html.remove(htmlData, Qt::CaseInsensitive);
    }
    static const Regex kLeftovers[] = {
        Regex(QStringLiteral("<button[^>]*\\bdiagram-zoom[^>]*>.*?</button>"), kOptions),
        // Only a diagram's own element (its class holds the word): an author's block that names
        // "mermaid" otherwise ("mermaid-notes", an id) keeps its text.
        Regex(QStringLiteral("<div\\b[^>]*\\bclass\\s*=\\s*[\"'](?:[^\"']*\\s)?mermaid(?:\\s[^\"']*)?[\"'][^>]*>.*?</div>"),
              kOptions),
        Regex(QStringLiteral("<svg[^>]*>.*?</svg>"), kOptions),
    };
    for (const Regex& r : kLeftovers) html = r.replaceAll(html, QString());
    return removeUnconvertedMermaidMarkupFromHTML(html);
}
