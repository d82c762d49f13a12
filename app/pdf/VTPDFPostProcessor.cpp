/*
 * Finishes printed PDFs with qpdf. VTPDFPostProcess goes through the pages first, setting the page
 * box, links and band of each, and then writes the document-wide parts: named destinations,
 * outline and info. VTPDFPagesOnPaper builds a new file from chosen pages of a PDF, and
 * VTPDFPageCount just counts. These three open their input through openQPDF and catch what qpdf
 * throws, so a broken PDF comes back as a failed result or a count of 0.
 */
#include "app/pdf/VTPDFPostProcessor.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <map>
#include <memory>

namespace {

using OH = QPDFObjectHandle;

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// For numbers written straight into content streams. QString::number uses the C locale, so the
// decimal sign is a point whatever the user's settings.
std::string num(double v) {
    // PDF numbers: fixed notation, never exponents.
    return QString::number(v, 'f', 3).toStdString();
}

OH real(double v) { return OH::newReal(v, 3, true); }

OH rectArray(double x1, double y1, double x2, double y2) {
    OH a = OH::newArray();
    a.appendItem(real(x1));
    a.appendItem(real(y1));
    a.appendItem(real(x2));
    a.appendItem(real(y2));
    return a;
}

// The null in the zoom place tells the reader to keep its current zoom when it jumps.
OH xyzDestination(OH page, double x, double y) {
    OH d = OH::newArray();
    d.appendItem(page);
    d.appendItem(OH::newName("/XYZ"));
    d.appendItem(real(x));
    d.appendItem(real(y));
    d.appendItem(OH::newNull());
    return d;
}

// qpdf reads from the caller's bytes without copying them, so they must outlive the QPDF object.
// Warnings are silenced before parsing starts, since parsing may already raise them.
void openQPDF(QPDF& qpdf, const char* name, const QByteArray& bytes) {
    qpdf.setSuppressWarnings(true);
    qpdf.processMemoryFile(name, bytes.constData(), size_t(bytes.size()));
}

// Writes the outline items under `parent` and answers their total count (open items).
int writeOutlineLevel(QPDF& qpdf, const std::vector<VTPDFOutlineEntry>& entries, OH parent,
                      const std::vector<QPDFPageObjectHelper>& pages) {
    // Without pages there is nothing for an item to point at, and the clamp below needs a last
    // index of at least 0.
    if (entries.empty() || pages.empty()) return 0;
    std::vector<OH> items;
    int count = 0;
    for (const VTPDFOutlineEntry& e : entries) {
        // Items refer to their parent, siblings and children, and those refer back, so each must
        // be an indirect object.
        OH item = qpdf.makeIndirectObject(OH::newDictionary());
        item.replaceKey("/Title", OH::newUnicodeString(utf8(e.title)));
        item.replaceKey("/Parent", parent);
        // Page numbers count from 1 and are held to the pages that exist: 9 in a three-page file
        // gives index 2, the last page.
        const size_t index = size_t(std::clamp(e.pageNumber - 1, 0, int(pages.size()) - 1));
        item.replaceKey("/Dest", xyzDestination(pages[index].getObjectHandle(), e.x, e.y));
        // The call links the children under this item and answers how many there are at every
        // depth. A positive /Count shows the item open; one with two childless children adds 3 to
        // its own parent's count.
        const int below = writeOutlineLevel(qpdf, e.children, item, pages);
        if (below > 0) item.replaceKey("/Count", OH::newInteger(below));
        count += 1 + below;
        items.push_back(item);
    }
    // The sibling links wait until the whole level exists, because /Next points ahead. The list
    // cannot be empty here, so front and back below are valid.
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) items[i].replaceKey("/Prev", items[i - 1]);
        if (i + 1 < items.size()) items[i].replaceKey("/Next", items[i + 1]);
    }
    parent.replaceKey("/First", items.front());
    parent.replaceKey("/Last", items.back());
    return count;
}

// Pages may share one dictionary, for example /Resources, and a change in place would show on the
// others too. The holder therefore gets a shallow copy, or a new dictionary when the key is
// missing or holds something else. The returned handle refers to the stored copy, so later changes
// to it reach the holder.
OH ownDictionary(OH holder, const std::string& key) {
    OH value = holder.getKey(key);
    value = value.isDictionary() ? value.shallowCopy() : OH::newDictionary();
    holder.replaceKey(key, value);
    return value;
}

}  // namespace

int VTPDFPageCount(const QByteArray& pdf) {
    if (pdf.isEmpty()) return 0;
    try {
        QPDF qpdf;
        openQPDF(qpdf, "count.pdf", pdf);
        return int(QPDFPageDocumentHelper(qpdf).getAllPages().size());
    } catch (const std::exception&) {
        // An unreadable PDF counts as 0 pages, just as empty input does.
        return 0;
    }
}

// The per-page lists of the input may be shorter than the printed PDF: pages beyond their end get
// no new links, destinations or bands. Failures carry code 7 and return no partial PDF.
VTResult<VTPDFPostProcessResult> VTPDFPostProcess(const VTPDFPostProcessInput& input) {
    const QString domain = QStringLiteral("HTMLToPDFGenerator");
    if (input.printedPDF.isEmpty())
        return VTResult<VTPDFPostProcessResult>::fail(
            VTError(domain, 7, QStringLiteral("The printed PDF is empty.")));
    try {
        QPDF qpdf;
        openQPDF(qpdf, "printed.pdf", input.printedPDF);
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(qpdf).getAllPages();
        if (pages.empty())
            return VTResult<VTPDFPostProcessResult>::fail(
                VTError(domain, 7, QStringLiteral("The printed PDF has no pages.")));
        const double PW = input.pageSize.width(), PH = input.pageSize.height();

        // Declared outside the page loop so that it lives until the writer has run: the forms
        // copied from it may still draw their stream data from this file.
        std::unique_ptr<QPDF> bands;
        std::vector<QPDFPageObjectHelper> bandPages;
        if (!input.bandsPDF.isEmpty()) {
            bands = std::make_unique<QPDF>();
            openQPDF(*bands, "bands.pdf", input.bandsPDF);
            bandPages = QPDFPageDocumentHelper(*bands).getAllPages();
        }

        for (size_t i = 0; i < pages.size(); ++i) {
            QPDFPageObjectHelper& page = pages[i];
            OH po = page.getObjectHandle();
            // Chromium rounds the paper; move its content so its top edge meets ours.
            const QPDFObjectHandle::Rectangle box = page.getMediaBox(false).getArrayAsRectangle();
            // This comes to box.ury - PH, the distance the content has to move down. A printed box
            // from 0 to 842.4 on a page 841.89 high gives 0.51.
            const double dy = (box.ury - box.lly) - PH + box.lly;
            po.replaceKey("/MediaBox", rectArray(0, 0, PW, PH));
            // The other boxes were measured against the old MediaBox and could crop the page
            // wrongly, so they go.
            po.removeKey("/CropBox");
            po.removeKey("/TrimBox");
            po.removeKey("/BleedBox");
            po.removeKey("/ArtBox");
            // num writes three decimals, so a smaller shift would come out as zero.
            if (std::abs(dy) > 0.0005 || std::abs(box.llx) > 0.0005) {
                // The shift is put before the printed content and its closing Q after it. This
                // pair has to be in place before the band is added below, or the band would be
                // shifted as well. The line breaks keep the operators apart from the neighbouring
                // streams.
                page.addPageContents(
                    qpdf.newStream("q 1 0 0 1 " + num(-box.llx) + " " + num(-dy) + " cm\n"), true);
                page.addPageContents(qpdf.newStream("\nQ\n"), false);
            }

            // Chromium's own link annotations go; ours replace them.
            OH annots = OH::newArray();
            // Annotations of other kinds are carried over in their order.
            OH old = po.getKey("/Annots");
            if (old.isArray())
                for (OH a : old.aitems())
                    if (!(a.isDictionary() && a.getKey("/Subtype").isNameAndEquals("/Link")))
                        annots.appendItem(a);
            if (i < input.pages.size()) {
                for (const VTPDFPlacedLink& link : input.pages[i].links) {
                    if (link.action.kind == VTPDFLinkAction::Kind::None) continue;
                    OH annot = OH::newDictionary();
                    annot.replaceKey("/Type", OH::newName("/Annot"));
                    annot.replaceKey("/Subtype", OH::newName("/Link"));
                    // The rectangle is written as it comes, so the caller must give it in PDF
                    // coordinates of the new MediaBox, where top() is the smaller y and thus the
                    // lower edge.
                    annot.replaceKey("/Rect", rectArray(link.rect.left(), link.rect.top(),
                                                        link.rect.right(), link.rect.bottom()));
                    OH border = OH::newArray();
                    // Three zeros mean no border; without the key a reader draws a line one point
                    // wide around the link.
                    for (int k = 0; k < 3; ++k) border.appendItem(OH::newInteger(0));
                    annot.replaceKey("/Border", border);
                    OH action = OH::newDictionary();
                    action.replaceKey("/Type", OH::newName("/Action"));
                    if (link.action.kind == VTPDFLinkAction::Kind::GoTo) {
                        action.replaceKey("/S", OH::newName("/GoTo"));
                        action.replaceKey("/D", OH::newString(utf8(link.action.value)));
                    } else {
                        action.replaceKey("/S", OH::newName("/URI"));
                        action.replaceKey("/URI", OH::newString(utf8(link.action.value)));
                    }
                    annot.replaceKey("/A", action);
                    annots.appendItem(qpdf.makeIndirectObject(annot));
                }
            }
            // A page left with no annotations loses the key instead of keeping an empty array.
            if (annots.getArrayNItems() > 0) po.replaceKey("/Annots", annots);
            else po.removeKey("/Annots");

            const bool wantsBand = i < input.pagesWithBands.size() && input.pagesWithBands[i];
            if (wantsBand && i < bandPages.size()) {
                // The form bundles the band page's content with its resources. It belongs to the
                // other QPDF, so it has to be copied before this page can refer to it.
                OH form = qpdf.copyForeignObject(bandPages[i].getFormXObjectForPage());
                const QPDFObjectHandle::Rectangle bandBox =
                    bandPages[i].getMediaBox(false).getArrayAsRectangle();
                // Lines up the top edges: a band page 842 high on a page of 841.89 moves by -0.11.
                const double ty = PH - (bandBox.ury - bandBox.lly);
                // /Resources must be made the page's own before /XObject inside it; the other way
                // round, the new /XObject would land in a dictionary other pages may share.
                OH resources = ownDictionary(po, "/Resources");
                OH xobjects = ownDictionary(resources, "/XObject");
                std::string name = "/VtBand";
                // Looks for a free name, /VtBand, then /VtBand1 and so on, so that no object the
                // page already draws is replaced.
                for (int n = 1; xobjects.hasKey(name); ++n) name = "/VtBand" + std::to_string(n);
                xobjects.replaceKey(name, form);
                // Appended last, so the band is painted over the printed content.
                page.addPageContents(
                    qpdf.newStream("q 1 0 0 1 0 " + num(ty) + " cm " + name + " Do Q\n"), false);
            }
            // Called after each page with its number from 1 and the total. An answer of false ends
            // the work, and the half-changed document is dropped.
            if (input.pageFinished && !input.pageFinished(int(i) + 1, int(pages.size())))
                return VTResult<VTPDFPostProcessResult>::fail(
                    VTError(domain, 7, QStringLiteral("PDF rendering was stopped.")));
        }

        OH root = qpdf.getRoot();
        root.removeKey("/Metadata");  // Chromium's XMP repeats its producer

        // Pages are visited in order and a name already present is skipped, so the first place
        // that uses a name keeps it.
        std::map<std::string, OH> destinations;
        for (size_t i = 0; i < input.pages.size() && i < pages.size(); ++i)
            for (const VTPDFNamedDestination& d : input.pages[i].destinations)
                if (!d.name.isEmpty() && !destinations.count(utf8(d.name)))
                    destinations.emplace(utf8(d.name), xyzDestination(pages[i].getObjectHandle(),
                                                                      d.point.x(), d.point.y()));
        // Printed destinations can sit in the /Names tree or directly in the catalog; both are
        // cleared so that just the collected ones remain. ownDictionary creates /Names even where
        // there was none, which is why it is removed again below if it stays empty.
        OH names = ownDictionary(root, "/Names");
        names.removeKey("/Dests");
        root.removeKey("/Dests");
        if (!destinations.empty()) {
            QPDFNameTreeObjectHelper tree = QPDFNameTreeObjectHelper::newEmpty(qpdf);
            for (auto& [key, value] : destinations) tree.insert(key, value);
            names.replaceKey("/Dests", tree.getObjectHandle());
        }
        if (names.getKeys().empty()) root.removeKey("/Names");

        // The printed outline goes even when there is no new one to take its place.
        root.removeKey("/Outlines");
        if (!input.outline.empty()) {
            OH outlines = qpdf.makeIndirectObject(OH::newDictionary());
            outlines.replaceKey("/Type", OH::newName("/Outlines"));
            // The page objects of the finished loop are passed on, as the items point straight at
            // them and not at named destinations.
            const int count = writeOutlineLevel(qpdf, input.outline, outlines, pages);
            outlines.replaceKey("/Count", OH::newInteger(count));
            root.replaceKey("/Outlines", outlines);
        }

        // A new dictionary replaces the printed one whole, so its producer and dates do not carry
        // over.
        OH info = qpdf.makeIndirectObject(OH::newDictionary());
        info.replaceKey("/Title", OH::newUnicodeString(utf8(input.title)));
        info.replaceKey("/Author", OH::newUnicodeString(utf8(input.author)));
        qpdf.getTrailer().replaceKey("/Info", info);

        QPDFWriter writer(qpdf);
        writer.setOutputMemory();
        // The file ID is derived from the content and not from the time, so equal documents get
        // equal IDs.
        writer.setDeterministicID(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
        // The buffer is released at the end of this scope, so its bytes are copied into the
        // result.
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        VTPDFPostProcessResult result;
        result.pdf = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()),
                                qsizetype(buffer->getSize()));
        result.pageCount = int(pages.size());
        return VTResult<VTPDFPostProcessResult>::ok(std::move(result));
    } catch (const std::exception& e) {
        return VTResult<VTPDFPostProcessResult>::fail(VTError(
            domain, 7,
            QStringLiteral("The printed PDF could not be finished: %1").arg(QString::fromUtf8(e.what()))));
    }
}

// The output follows the order and repeats of the numbers, which count from 1: for a three-page
// PDF, 3, 1, 1, 7 gives page 3 and then page 1 twice, and the 7 is skipped.
VTResult<QByteArray> VTPDFPagesOnPaper(const QByteArray& pdf, const QSizeF& paper, const std::vector<int>& numbers) {
    const QString domain = QStringLiteral("HTMLToPDFGenerator");
    try {
        QPDF source;
        openQPDF(source, "source.pdf", pdf);
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(source).getAllPages();
        QPDF out;
        out.emptyPDF();
        QPDFPageDocumentHelper outPages(out);
        for (int n : numbers) {
            if (n < 1 || size_t(n) > pages.size()) continue;
            // Each use of a page is a page object of its own (a page object can be in the
            // page tree once).
            OH page = out.copyForeignObject(pages[size_t(n - 1)].getObjectHandle()).shallowCopy();
            // The shallow copy is a direct object, and the page tree needs an indirect one.
            // Repeats of a page still share its content streams.
            page = out.makeIndirectObject(page);
            QPDFPageObjectHelper helper(page);
            const QPDFObjectHandle::Rectangle box = helper.getMediaBox(false).getArrayAsRectangle();
            // The lower-left corner stays and nothing is scaled: a page from 0 0 on paper of 612
            // by 792 gets the box 0 0 612 792.
            page.replaceKey("/MediaBox", rectArray(box.llx, box.lly, box.llx + paper.width(), box.lly + paper.height()));
            for (const char* key : {"/CropBox", "/TrimBox", "/BleedBox", "/ArtBox"}) page.removeKey(key);
            outPages.addPage(helper, false);
        }
        // Reached with an empty list as well as when none of the numbers exists in the source.
        if (outPages.getAllPages().empty())
            return VTResult<QByteArray>::fail(VTError(domain, 1001, QStringLiteral("No page to print")));
        // The document's title and author go with the pages.
        OH info = source.getTrailer().getKey("/Info");
        // The dictionary belongs to the source file, so it is copied over before the new trailer
        // refers to it.
        if (info.isDictionary()) out.getTrailer().replaceKey("/Info", out.copyForeignObject(info));
        QPDFWriter writer(out);
        writer.setOutputMemory();
        writer.setDeterministicID(true);
        writer.setObjectStreamMode(qpdf_o_generate);
        // The source is still open here, since copied pages may read their streams from it during
        // writing.
        writer.write();
        std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        return VTResult<QByteArray>::ok(
            QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize())));
    } catch (const std::exception& e) {
        return VTResult<QByteArray>::fail(
            VTError(domain, 1001, QStringLiteral("Failed to create PDF document for printing")));
    }
}
