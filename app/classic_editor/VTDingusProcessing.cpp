// The Dingus's processing runs, its two output panes, the first-change marker, scroll
// synchronisation, the preview style and the preview's navigation policy.
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QEasingCurve>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QThreadPool>
#include <algorithm>

#include "app/preview/RKSyntaxView.h"
#include "app/classic_editor/VTDingusController.h"
#include "app/classic_editor/VTDingusMarkdownEditor.h"
#include "app/classic_editor/VTDingusPrompter.h"
#include "app/pipeline/VTTextDiff.h"
#include "app/processing/HTMLCleanup.h"
#include "app/styles/VTStyleManager.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/ResourceLocator.h"

namespace {

// Stands in for the alpine stylesheet when resourceText finds it absent or empty, so a page still
// gets readable type, tables and code.
const char kFallbackCSS[] =
    "body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; "
    "line-height: 1.6; margin: 20px; } h1, h2, h3, h4, h5, h6 { margin-top: 1.5em; margin-bottom: "
    "0.5em; } p { margin-bottom: 1em; } code { background: #f5f5f5; padding: 2px 4px; "
    "border-radius: 3px; } pre { background: #f5f5f5; padding: 10px; border-radius: 5px; "
    "overflow-x: auto; } table { border-collapse: collapse; width: 100%; } th, td { border: 1px "
    "solid #ddd; padding: 8px; text-align: left; } th { background-color: #f2f2f2; } blockquote { "
    "border-left: 4px solid #ddd; margin: 0; padding-left: 20px; color: #666; }";
// Local data only: the emoji is a character, never an image from a server.
const char kFallbackEmoji[] =
    "if (!window.Vantry) { window.Vantry = {}; } Vantry.githubEmoji = { \"zzz\": \"\\u{1F4A4}\" };";
// The update script calls emojify() unguarded. Without some definition the call would throw, and
// the catch would end the run before the scroll to the marker is set up.
const char kFallbackDingus[] = "function emojify() { console.log('Emojify function not available'); }";

// Swaps the wrapper's content in place, with %1 as JSON inside a single-quoted literal. It returns
// true at once, even when apply is still waiting for the body, so the result tells only that the
// script ran. isScrollingToDiff stays true for a second, and smoothScrollPreviewToRelativePosition
// reads it to leave the glide to the marker alone.
const char kUpdateScript[] = R"JS((function() {
  function apply() {
    try {
      var data = JSON.parse('%1');
      if (!document.body) { console.log('Body not ready'); setTimeout(apply, 100); return; }
      var target = document.getElementById('wrapper') || document.body;
      target.innerHTML = data.html;
      console.log('Preview updated');
      emojify();
      setTimeout(function() {
        var marker = document.querySelector('ins.diff-marker,#firstdiff');
        if (marker) {
          console.log('Found diff, scrolling');
          window.isScrollingToDiff = true;
          marker.scrollIntoView({behavior: 'smooth', block: 'center'});
          setTimeout(function() { window.isScrollingToDiff = false; }, 1000);
        } else {
          console.log('No diff found');
        }
      }, 50);
    } catch (e) { console.error('Error:', e); }
  }
  apply();
  return true;
})())JS";

// Turns a relative position into pixels: at 0.25, with content 2600 high in a 600 high window,
// maxScrollTop is 2000 and the page goes to 500. Content that fits the window is left where it is.
// It may return before the scroll, since go() polls until the page is complete.
const char kScrollScript[] = R"JS((function() {
  function go() {
    if (document.readyState !== 'complete') { setTimeout(go, 50); return; }
    var body = document.body, html = document.documentElement;
    var contentHeight = Math.max(body.scrollHeight, body.offsetHeight, html.scrollHeight, html.offsetHeight);
    var maxScrollTop = Math.max(0, contentHeight - window.innerHeight);
    var target = %1 * maxScrollTop;
    console.log('Preview scroll debug:', JSON.stringify({relativePosition: %1, contentHeight: contentHeight,
      viewportHeight: window.innerHeight, maxScrollTop: maxScrollTop, scrollTop: window.scrollY}));
    if (maxScrollTop > 0) window.scrollTo(0, Math.max(0, target));
  }
  go();
  return true;
})())JS";

// Defines setStyleCSS once per page and then reuses its one style element. Each call replaces the
// whole text, so overrides never add up.
const char kStyleScript[] = R"JS((function() {
  try {
    var data = JSON.parse('%1');
    window.VantryDingus = window.VantryDingus || {};
    if (!window.VantryDingus.setStyleCSS) {
      window.VantryDingus.setStyleCSS = function(css) {
        if (!document || !document.head) return;
        var style = document.getElementById('dingus-style-override');
        if (!style) {
          style = document.createElement('style');
          style.id = 'dingus-style-override';
          document.head.appendChild(style);
        }
        style.textContent = css;
      };
    }
    window.VantryDingus.setStyleCSS(data.css);
  } catch (e) { console.error('Failed to apply Dingus style:', e); }
  return true;
})())JS";

// Empties the override element but leaves it in the head, where the next setStyleCSS finds it
// again by its id.
const char kClearStyleScript[] = R"JS((function() {
  if (document.head) {
    var style = document.getElementById('dingus-style-override');
    if (style) style.textContent = '';
  }
  return true;
})())JS";

// An absent resource and an empty one are treated alike: both give the fallback.
QString resourceText(const char* folder, const char* name, const char* type, const char* fallback) {
    const auto bytes = platform::ResourceLocator::readResource(QString::fromLatin1(name),
                                                               QString::fromLatin1(type),
                                                               QString::fromLatin1(folder));
    if (!bytes || bytes.value->isEmpty()) return QString::fromUtf8(fallback);
    return QString::fromUtf8(*bytes.value);
}

// The JSON text as the body of a single-quoted script string.
QString escapedForSingleQuotes(const QString& json) {
    // Two readers undo two layers of escaping. A line break in the HTML is backslash-n in the JSON
    // and gets a second backslash here; the script literal takes one off and JSON.parse turns the
    // rest back into a line break.
    QString out;
    out.reserve(json.size() + 16);
    for (const QChar c : json) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\'': out += QLatin1String("\\'"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        // Line and paragraph separators end a string literal in older engines.
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default: out += c;
        }
    }
    return out;
}

// Wrapping the value in an object leaves quotes and control characters to the JSON writer. The
// scripts read it back under the same key, data.html or data.css.
std::optional<QString> jsonOfSingleKey(const QString& key, const QString& value) {
    QJsonObject object;
    object.insert(key, value);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (json.isEmpty()) return std::nullopt;
    return QString::fromUtf8(json);
}

// Judges one diff run by its text alone. "<p>a</p>" has 8 characters and counts as structural;
// "<p>new words</p>" has 16, with no id or class, and does not. A run that lacks either outer
// bracket is never structural.
bool isStructuralChange(const QString& text) {
    if (!text.startsWith(u'<') || !text.endsWith(u'>')) return false;
    return text.startsWith(QLatin1String("</")) || text.endsWith(QLatin1String("/>")) ||
           text.contains(QLatin1String("id=")) || text.contains(QLatin1String("class=")) ||
           text.size() < 10;
}

// Whether the last `open` in the prefix has no `close` after it.
bool insideElement(const QString& prefix, QLatin1String open, QLatin1String close) {
    const qsizetype start = prefix.lastIndexOf(open);
    if (start < 0) return false;
    return prefix.indexOf(close, start) < 0;
}

}  // namespace

// Uses no controller state, because updateAllPanes calls it on a pool thread. The names must match
// exactly; another processor gets just the phase and the language.
VTProcessingEnvironment VTDingusController::environmentForProcessor(const QString& processor) {
    VTProcessingEnvironment environment;
    environment.insert(QStringLiteral("VANTRY_PHASE"), QStringLiteral("DINGUS"));
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    if (processor == u"CommonMark (GFM)") environment.insert(QStringLiteral("COMMONMARK"), QStringLiteral("TRUE"));
    if (processor == u"Discount") environment.insert(QStringLiteral("DISCOUNT"), QStringLiteral("TRUE"));
    if (processor == u"Kramdown") environment.insert(QStringLiteral("KRAMDOWN"), QStringLiteral("TRUE"));
    return environment;
}

// Runs the processor on the calling thread and returns its HTML, leaving the panes and the
// generation counters alone. Empty text never reaches the processor.
QString VTDingusController::processMarkdown(const QString& text, const QString& processor) const {
    if (text.isEmpty()) return QString();
    const QString result = m_processor(text, processor, environmentForProcessor(processor));
    return result.isNull() ? QString() : result;
}

namespace {

// The bench's page script: run in the application's script world, out of reach of whatever
// the text on the bench puts into the page (the preview view runs the scripts named so).
QString worldScript(const char* name, const char* fallback) {
    const QString path = platform::ResourceLocator::resourcePath(QString::fromLatin1(name), QStringLiteral("js"),
                                                                 QStringLiteral("dingus"));
    // The fallback goes in as an ordinary inline script, so it runs in the page's own world and
    // not in the application's.
    if (path.isEmpty()) {
        DDLogError(QStringLiteral("The Dingus page script %1.js is missing").arg(QLatin1String(name)));
        return QStringLiteral("<script>\n") + QString::fromLatin1(fallback) + QStringLiteral("\n</script>\n");
    }
    // A browser engine does not execute a script element of an unknown type, so this tag only
    // names the file for the view to run. The path is escaped because it stands inside an
    // attribute.
    return QStringLiteral("<script type=\"text/x-vantry-world\" src=\"%1\"></script>\n").arg(path.toHtmlEscaped());
}

}  // namespace

QString VTDingusController::wrapHTMLInSkeleton(const QString& body) {
    // The three statics are read on the first call and kept for the run, so a resource changed on
    // disk later is not picked up.
    static const QString css = resourceText("styles", "alpine", "css", kFallbackCSS);
    static const QString emoji = worldScript("github-emoji", kFallbackEmoji);
    static const QString dingus = worldScript("dingus", kFallbackDingus);
    QString page;
    page.reserve(body.size() + css.size() + emoji.size() + dingus.size() + 1024);
    page += QLatin1String(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
        "<title>Vantry Dingus Preview</title>\n<style>\n"
        "body { padding: 2em!important; overflow-x: hidden}\n"
        "table,pre { max-width: 100%!important; overflow-x: auto!important; display: block!important; }\n"
        "table { display: table!important; width: 100%; }\n"
        ".g-emoji { display: inline-block; }\n"
        ".g-emoji img { height: 1em; width: 1em; vertical-align: middle; }\n");
    // The stylesheet follows the built-in rules and would win over equal ones; the !important
    // marks above keep padding and overflow in force.
    page += css;
    page += QLatin1String("\n</style>\n");
    page += emoji;
    page += dingus;
    // The id must stay "wrapper": the update script looks for it and would otherwise overwrite the
    // whole body.
    page += QLatin1String("</head>\n<body>\n<div id=\"wrapper\">");
    page += body;
    page += QLatin1String("</div>\n</body>\n</html>\n");
    return page;
}

QUrl VTDingusController::previewBaseURL() const {
    if (!m_fileURL || !m_fileURL->isLocalFile()) return QUrl();
    const QString folder = QFileInfo(m_fileURL->toLocalFile()).absolutePath();
    // The closing slash makes relative links resolve inside the folder. With base /a/docs/ the
    // link img.png means /a/docs/img.png; without the slash it would mean /a/img.png.
    return QUrl::fromLocalFile(folder.endsWith(u'/') ? folder : folder + u'/');
}

// Starting a running timer begins its wait again, so a burst of calls leads to one timeout after
// the last of them.
void VTDingusController::scheduleUpdate() { m_updateTimer.start(); }

// Starts one processing run. The inputs are copied here, since the pool thread must not read
// members that may change meanwhile, and the result returns to the main thread with its generation
// number. A pending timer is stopped because this run already covers what it was waiting for.
void VTDingusController::updateAllPanes() {
    m_updateTimer.stop();
    const quint64 generation = ++m_generation;
    const QString text = m_currentMarkdown;
    const QString processor = m_currentProcessor;
    // Empty text finishes at once without the pool. The generation has still gone up, so an older
    // run that ends later cannot put its HTML back.
    if (text.isEmpty()) {
        processingFinished(generation, QString());
        return;
    }
    m_processingGeneration = generation;
    Processor run = m_processor;
    QPointer<VTDingusController> self(this);
    auto alive = m_alive;
    const bool outside = m_outsideText;
    m_pool->start([self, alive, run, generation, text, processor, outside] {
        // The worker checks only the shared flag, which outlives the controller; self is not
        // dereferenced until the main thread is reached.
        if (!*alive) return;
        QString html = run(text, processor, environmentForProcessor(processor));
        if (html.isNull()) html = QString();
        // Done before the result is handed over, so both panes and the later diff work on the same
        // stripped HTML.
        if (outside && !html.isEmpty()) html = VTNSString::stripScripts(html);
        platform::dispatchMainAsync([self, alive, generation, html] {
            if (*alive && self) self->processingFinished(generation, html);
        });
    });
}

void VTDingusController::processingFinished(quint64 generation, const QString& html) {
    // Cleared before the stale check on purpose. If run 4 is under way when the text is emptied,
    // the generation becomes 5 while this field stays 4; run 4 must still reset it to 0 before its
    // result is dropped.
    if (generation == m_processingGeneration) m_processingGeneration = 0;
    // A newer run is under way or done: this result is stale.
    if (generation != m_generation) return;
    updateSourcePane(html);
    updatePreviewPane(html);
}

void VTDingusController::updateSourcePane(const QString& html) {
    // The HTML is shown as source, so it goes in as plain text; an empty result shows a fixed text
    // instead of a blank pane.
    m_sourceView->setPlainText(html.isEmpty() ? QLatin1String(kEmptyResult) : html);
    m_sourceView->update();
    if (!html.isEmpty()) {
        QPointer<VTDingusController> self(this);
        // New text brings a new scroll range, so the position is synchronised again a little
        // later. The controller may be gone by then, hence the guarded pointer.
        platform::performAfterDelay(100, [self] {
            if (self) self->syncScrollPosition();
        });
    }
    Q_EMIT sourcePaneUpdated();
}

void VTDingusController::reloadPreview(const QString& anchoredHTML) {
    // Lowered before the load starts: while it is down, updatePreviewPane loads the whole page
    // again instead of running its script in a half-loaded one.
    m_pageReady = false;
    m_preview->loadHtml(wrapHTMLInSkeleton(anchoredHTML), previewBaseURL());
    // Sent when the load has been started, not when it has finished.
    Q_EMIT previewPaneUpdated();
}

// Prefers to swap the content inside the loaded page, which keeps the head and with it the style
// override, and falls back to a full reload. An empty result leaves the last page and m_lastHTML
// as they are.
void VTDingusController::updatePreviewPane(const QString& html) {
    if (html.isEmpty()) return;
    const QString anchored = addFirstDiffAnchorToHTML(html);
    // Kept without the marker and set after the anchored copy is made, so the stored text is the
    // processor's output alone.
    m_lastHTML = html;
    QPointer<VTDingusController> self(this);
    const quint64 generation = m_generation;
    m_preview->runJavaScript(QStringLiteral("document.readyState"), [self, anchored, generation](const QVariant& state) {
        // The answer comes later, and a newer run may have started by then; its own update will
        // fill the preview.
        if (!self || !*self->m_alive || generation != self->m_generation) return;
        if (state.toString() != u"complete" || !self->m_pageReady) {
            self->reloadPreview(anchored);
            return;
        }
        const auto json = jsonOfSingleKey(QStringLiteral("html"), anchored);
        if (!json) {
            DDLogError(QStringLiteral("JSON serialization error: %1").arg(QStringLiteral("not serialisable")));
            self->reloadPreview(anchored);
            return;
        }
        const QString script = QString::fromLatin1(kUpdateScript).arg(escapedForSingleQuotes(*json));
        self->m_preview->runJavaScript(script, [self, anchored](const QVariant& result) {
            if (!self || !*self->m_alive) return;
            // The script returns true whenever it runs, even after an error it caught, so an
            // invalid result means that it did not run to its end.
            if (!result.isValid()) {
                self->reloadPreview(anchored);
                return;
            }
            Q_EMIT self->previewPaneUpdated();
        });
    });
}

// Compares the two HTML texts, takes the first run that no skip rule rejects, and puts an empty
// marker element after the opening tag of an element around it. The HTML comes back unchanged when
// there is no previous text, no difference or no run that qualifies.
QString VTDingusController::addFirstDiffAnchor(const QString& previous, const QString& html) {
    if (previous.isEmpty() || previous == html) return html;
    VTTextDiffer differ;
    DiffRuns runs = differ.diff(previous, html);
    // Merges scattered small matches into larger runs, so the rules below judge readable pieces
    // and not single letters.
    differ.cleanupSemantic(runs);
    qsizetype p = 0;
    bool found = false;
    for (const DiffRun& run : runs) {
        if (run.operation == DiffEqual) {
            p += run.text.size();
            continue;
        }
        DDLogDebug(QStringLiteral("Diff found: %1 at position %2").arg(run.text).arg(p));
        const QString prefix = html.left(std::min(p, html.size()));
        bool skip = false;
        if (isStructuralChange(run.text)) {
            DDLogDebug(QStringLiteral("Skipping structural change: %1").arg(run.text));
            skip = true;
        } else if (p <= 499) {
            DDLogDebug(QStringLiteral("Skipping early change at position %1: %2").arg(p).arg(run.text));
            // The change lies in the head when the last "<head" in the prefix has no "<body" after
            // it; a missing body gives -1, which is also below head.
            skip = true;
        } else if (const qsizetype head = prefix.lastIndexOf(QLatin1String("<head"));
                   head >= 0 && prefix.lastIndexOf(QLatin1String("<body")) < head) {
            DDLogDebug(QStringLiteral("Skipping change in head section: %1").arg(run.text));
            skip = true;
        } else if (insideElement(prefix, QLatin1String("<script"), QLatin1String("</script>"))) {
            DDLogDebug(QStringLiteral("Skipping change in script tag: %1").arg(run.text));
            skip = true;
        } else if (insideElement(prefix, QLatin1String("<style"), QLatin1String("</style>"))) {
            DDLogDebug(QStringLiteral("Skipping change in style tag: %1").arg(run.text));
            skip = true;
        }
        if (skip) {
            p += run.text.size();
            continue;
        }
        DDLogDebug(QStringLiteral("Processing valid change at position %1: %2").arg(p).arg(run.text));
        found = true;
        break;
    }
    if (!found) return html;

    static const QString marker = QStringLiteral("<ins class=\"diff-marker\" data-counter=\"1\"></ins>");
    const qsizetype q = std::min(p, html.size());
    // Extends the prefix to the end of the next tag, so that the scan below does not stop in the
    // middle of one. Without a later bracket the prefix ends at the change.
    const qsizetype close = html.indexOf(u'>', q);
    const QString P = close >= 0 ? html.left(close + 1) : html.left(q);
    // Collects the names of elements still open at the end of the prefix. For
    // "<div><p>new</p></div>" with the change in "new", the prefix ends after "</p>", the stack
    // holds div, and the marker goes right after "<div>".
    QStringList stack;
    qsizetype at = 0;
    while (true) {
        const qsizetype lt = P.indexOf(u'<', at);
        if (lt < 0) break;
        const qsizetype gt = P.indexOf(u'>', lt);
        if (gt < 0) break;
        const QString tag = P.mid(lt, gt - lt + 1);
        if (tag.startsWith(QLatin1String("</"))) {
            const QString name = tag.mid(2, tag.size() - 3);
            // Searched from the innermost entry outwards; a closing tag that matches nothing
            // leaves the stack as it is.
            for (qsizetype i = stack.size() - 1; i >= 0; --i) {
                if (stack[i].startsWith(name)) {
                    stack.removeAt(i);
                    break;
                }
            }
        } else if (!tag.endsWith(QLatin1String("/>"))) {
            QString name = tag.mid(1, tag.size() - 2);
            const qsizetype space = name.indexOf(u' ');
            // Drops the attributes, so a link tag with an address is stored as plain "a".
            if (space >= 0) name = name.left(space);
            stack << name;
        }
        at = gt + 1;
    }
    QString out = html;
    if (stack.isEmpty()) {
        // Nothing is open, as in "<p>a</p><p>new</p>" with the change at "new". The nearest tag
        // before the change is then the second "<p>", and the marker goes behind it.
        const qsizetype lt = q > 0 ? html.lastIndexOf(u'<', q - 1) : -1;
        const qsizetype gt = lt >= 0 ? html.indexOf(u'>', lt) : -1;
        out.insert(gt >= 0 ? gt + 1 : q, marker);
        return out;
    }
    const QString& top = stack.last();
    // The prefix is the start of html, so a position found in one holds in the other.
    const qsizetype open = P.lastIndexOf(u'<' + top);
    if (open < 0) return html;
    const qsizetype gt = html.indexOf(u'>', open);
    if (gt < 0) return html;
    out.insert(gt + 1, marker);
    return out;
}

void VTDingusController::scheduleScrollSync() { m_scrollSyncTimer.start(); }

void VTDingusController::syncScrollPosition() {
    if (!m_editor) return;
    const QScrollBar* bar = editorView()->verticalScrollBar();
    double r = 0;
    // An editor at 300 of 1200 gives 0.25. When everything fits, the maximum is 0 and the position
    // stays 0, which also avoids dividing by zero.
    if (bar->maximum() > 0) r = std::clamp(double(bar->value()) / bar->maximum(), 0.0, 1.0);
    smoothScrollSourceToRelativePosition(r);
    smoothScrollPreviewToRelativePosition(r);
}

void VTDingusController::smoothScrollSourceToRelativePosition(double position) {
    QScrollBar* bar = m_sourceView->verticalScrollBar();
    const double range = bar->maximum();
    if (range <= 0) return;
    const double target = position * range;
    // Ignores small moves: with a range of 2000 and a last position of 480, a target of 500 is 20
    // away, under the limit of 100.
    if (std::abs(target - m_lastSourceScrollPosition) < 0.05 * range) return;
    // A short ease-out glide (0.15 s) rather than a jump; a newer one takes over from here.
    if (m_sourceScroll) m_sourceScroll->stop();
    else {
        m_sourceScroll = new QPropertyAnimation(bar, "value", this);
        m_sourceScroll->setDuration(kSourceScrollMs);
        QEasingCurve easeOut(QEasingCurve::BezierSpline);
        easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
        m_sourceScroll->setEasingCurve(easeOut);
    }
    // Starts from where the bar stands now, so a glide cut short goes on without a jump.
    m_sourceScroll->setStartValue(bar->value());
    m_sourceScroll->setEndValue(int(std::lround(target)));
    QPointer<VTDingusController> self(this);
    // The animation is reused, and each handler holds its own target. Without this, every call
    // would leave one more handler behind.
    disconnect(m_sourceScroll, &QAbstractAnimation::finished, this, nullptr);
    connect(m_sourceScroll, &QAbstractAnimation::finished, this, [self, target] {
        // Recorded only when a glide reaches its end; one stopped halfway does not emit finished,
        // so the old position remains the measure.
        if (self) self->m_lastSourceScrollPosition = target;
    });
    m_sourceScroll->start();
}

void VTDingusController::smoothScrollPreviewToRelativePosition(double position) {
    QPointer<VTDingusController> self(this);
    m_preview->runJavaScript(QStringLiteral("window.isScrollingToDiff || false"),
                             [self, position](const QVariant& scrolling) {
        // An invalid answer means the page could not be asked. While the page is gliding to the
        // marker, synchronising would pull it away again.
        if (!self || !*self->m_alive || !scrolling.isValid() || scrolling.toBool()) return;
        if (std::abs(position - self->m_lastPreviewScrollPosition) < 0.05) return;
        // Fixed notation with six decimals gives a plain script number, 0.250000 for 0.25, and one
        // arg call fills every %1.
        const QString script = QString::fromLatin1(kScrollScript).arg(position, 0, 'f', 6);
        self->m_preview->runJavaScript(script, [self, position](const QVariant& result) {
            if (self && *self->m_alive && result.isValid()) self->m_lastPreviewScrollPosition = position;
        });
    });
}

// The none style clears the override. Past that case, an empty identifier or a style without CSS
// changes nothing, so the page keeps the override it has.
void VTDingusController::applyCurrentStyleToPreview() {
    if (!m_preview) return;
    if (VTStyleManager::isPreviewStyleNoneIdentifier(m_currentStyleIdentifier)) {
        m_preview->runJavaScript(QLatin1String(kClearStyleScript));
        return;
    }
    if (m_currentStyleIdentifier.isEmpty()) return;
    const auto css = VTStyleManager::sharedManager().cssContentsForEntryIdentifier(m_currentStyleIdentifier);
    if (!css || css->isEmpty()) return;
    const auto json = jsonOfSingleKey(QStringLiteral("css"), *css);
    if (!json) return;
    m_preview->runJavaScript(QString::fromLatin1(kStyleScript).arg(escapedForSingleQuotes(*json)));
}

// True lets the preview itself navigate. An address opened outside still returns false, so the
// bench's page stays in place. The order matters: own loads, jumps and frames are settled before
// the click rules, which would refuse them.
bool VTDingusController::previewNavigationPolicy(const platform::WebView::NavigationRequest& request) {
    using Type = platform::WebView::NavigationType;
    // The bench's own page loads (and their reloads).
    if (request.ownLoad) return true;
    const QUrl& url = request.url;
    if (url.isEmpty() || url.toString().isEmpty()) return false;
    // Jumps within the page.
    const QUrl page = m_preview->url();
    if (url.hasFragment() && url.adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment))
        return true;
    // Frames inside the page do not move the preview.
    if (!request.isMainFrame) return true;
    // Only the user's click may leave the page, and only to the user's own application; page
    // script (which the engine reports as link navigations too), forms and redirects go nowhere.
    if (request.type != Type::LinkClicked) return false;
    // A link navigation counts as the user's only if input was recorded within the time window;
    // before any input the timer is not valid.
    if (!m_previewInput.isValid() || m_previewInput.elapsed() > kUserInputWindowMs) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https" || scheme == u"mailto") {
        m_prompter->openExternalURL(url);
        return false;
    }
    if (url.isLocalFile()) {
        const int answer = m_prompter->alert(
            m_window, QStringLiteral("Open “%1”?").arg(QFileInfo(url.toLocalFile()).fileName()),
            QStringLiteral("The link leads to a file on this computer. It opens in the application "
                           "your desktop chooses for it."),
            {QStringLiteral("Open"), QStringLiteral("Cancel")});
        // Only index 0, the Open button, opens the file; Cancel gives 1 and a dismissed alert -1.
        if (answer == 0) m_prompter->openExternalURL(url);
        return false;
    }
    return false;
}

// Gives a complete double-quoted script literal, quotes included, or an empty literal when there
// is no text.
QString VTDingusController::escapeJavaScriptString(const std::optional<QString>& text) {
    if (!text) return QStringLiteral("''");
    QString s = *text;
    // Must come first. Later steps add backslashes of their own, and doubling those would let an
    // escaped quote end the string.
    s.replace(u'\\', QLatin1String("\\\\"));
    s.replace(u'"', QLatin1String("\\\""));
    s.replace(u'\'', QLatin1String("\\'"));
    s.replace(u'\n', QLatin1String("\\n"));
    s.replace(u'\r', QLatin1String("\\r"));
    s.replace(u'\t', QLatin1String("\\t"));
    // A script reads the escaped slash as a plain one, but an HTML parser no longer sees a closing
    // tag inside the literal.
    s.replace(QLatin1String("</"), QLatin1String("<\\/"));
    s.replace(QLatin1String("<script"), QLatin1String("<scr\\ipt"));
    s.replace(QLatin1String("</script>"), QLatin1String("<\\/scr\\ipt>"));
    return u'"' + s + u'"';
}
