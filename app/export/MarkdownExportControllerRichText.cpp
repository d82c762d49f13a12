// The ODT, DOC, RTF, RTFD and OPML formats.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>
#include <cerrno>
#include <cstdio>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTSourceKind.h"
#include "app/document/VTDocumentSettings.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/RTFConversion.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTImageEmbedding.h"
#include "app/export/VTODFWriter.h"
#include "app/export/VTRTFWriter.h"
#include "app/export/VTRichTextDocument.h"
#include "app/export/VTSVGPictures.h"
#include "app/epub_docx/VTWordConverter.h"
#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownHelpers.h"
#include "app/document/VTPageReadiness.h"
#include "platform/core/Log.h"
#include "platform/core/SaveFile.h"
#include "platform/core/ResourceLocator.h"
#include "platform/ui/BoundedWait.h"
#include "platform/ui/WebView.h"

namespace {

// The codes used here are 4 when HTML can't become a rich-text document, 5 for the OPML source or
// conversion, 7 when the preview can't be read, and 8 when a formula or picture can't be drawn.
VTError controllerError(int code, const QString& message) {
    return VTError(QString::fromLatin1(MarkdownExportController::kErrorDomain), code, message);
}

// The message names the last path component, not the whole path.
VTError saveError(const QString& path, const QString& why) {
    return VTError(QStringLiteral("NSCocoaErrorDomain"), 512,
                   QStringLiteral("The file \"%1\" couldn't be saved: %2").arg(QFileInfo(path).fileName(), why));
}

QString stagingPathBeside(const QString& target) {
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
           QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
}

// Copies a file or a folder with its contents. The first failure ends the copy and leaves what was
// written so far, so the caller must remove a partial target. A symbolic link at any depth counts
// as a failure.
bool copyTree(const QString& source, const QString& target) {
    const QFileInfo info(source);
    if (info.isSymLink()) return false;
    // QFile::copy and mkdir both refuse a name that exists, so the target must not be there yet.
    if (info.isFile()) return QFile::copy(source, target);
    if (!QDir().mkdir(target)) return false;
    const QDir folder(source);
    // Hidden is needed because names that start with a dot would otherwise be left out of the copy
    // without an error.
    for (const QFileInfo& child : folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        if (!copyTree(child.absoluteFilePath(), QDir(target).filePath(child.fileName()))) return false;
    return true;
}

// isDir() follows links, so the extra link test matters: for a link to a folder the link itself is
// removed and the folder behind it keeps its contents. The outcome isn't reported.
void removeItem(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// std::rename replaces an existing file in one step, where QFile::rename would refuse. It also
// leaves the reason in errno, which moveConvertedItemIntoPlace reads to recognise a move between
// file systems.
bool renamePath(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The title of the rich-text page: metadata, else the note title.
QString pageTitle(MarkdownDocument& document) {
    // The service's metadata comes first, and the text is parsed only if that is empty. Metadata
    // that holds an author but no title therefore goes straight to the note title, without a
    // second look at the text.
    MultiMarkdown::MetadataDictionary metadata = VTSharedExportServices().metadata(document);
    if (metadata.isEmpty())
        metadata = MultiMarkdown::extractMetaDataFromString(document.text()).value_or(
            MultiMarkdown::MetadataDictionary());
    const QString title = metadata.value(QStringLiteral("title"));
    return title.isEmpty() ? VTExportProcessing::getNoteTitle(document) : title;
}

// Without an author the result is empty, so its place in the page template simply disappears.
QString authorMeta(MarkdownDocument& document) {
    const QString author = VTExportProcessing::exportAuthor(document);
    return author.isEmpty() ? QString()
                            : QStringLiteral("<meta name=\"author\" content=\"%1\">").arg(author.toHtmlEscaped());
}

// The page's head with the document's title and author, as the converters take them.
QString withDocumentInformation(QString page, const QString& title, const QString& author) {
    // The lazy match together with DotMatchesEverything lets a title that spans several lines
    // match without running on to a later title's end tag.
    static const QRegularExpression titleElement(QStringLiteral("<title\\b[^>]*>.*?</title>"),
                                                 QRegularExpression::CaseInsensitiveOption |
                                                     QRegularExpression::DotMatchesEverythingOption);
    // The word boundary keeps "<header>" from being taken for "<head>".
    static const QRegularExpression headOpening(QStringLiteral("<head\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    // The page is cut at the first "</head>" so that titles are removed from the head alone; a
    // <title> inside an SVG picture in the body stays. A page without that end tag comes back
    // unchanged.
    const qsizetype headEnd = page.indexOf(QLatin1String("</head>"), 0, Qt::CaseInsensitive);
    if (headEnd < 0) return page;
    QString head = page.left(headEnd);
    // The old titles must go before the new one is added, or this pattern would take the new one
    // out too.
    head.remove(titleElement);
    QString information = QStringLiteral("<title>%1</title>").arg(title.toHtmlEscaped());
    if (!author.trimmed().isEmpty())
        information += QStringLiteral("<meta name=\"author\" content=\"%1\">").arg(author.trimmed().toHtmlEscaped());
    const QRegularExpressionMatch opening = headOpening.match(head);
    // Right after the opening tag is the preferred place. If no opening tag is found, the
    // information goes to the end of the head part, just before "</head>".
    if (opening.hasMatch()) head.insert(opening.capturedEnd(), information);
    else head += information;
    return head + page.mid(headEnd);
}

}  // namespace

// Puts the html2canvas library into the preview page. Nothing is returned: a failure is logged and
// the export goes on without the library.
void VTInjectHtml2CanvasIfNeeded(MarkdownDocument& document) {
    auto& services = VTSharedExportServices();
    if (!services.hasPreview(document)) return;
    const auto read = platform::ResourceLocator::readResource(QStringLiteral("html2canvas"), QStringLiteral("js"),
                                                             QStringLiteral("export"));
    if (!read.hasValue()) {
        DDLogWarn(QStringLiteral("Warning: html2canvas library not found in bundle"));
        return;
    }
    // A stateless decoder reports an incomplete sequence at the end of the data as an error, so a
    // script file cut off inside a character is noticed below rather than run.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString script = decoder.decode(*read.value);
    if (decoder.hasError()) {
        DDLogWarn(QStringLiteral("Warning: Could not read html2canvas library file"));
        return;
    }
    services.evaluatePageScript(document, script);
    // The result of running the library isn't looked at, so a second script asks the page whether
    // the function now exists.
    const QString answer = services.evaluatePageScript(
        document, QStringLiteral("typeof window.html2canvas === 'function' ? 'loaded' : 'failed'"));
    if (answer != QLatin1String("loaded"))
        DDLogWarn(QStringLiteral("Warning: html2canvas library failed to load for export"));
}

QString MarkdownExportController::htmlWithDiagramsAsPictures(MarkdownDocument& document, const QString& html) {
    // Every picture drawn in the page counts, a document's own inline SVG too: the formats'
    // readers drop SVG markup, and the picture with it.
    if (!html.contains(QLatin1String("diagram-container")) && !html.contains(QLatin1String("mermaid")) &&
        !html.contains(QLatin1String("<svg"), Qt::CaseInsensitive))
        return html;
    // The converter takes the picture paths through a setter, not an argument, so the order is
    // set, replace, clear. A return added between these calls would leave this document's paths in
    // place for a later conversion.
    VTWordConverter::setMermaidExportImagePaths(MarkdownExportController::exportMermaidDiagramPNGPaths(document));
    QString out = VTWordConverter::replaceMermaidDiagramsWithImagesInHTML(html);
    VTWordConverter::setMermaidExportImagePaths({});
    // The picture may stand where only phrasing content may (a diagram drawn inside other
    // markup than its own code block).
    out.replace(QLatin1String("<p class=\"mermaid-exported-image\">"), QLatin1String("<span class=\"mermaid-exported-image\">"));
    // Matches the </p> that directly follows an exported picture, to pair with the opening tag
    // changed above. <p class="mermaid-exported-image"><img … class="mermaid-exported-image"
    // …/></p> becomes the same image in a <span>, while the end tags of ordinary paragraphs don't
    // match.
    static const QRegularExpression closing(QStringLiteral("(<img [^>]*class=\"mermaid-exported-image\"[^>]*/>)</p>"));
    out.replace(closing, QStringLiteral("\\1</span>"));
    return out;
}

namespace {

// One formula as the page script reports it. Its position in the list is the number that the
// formula's mark carries in the HTML. The fields are filled by position in formulaPictures, so a
// changed order here must be changed there as well.
struct FormulaPicture {
    QByteArray png;
    int width = 0, height = 0;  // CSS pixels
    // Optional; when present it travels with the picture in the data-vt-mathml attribute.
    QString mathml;
    bool empty = false;  // takes no room on the page: nothing to carry
};

// The pictures of the page's typeset formulas, by their number ("data-vt-formula"); empty when
// the page has none. False when the page's pictures could not be had.
// KaTeX's sheet with the bundle's fonts inside as data URLs.
QString katexRulesWithBundledFonts() {
    // Built on the first call and kept for the rest of the process, including an empty result when
    // the sheet can't be opened.
    static const QString css = [] {
        const QString folder = platform::ResourceLocator::resourcesFolder() + QStringLiteral("/katex/");
        QFile sheet(folder + QStringLiteral("katex.min.css"));
        if (!sheet.open(QIODevice::ReadOnly)) return QString();
        const QString text = QString::fromUtf8(sheet.readAll());
        // Matches just the WOFF2 sources under fonts/ whose names start with KaTeX_; other url()
        // entries stay as they are.
        static const QRegularExpression font(QStringLiteral("url\\((fonts/KaTeX_[A-Za-z0-9_-]+\\.woff2)\\)"));
        QString out;
        qsizetype from = 0;
        // Rebuilds the sheet from the text between matches plus a replacement for each match;
        // "from" marks the end of what has been copied.
        for (const QRegularExpressionMatch& m : font.globalMatch(text)) {
            out += QStringView(text).mid(from, m.capturedStart() - from);
            from = m.capturedEnd();
            QFile file(folder + m.captured(1));
            // Fonts under 1 MiB (1 << 20 = 1,048,576 bytes) are put inline. A larger or unreadable
            // font keeps its original url(), so the rest of the sheet still works. A missing file
            // has size 0 and is caught by open().
            if (file.size() < (qint64(1) << 20) && file.open(QIODevice::ReadOnly))
                out += QStringLiteral("url(\"data:font/woff2;base64,%1\")").arg(QString::fromLatin1(file.readAll().toBase64()));
            else
                out += m.captured(0);
        }
        return out + text.mid(from);
    }();
    return css;
}

// Loads the drawing script into the page, starts it with the style rules and the token, polls
// until the results are there and appends them to "out" in the script's order. True with an empty
// list means there was nothing to draw; false means the drawing failed, and "out" is then
// untouched.
bool formulaPictures(MarkdownDocument& document, const QString& token, bool mathJax, bool katex,
                     QList<FormulaPicture>* out) {
    auto& services = VTSharedExportServices();
    if (!services.hasPreview(document)) return true;
    // Read once per process; a failed read is kept as an empty string and makes later calls fail
    // at the check below.
    static const QString script = [] {
        const auto read = platform::ResourceLocator::readResource(QStringLiteral("vantryFormulaPictures"),
                                                                 QStringLiteral("js"), QStringLiteral("export"));
        return read.hasValue() ? QString::fromUtf8(*read.value) : QString();
    }();
    if (script.isEmpty()) return false;
    services.evaluatePageScript(document, script);
    // Only the rules of the renderers found in the HTML are sent, since inlined fonts make them
    // large.
    QString css;
    if (mathJax)
        css += VTMathJaxRulesWithBundledFonts(
            services.evaluatePageScript(document, QStringLiteral("Vantry.document.mathJaxRules()")));
    if (katex) css += QLatin1Char('\n') + katexRulesWithBundledFonts();
    // JSON is a script's literal: the rules and the token travel as the array's strings.
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{css, token}).toJson(QJsonDocument::Compact));
    // apply() spreads the two-element array into start(css, token). The answer is the number of
    // formulas started; "-1" stands for a page in which the script didn't define its object, and
    // leads to false.
    const int count = services.evaluatePageScript(
                                  document, QStringLiteral("typeof vantryFormulaPictures === 'object' ? "
                                                           "String(vantryFormulaPictures.start.apply(null, %1)) : '-1'")
                                                .arg(literal))
                          .trimmed()
                          .toInt();
    if (count < 0) return false;
    if (count == 0) return true;
    const QString ask = QStringLiteral("vantryFormulaPictures.results()");
    QString answer = services.evaluatePageScript(document, ask);
    // Waited for as long as pictures keep coming (a page of thousands takes its time); a page
    // that draws none for a while has stopped.
    for (QString last; answer.startsWith(QLatin1String("pending")) && answer != last;) {
        // Remembering the answer is what ends the loop: if nothing has changed when the wait runs
        // out, answer equals last and the condition fails.
        last = answer;
        // The 30 seconds apply to each change, not to the whole drawing. A page whose pending
        // answer keeps changing can take minutes, while one that stands still is given up after
        // one such wait.
        platform::waitUntilOnMainThread(
            [&] {
                // Writes to the outer variable, so the loop condition and the parsing below see
                // the newest answer.
                answer = services.evaluatePageScript(document, ask);
                return answer != last;
            },
            std::chrono::seconds(30));
    }
    // After a wait that ran out, the answer still begins with "pending", which isn't JSON. It
    // parses to an empty array, whose size 0 differs from the positive count, so the stalled page
    // is reported as a failure here.
    const QJsonArray results = QJsonDocument::fromJson(answer.toUtf8()).array();
    if (results.size() != count) return false;
    for (const QJsonValue& value : results) {
        const QJsonObject o = value.toObject();
        // Follows the field order of FormulaPicture. toInt() gives 0 for a missing value or one
        // that isn't a whole number, so the script has to send whole pixels.
        out->append({QByteArray::fromBase64(o.value(QLatin1String("png")).toString().toLatin1()),
                     o.value(QLatin1String("width")).toInt(), o.value(QLatin1String("height")).toInt(),
                     o.value(QLatin1String("mathml")).toString(), o.value(QLatin1String("empty")).toBool()});
    }
    return true;
}

}  // namespace

// Replaces each marked formula with an image tag. A null string together with a set error means
// failure, so callers test isNull(). readHTML runs twice when formulas are present and must read
// the live page each time, because the marks appear between the two readings.
QString MarkdownExportController::htmlWithFormulasAsPictures(MarkdownDocument& document,
                                                             const std::function<QString()>& readHTML, VTError* error) {
    QString html = readHTML();
    const bool mathJax = VTHTMLContainsRenderedMathJax(html), katex = VTHTMLContainsRenderedKaTeX(html);
    // A page without typeset formulas gets by with one reading and no drawing script.
    if (!mathJax && !katex) return html;
    // Drawn (and marked with this export's token) first, then read again: the HTML carries the
    // marks, and only what this export marked becomes a picture.
    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    QList<FormulaPicture> pictures;
    const bool drawn = formulaPictures(document, token, mathJax, katex, &pictures);
    html = readHTML();
    // Runs after the second reading, and after a failed drawing too. The typeof test covers a page
    // where the drawing script was never loaded.
    VTSharedExportServices().evaluatePageScript(
        document, QStringLiteral("typeof vantryFormulaPictures === 'object' && vantryFormulaPictures.finish()"));
    // The number follows the hyphen: data-vt-formula="<token>-12" refers to pictures[12].
    const QString mark = QStringLiteral(" data-vt-formula=\"%1-").arg(token);
    // No marks after a successful drawing means there is nothing to replace, for example without a
    // preview, and the HTML goes out as read.
    if (!html.contains(mark)) {
        if (!drawn && error)
            *error = controllerError(8, QStringLiteral("The page's formulas could not be drawn for export."));
        return drawn ? html : QString();
    }
    if (!drawn) {
        if (error) *error = controllerError(8, QStringLiteral("The page's formulas could not be drawn for export."));
        return QString();
    }
    QString out;
    out.reserve(html.size());
    qsizetype from = 0;
    // The search resumes at "from", behind the element just replaced, so a mark nested inside that
    // element is dropped with it and never handled twice.
    for (qsizetype at = html.indexOf(mark); at >= 0; at = html.indexOf(mark, from)) {
        // The marked element: from its tag's start to the end tag that closes it (the page's
        // serialiser escapes every "<" of text, so the tags are all there is to count).
        const qsizetype start = html.lastIndexOf(u'<', at);
        // Hyphens belong to the name, so a custom element such as mjx-container is read whole.
        qsizetype nameEnd = start + 1;
        while (nameEnd < html.size() && (html[nameEnd].isLetterOrNumber() || html[nameEnd] == u'-')) ++nameEnd;
        const QString name = html.mid(start + 1, nameEnd - start - 1);
        const qsizetype numberStart = at + mark.size();
        const qsizetype numberEnd = html.indexOf(u'"', numberStart);
        bool numbered = false;
        // A missing closing quote gives -1, and text that isn't a number leaves "numbered" false;
        // both are turned away by the check after the search.
        const qsizetype index = numberEnd < 0 ? -1 : html.mid(numberStart, numberEnd - numberStart).toLongLong(&numbered);
        const QString opening = u'<' + name, closing = QStringLiteral("</") + name + u'>';
        qsizetype end = -1;
        if (!name.isEmpty() && start >= from) {
            // Counts start and end tags of the same name. In <span …><span>x</span></span> the
            // depth goes 1, 2, 1, 0, and the element ends after the second end tag; stopping at
            // the first would leave a stray </span> in the output.
            int depth = 0;
            for (qsizetype p = start; p >= 0 && p < html.size();) {
                const qsizetype nextOpen = html.indexOf(opening, p);
                const qsizetype nextClose = html.indexOf(closing, p);
                // Without a further end tag the element never closes; "end" stays -1 and the
                // export fails below.
                if (nextClose < 0) break;
                if (nextOpen >= 0 && nextOpen < nextClose) {
                    const QChar after = nextOpen + opening.size() < html.size() ? html[nextOpen + opening.size()] : QChar();
                    // The character after the name decides: "<span " and "<span>" count, while
                    // "<spanner" merely shares the beginning. The position moves on in either
                    // case.
                    if (after.isSpace() || after == u'>') ++depth;
                    p = nextOpen + opening.size();
                    continue;
                }
                p = nextClose + closing.size();
                if (--depth == 0) {
                    end = p;
                    break;
                }
            }
        }
        // An unreadable mark fails the whole export, so a formula isn't lost from the file without
        // notice.
        if (end < 0 || !numbered || index < 0 || index >= pictures.size()) {
            if (error) *error = controllerError(8, QStringLiteral("A formula of the page could not be read for export."));
            return QString();
        }
        out += QStringView(html).mid(from, start - from);
        // Set before the picture is examined, so an empty formula skipped below is still cut out
        // of the HTML.
        from = end;
        const FormulaPicture& picture = pictures[index];
        if (picture.empty) continue;
        if (picture.png.isEmpty()) {
            if (error) *error = controllerError(8, QStringLiteral("A formula of the page could not be drawn for export."));
            return QString();
        }
        // Chained arg() calls search the text already filled in, which works here because base64
        // contains no "%" that could be mistaken for a placeholder.
        out += QStringLiteral("<img src=\"data:image/png;base64,%1\" width=\"%2\" height=\"%3\" alt=\"\"")
                   .arg(QString::fromLatin1(picture.png.toBase64()))
                   .arg(picture.width)
                   .arg(picture.height);
        // toHtmlEscaped() also escapes double quotes, so the MathML can't end the attribute early.
        if (!picture.mathml.isEmpty())
            out += QStringLiteral(" data-vt-mathml=\"%1\"").arg(picture.mathml.toHtmlEscaped());
        out += QStringLiteral(">");
    }
    out += QStringView(html).mid(from);
    return out;
}

QString MarkdownExportController::previewHTMLForExport(MarkdownDocument& document) {
    VTExportServices& services = VTSharedExportServices();
    const QString script = QStringLiteral("Vantry.document.getHTML()");
    QString html = services.evaluatePageScript(document, script);
    // An empty answer is asked for again only when there is a web view whose content hasn't
    // loaded. The wait lasts at most 60 seconds and is followed by one more try; an empty answer
    // from a loaded page is taken as it is.
    if (html.isEmpty() && document.webView() &&
        !VTPageReadiness::of(document).previewContentLoaded()) {
        // A page that is loading again answers nothing: asked once more when it has loaded.
        platform::waitUntilOnMainThread(
            [&document] { return VTPageReadiness::of(document).previewContentLoaded(); },
            std::chrono::seconds(60));
        html = services.evaluatePageScript(document, script);
    }
    return VTExportProcessing::cleanedPageHTML(html);
}

// Returns the whole page as UTF-8 HTML with formulas, diagrams and SVG pictures as images, or an
// empty array on failure. If the page itself gave no HTML, the error is left unset, and
// exportThroughWebArchive then supplies its own message.
QByteArray MarkdownExportController::previewWebArchive(MarkdownDocument& document, VTError* error) {
    bool read = false;
    const QString withFormulas = htmlWithFormulasAsPictures(
        document,
        [&] {
            // Takes the whole document with its head, unlike previewHTMLForExport, because the
            // converter needs the stylesheets.
            const QString html = VTSharedExportServices().evaluatePageScript(
                document, QStringLiteral("document.documentElement ? document.documentElement.outerHTML : ''"));
            read = !html.isEmpty();
            // The office converter reads the stylesheets from where they lie.
            return read ? VTExportProcessing::cleanedPageHTML(platform::WebView::withRealFolderPaths(html)) : QString();
        },
        error);
    // "read" holds the outcome of the latest reading, so a page that stops answering between the
    // two readings also ends here.
    if (!read || withFormulas.isNull()) return {};
    // outerHTML of the root element doesn't include the doctype, so it is put back in front.
    const QString page = QStringLiteral("<!DOCTYPE html>\n") +
                         withDocumentInformation(VTExportProcessing::taskCheckboxesAsCharacters(
                                                     htmlWithDiagramsAsPictures(document, withFormulas)),
                                                 pageTitle(document), VTExportProcessing::exportAuthor(document));
    // Writer reads no SVG picture into ODT or DOC: drawn as PNG, as the DOCX export does.
    QString failure;
    // Images are encoded first, and the SVG step works on that result. One failed picture fails
    // the export, since it would otherwise be missing from the file.
    const QString pictures =
        VTSVGPictures::withSVGPicturesAsPNG(document, VTImageEmbedding::encodeImagesInString(document, page), &failure);
    if (!failure.isEmpty()) {
        if (error) *error = controllerError(8, failure);
        return {};
    }
    return pictures.toUtf8();
}

// Takes over the source: once it exists, it has left its old place whether the move succeeds or
// fails. The target is changed by renames alone, so a failed copy or a full disk leaves the old
// item there.
bool MarkdownExportController::moveConvertedItemIntoPlace(const QString& source, const QString& target,
                                                          VTError* error) {
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists()) {
        if (error) *error = saveError(target, QStringLiteral("the converter wrote nothing."));
        return false;
    }
    // Staged beside the target, so the last step is a rename on one file system.
    QString staged = stagingPathBeside(target);
    if (!renamePath(source, staged)) {
        // errno must be read directly after the failed rename, before another call can change it.
        // EXDEV means the two paths lie on different file systems, the one case where copying
        // helps.
        const bool copied = errno == EXDEV && copyTree(source, staged);
        removeItem(source);
        if (!copied) {
            // A copy that stopped halfway has left part of its files here.
            removeItem(staged);
            if (error) *error = saveError(target, QStringLiteral("the folder cannot be written."));
            return false;
        }
    }
    const QFileInfo targetInfo(target);
    // A link to a folder doesn't count as a folder here, because rename replaces the link itself.
    const bool replacingFolder = targetInfo.isDir() && !targetInfo.isSymLink();
    // A file going over a file, a link or a free name needs one rename, so the target name is
    // never without an item.
    if (!replacingFolder && !sourceInfo.isDir()) {
        if (renamePath(staged, target)) return true;
    } else {
        // A folder cannot be renamed over another: the old one steps aside first.
        const QString aside = stagingPathBeside(target);
        // exists() follows links and is false for a broken one, so the link is asked about
        // separately; it too has to step aside.
        const bool hadOld = targetInfo.exists() || targetInfo.isSymLink();
        // With /a/Note.rtfd in place, the old package becomes /a/.Note.rtfd.<id>.tmp, the staged
        // one takes its name, and then the old one is deleted. With a free target the first rename
        // is skipped.
        if (!hadOld || renamePath(target, aside)) {
            if (renamePath(staged, target)) {
                if (hadOld) removeItem(aside);
                return true;
            }
            // The new item couldn't take the name, so the old one gets it back.
            if (hadOld) renamePath(aside, target);
        }
    }
    removeItem(staged);
    if (error) *error = saveError(target, QStringLiteral("it could not be moved into place."));
    return false;
}

// Common path of ODT and DOC: wait for the preview, switch the page to its export look, read it,
// switch it back, convert, and move the result to the chosen path. Results are judged after the
// page has been restored, so a failed reading doesn't leave the preview changed.
bool MarkdownExportController::exportThroughWebArchive(MarkdownDocument& document, const QUrl& url,
                                                       const QString& format, VTError* error) {
    if (!waitForSettledPreview(document, error)) return false;
    if (refusesTooLargePreview(document, format.toUpper(), error)) return false;
    auto& services = VTSharedExportServices();
    // Taken before the first script of this export, so that pageGaveNoAnswerSince can tell whether
    // one of the scripts since then went unanswered.
    const quint64 unanswered = VTExportServices::unansweredPageScripts();
    const QString path = url.toLocalFile();
    const QString critic = VTDocumentSettings::of(document).processCriticMarkup() ? criticExportTypeName() : QStringLiteral("false");
    // The two-argument arg() fills both places in one pass, so a "%1" inside the second value
    // isn't replaced. makeBandW(true) has to be matched by the makeBandW(false) below.
    services.evaluatePageScript(document, QStringLiteral("Vantry.print.makeBandW(true,'%1','%2')")
                                              .arg(format, VTSingleQuotedScriptString(critic)));
    // Kept apart from the caller's error so that an empty result without a message can be told
    // from one with a reason.
    VTError archiveError;
    const QByteArray archive = previewWebArchive(document, &archiveError);
    services.evaluatePageScript(document, QStringLiteral("Vantry.print.makeBandW(false)"));
    services.evaluatePageScript(document, QStringLiteral("window.getSelection().removeAllRanges()"));

    bool ok = false;
    // Comes before the look at the archive: a page that missed a script may still have delivered
    // HTML, but that HTML can't be relied on.
    if (pageGaveNoAnswerSince(unanswered, format.toUpper(), error)) {
        // nothing is converted
    } else if (archive.isEmpty()) {
        if (error)
            *error = archiveError.message.isEmpty()
                         ? controllerError(7, QStringLiteral("The preview page could not be read for export."))
                         : archiveError;
    } else {
        // The converter returns the path of the file it wrote, and moveConvertedItemIntoPlace
        // takes that file over.
        const std::optional<QString> converted = NSString_RTF::rtfFromWebArchive(archive, format, error);
        ok = converted && moveConvertedItemIntoPlace(*converted, path, error);
    }
    if (services.proofing(document) && !document.isHTML())
        services.evaluatePageScript(document, QStringLiteral("hasProofingChanges=false;"));
    return ok;
}

bool MarkdownExportController::exportODTFromDocument(MarkdownDocument& document, const QUrl& url,
                                                     VTError* error) {
    return exportThroughWebArchive(document, url, QStringLiteral("odt"), error);
}

bool MarkdownExportController::exportDOCFromDocument(MarkdownDocument& document, const QUrl& url,
                                                     VTError* error) {
    // Without the converter nothing is asked of the page.
    if (NSString_RTF::officeConverterPath().isEmpty()) {
        // The call with an empty archive is made for its error, so a missing converter is reported
        // in the converter's own words.
        return NSString_RTF::docFromWebArchive(QByteArray(), error).has_value();
    }
    const bool ok = exportThroughWebArchive(document, url, QStringLiteral("doc"), error);
    if (ok) runRevealStep(url.toLocalFile());
    return ok;
}

// Writes one .rtf file with its images inside, or, with "package" set, an RTFD folder holding the
// text and its attachments.
bool MarkdownExportController::exportRichText(MarkdownDocument& document, const QUrl& url, bool package,
                                              VTError* error) {
    if (!waitForSettledPreview(document, error)) return false;
    if (refusesTooLargePreview(document, package ? QStringLiteral("RTFD") : QStringLiteral("RTF"), error)) return false;
    auto& services = VTSharedExportServices();
    const quint64 unanswered = VTExportServices::unansweredPageScripts();
    const QString format = package ? QStringLiteral("RTFD") : QStringLiteral("RTF");
    const QString path = url.toLocalFile();
    // Set for plain RTF as well, despite the name, and cleared at the end. The object is created
    // first if the page has none, since setting a property on undefined would throw.
    services.evaluatePageScript(
        document, QStringLiteral("window.Vantry = window.Vantry || {}; window.Vantry.isRTFDExport = true;"));
    VTInjectHtml2CanvasIfNeeded(document);

    bool ok = false;
    // The work sits in a lambda so that each early return still reaches the script below that
    // clears the page's flag. "ok" becomes true only through the final write or move.
    [&] {
        VTError formulaError;
        const QString withFormulas =
            htmlWithFormulasAsPictures(document, [&] { return previewHTMLForExport(document); }, &formulaError);
        // A null string without a message means the page gave no HTML, not that a formula failed;
        // that case goes on to the check of "body".
        if (withFormulas.isNull() && !formulaError.message.isEmpty()) {
            if (error) *error = formulaError;
            return;
        }
        const QString body = VTExportProcessing::taskCheckboxesAsCharacters(htmlWithDiagramsAsPictures(document, withFormulas));
        const QString css = exportCSSForDocument(document);
        if (pageGaveNoAnswerSince(unanswered, format, error)) return;
        // All five values go into one arg() call, which fills the places in a single pass. With
        // chained calls, a "%4" in the note's title or text would be taken for a placeholder.
        const QString page =
            QStringLiteral(
                "<!DOCTYPE html><html lang=\"%1\"><head><title>%2</title><meta charset=\"utf-8\">%5"
                "<style>%3</style></head>\n<body>\n%4\n</body>\n</html>")
                .arg(VTExportProcessing::exportLanguageTag(document).toHtmlEscaped(), pageTitle(document).toHtmlEscaped(),
                     css, body, authorMeta(document));
        if (body.isNull()) {
            if (error) *error = controllerError(4, QStringLiteral("Failed to create attributed string from HTML"));
            return;
        }
        if (!package) {
            // Images stay inside the .rtf: never a package at the path chosen for RTF.
            QString failure;
            // The SVG step comes last, on HTML whose images are already encoded, and its result is
            // what the rich-text reader gets.
            const QString embedded = VTSVGPictures::withSVGPicturesAsPNG(
                document, VTImageEmbedding::encodeImagesInString(document, page), &failure);
            if (!failure.isEmpty()) {
                if (error) *error = controllerError(8, failure);
                return;
            }
            VTError pageError;
            const auto text = VTRichTextDocument::fromHTML(embedded, &pageError);
            if (!text) {
                if (error) *error = controllerError(4, QStringLiteral("Failed to create attributed string from HTML"));
                return;
            }
            ok = writeFileAtomically(path, VTRTFWriter::rtfFromTextDocument(*text).rtf, error);
            return;
        }
        // For a package the images are taken out of the HTML as separate attachments instead of
        // being embedded.
        VTImageEmbedding::ProcessedImageHTML processed = VTImageEmbedding::processImagesInHTMLString(document, page);
        // A picture that could not be attached leaves its description, as in the other formats;
        // the rich-text document would drop the tag and its description with it.
        QString failure;
        processed.html = VTSVGPictures::withSVGPicturesAsPNG(document, processed.html, &failure);
        if (!failure.isEmpty()) {
            if (error) *error = controllerError(8, failure);
            return;
        }
        VTError pageError;
        const auto text = VTRichTextDocument::fromHTML(processed.html, &pageError);
        if (!text) {
            if (error) *error = controllerError(4, QStringLiteral("Failed to create attributed string from HTML"));
            return;
        }
        DDLogDebug(QStringLiteral("Retrieved %1 image attachments from processed HTML")
                       .arg(processed.imageAttachments.size()));
        if (!processed.imageAttachments.isEmpty()) {
            DDLogDebug(QStringLiteral("Stored %1 image attachments with attributed string")
                           .arg(processed.imageAttachments.size()));
            // Has to happen between parsing and writing: the writer collects the package's files
            // from the text document.
            VTImageEmbedding::addImageAttachmentsToAttributedString(*text, processed.imageAttachments);
        }
        const VTRTFWriter::Output output = VTRTFWriter::rtfFromTextDocument(*text, true);
        const QString staged = stagingPathBeside(path);
        // mkdir creates one level, so a missing parent folder fails here. "why" is then still
        // empty, which selects the shorter message below.
        bool written = QDir().mkdir(staged);
        QString why;
        // Each file checked to its end, so that a full disk leaves the old package in place.
        auto write = [&](const QString& name, const QByteArray& bytes) {
            // After the first failure nothing more is written, and "why" keeps the reason for that
            // failure.
            written = written && platform::writeFileAtomically(QDir(staged).filePath(name), bytes, &why);
        };
        // TXT.rtf is the fixed name under which RTFD readers look for the text of a package.
        write(QStringLiteral("TXT.rtf"), output.rtf);
        for (const VTRTFWriter::Attachment& attachment : output.attachments) write(attachment.fileName, attachment.bytes);
        if (!written) {
            removeItem(staged);
            if (error)
                *error = saveError(path, why.isEmpty() ? QStringLiteral("the package cannot be written.")
                                                       : QStringLiteral("the package cannot be written (%1).").arg(why));
            return;
        }
        // The package is complete before this call, which also sets aside an existing package of
        // the same name.
        ok = moveConvertedItemIntoPlace(staged, path, error);
    }();
    if (ok) runRevealStep(path);
    services.evaluatePageScript(document, QStringLiteral("if (window.Vantry) { window.Vantry.isRTFDExport = false; }"));
    return ok;
}

bool MarkdownExportController::exportRTFFromDocument(MarkdownDocument& document, const QUrl& url,
                                                     VTError* error) {
    return exportRichText(document, url, false, error);
}

bool MarkdownExportController::exportRTFDFromDocument(MarkdownDocument& document, const QUrl& url,
                                                      VTError* error) {
    return exportRichText(document, url, true, error);
}

// Works from the Markdown text, not from the preview page, so there is no waiting for the page and
// no check for unanswered scripts.
bool MarkdownExportController::exportOPMLFromDocument(MarkdownDocument& document, const QUrl& url,
                                                      VTError* error) {
    const std::optional<QString> source = VTExportProcessing::exportSourceText(document);
    if (!source) {
        if (error) *error = controllerError(5, QStringLiteral("Error reading source file"));
        return false;
    }
    // The outline's notes are the Markdown as written: the outline writer parses the text
    // itself, so code and comments need no holding out (and no placeholders reach the file).
    QString text = VTExportProcessing::processedMarkdownForExport(document, *source, QString());
    // Just the last extension is cut off: "My.Note.md" gives "My.Note". A document without a path
    // becomes "Untitled".
    QString title = QFileInfo(document.origDoc()).completeBaseName();
    if (document.origDoc().isEmpty() || title.isEmpty()) title = QStringLiteral("Untitled");
    text = MultiMarkdown::addTitleMetadata(text, title);
    QString failure;
    QString opml = MultiMarkdown::convertMarkdownToOPML(text, 0, &failure);
    // The converter's own reason is preferred when it gives one.
    if (opml.isEmpty()) {
        if (error)
            *error = controllerError(
                5, failure.isEmpty() ? QStringLiteral("Failed to convert markdown to OPML") : failure);
        return false;
    }
    // The outline's owner: the document's author, else the user's own name (never the login).
    QString owner = VTExportProcessing::exportAuthor(document);
    if (owner.isEmpty()) owner = VTExportProcessing::userFullName();
    // The name goes in only if there is a head without an owner. The search stops at "</head>", so
    // the same text further down in the outline doesn't count.
    if (const qsizetype headEnd = opml.indexOf(QLatin1String("</head>")); !owner.isEmpty() && headEnd > 0 &&
                                                                          !opml.left(headEnd).contains(QLatin1String("<ownerName>")))
        opml.insert(headEnd, QStringLiteral("<ownerName>%1</ownerName>").arg(owner.toHtmlEscaped()));
    const QString path = url.toLocalFile();
    // Documents of these kinds can bring images from their own asset folder. The paths in the
    // outline are changed before it is written, as the file is written once.
    if (document.isScrivenerDocument() || document.kind().isDOCXDocument || document.isRTFDocument() ||
        document.isPDFImportDocument())
        opml = VTExportProcessing::copyAssetsAndUpdateImagePaths(opml, path, document.docxAssetPath());
    if (!writeFileAtomically(path, opml.toUtf8(), error)) return false;
    runRevealStep(path);
    return true;
}
