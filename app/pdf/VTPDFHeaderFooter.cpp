/*
 * Reads the header and footer settings into one VTPDFBandSetup and paints the bands as a separate
 * overlay PDF. VTReadPDFBandSetup merges document metadata with the user defaults and works out
 * the band heights. VTPDFSlotExpansionScript builds the script that expands the slot variables
 * page by page, and VTPDFRenderBands draws six texts per page: header left, center, right, then
 * the footer's three. Band geometry is in points with y running upward until BandPainter flips it
 * for the painter.
 */
#include "app/pdf/VTPDFHeaderFooter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "app/document/MarkdownDocument.h"
#include "app/document/VTRenderTexts.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

// In all four tables index 0, 1, 2 is left, center, right. VTReadPDFBandSetup uses one index for a
// metadata key, its setting and the slot, so the orders must match.
const char* const kHeaderKeys[3] = {"printHeaderTopLeft", "printHeaderTopCenter",
                                    "printHeaderTopRight"};
const char* const kFooterKeys[3] = {"printHeaderBottomLeft", "printHeaderBottomCenter",
                                    "printHeaderBottomRight"};
const char* const kHeaderMeta[3] = {"printheaderleft", "printheadercenter", "printheaderright"};
const char* const kFooterMeta[3] = {"printfooterleft", "printfootercenter", "printfooterright"};

// Tests for presence first, so a stored false wins over a fallback of true.
bool boolSetting(const platform::UserDefaults& d, const char* key, bool fallback) {
    const QVariant v = d.objectForKey(QString::fromLatin1(key));
    return v.isValid() && !v.isNull() ? d.boolForKey(QString::fromLatin1(key)) : fallback;
}

// Splits the logo marker from the text: "%LOGO" gives an empty text with logo set, and "%logo
// Draft" leaves " Draft" with its leading space.
VTPDFBandSlot slotFrom(const QString& raw) {
    static const QRegularExpression marker(QStringLiteral("%(logo|image)"),
                                           QRegularExpression::CaseInsensitiveOption);
    VTPDFBandSlot slot;
    slot.logo = raw.contains(marker);
    slot.text = raw;
    slot.text.remove(marker);
    return slot;
}

QString slotText(const MarkdownDocument* document, const platform::UserDefaults& d,
                 const char* metaKey, const char* settingKey) {
    if (document) {
        const QString meta = document->renderTexts().metaValue(QString::fromLatin1(metaKey), QString());
        // Empty metadata falls through to the setting, so a document cannot blank a slot with an
        // empty value.
        if (!meta.isEmpty()) return meta;
    }
    return d.stringForKey(QString::fromLatin1(settingKey));
}

// A paint device of 72 dots per inch, so font metrics come out in points.
const QImage& pointDevice() {
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        // 2835 dots per metre * 0.0254 is about 72 dots per inch.
        i.setDotsPerMeterX(2835);
        i.setDotsPerMeterY(2835);
        return i;
    }();
    return image;
}

// The bands' font: the document's "headerfont" and "headerfontsize" metadata before the
// settings, each only when it names a font this system has or a size above 0.
QFont bandFont(const MarkdownDocument* document, const platform::UserDefaults& d) {
    const auto meta = [document](const char* key) {
        return document ? document->renderTexts().metaValue(QString::fromLatin1(key), QString()).trimmed() : QString();
    };
    const auto available = [](const QString& family) {
        return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
    };
    QString family = meta("headerfont");
    // The setting's family is not checked here; the availability test further down covers it and
    // Helvetica, and falls back to the system font.
    if (!available(family)) family = d.stringForKey(QStringLiteral("headerFooterFont"));
    if (family.isEmpty()) family = QStringLiteral("Helvetica");
    double size = d.doubleForKey(QStringLiteral("headerFooterFontSize"));
    if (!d.objectForKey(QStringLiteral("headerFooterFontSize")).isValid()) size = 10;
    // A missing size became 10 above; a stored size of zero or less becomes 12.
    if (!(size > 0)) size = 12;
    bool whole = false;
    // Only a whole number counts: "11.5" or "12pt" fails toInt and leaves the setting's size. The
    // cap is 200 points.
    if (const int points = meta("headerfontsize").toInt(&whole); whole && points > 0) size = std::min(points, 200);
    QFont font;
    if (available(family)) font = QFont(family);
    else font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(size);
    return font;
}

// Returns 0 when the band takes no space, even if a border is set. The setup's font line height,
// logo image and flags must be filled in first. With a line height of 12, an 80-pixel-high logo
// and a border, the text needs 20, the logo min(50, 80) + 10 = 60, and the border makes it 65.
double bandHeight(const VTPDFBandSetup& s, const std::array<VTPDFBandSlot, 3>& slots,
                  bool border) {
    if (s.suppressed || !s.enabled) return 0;
    bool any = false, logo = false;
    for (const VTPDFBandSlot& slot : slots) {
        // A slot that only asks for the logo still counts as in use.
        any = any || !slot.text.isEmpty() || slot.logo;
        logo = logo || slot.logo;
    }
    if (!any) return 0;
    double h = s.lineHeight + 8;
    if (logo && !s.logoImage.isNull() && s.logoImage.height() > 0)
        h = std::max(h, std::min(50.0, double(s.logoImage.height())) + 10);
    if (border) h += 5;
    return h;
}

QString jsString(const QString& s) {
    // The string is wrapped in an array to get JSON escaping, then the brackets are cut off. The
    // quotes stay in the result, so callers insert it as a complete literal.
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    QString text = QString::fromUtf8(json.mid(1, json.size() - 2));
    // Line and paragraph separators end a script line in old engines.
    text.replace(QChar(0x2028), QLatin1String("\\u2028"));
    text.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return text;
}

}  // namespace

// Goes by the document's own flag first, then by the file extension in any letter case. The path
// comes from the base URL, or from origDoc when that gives none.
bool VTShouldSuppressVantryPDFHeadersAndFooters(const MarkdownDocument* document) {
    if (!document) return false;
    if (document->isFountainDocument()) return true;
    const QUrl base = document->baseURL();
    QString path = base.isLocalFile() ? base.toLocalFile() : base.path();
    if (path.isEmpty()) path = document->origDoc();
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("fountain") || ext == QLatin1String("highland") ||
           ext == QLatin1String("fdx");
}

QString VTPDFLogoMIMEType(const QByteArray& b) {
    if (b.size() < 4) return QStringLiteral("image/png");
    // Plain char may be signed, in which case 0xFF would read as -1 and the JPEG test would never
    // match.
    const auto u = [&b](int i) { return static_cast<unsigned char>(b[i]); };
    if (u(0) == 0x47 && u(1) == 0x49 && u(2) == 0x46) return QStringLiteral("image/gif");
    if (u(0) == 0x49 && u(1) == 0x49 && u(2) == 0x2A) return QStringLiteral("image/tiff");
    if (u(0) == 0x4D && u(1) == 0x4D && u(2) == 0x00 && u(3) == 0x2A) return QStringLiteral("image/tiff");
    if (u(0) == 0xFF && u(1) == 0xD8) return QStringLiteral("image/jpeg");
    return QStringLiteral("image/png");
}

// The setting holds either the image bytes or a file path; from a file at most 32 MiB are read.
// This is not a pure read, as it can change the user defaults.
QByteArray VTHeaderFooterLogoData(platform::UserDefaults& d) {
    const QString key = QStringLiteral("headerFooterLogo");
    const QVariant value = d.objectForKey(key);
    if (!value.isValid() || value.isNull()) return {};
    QByteArray bytes;
    if (value.typeId() == QMetaType::QByteArray) {
        bytes = value.toByteArray();
    } else if (value.typeId() == QMetaType::QString) {
        const QString path = value.toString();
        QFile file(path);
        if (!path.isEmpty() && QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly))
            bytes = file.read(32 * 1024 * 1024);
    }
    // Covers empty bytes, a missing or unreadable file and a value of another type: the setting is
    // removed, so the next read finds no logo.
    if (bytes.isEmpty()) {
        d.removeObjectForKey(key);
        d.synchronize();
    }
    return bytes;
}

QColor VTHeaderFooterColorFromSetting(const QVariant& value) {
    const QString text = value.toString().trimmed();
    static const QRegularExpression hex(QStringLiteral("^#([0-9a-fA-F]{6})([0-9a-fA-F]{2})?$"));
    const QRegularExpressionMatch m = hex.match(text);
    if (!m.hasMatch()) return Qt::black;
    // Alpha comes last in the setting, while QColor reads eight digits as #AARRGGBB, so the parts
    // are handled apart: "#11223380" is color #112233 with alpha 128.
    QColor c(QLatin1Char('#') + m.captured(1));
    if (!m.captured(2).isEmpty()) c.setAlpha(m.captured(2).toInt(nullptr, 16));
    return c;
}

bool VTPDFBandSetup::headerOnPage(int n) const {
    return headerHeight > 0 && (n != 1 || headerFirstPage);
}

// Unlike the header, a footer with no height still counts when its border is on. Page numbers
// start at 1.
bool VTPDFBandSetup::footerOnPage(int n) const {
    return (footerHeight > 0 || borderAboveFooter) && (n != 1 || footerFirstPage);
}

// The order matters: slots, border flags, font, line height and logo image must be set before
// bandHeight reads them. Without a document the bands come from the settings alone, and the title
// and file names stay empty.
VTPDFBandSetup VTReadPDFBandSetup(const MarkdownDocument* document,
                                  const QString& exportWindowTitle) {
    platform::UserDefaults& d = platform::UserDefaults::standardUserDefaults();
    VTPDFBandSetup s;
    s.suppressed = VTShouldSuppressVantryPDFHeadersAndFooters(document);
    s.enabled = boolSetting(d, "includeHeadersAndFootersInExport", true);
    for (int i = 0; i < 3; ++i) {
        s.header[size_t(i)] = slotFrom(slotText(document, d, kHeaderMeta[i], kHeaderKeys[i]));
        s.footer[size_t(i)] = slotFrom(slotText(document, d, kFooterMeta[i], kFooterKeys[i]));
    }
    s.headerFirstPage = boolSetting(d, "printHeaderFirstPage", false);
    s.footerFirstPage = boolSetting(d, "printFooterFirstPage", false);
    s.borderBelowHeader = boolSetting(d, "printBorderBelowHeader", false);
    s.borderAboveFooter = boolSetting(d, "printBorderAboveFooter", false);
    s.font = bandFont(document, d);
    s.lineHeight = QFontMetricsF(s.font, &pointDevice()).lineSpacing();
    s.color = VTHeaderFooterColorFromSetting(d.objectForKey(QStringLiteral("headerFooterFontColor")));
    bool wantsLogo = false;
    for (const auto& slot : s.header) wantsLogo = wantsLogo || slot.logo;
    for (const auto& slot : s.footer) wantsLogo = wantsLogo || slot.logo;
    if (d.objectForKey(QStringLiteral("headerFooterLogo")).isValid()) {
        s.logo = VTHeaderFooterLogoData(d);
        // The image is decoded only when a slot shows it, but the raw bytes are kept either way
        // because VTPDFPageInfoScript embeds them.
        if (!s.logo.isEmpty() && wantsLogo) s.logoImage = QImage::fromData(s.logo);
    }
    s.pageNumberOffset = int(d.integerForKey(QStringLiteral("pageNumberOffset")));
    s.headerHeight = bandHeight(s, s.header, s.borderBelowHeader);
    s.footerHeight = bandHeight(s, s.footer, s.borderAboveFooter);
    // footerOnPage accepts a border without height, so the flag must be cleared or a switched-off
    // footer would still get its rule.
    if (s.suppressed || !s.enabled) s.borderAboveFooter = false;

    if (document) {
        s.title = exportWindowTitle;
        if (s.title.isEmpty()) s.title = document->renderTexts().metaValue(QStringLiteral("title"), QString());
        // Drops only the last extension: "notes.v2.md" becomes "notes.v2".
        if (s.title.isEmpty()) s.title = QFileInfo(document->displayName()).completeBaseName();
        const QUrl file = document->fileURL();
        // Without a local file the path is empty, and so are the two names derived from it.
        s.path = file.isLocalFile() ? file.toLocalFile() : QString();
        s.filename = s.path.isEmpty() ? QString() : QFileInfo(s.path).fileName();
        s.basename = s.filename.isEmpty() ? QString() : QFileInfo(s.filename).completeBaseName();
    }
    return s;
}

double VTPDFCalculateHeaderHeight(const MarkdownDocument* document) {
    // Builds the whole setup for one number, including the logo read that may remove a setting.
    return VTReadPDFBandSetup(document).headerHeight;
}

double VTPDFCalculateFooterHeight(const MarkdownDocument* document) {
    return VTReadPDFBandSetup(document).footerHeight;
}

// Sets the page's values as plain statements. lockedPageCount is written only while it is unset,
// so in one script context the first total is kept and later calls with another total do not
// change pageCount.
QString VTPDFPageInfoScript(int pageNumber, int totalPages, const VTPDFBandSetup& s) {
    QString script = QStringLiteral(
                         "Vantry.print.info['currentPage'] = %1; if (!Vantry.print.info."
                         "lockedPageCount) { Vantry.print.info.lockedPageCount = %2; } Vantry."
                         "print.info['pageCount'] = Vantry.print.info.lockedPageCount;")
                         .arg(pageNumber)
                         .arg(totalPages);
    // Each value fills the only marker of its own string before it is appended, so a "%1" in a
    // title is never replaced by a later arg call.
    script += QStringLiteral("Vantry.print.info['title'] = %1;").arg(jsString(s.title));
    script += QStringLiteral("Vantry.print.info['path'] = %1;").arg(jsString(s.path));
    script += QStringLiteral("Vantry.print.info['filename'] = %1;").arg(jsString(s.filename));
    script += QStringLiteral("Vantry.print.info['basename'] = %1;").arg(jsString(s.basename));
    script += QStringLiteral("Vantry.print.info['offset'] = %1;").arg(s.pageNumberOffset);
    if (s.logo.isEmpty()) {
        script += QStringLiteral("Vantry.print.info['logo'] = '';");
    } else {
        // Base64 has no quote or backslash, so single quotes suffice without escaping.
        script += QStringLiteral("Vantry.print.info['logo'] = '%1';")
                      .arg(QStringLiteral("data:") + VTPDFLogoMIMEType(s.logo) +
                           QStringLiteral(";base64,") + QString::fromLatin1(s.logo.toBase64()));
    }
    return script;
}

// The script returns JSON: one row per entry of pageNumbers, each with six strings in slot order,
// or an object with "error" when the page lacks Vantry.print.info or something throws.
QString VTPDFSlotExpansionScript(const VTPDFBandSetup& s, int totalPages,
                                 const std::vector<int>& pageNumbers) {
    QStringList slots;
    for (const auto& slot : s.header) slots << jsString(slot.text);
    for (const auto& slot : s.footer) slots << jsString(slot.text);
    QString body;
    for (int n : pageNumbers) {
        // The page info has to be set before processVariables runs, as each round expands the same
        // slots for another page. Empty slots give '' without a call.
        body += QStringLiteral("(function(){") + VTPDFPageInfoScript(n, totalPages, s) +
                QStringLiteral("Vantry.print.init();var row=[];for(var i=0;i<slots.length;i++){"
                               "row.push(slots[i]?String(Vantry.print.processVariables(slots[i])"
                               "||''):'');}out.push(row);})();\n");
    }
    // Both markers are filled in one arg call, so percent signs in the slot texts are not taken
    // for markers.
    return QStringLiteral("(function(){var out=[];var slots=[%1];try{if(!window.Vantry||!Vantry."
                          "print||!Vantry.print.info)return JSON.stringify({error:'no page "
                          "info'});\n%2}catch(e){return JSON.stringify({error:String(e)});}"
                          "return JSON.stringify(out);})();")
        .arg(slots.join(QLatin1Char(',')), body);
}

namespace {

// Clear pages of the paper size at 72 dpi, so painter units are points.
void setUpOverlayWriter(QPdfWriter& writer, const QSizeF& pageSize) {
    writer.setResolution(72);
    writer.setCreator(QString());
    // ExactMatch keeps a size close to a standard one from being snapped to it, and the zero
    // margins put the painter's origin at the paper's corner.
    writer.setPageLayout(QPageLayout(QPageSize(pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(), QPageLayout::Point));
}

// Holds references, so the painter and setup must outlive it. Callers pass rectangles by their
// lower-left corner: with PH 792, r(72, 700, 100, 20) has its top at 792 - 720 = 72.
struct BandPainter {
    QPainter& p;
    const VTPDFBandSetup& s;
    double PH;  // the page height the geometry below is measured from (top-aligned)

    // A PDF rectangle (origin lower-left) as a painter rectangle (origin upper-left).
    QRectF r(double x, double y, double w, double h) const { return QRectF(x, PH - (y + h), w, h); }

    void text(const QRectF& rect, const QString& t, Qt::Alignment align) {
        // The width can drop to zero or below when a logo fills its cell; the text is then left
        // out.
        if (t.isEmpty() || rect.width() <= 0) return;
        p.save();
        p.setClipRect(rect);
        p.setFont(s.font);
        p.setPen(s.color);
        p.drawText(rect, int(align | Qt::AlignTop | Qt::TextWordWrap), t);
        p.restore();
    }

    void rule(double x1, double y, double x2) {
        QPen pen(QColor::fromRgbF(0.456f, 0.456f, 0.456f, 0.9f));
        pen.setWidthF(0.5);
        p.save();
        p.setPen(pen);
        p.drawLine(QPointF(x1, PH - y), QPointF(x2, PH - y));
        p.restore();
    }

    // One band; `header` picks the header's rules.
    bool band(bool header, const std::array<VTPDFBandSlot, 3>& slots, const QString texts[3],
              double L, double Y, double W, double H, double textBottom, double textHeight) {
        // The center slot decides the split: a width of 468 gives cells of 156 with it and 234
        // without.
        const bool three = !texts[1].isEmpty() || slots[1].logo;
        const double CW = three ? W / 3 : W / 2;
        // The header's height was reserved from the unexpanded texts, so the expanded ones can
        // still all be empty; then nothing is painted, not even the white background.
        if (header && texts[0].isEmpty() && texts[2].isEmpty() && !slots[0].logo &&
            !slots[2].logo && !three)
            return false;
        p.fillRect(r(L, Y, W, H), Qt::white);
        const bool haveLogo = !s.logoImage.isNull() && s.logoImage.height() > 0;
        // Logos are scaled down to 50 points high but never up: 200 x 100 pixels become 100 x 50
        // points.
        const double LH = haveLogo ? std::min(50.0, double(s.logoImage.height())) : 0;
        const double LW = haveLogo ? s.logoImage.width() * LH / s.logoImage.height() : 0;
        const double logoY = Y + (H - LH) / 2;
        auto drawLogo = [&](double x) {
            if (haveLogo) p.drawImage(r(x, logoY, LW, LH), s.logoImage);
        };
        if (!texts[0].isEmpty() || (slots[0].logo && haveLogo)) {
            double x = L, w = CW;
            if (slots[0].logo && haveLogo) {
                drawLogo(L);
                // Text starts 6 points after the logo: in a 156-point cell a 100-point logo leaves
                // 50 for it.
                x = L + LW + 6;
                w = CW - LW - 6;
            }
            text(r(x, textBottom, w, textHeight), texts[0], Qt::AlignLeft);
        }
        if (three) {
            if (slots[1].logo && haveLogo) drawLogo(L + (W - LW) / 2);
            text(r(L, textBottom, W, textHeight), texts[1], Qt::AlignHCenter);
        }
        if (!texts[2].isEmpty() || (slots[2].logo && haveLogo)) {
            // Either way the right cell ends at L + W.
            const double X0 = three ? L + 2 * CW : L + CW;
            double w = CW;
            if (slots[2].logo && haveLogo) {
                drawLogo(X0 + CW - LW);
                w = CW - LW - 6;
            }
            text(r(X0, textBottom, w, textHeight), texts[2], Qt::AlignRight);
        }
        return true;
    }
};

}  // namespace

// Entry i of expanded belongs to page i + 1, and a page is written for it even without a band, so
// overlay pages keep the same numbering. drawn marks the pages that got something; it is sized
// before the early returns, so it is valid after them too.
QByteArray VTPDFRenderBands(const VTPDFBandSetup& s, const QSizeF& pageSize,
                            const VTPDFMargins& m, const std::vector<VTPDFExpandedSlots>& expanded,
                            std::vector<bool>* drawn) {
    if (drawn) drawn->assign(expanded.size(), false);
    if (expanded.empty()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The painter is declared after the writer and so destroyed first. Both must be gone
        // before the buffer is closed, because the PDF is completed only when painting ends.
        QPdfWriter writer(&buffer);
        setUpOverlayWriter(writer, pageSize);
        QPainter painter(&writer);
        if (!painter.isActive()) return {};
        painter.setRenderHint(QPainter::Antialiasing);
        // The writer may round the paper; the overlay is aligned by its top edge.
        const double paintHeight = writer.pageLayout().fullRect(QPageLayout::Point).height();
        BandPainter bp{painter, s, paintHeight};
        const double PH = pageSize.height();
        const double L = m.left, W = pageSize.width() - m.left - m.right;
        for (size_t i = 0; i < expanded.size(); ++i) {
            if (i > 0) writer.newPage();
            const int n = int(i) + 1;
            bool any = false;
            const VTPDFExpandedSlots& e = expanded[i];
            if (s.headerOnPage(n)) {
                const double HH = s.headerHeight;
                // The header hangs from the top margin: page height 792, margin 72 and height 20
                // put its lower edge at 700.
                const double Y = PH - m.top - HH;
                const QString texts[3] = {e[0], e[1], e[2]};
                // Geometry below is relative to the finished page; shift to the paint page.
                painter.save();
                painter.translate(0, paintHeight - PH);
                BandPainter local{painter, s, PH};
                // The text line is centered in the band: with height 20 and line height 12 it sits
                // 4 points above Y.
                if (local.band(true, s.header, texts, L, Y, W, HH,
                               Y + std::floor((HH - s.lineHeight) / 2), s.lineHeight)) {
                    any = true;
                    if (s.borderBelowHeader) local.rule(L, Y, L + W);
                }
                painter.restore();
            }
            if (s.footerOnPage(n)) {
                const double FH = s.footerHeight;
                const QString texts[3] = {e[3], e[4], e[5]};
                painter.save();
                painter.translate(0, paintHeight - PH);
                BandPainter local{painter, s, PH};
                // Text is aligned to the top of its box, so moving the box down 5 points keeps it
                // clear of the rule drawn along the band's upper edge.
                const double Y0 = s.borderAboveFooter ? m.bottom - 5 : m.bottom;
                if (FH > 0) {
                    local.band(false, s.footer, texts, L, m.bottom, W, FH, Y0, FH);
                    any = true;
                }
                // With a height of 0 this draws the rule alone, at the bottom margin.
                if (s.borderAboveFooter) {
                    local.rule(L, m.bottom + FH, L + W);
                    any = true;
                }
                painter.restore();
            }
            if (drawn) (*drawn)[i] = any;
        }
        Q_UNUSED(bp)
    }
    buffer.close();
    return bytes;
}

// Writes a simple overlay with the title and page count on each page, using neither the band
// settings nor slot expansion. The title is skipped when empty; a page count below 1 gives no
// bytes.
QByteArray VTPDFRenderFallbackLabels(const QSizeF& pageSize, const VTPDFMargins& m,
                                     const QString& title, int pageCount) {
    if (pageCount < 1) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        setUpOverlayWriter(writer, pageSize);
        QPainter painter(&writer);
        if (!painter.isActive()) return {};
        const double paintHeight = writer.pageLayout().fullRect(QPageLayout::Point).height();
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(10);
        // Measured on the 72 dpi image so that the descent is in points, like the positions it
        // corrects.
        const double descent = QFontMetricsF(font, &pointDevice()).descent();
        painter.setFont(font);
        painter.setPen(Qt::black);
        const double PH = pageSize.height();
        // A PDF point (origin lower-left, the text's bottom edge) as a painter baseline.
        auto at = [&](double x, double y) { return QPointF(x, paintHeight - y - descent); };
        for (int i = 0; i < pageCount; ++i) {
            if (i > 0) writer.newPage();
            if (!title.isEmpty()) painter.drawText(at(m.left, PH - m.top + 5), title);
            // The label starts at the left edge of a centered 100-point box, 15 points below the
            // bottom margin's edge: a page width of 612 gives x = 256.
            painter.drawText(at((pageSize.width() - 100) / 2, m.bottom - 15),
                             QStringLiteral("Page %1 of %2").arg(i + 1).arg(pageCount));
        }
    }
    buffer.close();
    return bytes;
}
