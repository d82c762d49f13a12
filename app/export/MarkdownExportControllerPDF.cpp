// Continuous and paginated PDF of MarkdownExportController.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QFileInfo>
#include <QPageLayout>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTRenderTexts.h"
#include "app/document/VTDocumentSettings.h"
#include "app/export/MarkdownDocumentPrint.h"
#include "app/export/MarkdownExportController.h"
#include "app/export/VTExportProcessing.h"
#include "app/export/VTExportServices.h"
#include "app/export/VTPDFExport.h"
#include "app/pdf/VTPDFPictures.h"
#include "app/export/VTPrintMargins.h"
#include "app/pdf/HTMLToPDFGenerator.h"
#include "app/pdf/VTAppleScriptPDFProgressPanel.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/BoundedWait.h"
#include "platform/ui/WebSchemes.h"
#include "platform/ui/WebView.h"
#include "platform/ui/WebViewSync.h"

namespace {

using namespace std::chrono_literals;

using platform::defaults;

// Puts the controller's error domain on a code and a message. In this file 7 marks failures of the
// continuous PDF and 8 those of the paginated one.
VTError controllerError(int code, const QString& message) {
    return VTError(QString::fromLatin1(MarkdownExportController::kErrorDomain), code, message);
}

// The folder whose pictures are the document's own, as the other exports take it.
QString documentFolderOf(MarkdownDocument& document) {
    // An empty result means the document has no local base. A base that is itself a folder is
    // returned as it is, and for a file its parent is taken: "/a/b" as a folder stays "/a/b",
    // "/a/b/c.md" gives "/a/b".
    const QString base = document.baseURL().toLocalFile();
    if (base.isEmpty()) return QString();
    const QFileInfo info(base);
    return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
}

// Returns a reference to a function-local static, so the getter, the setter and the blocking
// export share one value. It starts at 600 seconds.
std::chrono::milliseconds& paginatedTimeout() {
    static std::chrono::milliseconds timeout = 600s;
    return timeout;
}

constexpr auto kPageScriptBound = 10s;
constexpr auto kPrintBound = 120s;

// A script that gives no answer within the bound yields an invalid QVariant. Its text is empty and
// its number reads as 0 through intFromAnswer, and the callers below rely on those two values.
QVariant runScript(platform::WebView* view, const QString& script) {
    const std::optional<QVariant> r = platform::runJavaScriptSync(view, script, kPageScriptBound);
    return r ? *r : QVariant();
}

// Goes through text, so an answer of 812.6 and one of "812.6" both give 812. Anything that is not
// a finite number gives 0, which the callers take as "no measure".
int intFromAnswer(const QVariant& v) {
    bool ok = false;
    const double d = v.toString().toDouble(&ok);
    return ok && std::isfinite(d) ? int(d) : 0;
}

// Prints the view onto sheets of exactly this size without margins. A CSS pixel is 1/96 inch and a
// point 1/72, hence the factor 0.75: 800 px become 600 points. At least one point is kept per
// side, so a zero size cannot make an empty page.
QByteArray printSheet(platform::WebView* view, int widthPx, int heightPx) {
    const QSizeF points(std::max(1.0, widthPx * 0.75), std::max(1.0, heightPx * 0.75));
    // ExactMatch stops Qt from replacing the size with a standard paper size that happens to be
    // close to it.
    const QPageLayout layout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    // The answer's place is shared between this function and the callback. If the wait ends first,
    // a late callback still writes to living memory and not to a stack frame that is gone.
    auto result = std::make_shared<std::optional<QByteArray>>();
    QPointer<platform::WebView> guard(view);
    view->printToPdf(layout, [result](const QByteArray& bytes) { *result = bytes; });
    // Ends when the bytes arrive, when the view is destroyed or when the bound has passed. The
    // last two leave the result unset, and an empty array is returned.
    platform::waitUntilOnMainThread([result, guard] { return result->has_value() || !guard; }, kPrintBound);
    return result->value_or(QByteArray());
}

// Returns 0 for bytes that qpdf cannot read as a PDF, empty ones included, so the caller can treat
// an unreadable print like one without pages.
int pageCount(const QByteArray& pdf) {
    try {
        QPDF q;
        q.processMemoryFile("continuous", pdf.constData(), size_t(pdf.size()));
        return int(QPDFPageDocumentHelper(q).getAllPages().size());
    } catch (const std::exception&) {
        return 0;
    }
}

// Remembers a setting's stored value and puts it back (a missing value stays missing).
class SettingRestorer {
  public:
    // Reads the stored domain and not the effective value. A setting that was never stored can
    // then be told apart, and the destructor removes it again instead of storing something in its
    // place.
    explicit SettingRestorer(QString key) : m_key(std::move(key)), m_value(defaults().persistentDomain().value(m_key)) {}
    ~SettingRestorer() {
        if (m_value.isValid()) defaults().setObject(m_value, m_key);
        else defaults().removeObjectForKey(m_key);
    }

  private:
    // Must stay declared before m_value: members are initialised in declaration order, and the
    // value is looked up with this key.
    QString m_key;
    QVariant m_value;
};


// The preview names the pictures of a file included from another folder by the page scheme's
// name for that folder: those the export may read are the files they stand for, and stay in.
QString withoutReadableServedPictures(const QString& listed, const QString& documentFolder) {
    // What is returned is the list that still has to be judged. An address is taken out only when
    // it uses the page scheme, lies under the served folders, stands for a real path and that path
    // may be read. One failed condition leaves it in.
    const QJsonArray addresses = QJsonDocument::fromJson(listed.toUtf8()).array();
    QJsonArray kept;
    for (const QJsonValue& value : addresses) {
        const QUrl address(value.toString());
        // Decoded in full, so a folder named "My Pictures" is matched by its real name and not as
        // "My%20Pictures".
        const QString path = address.path(QUrl::FullyDecoded);
        if (address.scheme().compare(QLatin1String(platform::kPageScheme), Qt::CaseInsensitive) == 0 &&
            path.startsWith(QLatin1String(platform::kServedFoldersRoot))) {
            const QString real = platform::realPathOfServed(path);
            if (!real.isEmpty() && VTFileAccess::exportMayRead(real, documentFolder)) continue;
        }
        kept.append(value);
    }
    return QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact));
}

}  // namespace

// Enlarges the unit of pages whose longer side is over the limit, so that their stated size fits
// while their real size stays the same. When no page needs it, or the PDF cannot be processed, the
// bytes passed in are returned unchanged.
QByteArray VTApplyPDFUserUnitIfNeeded(const QByteArray& pdf) {
    try {
        QPDF q;
        q.processMemoryFile("continuous", pdf.constData(), size_t(pdf.size()));
        bool changed = false;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(q).getAllPages()) {
            const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
            const double side = std::max(box.urx - box.llx, box.ury - box.lly);
            if (side <= kVTPDFMaxPageSide) continue;
            // Rounded up to a whole unit, so the scaled side cannot exceed the limit. A side of
            // 2.5 times the limit gives unit 3 and scale 1/3, and the page then measures about
            // 0.83 of the limit.
            const double unit = std::ceil(side / kVTPDFMaxPageSide);
            const double s = 1.0 / unit;
            // The page's coordinates shrink by the unit and the unit scales them back up.
            page.addPageContents(QPDFObjectHandle::newStream(&q, "q " + QUtil::double_to_string(s, 6) + " 0 0 " +
                                                                     QUtil::double_to_string(s, 6) + " 0 0 cm\n"),
                                 true);
            // The opening "q" with the scaling was put in front of the page's content, and this
            // closing "Q" goes behind it. The pair confines the scaling to the content it
            // encloses.
            page.addPageContents(QPDFObjectHandle::newStream(&q, "\nQ\n"), false);
            const QPDFObjectHandle::Rectangle scaled(box.llx * s, box.lly * s, box.urx * s, box.ury * s);
            QPDFObjectHandle dict = page.getObjectHandle();
            dict.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(scaled));
            // These boxes still hold unscaled coordinates and would no longer agree with the new
            // media box. Without them, readers fall back on the larger boxes.
            for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"})
                if (dict.hasKey(key)) dict.removeKey(key);
            dict.replaceKey("/UserUnit", QPDFObjectHandle::newReal(unit, 1));
            // Annotation rectangles are page coordinates outside the content stream, so the
            // scaling above does not reach them. Left as they were, links would sit away from
            // their words. Entries without a proper rectangle are passed over.
            QPDFObjectHandle annots = dict.getKey("/Annots");
            if (annots.isArray()) {
                for (int i = 0; i < annots.getArrayNItems(); ++i) {
                    QPDFObjectHandle a = annots.getArrayItem(i);
                    if (!a.isDictionary() || !a.getKey("/Rect").isRectangle()) continue;
                    const QPDFObjectHandle::Rectangle r = a.getKey("/Rect").getArrayAsRectangle();
                    a.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle(
                                              QPDFObjectHandle::Rectangle(r.llx * s, r.lly * s, r.urx * s, r.ury * s)));
                }
            }
            changed = true;
        }
        // Without a change the original bytes go back, which avoids rewriting the file.
        if (!changed) return pdf;
        QPDFWriter w(q);
        w.setOutputMemory();
        w.write();
        std::shared_ptr<Buffer> buffer(w.getBuffer());
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception& e) {
        DDLogWarn(QStringLiteral("Continuous PDF: page unit not applied: %1").arg(QString::fromUtf8(e.what())));
        return pdf;
    }
}

namespace {

// The preview's change markers are not part of the document.
constexpr const char* kHideMarkersScript =
    "(function(){var s=document.getElementById('vt-export-hide-markers');"
    "if(!s){s=document.createElement('style');s.id='vt-export-hide-markers';"
    "(document.head||document.documentElement).appendChild(s);}"
    "s.textContent='ins.diff-marker,ins#firstdiff,#vtdiff,.vt-first-change{display:none !important}';"
    "return 'hidden';})()";
// Does nothing when the style element is absent, so the cleanup can run it on any way out.
constexpr const char* kShowMarkersScript =
    "(function(){var s=document.getElementById('vt-export-hide-markers');if(s)s.parentNode.removeChild(s);"
    "return 'shown';})()";
// Where each element with an id starts, in CSS pixels from the top of the page.
constexpr const char* kAnchorsScript =
    "(function(){var out=[];var all=document.querySelectorAll('#wrapper [id], #wrapper[id]');"
    "var y=window.scrollY||0;for(var i=0;i<all.length&&i<50000;i++){var r=all[i].getBoundingClientRect();"
    "out.push([all[i].id,Math.max(0,r.top+y)]);}return JSON.stringify(out);})()";

QList<VTContinuousPDFAnchor> anchorsOfPage(platform::WebView* view) {
    QList<VTContinuousPDFAnchor> anchors;
    const QJsonArray list = QJsonDocument::fromJson(runScript(view, QLatin1String(kAnchorsScript)).toString().toUtf8()).array();
    for (const QJsonValue& v : list) {
        const QJsonArray pair = v.toArray();
        // Entries that are not an id with a position are dropped, and so are empty ids. A failed
        // script gives an empty list; the PDF then has no jump targets, but the export goes on.
        if (pair.size() == 2 && !pair.at(0).toString().isEmpty()) anchors.append({pair.at(0).toString(), pair.at(1).toDouble()});
    }
    return anchors;
}

}  // namespace

// Turns the printed bytes into the final file: it sets jump targets, sorts out the links and
// writes the document information. Empty bytes are returned on any failure, and the caller must
// not write them.
QByteArray VTFinishContinuousPDF(const QByteArray& pdf, const VTContinuousPDFInfo& info) {
    using OH = QPDFObjectHandle;
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.processMemoryFile("continuous", pdf.constData(), size_t(pdf.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
        if (pages.empty()) return {};
        // Named destinations at the elements' places: sheet by sheet, top down.
        std::map<std::string, OH> destinations;
        // Guards the division below: a height of zero or less is replaced by 1.
        const double sheet = info.sheetHeightPx > 0 ? info.sheetHeightPx : 1;
        for (const VTContinuousPDFAnchor& a : info.anchors) {
            const std::string name = a.id.toUtf8().toStdString();
            // The first element with an id wins, as it does when a browser jumps to a fragment.
            // Later duplicates are ignored.
            if (destinations.count(name)) continue;
            // The sheet is the whole number of sheet heights above the element, limited to the
            // last page. With sheets of 1000 px, an element at 2500 px falls on index 2, the third
            // page.
            const size_t index = std::min(pages.size() - 1, size_t(std::max(0.0, std::floor(a.topPx / sheet))));
            const QPDFObjectHandle::Rectangle box = pages[index].getMediaBox(false).getArrayAsRectangle();
            // PDF heights count upwards from the bottom, so the offset within the sheet is taken
            // from the top edge. In the same example 500 px remain, which is 375 points below the
            // top. The clamp keeps an element past the last sheet on the page.
            const double y = std::clamp(box.ury - (a.topPx - double(index) * sheet) * 0.75, box.lly, box.ury);
            OH d = OH::newArray();
            d.appendItem(pages[index].getObjectHandle());
            d.appendItem(OH::newName("/XYZ"));
            d.appendItem(OH::newReal(box.llx, 3));
            d.appendItem(OH::newReal(y, 3));
            // A null zoom tells the reader to keep its present magnification when it jumps.
            d.appendItem(OH::newNull());
            destinations.emplace(name, d);
        }
        // Collects the destinations that links really use, and just those are written to the name
        // tree later.
        std::set<std::string> used;
        for (QPDFPageObjectHelper& page : pages) {
            OH dict = page.getObjectHandle();
            OH annots = dict.getKey("/Annots");
            if (!annots.isArray()) continue;
            // Annotations to keep are gathered in a new array, since removing entries from the
            // array being walked would shift those that follow. Anything that is not a link is
            // kept as it is.
            OH kept = OH::newArray();
            for (OH a : annots.aitems()) {
                if (!a.isDictionary() || !a.getKey("/Subtype").isNameAndEquals("/Link")) {
                    kept.appendItem(a);
                    continue;
                }
                OH action = a.getKey("/A");
                const QString uri = action.isDictionary() && action.getKey("/URI").isString()
                                        ? QString::fromStdString(action.getKey("/URI").getUTF8Value())
                                        : QString();
                if (uri.isEmpty()) {
                    // Chromium's own jumps inside the page stay when they land somewhere.
                    if (action.isDictionary() || a.hasKey("/Dest")) kept.appendItem(a);
                    continue;
                }
                // Web, mail and telephone links lead out of the document and keep their action.
                // Other schemes are handled below as places in the document or are dropped.
                const QString scheme = QUrl(uri).scheme().toLower();
                if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                    scheme == QLatin1String("mailto") || scheme == QLatin1String("tel")) {
                    kept.appendItem(a);
                    continue;
                }
                // The preview's own page or a file of this machine: a jump when the fragment
                // names a place of the document, else nothing.
                const qsizetype hash = uri.indexOf(QLatin1Char('#'));
                const std::string name =
                    hash < 0 ? std::string() : QUrl::fromPercentEncoding(uri.mid(hash + 1).toUtf8()).toUtf8().toStdString();
                // The fragment is looked up decoded first and then as written. "#a%20b" is tried
                // as the id "a b" and, if there is none, as "a%20b", for documents whose ids
                // contain the percent form.
                const std::string raw = hash < 0 ? std::string() : uri.mid(hash + 1).toUtf8().toStdString();
                const std::string found = destinations.count(name) ? name : destinations.count(raw) ? raw : std::string();
                // Dropping the annotation takes away the clickable area only; the words of the
                // link are page content and stay.
                if (found.empty()) continue;
                // The address is replaced by a jump to a named destination. The name is noted as
                // used so that the tree written below contains it.
                OH go = OH::newDictionary();
                go.replaceKey("/S", OH::newName("/GoTo"));
                go.replaceKey("/D", OH::newString(found));
                a.replaceKey("/A", go);
                used.insert(found);
                kept.appendItem(a);
            }
            // A page that lost its last annotation has the key removed, not an empty array left
            // behind.
            if (kept.getArrayNItems() > 0) dict.replaceKey("/Annots", kept);
            else dict.removeKey("/Annots");
        }
        OH root = q.getRoot();
        OH names = root.getKey("/Names");
        // The set holds names that were found in the map, so at() cannot fail here. An existing
        // /Names dictionary is extended, and a new one is created only when there is none.
        if (!used.empty()) {
            QPDFNameTreeObjectHelper tree = QPDFNameTreeObjectHelper::newEmpty(q);
            for (const std::string& name : used) tree.insert(name, destinations.at(name));
            if (!names.isDictionary()) {
                names = OH::newDictionary();
                root.replaceKey("/Names", names);
            }
            names.replaceKey("/Dests", tree.getObjectHandle());
        }
        // The printed file's own metadata stream goes, and a new information dictionary takes the
        // place of the old one, so the two cannot disagree about title or author. An empty title
        // or author gets no entry.
        root.removeKey("/Metadata");
        OH docInfo = q.makeIndirectObject(OH::newDictionary());
        if (!info.title.isEmpty()) docInfo.replaceKey("/Title", OH::newUnicodeString(info.title.toUtf8().toStdString()));
        if (!info.author.isEmpty()) docInfo.replaceKey("/Author", OH::newUnicodeString(info.author.toUtf8().toStdString()));
        docInfo.replaceKey("/Producer", OH::newUnicodeString("Vantry"));
        q.getTrailer().replaceKey("/Info", docInfo);
        QPDFWriter w(q);
        w.setOutputMemory();
        // Derives the file's ID from its contents instead of the time, so equal content gets an
        // equal ID. It has to be set before write().
        w.setDeterministicID(true);
        w.write();
        std::shared_ptr<Buffer> buffer = w.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception& e) {
        DDLogError(QStringLiteral("Continuous PDF could not be finished: %1").arg(QString::fromUtf8(e.what())));
        // Gives nothing back instead of the unfinished print, so that the caller reports a failure
        // and does not write a PDF whose links still point at the preview.
        return {};
    }
}

// Works on the live preview: it rearranges the page, prints it, finishes the bytes, writes them
// and undoes the rearrangement. Each way out after the page has been changed must undo what was
// done up to that point. Names of left-out pictures are added to the caller's list, which is not
// cleared first.
bool VTExportContinuousPDFFromView(platform::WebView* view, const QString& path, const VTContinuousPDFRequest& request,
                                   VTError* error, QStringList* leftOutPictures) {
    const VTError failure = controllerError(7, QStringLiteral("Continuous PDF export failed to render as a single-page PDF"));
    if (!view) {
        if (error) *error = failure;
        return false;
    }
    bool ok = false;
    QString why;
    {
        // Held in an inner block so that the stored setting is put back when the block ends, early
        // returns included. Headers and footers are off while the sheets are printed.
        SettingRestorer headers(QStringLiteral("includeHeadersAndFootersInExport"));
        defaults().setBool(false, QStringLiteral("includeHeadersAndFootersInExport"));

        runScript(view, QStringLiteral("Vantry.print.preparePrintOperation(true, '%1', true);")
                            .arg(VTSingleQuotedScriptString(request.criticType)));
        runScript(view, QLatin1String(kHideMarkersScript));
        // The preview shows pictures from anywhere on the disk; the PDF only the document's own.
        const QString listed = runScript(view, VTPDFPictures::listingScript()).toString();
        // A valid list is a JSON array and starts with "[", even when it is empty. No answer gives
        // empty text, and the export stops here because it cannot tell which pictures the page
        // would bring along.
        if (!listed.startsWith(u'[')) {
            runScript(view, QStringLiteral("Vantry.print.endContinuousPDFOperation()"));
            runScript(view, QLatin1String(kShowMarkersScript));
            if (error) *error = controllerError(7, QStringLiteral("Continuous PDF export failed: the page's pictures could not be checked"));
            return false;
        }
        QStringList leftOut;
        const QString refused =
            VTPDFPictures::refusedAddresses(withoutReadableServedPictures(listed, request.documentFolder),
                                            request.documentFolder, &leftOut);
        // Filled in before the pictures are withheld, so the caller knows the names even if a
        // later step fails.
        if (leftOutPictures) *leftOutPictures << leftOut;
        bool withheld = false;
        if (!leftOut.isEmpty()) {
            withheld = true;
            if (runScript(view, VTPDFPictures::withholdingScript(refused)).toString() == QLatin1String("failed")) {
                // Some pictures may already have been withheld when the script reports failure, so
                // they are put back before the print preparation is undone.
                runScript(view, QStringLiteral("Vantry.print.restoreWithheldPictures()"));
                runScript(view, QStringLiteral("Vantry.print.endContinuousPDFOperation()"));
                runScript(view, QLatin1String(kShowMarkersScript));
                if (error)
                    *error = controllerError(7, QStringLiteral("Continuous PDF export failed: pictures from outside the "
                                                               "document's folder could not be left out"));
                return false;
            }
        }
        int width = defaults().boolForKey(QStringLiteral("continuousPDFUseCurrentWindow"))
                        ? view->width()
                        : int(defaults().integerForKey(QStringLiteral("continuousPDFOutputWidth")));
        // A view without width or an unset or negative setting ends up here, and the page is laid
        // out 800 pixels wide.
        if (width < 1) width = 800;
        const QString prepare =
            request.fontSizePoints
                ? QStringLiteral("Vantry.print.prepareForContinuousPDFOperation(%1,%2);").arg(width).arg(*request.fontSizePoints)
                : QStringLiteral("Vantry.print.prepareForContinuousPDFOperation(%1,null);").arg(width);
        const int prepared = intFromAnswer(runScript(view, prepare));
        // Chrome and table fitting both change the layout, so they come before the height is
        // measured; a measure taken earlier would describe another page.
        runScript(view, QStringLiteral("Vantry.print.clearChromeForContinuousPDF()"));
        // A table wider than the sheet would be cut at its edge (the words past it lost): it
        // is fitted to the text's width, as on printed pages.
        runScript(view, QStringLiteral("Vantry.print.fitWideTables()"));
        const int measured = intFromAnswer(runScript(view, QStringLiteral("Vantry.print.measureContinuousPDFHeight()")));
        // Takes the larger of the two answers, each with 8 pixels to spare. Prepared 1200 and
        // measured 1500 give 1508; if the measure fails and reads as 0, 1208 is used. The sum
        // cannot fall below 1 pixel.
        int height = std::max(prepared + 8, 1);
        if (measured > 0) height = std::max(measured + 8, height);

        // A sheet taller than a PDF page may be is printed as several sheets of the greatest
        // height, one below the other: the whole text, in order.
        // Printing lays the page out anew, so the sheets follow the print layout: the engine
        // breaks it into as many sheets as its text needs.
        const int sheetLimit = int(std::floor(kVTPDFMaxPageSide / 0.75));
        int sheet = std::min(height, sheetLimit);
        QByteArray pdf;
        int pages = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            runScript(view, QStringLiteral("Vantry.print.setContinuousPDFPageSize(%1,%2)").arg(width).arg(sheet));
            pdf = printSheet(view, width, sheet);
            pages = pageCount(pdf);
            // The print layout ran taller than the measure: one more try with room for all of it.
            if (pages <= 1 || sheet >= sheetLimit) break;
            // A 3000 px sheet that came out as two pages is tried again at 6000 px, if the limit
            // allows it. The product is formed in 64 bits because height times pages could
            // overflow an int.
            sheet = int(std::min<qint64>(sheetLimit, qint64(sheet) * pages));
        }
        VTContinuousPDFInfo info;
        info.title = request.title;
        info.author = request.author;
        info.sheetHeightPx = sheet;
        // Read while the page is still arranged for printing. After the cleanup below, the
        // elements would be back at their places in the preview.
        info.anchors = anchorsOfPage(view);
        if (pdf.isEmpty() || pages < 1) {
            why = QStringLiteral("the page could not be printed");
        } else {
            const QByteArray finished = VTFinishContinuousPDF(pdf, info);
            if (finished.isEmpty()) why = QStringLiteral("the printed PDF could not be finished");
            else ok = MarkdownExportController::writeFileAtomically(path, finished, error);
        }
        // Undone in roughly the reverse of the order in which it was set up, whether or not the
        // print succeeded. Pictures are restored only if some were withheld.
        if (view && withheld) runScript(view, QStringLiteral("Vantry.print.restoreWithheldPictures()"));
        if (view) runScript(view, QStringLiteral("Vantry.print.unfitWideTables()"));
        if (view) runScript(view, QStringLiteral("Vantry.print.endContinuousPDFOperation()"));
        if (view) runScript(view, QLatin1String(kShowMarkersScript));
    }
    // A known reason from this function comes first. Without one, an error already set by the
    // writer is left alone, and the general failure is used only if there is no error at all.
    if (!ok && error && !why.isEmpty())
        *error = controllerError(7, QStringLiteral("Continuous PDF export failed: %1").arg(why));
    else if (!ok && error && !*error)
        *error = failure;
    return ok;
}

VTPaginatedPDFLayout VTPaginatedPDFLayoutForDocument(MarkdownDocument& document) {
    VTPaginatedPDFLayout layout;
    layout.title = document.renderTexts().metaValue(QStringLiteral("title"), QString());
    // The title from the last render's metadata is preferred; the note's title stands in when that
    // is empty.
    if (layout.title.isEmpty()) layout.title = VTExportProcessing::getNoteTitle(document);
    const QString name = defaults().stringForKey(QStringLiteral("printPageSize"));
    layout.pageSize = PageSize::pageSizeInPointsForName(name.isEmpty() ? QStringLiteral("A4") : name, &defaults());
    // The value 1 swaps the sides, so a page of 595 by 842 points becomes 842 by 595. Other values
    // leave the size as it is.
    if (defaults().integerForKey(QStringLiteral("printPageOrientation")) == 1) layout.pageSize.transpose();
    const VTPrintMarginRecord m = VTPrintMarginsForDocument(document, false);
    // The initialiser is positional in the order top, left, bottom, right; swapping two values
    // would still compile.
    layout.margins = VTPDFMargins{m.top, m.left, m.bottom, m.right};
    return layout;
}

std::chrono::milliseconds VTPaginatedPDFExportTimeout() { return paginatedTimeout(); }
// Changes the shared value, so it applies to blocking exports that start waiting afterwards. A
// wait already running has taken its own copy.
void VTSetPaginatedPDFExportTimeout(std::chrono::milliseconds timeout) { paginatedTimeout() = timeout; }

// Starts the generator and keeps the main thread's events running until it reports back or the
// time is up. On return the generator has been cleaned up in both cases, which lets the caller
// keep it on the stack.
bool VTRunPaginatedPDFGeneratorAndWait(HTMLToPDFGenerator& generator, const QString& html, const QString& title,
                                       const QString& path, MarkdownDocument* document, const QSizeF& pageSize,
                                       const VTPDFMargins& margins, VTError* error) {
    VTExportServices& services = VTSharedExportServices();
    services.appleScriptLog(QStringLiteral("paginated PDF: starting HTMLToPDFGenerator (%1 bytes html)").arg(html.size()));
    struct State {
        bool done = false, ok = false;
        VTError error;
    };
    // Shared with the callback, so a report that arrives after the time is up finds valid memory
    // even though this function has returned.
    auto state = std::make_shared<State>();
    generator.generatePDF(html, pageSize, margins, title, path, document, {},
                          [state](bool ok, const VTError& e) {
                              VTSharedExportServices().appleScriptLog(
                                  QStringLiteral("paginated PDF: generator finished success=%1 error=%2")
                                      .arg(ok ? 1 : 0)
                                      .arg(e.message));
                              state->ok = ok;
                              state->error = e;
                              // Set last, after the result and the error, because the wait below
                              // ends on this flag.
                              state->done = true;
                          });
    const bool scripted = services.isScriptedExportRunning();
    // Marks the wait for a scripted export. The flag is read once beforehand, so begin and end
    // stay paired even if the scripted state changes during the wait.
    if (scripted) services.beginScriptedExportWait();
    const std::chrono::milliseconds timeout = paginatedTimeout();
    const bool finished = platform::waitUntilOnMainThread([state] { return state->done; }, timeout);
    if (scripted) services.endScriptedExportWait();
    if (!finished) {
        services.appleScriptLog(QStringLiteral("paginated PDF: timed out after %1s")
                                    .arg(QString::number(double(timeout.count()) / 1000.0, 'f', 0)));
        // Stops the work before cleaning up. The state is not consulted here, because the
        // generator has not reported a result.
        generator.cancelGeneration();
        generator.performCleanupAndCancel();
        if (error) *error = controllerError(8, QStringLiteral("Paginated PDF export timed out while generating pages"));
        return false;
    }
    generator.performCleanupAndCancel();
    if (!state->ok && error) *error = state->error;
    return state->ok;
}

bool MarkdownExportController::exportContinuousPDFFromDocument(MarkdownDocument& document, const QUrl& url,
                                                               VTError* error) {
    // The checks run from here before anything on the page is touched, so a refused export leaves
    // the preview as it was.
    if (!waitForSettledPreview(document, error)) return false;
    if (refusesTooLargePreview(document, QStringLiteral("PDF"), error)) return false;
    if (refusesPageTooLargeForPDF(document, -1, error)) return false;
    VTContinuousPDFRequest request;
    // With change marks switched off, the page script receives the text "false" in place of a type
    // name.
    request.criticType = VTDocumentSettings::of(document).processCriticMarkup() ? criticExportTypeName() : QStringLiteral("false");
    request.title = exportTitleForDocument(document);
    request.author = VTExportProcessing::exportAuthor(document);
    request.documentFolder = documentFolderOf(document);
    // Left unset, the size is passed to the page script as null and no override is requested.
    if (MarkdownDocumentPrint::shouldOverrideExportPrintFontSize(document))
        request.fontSizePoints = MarkdownDocumentPrint::exportPrintFontSizePoints(document);
    QStringList leftOut;
    const bool ok = VTExportContinuousPDFFromView(document.webView(), url.toLocalFile(), request, error, &leftOut);
    // The exporting window says what stayed out (a scripted export is not held up).
    if (ok && !leftOut.isEmpty())
        document.updateStatusMessage(VTPDFPictures::leftOutMessage(), VTPDFPictures::leftOutDetails(leftOut));
    // Runs after success and failure alike, since the export has worked on the live preview page
    // itself.
    document.refreshPreview(nullptr);
    if (ok) runRevealStep(url.toLocalFile());
    return ok;
}

namespace {

// The print page, or the error that stops a paginated export before it starts.
std::optional<QString> paginatedHTML(MarkdownDocument& document, VTError* error) {
    // Waits first, so the checks and the HTML below refer to the finished render. Each refusal
    // returns no value, and the caller stops without starting a generator.
    if (!MarkdownExportController::waitForSettledPreview(document, error)) return std::nullopt;
    if (MarkdownExportController::refusesTooLargePreview(document, QStringLiteral("PDF"), error)) return std::nullopt;
    if (document.isHTML()) {
        if (error) *error = controllerError(8, QStringLiteral("Paginated PDF export is not available for HTML preview documents"));
        return std::nullopt;
    }
    VTExportServices& services = VTSharedExportServices();
    services.appleScriptLog(QStringLiteral("paginated PDF: fetching preview HTML"));
    // The size is checked twice: here with -1, before any HTML has been fetched, and again below
    // with the real length, which may be over the limit although this test passed.
    if (MarkdownExportController::refusesPageTooLargeForPDF(document, -1, error)) return std::nullopt;
    const QString html = MarkdownDocumentPrint::getHTMLForPDFPreview(document);
    services.appleScriptLog(QStringLiteral("paginated PDF: preview HTML ready (%1 bytes)").arg(html.size()));
    if (MarkdownExportController::refusesPageTooLargeForPDF(document, html.size(), error)) return std::nullopt;
    if (html.isEmpty()) {
        if (error) *error = controllerError(8, QStringLiteral("Paginated PDF export failed: no preview HTML available"));
        return std::nullopt;
    }
    return html;
}

}  // namespace

bool MarkdownExportController::exportPaginatedPDFFromDocument(MarkdownDocument& document, const QUrl& url,
                                                              VTError* error) {
    const std::optional<QString> html = paginatedHTML(document, error);
    if (!html) return false;
    const VTPaginatedPDFLayout layout = VTPaginatedPDFLayoutForDocument(document);
    // On the stack, because the call below returns only after the generator has finished or been
    // cancelled.
    HTMLToPDFGenerator generator;
    VTError own;
    const bool ok = VTRunPaginatedPDFGeneratorAndWait(generator, *html, layout.title, url.toLocalFile(), &document,
                                                      layout.pageSize, layout.margins, &own);
    if (!ok) {
        // The separate error lets a failure without any message get a general one, and the caller
        // may pass a null error.
        if (error) *error = own ? own : controllerError(8, QStringLiteral("Paginated PDF export failed"));
        return false;
    }
    runRevealStep(url.toLocalFile());
    return true;
}

void MarkdownExportController::exportPaginatedPDFFromDocument(MarkdownDocument& document, const QUrl& url,
                                                              PDFCompletion completion) {
    // Without a completion nothing is exported at all, because there would be no way to report the
    // result.
    if (!completion) return;
    auto finish = [completion](bool ok, const VTError& e) {
        // Posted to the event loop, so the completion never runs inside this call, not even when
        // the checks fail at once. Callers can rely on this function having returned first.
        QTimer::singleShot(0, QCoreApplication::instance(), [completion, ok, e] { completion(ok, e); });
    };
    VTError error;
    const std::optional<QString> html = paginatedHTML(document, &error);
    if (!html) {
        finish(false, error);
        return;
    }
    const VTPaginatedPDFLayout layout = VTPaginatedPDFLayoutForDocument(document);
    // On the heap because the work goes on after this function returns. The application object
    // owns it as a backstop, and the finish callback below normally deletes it.
    auto* generator = new HTMLToPDFGenerator(QCoreApplication::instance());
    const bool scripted = VTSharedExportServices().isScriptedExportRunning();
    // Shared by the progress and finish callbacks. It stays null for a scripted export, which
    // shows no window, so both callbacks test it before use.
    std::shared_ptr<VTAppleScriptPDFProgressPanel> panel;
    if (!scripted) {
        panel = std::make_shared<VTAppleScriptPDFProgressPanel>();
        panel->showWithTitle(layout.title.isEmpty() ? url.fileName() : layout.title);
    }
    const QString path = url.toLocalFile();
    VTSharedExportServices().appleScriptLog(
        QStringLiteral("paginated PDF: starting HTMLToPDFGenerator (%1 bytes html)").arg(html->size()));
    // Becomes null by itself when the generator is destroyed, which the delayed cleanup below
    // tests for.
    QPointer<HTMLToPDFGenerator> guard(generator);
    generator->generatePDF(
        *html, layout.pageSize, layout.margins, layout.title, path, &document,
        [panel](qint64 current, qint64 total) {
            if (panel) panel->updateWithCurrentPage(current, total);
        },
        [this, panel, scripted, path, finish, guard](bool ok, const VTError& e) {
            VTSharedExportServices().appleScriptLog(
                QStringLiteral("paginated PDF: generator finished success=%1 error=%2").arg(ok ? 1 : 0).arg(e.message));
            if (panel) panel->dismiss();
            if (ok && !scripted) runRevealStep(path);
            // Success always carries an empty error, and failure always a filled one: a generator
            // that fails without a message gets the general text.
            finish(ok, ok ? VTError() : (e ? e : controllerError(8, QStringLiteral("Paginated PDF export failed"))));
            // The callback is called by the generator itself, so deleting it right here would
            // destroy an object still at work. Cleanup and deletion follow two seconds later, if
            // it still exists.
            QTimer::singleShot(2000, QCoreApplication::instance(), [guard] {
                if (!guard) return;
                guard->performCleanupAndCancel();
                guard->deleteLater();
            });
        });
}
