#include "app/export/VTRichTextDocument.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextList>
#include <QUuid>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "app/document/HTMLEntityEscaping.h"
#include "app/export/VTExportProcessing.h"

namespace {

// "data:[<type>][;base64],<payload>"; anything else gives nothing.
QByteArray decodeDataURL(const QString& url) {
    if (!url.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) return {};
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma < 0) return {};
    const QString header = url.mid(5, comma - 5);
    const QByteArray payload = url.mid(comma + 1).toLatin1();
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive))
        return QByteArray::fromBase64(payload);
    return QByteArray::fromPercentEncoding(payload);
}

// The attribute's value in an element's opening tag as the page serialises it (double quotes).
QString attributeOf(QStringView tag, QLatin1String name) {
    for (qsizetype at = tag.indexOf(name); at > 0; at = tag.indexOf(name, at + 1)) {
        const qsizetype quote = at + name.size() + 1;
        if (!tag[at - 1].isSpace() || quote >= tag.size() || tag[quote - 1] != u'=' || tag[quote] != u'"') continue;
        const qsizetype end = tag.indexOf(u'"', quote + 1);
        if (end < 0) return {};
        return VTHTMLEntities::stringByUnescapingFromHTML(tag.mid(quote + 1, end - quote - 1).toString());
    }
    return {};
}

// Qt's reader takes the elements it does not know as inline: a collapsible section's summary
// and its text would run into one line ("MoreHidden words"). Their tags (outside comments)
// read as the blocks the page shows: the section a div, its summary a paragraph (text after a
// div's end would still join the div's last line in Qt's reader; after a paragraph's it does not).
QString withDisclosuresAsBlocks(const QString& html) {
    if (!html.contains(QLatin1String("<summary"), Qt::CaseInsensitive) &&
        !html.contains(QLatin1String("<details"), Qt::CaseInsensitive))
        return html;
    QString out;
    out.reserve(html.size());
    qsizetype copied = 0;
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i + 1)) {
        if (QStringView(html).mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0) break;
            i = end + 2;
            continue;
        }
        const qsizetype name = i + (i + 1 < html.size() && html[i + 1] == u'/' ? 2 : 1);
        for (const auto& [tag, block] : {std::pair{QLatin1String("details"), QLatin1String("div")},
                                         std::pair{QLatin1String("summary"), QLatin1String("p")}}) {
            const qsizetype after = name + tag.size();
            if (after >= html.size() || QStringView(html).mid(name, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
                continue;
            if (html[after] != u'>' && html[after] != u'/' && !html[after].isSpace()) continue;
            out += QStringView(html).mid(copied, name - copied);
            out += block;
            copied = after;
        }
    }
    out += QStringView(html).mid(copied);
    return out;
}

// Qt's reader drops form fields whole, where the page shows their words: each input (outside
// comments and the text of scripts, styles, text areas and the title) becomes the text it shows,
// a checkbox the box character of its state. A field that shows no words of its own (hidden, a
// password, a file, a picture, a slider, a colour, a radio button) stays as it was.
QString withInputsAsText(const QString& html) {
    if (!html.contains(QLatin1String("<input"), Qt::CaseInsensitive)) return html;
    static const QSet<QString> wordless = {QStringLiteral("hidden"), QStringLiteral("password"),
                                           QStringLiteral("file"),   QStringLiteral("image"),
                                           QStringLiteral("range"),  QStringLiteral("color"),
                                           QStringLiteral("radio")};
    QString out;
    out.reserve(html.size());
    qsizetype copied = 0;
    VTExportProcessing::forEachPageTag(html, [&](const VTExportProcessing::PageTag& tag) {
        if (tag.closing || tag.name != QLatin1String("input")) return;
        const QString type = tag.attributes.value(QStringLiteral("type")).trimmed().toLower();
        QString shown;
        if (type == QLatin1String("checkbox")) {
            shown = tag.attributes.contains(QStringLiteral("checked")) ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
        } else if (!wordless.contains(type)) {
            // The value as the page holds it, written again as text.
            shown = VTHTMLEntities::stringByUnescapingFromHTML(tag.attributes.value(QStringLiteral("value"))).toHtmlEscaped();
            if (shown.isEmpty()) return;
        } else {
            return;
        }
        out += QStringView(html).mid(copied, tag.start - copied);
        out += shown;
        copied = tag.end + 1;
    });
    out += QStringView(html).mid(copied);
    return out;
}

constexpr int kListStartProperty = QTextFormat::UserProperty + 1;

// The "start" of each list element of the page (ol and ul, 1 when it has none), in the order
// their tags open; comments and the text of scripts and styles hold no lists.
QList<int> listStartsOf(const QString& html) {
    QList<int> starts;
    const QStringView page(html);
    for (qsizetype i = page.indexOf(u'<'); i >= 0 && i + 3 < page.size(); i = page.indexOf(u'<', i + 1)) {
        if (page.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = page.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0) break;
            i = end + 2;
            continue;
        }
        qsizetype nameEnd = i + 1;
        while (nameEnd < page.size() && page[nameEnd].isLetterOrNumber()) ++nameEnd;
        const QString name = page.mid(i + 1, nameEnd - i - 1).toString().toLower();
        const qsizetype tagEnd = page.indexOf(u'>', nameEnd);
        if (tagEnd < 0) break;
        if (name == QLatin1String("script") || name == QLatin1String("style") || name == QLatin1String("textarea")) {
            const qsizetype close = page.indexOf(QStringLiteral("</") + name, tagEnd, Qt::CaseInsensitive);
            if (close < 0) break;
            i = close;
            continue;
        }
        if (name != QLatin1String("ol") && name != QLatin1String("ul")) continue;
        int start = 1;
        if (name == QLatin1String("ol")) {
            bool ok = false;
            const int value = attributeOf(page.mid(i, tagEnd - i), QLatin1String("start")).trimmed().toInt(&ok);
            if (ok) start = value;
        }
        starts << start;
        i = tagEnd;
    }
    return starts;
}

// Gives each list of the document the start of its page list. Qt makes one list of each list
// element that has items, in the order of their tags; when the counts differ (a list without
// items) no start is carried rather than one on the wrong list.
void carryListStarts(QTextDocument& document, const QList<int>& starts) {
    if (std::none_of(starts.cbegin(), starts.cend(), [](int s) { return s != 1; })) return;
    QList<QTextList*> lists;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        if (QTextList* list = b.textList(); list && !lists.contains(list)) lists << list;
    if (lists.size() != starts.size()) return;
    for (qsizetype i = 0; i < lists.size(); ++i) {
        if (starts[i] == 1) continue;
        QTextListFormat format = lists[i]->format();
        format.setProperty(kListStartProperty, starts[i]);
        lists[i]->setFormat(format);
    }
}

// Ruby marked for the document: Qt's importer reads a ruby element's base and reading as one
// run of text ("漢かん"). Each base and reading is framed by marks of this conversion's own
// (a document cannot hold them: they carry a random token), which carryRuby turns into the
// ruby properties. The fallback parentheses (rp) go: the writers give ruby their own way.
struct RubyMarks {
    QString base, text, end;
    explicit RubyMarks(const QString& token)
        : base(token + u'B'), text(token + u'T'), end(token + u'E') {}
};

QString withRubyMarked(const QString& html, const RubyMarks& marks) {
    if (!html.contains(QLatin1String("<ruby"), Qt::CaseInsensitive)) return html;
    QString out;
    out.reserve(html.size() + 256);
    const QStringView page(html);
    qsizetype copied = 0;
    int depth = 0;        // open ruby elements
    bool reading = false;  // inside an rt
    auto tagName = [&](qsizetype at, bool* closing) {
        qsizetype from = at + 1;
        *closing = from < page.size() && page[from] == u'/';
        if (*closing) ++from;
        qsizetype to = from;
        while (to < page.size() && page[to].isLetterOrNumber()) ++to;
        return page.mid(from, to - from).toString().toLower();
    };
    for (qsizetype i = page.indexOf(u'<'); i >= 0 && i + 1 < page.size(); i = page.indexOf(u'<', i + 1)) {
        if (page.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = page.indexOf(QLatin1String("-->"), i + 4);
            if (end < 0) break;
            i = end + 2;
            continue;
        }
        bool closing = false;
        const QString name = tagName(i, &closing);
        const qsizetype tagEnd = page.indexOf(u'>', i);
        if (tagEnd < 0) break;
        if (!closing && (name == QLatin1String("script") || name == QLatin1String("style") ||
                         name == QLatin1String("textarea") || name == QLatin1String("title"))) {
            const qsizetype close = page.indexOf(QStringLiteral("</") + name, tagEnd, Qt::CaseInsensitive);
            if (close < 0) break;
            i = close;
            continue;
        }
        auto copyTo = [&](qsizetype at) {
            out += page.mid(copied, at - copied);
            copied = at;
        };
        if (name == QLatin1String("ruby")) {
            if (!closing) {
                ++depth;
                copyTo(tagEnd + 1);
                out += marks.base;
            } else if (depth > 0) {
                --depth;
                copyTo(i);
                if (reading) out += marks.end;
                reading = false;
            }
        } else if (depth > 0 && name == QLatin1String("rt")) {
            if (!closing) {
                copyTo(i);
                if (reading) out += marks.end + marks.base;  // an rt that the next one closes
                copyTo(tagEnd + 1);
                out += marks.text;
                reading = true;
            } else if (reading) {
                copyTo(i);
                out += marks.end;
                copyTo(tagEnd + 1);
                out += marks.base;
                reading = false;
            }
        } else if (depth > 0 && name == QLatin1String("rp") && !closing) {
            // Its text alone, up to its end: anything more stays as it is.
            const qsizetype close = page.indexOf(QLatin1String("</rp"), tagEnd, Qt::CaseInsensitive);
            const qsizetype closeEnd = close < 0 ? -1 : page.indexOf(u'>', close);
            if (closeEnd >= 0 && !page.mid(tagEnd + 1, close - tagEnd - 1).contains(u'<')) {
                copyTo(i);
                copied = closeEnd + 1;
                i = closeEnd;
                continue;
            }
        }
        i = tagEnd;
    }
    out += page.mid(copied);
    return out;
}

// The marked bases and readings given the ruby properties, and every mark taken out again.
// A base and its reading stand in one paragraph; marks that frame anything else only go.
void carryRuby(QTextDocument& document, const RubyMarks& marks) {
    const QString raw = document.toRawText();
    if (!raw.contains(marks.base.left(marks.base.size() - 1))) return;
    const qsizetype length = marks.base.size();
    struct Ruby {
        qsizetype baseStart, baseEnd, textStart, textEnd;
    };
    QList<Ruby> rubies;
    QList<qsizetype> found;  // where each mark stands
    qsizetype baseStart = -1, baseEnd = -1;
    auto inOneParagraph = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            const char16_t c = raw[k].unicode();
            if (c == QChar::ParagraphSeparator || c == 0xFDD0 || c == 0xFDD1 || c == QChar::ObjectReplacementCharacter)
                return false;
        }
        return true;
    };
    const QString token = marks.base.left(length - 1);
    for (qsizetype at = raw.indexOf(token); at >= 0 && at + length <= raw.size(); at = raw.indexOf(token, at + length)) {
        found << at;
        const QChar kind = raw[at + length - 1];
        if (kind == u'B') {
            baseStart = at + length;
            baseEnd = -1;
        } else if (kind == u'T') {
            baseEnd = baseStart >= 0 ? at : -1;
        } else if (kind == u'E') {
            const qsizetype textStart = found.size() > 1 ? found[found.size() - 2] + length : -1;
            if (baseStart >= 0 && baseEnd >= baseStart && textStart == baseEnd + length && at > textStart &&
                baseEnd > baseStart && inOneParagraph(baseStart, at))
                rubies.append({baseStart, baseEnd, textStart, at});
            baseStart = baseEnd = -1;
        }
    }
    QTextCursor cursor(&document);
    int number = 0;
    for (const Ruby& r : std::as_const(rubies)) {
        ++number;
        for (const auto& [from, to, property] : {std::tuple{r.baseStart, r.baseEnd, kVTRichTextRubyBaseProperty},
                                                 std::tuple{r.textStart, r.textEnd, kVTRichTextRubyTextProperty}}) {
            QTextCharFormat format;
            format.setProperty(property, number);
            cursor.setPosition(int(from));
            cursor.setPosition(int(to), QTextCursor::KeepAnchor);
            cursor.mergeCharFormat(format);
        }
    }
    for (qsizetype k = found.size() - 1; k >= 0; --k) {
        cursor.setPosition(int(found[k]));
        cursor.setPosition(int(found[k] + length), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

}  // namespace

bool VTRichTextListIsOrdered(const QTextList* list) {
    return list && list->format().style() <= QTextListFormat::ListDecimal;
}

QString VTRichTextListLabel(const QTextList* list, const QTextBlock& block) {
    if (!VTRichTextListIsOrdered(list)) return QString(QChar(0x2022));
    // A page may start a list at the largest number there is: its later items count on past it.
    const qint64 number = qint64(VTRichTextListStart(list)) + list->itemNumber(block);
    const QTextListFormat::Style style = list->format().style();
    QString label;
    if (number >= 1 && (style == QTextListFormat::ListLowerAlpha || style == QTextListFormat::ListUpperAlpha)) {
        // a..z, then aa, ab, ... as readers count on
        for (qint64 n = number; n > 0; n = (n - 1) / 26) label.prepend(QChar(char16_t(u'a' + (n - 1) % 26)));
        if (style == QTextListFormat::ListUpperAlpha) label = label.toUpper();
    } else if (number >= 1 && number < 4000 &&
               (style == QTextListFormat::ListLowerRoman || style == QTextListFormat::ListUpperRoman)) {
        static const std::pair<int, const char*> numerals[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                               {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                               {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                               {1, "i"}};
        qint64 n = number;
        for (const auto& [value, numeral] : numerals)
            for (; n >= value; n -= value) label += QLatin1String(numeral);
        if (style == QTextListFormat::ListUpperRoman) label = label.toUpper();
    } else {
        label = QString::number(number);
    }
    return label + u'.';
}

QString VTRichTextImageDescription(const QTextDocument& document, const QString& imageName) {
    const auto* rich = dynamic_cast<const VTRichTextDocument*>(&document);
    return rich ? rich->imageDescription(imageName) : QString();
}

int VTRichTextListStart(const QTextList* list) {
    if (!list) return 1;
    const QTextListFormat format = list->format();
    return format.hasProperty(kListStartProperty) ? format.intProperty(kListStartProperty) : 1;
}

std::unique_ptr<VTRichTextDocument> VTRichTextDocument::fromHTML(const QString& html, VTError* error) {
    // Cheap bound first; the exact UTF-8 size only when it may matter.
    const bool tooLarge = html.size() > kMaxPageBytes ||
                          (html.size() * 3 > kMaxPageBytes && html.toUtf8().size() > kMaxPageBytes);
    if (tooLarge) {
        if (error)
            *error = VTError(QStringLiteral("MarkdownExportControllerErrorDomain"), 4,
                             QStringLiteral("The page is larger than 64 MB and cannot be converted."));
        return nullptr;
    }
    auto document = std::make_unique<VTRichTextDocument>();
    document->setUndoRedoEnabled(false);
    const RubyMarks marks(QUuid::createUuid().toString(QUuid::Id128));
    document->setHtml(withRubyMarked(withDisclosuresAsBlocks(withInputsAsText(html)), marks));
    carryRuby(*document, marks);
    carryListStarts(*document, listStartsOf(html));
    // The importer keeps the title; the author is read from the head as readers of rich text
    // keep it (only the head is searched).
    static const QRegularExpression author(
        QStringLiteral("<meta\\s+name\\s*=\\s*[\"']author[\"']\\s+content\\s*=\\s*\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    const qsizetype headEnd = html.indexOf(QLatin1String("</head>"), 0, Qt::CaseInsensitive);
    const QRegularExpressionMatch m = author.match(headEnd < 0 ? QString() : html.left(headEnd));
    if (m.hasMatch()) document->m_author = VTHTMLEntities::stringByUnescapingFromHTML(m.captured(1)).trimmed();
    // Formula pictures and their MathML: images whose tags carry "data-vt-mathml".
    static const QLatin1String marker("data-vt-mathml=\"");
    for (qsizetype at = html.indexOf(marker); at >= 0; at = html.indexOf(marker, at + marker.size())) {
        const qsizetype start = html.lastIndexOf(QLatin1String("<img "), at);
        const qsizetype end = html.indexOf(u'>', at);
        if (start < 0 || end < 0 || html.lastIndexOf(u'>', at) > start) continue;
        const QStringView tag = QStringView(html).mid(start, end - start);
        const QString source = attributeOf(tag, QLatin1String("src"));
        if (!source.isEmpty()) document->m_formulas.insert(source, attributeOf(tag, QLatin1String("data-vt-mathml")));
    }
    // Each picture's text alternative, which the importer does not keep (an SVG's words).
    for (qsizetype at = html.indexOf(QLatin1String("<img"), 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(QLatin1String("<img"), at + 4, Qt::CaseInsensitive)) {
        const qsizetype end = html.indexOf(u'>', at);
        if (end < 0) break;
        const QStringView tag = QStringView(html).mid(at, end - at);
        const QString source = attributeOf(tag, QLatin1String("src"));
        const QString alt = attributeOf(tag, QLatin1String("alt")).simplified();
        if (!source.isEmpty() && !alt.isEmpty() && !document->m_descriptions.contains(source))
            document->m_descriptions.insert(source, alt);
    }
    return document;
}

QString VTRichTextAuthor(const QTextDocument& document) {
    const auto* rich = dynamic_cast<const VTRichTextDocument*>(&document);
    return rich ? rich->author() : QString();
}

QVariant VTRichTextDocument::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource) return {};
    const QByteArray bytes = decodeDataURL(name.toString(QUrl::FullyEncoded));
    if (bytes.isEmpty()) return {};
    return bytes;
}

QString VTRichTextFormulaMathML(const QTextDocument& document, const QString& imageName) {
    const auto* rich = dynamic_cast<const VTRichTextDocument*>(&document);
    return rich ? rich->formulaMathML(imageName) : QString();
}

VTRichTextImage VTRichTextImageForName(const QTextDocument& document, const QString& name) {
    VTRichTextImage result;
    const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(name));
    QByteArray bytes;
    QImage image;
    if (resource.userType() == QMetaType::QByteArray) {
        bytes = resource.toByteArray();
    } else if (resource.canConvert<QImage>()) {
        image = resource.value<QImage>();
    }
    if (!bytes.isEmpty()) {
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format().toLower();
        const QSize size = reader.size();
        if ((format == "png" || format == "jpeg" || format == "jpg") && size.isValid()) {
            result.bytes = bytes;
            result.type = format == "png" ? QStringLiteral("png") : QStringLiteral("jpeg");
            result.pixelSize = size;
            return result;
        }
        image = QImage::fromData(bytes);
    }
    if (image.isNull()) return result;
    QBuffer out(&result.bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    result.type = QStringLiteral("png");
    result.pixelSize = image.size();
    return result;
}

double VTRichTextPointSize(const QTextCharFormat& format, const QTextDocument& document) {
    double points = format.fontPointSize();
    if (points <= 0 && format.hasProperty(QTextFormat::FontPixelSize))
        points = format.intProperty(QTextFormat::FontPixelSize) * 0.75;
    if (points > 0) return points;
    points = document.defaultFont().pointSizeF();
    if (points <= 0) points = 12;
    if (format.hasProperty(QTextFormat::FontSizeAdjustment))
        points *= std::pow(1.2, std::clamp(format.intProperty(QTextFormat::FontSizeAdjustment), -3, 4));
    return points;
}

VTRichTextNotes VTRichTextNotes::find(const QTextDocument& document) {
    VTRichTextNotes notes;
    // The references: name -> the target they link to.
    QHash<QString, QString> references;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isAnchor() || !f.anchorHref().startsWith(QLatin1Char('#'))) continue;
            for (const QString& name : f.anchorNames()) references.insert(name, f.anchorHref().mid(1));
        }
    if (references.isEmpty()) return notes;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        const QTextList* list = b.textList();
        if (!list || b.begin().atEnd()) continue;
        const QStringList names = b.begin().fragment().charFormat().anchorNames();
        if (names.isEmpty()) continue;
        // The item links back to a reference that links to it: in its first paragraph, or in
        // its last when the note has several (the way back ends the note).
        auto linksBack = [&](const QTextBlock& block) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (!f.isAnchor() || !f.anchorHref().startsWith(QLatin1Char('#'))) continue;
                const QString target = references.value(f.anchorHref().mid(1));
                if (!target.isEmpty() && names.contains(target)) return target;
            }
            return QString();
        };
        QList<QTextBlock> blocks{b};
        QString note = linksBack(b);
        if (!note.isEmpty()) {
            // Further paragraphs of the item: the blocks outside any list before its list's next item.
            QTextBlock next = b.next();
            QList<QTextBlock> between;
            while (next.isValid() && !next.textList()) {
                between << next;
                next = next.next();
            }
            if (next.isValid() && next.textList() == list) blocks << between;
        } else {
            for (QTextBlock next = b.next(); note.isEmpty() && next.isValid() && !next.textList(); next = next.next()) {
                blocks << next;
                note = linksBack(next);
            }
        }
        if (note.isEmpty() || notes.bodies.contains(note)) continue;
        notes.bodies.insert(note, blocks);
        for (const QTextBlock& block : blocks) notes.blockNumbers.insert(block.blockNumber());
    }
    for (auto it = references.cbegin(); it != references.cend(); ++it)
        if (notes.bodies.contains(it.value())) notes.backLinks.insert(QLatin1Char('#') + it.key());
    return notes;
}
