// The element walk: the dispatcher, paragraphs and headings, blockquotes and callouts, lists,
// tables, code blocks and definition lists. Every converter returns WordprocessingML text;
// wherever runs become a paragraph, whole paragraphs or tables that nested content produced
// are kept beside it, never inside it.
#include "app/epub_docx/VTWordConverter.h"

#include <libxml/tree.h>

#include <algorithm>

#include "app/epub_docx/WordMarkup.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Regex.h"

using platform::Regex;
using WordMarkup::PropertyKind;
using WordMarkup::PropertyList;

namespace {

// processBlockElement uses this set to decide which children of a division stand apart, and
// processBlockquoteElement to decide which keep their own paragraph properties. Some names here
// (ul, ol, table, blockquote) never reach the blockTags() test in processElement, because earlier
// tests take them, but they must stay in the set for those other callers.
const QSet<QString>& blockTags() {
    static const QSet<QString> tags = {"p",  "div", "h1", "h2", "h3",  "h4",  "h5",    "h6", "ul",
                                       "ol", "li",  "table", "tr", "td", "th", "pre", "figure",
                                       "blockquote"};
    return tags;
}

// Consulted last in processElement, after both block sets, so a name added here has no effect if
// an earlier rule already takes it, as happens with "a".
const QSet<QString>& inlineTags() {
    static const QSet<QString> tags = {"em",   "strong", "b", "i",   "span", "code",
                                       "a",    "mark",   "u", "del", "ins"};
    return tags;
}

// Elements a browser draws as blocks of their own that the walk has no rule for: each is a
// paragraph of its own like a division, so its words never run into the next block's
// ("Legend" and a form's first label).
const QSet<QString>& otherBlockTags() {
    // processElement handles these under the tag "div". Because the names are absent from
    // blockTags(), a surrounding division does not flush its text for them: their finished
    // paragraphs land among its pending runs, and paragraphsFromRuns separates the two again.
    static const QSet<QString> tags = {"address", "article", "aside",  "center", "dialog", "fieldset", "footer",
                                       "form",    "header",  "hgroup", "legend", "main",   "nav",      "search"};
    return tags;
}

// Fills a paragraph or table cell that would otherwise have no content.
const QString kSpaceRun = QStringLiteral("<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>");
// appendParagraphText compares the end of the pending runs with this exact string to tell a break
// from a text run, so every place that writes a plain line break has to use this constant.
const QString kBreakRun = QStringLiteral("<w:r><w:br/></w:r>");

// Stands between two nested blocks merged into one paragraph: a single break puts the second on
// the next line, and two leave an empty line between them when addBlankLines is set.
QString softBreakSeparator() {
    return VTWordConverter::state().addBlankLines ? kBreakRun + kBreakRun : kBreakRun;
}

// Applied to collected runs just before they become a paragraph. With addBlankLines set, the
// breaks at the end are wanted as visible space and stay; otherwise they are stripped.
QString finishedContent(const QString& content) {
    return VTWordConverter::state().addBlankLines
               ? content
               : VTWordConverter::stripTrailingSoftBreaksFromParagraphContent(content);
}

// Paragraph properties in the order Word requires.
QString paragraphProperties(const QString& children) {
    // Callers may list the children in whatever order is convenient. The callout title, for
    // instance, gives its indent before its spacing and shading, which is not the order of the
    // schema.
    return PropertyList::parse(PropertyKind::Paragraph, children).wrapped();
}

// The runs as paragraphs with the given properties; paragraphs and tables among them stay
// whole beside them. Blank runs give one paragraph holding `emptyRuns`.
QString paragraphsFromRuns(const QString& pPr, const QString& runs, const QString& emptyRuns = QString()) {
    // Converters return a mix of runs and finished blocks, and this is where the two are told
    // apart. A run, a table and another run give a paragraph, the table and a second paragraph, in
    // that order. pPr must be a complete w:pPr element or empty; it goes on the new paragraphs,
    // while finished blocks are copied with the properties they have.
    QString out;
    bool any = false;
    for (const WordMarkup::Segment& s : WordMarkup::segments(runs)) {
        const QString piece = runs.mid(s.start, s.length);
        if (s.block) {
            out += piece;
        } else if (!WordMarkup::isBlankMarkup(piece)) {
            // Comment placeholders are resolved here, at the moment runs become a paragraph, so
            // code that writes w:p by hand does not get them resolved.
            out += QStringLiteral("<w:p>") + pPr + VTWordConverter::resolveCommentPlaceholders(piece) +
                   QStringLiteral("</w:p>");
            any = true;
        }
    }
    // The filler paragraph appears when nothing at all came out. Runs that held just a table leave
    // `out` filled, so no stray empty paragraph follows the table.
    if (!any && out.isEmpty()) out = QStringLiteral("<w:p>") + pPr + emptyRuns + QStringLiteral("</w:p>");
    return out;
}

// A nested block whose text joins the paragraph around it; lists, tables and code blocks keep
// paragraphs of their own.
bool mergesIntoParagraph(const QString& name) {
    // Headings, table cells and figures count as merging too. processBlockElement tests for
    // headings before it asks this, but processList does not, so a heading inside a list item
    // becomes plain runs of the item's paragraph, without heading style or bookmark.
    return blockTags().contains(name) && name != QLatin1String("li") && name != QLatin1String("table") &&
           name != QLatin1String("pre") && name != QLatin1String("ul") && name != QLatin1String("ol");
}

bool isHeadingTag(const QString& tag) {
    // Expects a lower-case name. The length test comes first, so the indexing is in range and a
    // name such as "h10" is refused.
    return tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6';
}

// A nested block (a paragraph in a list item or cell) merged into the paragraph under
// construction.
void appendNestedBlock(xmlNode* block, const VTWordStyles* styles, const QString& baseDir,
                       QString& content, bool& atStart) {
    // Walks the block's children and not the block itself, since processElement on the block would
    // return a closed w:p. A list item holding two paragraphs A and B thus becomes A, a break and
    // B in one paragraph, under one list label. atStart stays true until the first nested block
    // has gone in, so the separator falls between blocks and not before the first.
    if (!atStart) content += softBreakSeparator();
    for (xmlNode* c = block->children; c; c = c->next) {
        if (WordMarkup::isElement(c))
            content += VTWordConverter::processElement(c, styles, baseDir);
        else if (WordMarkup::isText(c))
            VTWordConverter::appendParagraphText(WordMarkup::textValue(c), content);
    }
    atStart = false;
}

// The numbering format of an ordered list's labels as a browser draws them from its type ("a",
// "A", "i", "I"; the letters' case is the point); anything else is numbered with digits.
QString listNumberFormat(xmlNode* list) {
    const QString type = WordMarkup::attribute(list, "type").trimmed();
    if (type == QLatin1String("a")) return QStringLiteral("lowerLetter");
    if (type == QLatin1String("A")) return QStringLiteral("upperLetter");
    if (type == QLatin1String("i")) return QStringLiteral("lowerRoman");
    if (type == QLatin1String("I")) return QStringLiteral("upperRoman");
    // processList also reads "decimal" as the sign that the list needs no numbering format of its
    // own.
    return QStringLiteral("decimal");
}

// Word numbers list levels 0 to 8, so lists nested deeper than nine share the last level. The same
// string serves all items of one list, as its number and level do not change between items.
QString listParagraphProperties(long numId, long level) {
    return QStringLiteral("<w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"%1\"/>"
                          "<w:numId w:val=\"%2\"/></w:numPr></w:pPr>")
        .arg(std::min<long>(level, 8))
        .arg(numId);
}

}  // namespace

// --- Dispatch -------------------------------------------------------------------------------

QString VTWordConverter::processElement(xmlNode* node, const VTWordStyles* styles, const QString& baseDir) {
    // The result may be bare runs, whole paragraphs or tables, or both mixed, and the caller has
    // to pass it through paragraphsFromRuns or place it where blocks are allowed. Text nodes give
    // an empty string here, so each walk over children handles text itself. The order of the tests
    // matters: classes with special meaning come before the general rules for div and span, which
    // would otherwise take those elements first.
    if (!WordMarkup::isElement(node)) return QString();
    const QString name = WordMarkup::lowerName(node);
    const QString cls = WordMarkup::attribute(node, "class");
    // The list of notes gives no text in the body. Links that point to a note become Word
    // references in the "a" branch below.
    if (WordMarkup::hasClassWord(cls, u"footnotes")) return QString();
    if (name == QLatin1String("br")) return kBreakRun;
    // These are substring tests, so longer class names that contain "MathJax" match too. The
    // display form must be tested on div and the inline form on span, because one may become a
    // block while the other has to stay within its line.
    if (name == QLatin1String("div") &&
        (cls.contains(QLatin1String("MathJax_Display")) || cls.contains(QLatin1String("MJX_Assistive_MathML_Block"))))
        return processMathJaxDisplay(node, styles, baseDir);
    if (name == QLatin1String("span") &&
        (cls.contains(QLatin1String("MathJax")) || cls.contains(QLatin1String("MJX_Assistive_MathML"))))
        return processMathJaxInline(node, styles, baseDir);
    if (name == QLatin1String("mjx-container")) return processMathJaxContainer(node);
    // KaTeX keeps a MathML copy beside its drawing: the equation is that copy, once (read as
    // text, the copy, its TeX and the drawing each stood in the paragraph: "E=mc2E = mc^2E=mc2").
    if (name == QLatin1String("span") && WordMarkup::hasClassWord(cls, u"katex")) return processMathJaxContainer(node);
    // The name has been lowered, so foreignObject, which SVG spells with a capital, is compared in
    // lower case. Dropping the whole element keeps the labels of a drawing out of the running
    // text.
    if (name == QLatin1String("svg") || name == QLatin1String("foreignobject")) return QString();
    // The container stands for one picture: its first direct img child is converted and everything
    // else in it is left out. Without such a child the result is empty.
    if (name == QLatin1String("div") && cls.contains(QLatin1String("diagram-container"))) {
        for (xmlNode* c = node->children; c; c = c->next)
            if (WordMarkup::nameIs(c, "img")) return processImage(c, baseDir);
        return QString();
    }
    // An empty id means the link is not a footnote reference, and it is then converted as an
    // ordinary hyperlink.
    if (name == QLatin1String("a")) {
        const QString footnoteId = footnoteReferenceOfLink(node);
        if (!footnoteId.isEmpty()) return footnoteReferenceRun(footnoteId);
        return processHyperlink(node, baseDir);
    }
    if (name == QLatin1String("img")) return processImage(node, baseDir);
    if (name == QLatin1String("ruby")) return processRuby(node, styles, baseDir);
    // A list reached this way is treated as outermost: no parent numbering, no parent type, level
    // 0. Lists directly inside a list item do not come through here; processList calls itself for
    // them with its own number and level.
    if (name == QLatin1String("ul") || name == QLatin1String("ol"))
        return processList(node, styles, baseDir, 0, QString(), 0);
    if (name == QLatin1String("blockquote")) return processBlockquoteElement(node, styles, baseDir, 0);
    if (name == QLatin1String("dl")) return processDefinitionList(node, styles, baseDir);
    if (name == QLatin1String("table")) return processTable(node, styles, baseDir);
    if (blockTags().contains(name)) return processBlockElement(node, name, styles, baseDir);
    if (otherBlockTags().contains(name)) return processBlockElement(node, QStringLiteral("div"), styles, baseDir);
    if (inlineTags().contains(name)) return processInlineElement(node, name, styles, baseDir);
    // What remains is transparent: its children are converted and the element adds no paragraph of
    // its own. A dd from a definition list takes this path.
    return processUnknownElement(node, name, styles, baseDir);
}

QString VTWordConverter::processUnknownElement(xmlNode* element, const QString&, const VTWordStyles* styles,
                                               const QString& baseDir) {
    // Shares the text and element walk of the other converters, but returns the collected content
    // unwrapped, so the caller's paragraph takes the runs in.
    QString content;
    for (xmlNode* c = element->children; c; c = c->next) {
        if (WordMarkup::isElement(c))
            content += processElement(c, styles, baseDir);
        else if (WordMarkup::isText(c))
            appendParagraphText(WordMarkup::textValue(c), content);
    }
    return content;
}

// Appends runs to `content` and looks at how it ends, so calls must follow document order and use
// the same buffer for the whole paragraph. White space kept between two words depends on the run
// or hyperlink written just before it.
void VTWordConverter::appendParagraphText(const QString& text, QString& content) {
    if (text.isEmpty()) return;
    if (WordMarkup::isLayoutWhitespace(text)) {
        // Between two words of the paragraph (a link at the end of a source line and the word
        // on the next) the white space is the space between them; before the first run it is
        // only layout.
        if ((content.endsWith(QLatin1String("</w:r>")) && !content.endsWith(kBreakRun)) ||
            content.endsWith(QLatin1String("</w:hyperlink>")))
            content += QStringLiteral("<w:r><w:t xml:space=\"preserve\"> </w:t></w:r>");
        return;
    }
    // Each newline character becomes a w:br, because a newline inside w:t would be shown as a
    // space. "a\nb" gives a run for a, a break and a run for b.
    qsizetype start = 0;
    bool first = true;
    const qsizetype n = text.size();
    auto isNewline = [](char16_t c) {
        return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
    };
    // The loop runs one step past the last character, so the end of the text acts like a newline
    // and the last piece is written. A break goes in before every piece but the first, which means
    // "a\n" ends with a break, and empty pieces add a break but no run.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && !isNewline(text[i].unicode())) continue;
        if (!first) content += kBreakRun;
        first = false;
        if (i > start)
            content += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + encodeXMLText(text.mid(start, i - start)) +
                       QStringLiteral("</w:t></w:r>");
        start = i + 1;
    }
}

// Input must be raw text. Passing a string that is already escaped turns its "&amp;" into
// "&amp;amp;". The quotes are escaped as well, so the result fits in attribute values in addition
// to element text.
QString VTWordConverter::escapedXMLCharacters(const QString& text, bool nbspAsReference) {
    // The characters XML cannot hold at all go (escaping would not save them); a character
    // outside the basic plane (an emoji) stays, a lone surrogate half cannot.
    QString out;
    // The extra eighth leaves room for a few entities before the string has to grow.
    out.reserve(text.size() + text.size() / 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // A valid pair is copied as two units and the index moves past the second, which would
        // otherwise be seen as a lone low half on the next turn and dropped. A high half with no
        // partner falls through to the continue and disappears.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                out += text[i];
                out += text[i + 1];
                ++i;
            }
            continue;
        }
        if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) continue;
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows.
        if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) continue;
        switch (c) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"': out += QLatin1String("&quot;"); break;
        case u'\'': out += QLatin1String("&apos;"); break;
        // Written as a reference, a no-break space stays distinct from an ordinary space for
        // anything that later trims or compares the markup.
        case 0x00A0:
            if (nbspAsReference) out += QLatin1String("&#160;");
            else out += QChar(c);
            break;
        default: out += QChar(c);
        }
    }
    return out;
}

// Text of any length is kept whole: Word and LibreOffice read runs far longer than any page,
// and the page's own length is bounded before the conversion starts.
QString VTWordConverter::encodeXMLText(const QString& input) {
    return escapedXMLCharacters(input, true);
}

QString VTWordConverter::resolveCommentPlaceholders(const QString& runs) {
    // The quick test spares the expression for the usual text without comments. A placeholder for
    // id 3 around "word" becomes the range start, a run holding "word", the range end and the
    // reference run, all with id 3. These are siblings of runs, so the placeholder must stand
    // between runs and not inside a w:t.
    if (!runs.contains(QLatin1String("__VTWORDCOMMENT__"))) return runs;
    // The lazy group ends at the nearest end mark, so two comments in one paragraph stay separate.
    // The captured text goes into w:t unchanged and therefore has to be escaped before it is put
    // in the placeholder.
    static const Regex placeholder(QStringLiteral("__VTWORDCOMMENT__(\\d+)__(.*?)__END__"));
    return placeholder.replaceAll(runs, [&](const platform::RegexMatch& m) {
        const QString id = m.captured(runs, 1);
        // Both values go to a single arg call, which fills the places in one pass. Two chained
        // calls would also replace a "%2" or similar that happened to stand in the text inserted
        // first.
        return QStringLiteral("<w:commentRangeStart w:id=\"%1\"/><w:r><w:t xml:space=\"preserve\">%2</w:t></w:r>"
                              "<w:commentRangeEnd w:id=\"%1\"/><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/>"
                              "</w:rPr><w:commentReference w:id=\"%1\"/></w:r>")
            .arg(id, m.captured(runs, 2));
    });
}

// --- Paragraphs and headings ----------------------------------------------------------------

QString VTWordConverter::processBlockElement(xmlNode* element, const QString& tag, const VTWordStyles* styles,
                                             const QString& baseDir) {
    // Code is one paragraph whose lines are separated by breaks. Its children are read by
    // processCodeBlockChildren, because the ordinary walk would drop white space that matters in
    // code.
    if (tag == QLatin1String("pre") || tag == QLatin1String("code"))
        return QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr>") +
               processCodeBlockChildren(element, styles, baseDir) + QStringLiteral("</w:p>");

    // Two buffers run side by side: `blockOutput` holds finished paragraphs and tables, `content`
    // the runs of the paragraph still open. Whatever starts a block of its own must first move
    // `content` to `blockOutput`, or the text would come out after the block it precedes.
    QString blockOutput;
    QString content;
    bool atStart = true;
    const QString ownPPr = paragraphProperties(blockParagraphStyle(element, tag));
    for (xmlNode* c = element->children; c; c = c->next) {
        if (WordMarkup::isText(c)) {
            appendParagraphText(WordMarkup::textValue(c), content);
            continue;
        }
        if (!WordMarkup::isElement(c)) continue;
        const QString name = WordMarkup::lowerName(c);
        // A heading is a paragraph of its own wherever it stands, and so is each block of a
        // division: neither joins the text around it.
        if (isHeadingTag(name) || (tag == QLatin1String("div") && blockTags().contains(name))) {
            // For a division holding "text", a paragraph "a" and then "tail", this flushes "text",
            // the call below adds "a", and "tail" is wrapped at the end: three paragraphs in page
            // order. Blank content is dropped here so that layout between blocks makes no empty
            // paragraphs.
            const QString before = finishedContent(content);
            if (!WordMarkup::isBlankMarkup(before)) blockOutput += paragraphsFromRuns(ownPPr, before);
            content.clear();
            atStart = true;
            blockOutput += processElement(c, styles, baseDir);
            continue;
        }
        // Reached for parents other than a division, such as a paragraph or a table cell, since a
        // division's lists are caught by the branch above. The text leading up to the list takes
        // the ListParagraph style.
        if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
            if (!content.isEmpty()) {
                blockOutput += paragraphsFromRuns(QStringLiteral("<w:pPr><w:pStyle w:val=\"ListParagraph\"/></w:pPr>"),
                                                  finishedContent(content));
                content.clear();
                atStart = true;
            }
            blockOutput += processList(c, styles, baseDir, 0, QString(), 0);
        } else if (mergesIntoParagraph(name)) {
            appendNestedBlock(c, styles, baseDir, content, atStart);
        } else {
            // This may add whole blocks to the runs, for example a table or a code paragraph. That
            // is allowed here because paragraphsFromRuns, or processTable for a cell, separates
            // them later.
            content += processElement(c, styles, baseDir);
        }
    }
    const QString finished = finishedContent(content);

    if (isHeadingTag(tag)) {
        // Every heading gets a bookmark, so that links within the document have a target. The name
        // comes from the id if there is one, otherwise from the heading's first direct text node,
        // otherwise from the first child element with text: a heading holding just an emphasised
        // "Start" is named after "Start".
        WordConversionState& s = state();
        QString bookmarkText;
        const QString id = WordMarkup::attribute(element, "id");
        if (!id.isEmpty()) {
            bookmarkText = id;
        } else {
            for (xmlNode* c = element->children; c; c = c->next) {
                if (WordMarkup::isText(c)) {
                    bookmarkText = WordMarkup::textValue(c);
                    break;
                }
            }
            if (bookmarkText.isEmpty()) {
                for (xmlNode* c = element->children; c; c = c->next) {
                    if (!WordMarkup::isElement(c)) continue;
                    const QString value = VTNSString::trim(WordMarkup::stringValue(c));
                    if (!value.isEmpty()) {
                        bookmarkText = value;
                        break;
                    }
                }
            }
        }
        const QString name = slugifyForBookmark(bookmarkText);
        // The counter belongs to the conversion state and is shared by all headings. The start and
        // end marks are paired by this number, so it must not be reused.
        const long bookmarkId = s.nextBookmarkId++;
        // `finished` is joined with + and not passed through arg, so a percent sign and digit in
        // the heading's text are not taken for a place to fill.
        const QString runs = QStringLiteral("<w:bookmarkStart w:id=\"%1\" w:name=\"%2\"/>").arg(bookmarkId).arg(name) +
                             finished + QStringLiteral("<w:bookmarkEnd w:id=\"%1\"/>").arg(bookmarkId);
        // tag[1] is the digit of the tag, so h2 gets the style Heading2. Blocks found inside the
        // heading come before it.
        return blockOutput +
               paragraphsFromRuns(QStringLiteral("<w:pPr><w:pStyle w:val=\"Heading%1\"/></w:pPr>").arg(tag[1]), runs);
    }
    // A cell returns its runs unwrapped, because processTable still has to merge the class's run
    // formatting into them and choose the paragraph properties.
    if (tag == QLatin1String("td") || tag == QLatin1String("th")) return blockOutput + finished;

    // An empty paragraph or division disappears unless blank lines are wanted; then the return
    // below gives it a single space run. Other tags, such as figure, get that filler in both
    // cases.
    if (!state().addBlankLines && WordMarkup::isBlankMarkup(finished) &&
        (tag == QLatin1String("p") || tag == QLatin1String("div")))
        return blockOutput;

    return blockOutput + paragraphsFromRuns(ownPPr, finished, kSpaceRun);
}

// Returns bare property children, without the w:pPr around them; the caller wraps and orders them.
// A list item gets no style from here.
QString VTWordConverter::blockParagraphStyle(xmlNode* element, const QString& tag) {
    QString pPr;
    const QString cls = WordMarkup::attribute(element, "class");
    if (tag != QLatin1String("li")) {
        static const QSet<QString> known = {"Normal", "Code",  "Quote",       "List",     "ListParagraph",
                                            "Table",  "TableHeader", "TableCell"};
        // The class is used as a Word style name when it begins with "Heading" or when the whole
        // attribute equals a known name, so "Quote" is taken but "Quote wide" falls back to
        // Normal. The name is written into an attribute without escaping, which is why one with a
        // quote, "<" or "&" is refused.
        const bool named = !cls.isEmpty() && (cls.startsWith(QLatin1String("Heading")) || known.contains(cls)) &&
                           !cls.contains(u'"') && !cls.contains(u'<') && !cls.contains(u'&');
        // A figure's caption is a caption.
        const QString style = named ? cls
                              : WordMarkup::hasClassWord(cls, u"mmd-figcaption") ? QStringLiteral("Caption")
                                                                                 : QStringLiteral("Normal");
        pPr += QStringLiteral("<w:pStyle w:val=\"%1\"/>").arg(style);
    }
    // The spacing is in twentieths of a point, so 40 is two points above and below the centred
    // picture.
    if (cls.contains(QLatin1String("mermaid-exported-image")))
        pPr += QStringLiteral("<w:spacing w:before=\"40\" w:after=\"40\"/><w:jc w:val=\"center\"/>");
    return pPr;
}

// --- Blockquotes and callouts ---------------------------------------------------------------

QString VTWordConverter::processBlockquoteElement(xmlNode* element, const VTWordStyles* styles,
                                                  const QString& baseDir, long level) {
    // 720 twentieths of a point are half an inch: the outermost quote has an indent of 0, a quote
    // inside it 720, the next 1440.
    const QString pPr =
        QStringLiteral("<w:pPr><w:pStyle w:val=\"Quote\"/><w:ind w:left=\"%1\"/></w:pPr>").arg(level * 720);
    QString out;
    for (xmlNode* c = element->children; c; c = c->next) {
        if (WordMarkup::isText(c)) {
            const QString text = WordMarkup::textValue(c);
            // Layout white space between the quote's blocks is not a paragraph.
            if (text.trimmed().isEmpty()) continue;
            out += QStringLiteral("<w:p>") + pPr + QStringLiteral("<w:r><w:t xml:space=\"preserve\">") +
                   encodeXMLText(text) +
                   QStringLiteral("</w:t></w:r></w:p>");
            continue;
        }
        if (!WordMarkup::isElement(c)) continue;
        const QString name = WordMarkup::lowerName(c);
        // The quote's paragraphs are built here and not by processElement, which would give them
        // the Normal style in place of Quote and its indent.
        if (name == QLatin1String("p")) {
            QString runs;
            for (xmlNode* g = c->children; g; g = g->next) {
                if (WordMarkup::isElement(g)) {
                    runs += processElement(g, styles, baseDir);
                } else if (WordMarkup::isText(g)) {
                    const QString text = WordMarkup::textValue(g);
                    if (WordMarkup::isLayoutWhitespace(text)) continue;
                    runs += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + encodeXMLText(text) +
                            QStringLiteral("</w:t></w:r>");
                }
            }
            out += paragraphsFromRuns(pPr, runs);
        } else if (name == QLatin1String("blockquote")) {
            // The inner quote's paragraphs come back finished with their deeper indent, so they
            // are added as they are.
            out += processBlockquoteElement(c, styles, baseDir, level + 1);
        } else if (blockTags().contains(name) || name == QLatin1String("dl")) {
            // Lists, headings, tables and divisions keep their own styles and take neither the
            // Quote style nor its indent. "dl" is named separately because it is not in
            // blockTags().
            out += processElement(c, styles, baseDir);
        } else {
            // An inline child directly in the quote becomes a paragraph of its own. The empty test
            // matters, since paragraphsFromRuns would turn an element without output into an empty
            // paragraph.
            const QString result = processElement(c, styles, baseDir);
            if (!result.isEmpty()) out += paragraphsFromRuns(pPr, result);
        }
    }
    return out;
}

// Takes the text of the callout's parts through stringValue and does not call processElement, so
// formatting, links and pictures inside come out as plain text. That is why the styles and base
// directory are not used.
QString VTWordConverter::processCalloutElement(xmlNode* element, const VTWordStyles*, const QString&) {
    if (!WordMarkup::isElement(element)) return QString();
    QString kind = WordMarkup::attribute(element, "data-callout");
    if (kind.isEmpty()) kind = QStringLiteral("note");
    kind = kind.left(100);
    kind.remove(u'<');
    kind.remove(u'>');
    kind.replace(u'&', QLatin1String("&amp;"));
    kind.replace(u'"', QLatin1String("&quot;"));
    // The circle serves "note", a missing kind and every kind not named below.
    QString icon = QStringLiteral("\u25CF");
    if (kind == QLatin1String("warning")) icon = QStringLiteral("!");
    else if (kind == QLatin1String("error")) icon = QStringLiteral("\u2717");
    else if (kind == QLatin1String("success")) icon = QStringLiteral("\u2713");
    else if (kind == QLatin1String("info")) icon = QStringLiteral("i");

    // Title and body are looked for among the direct children, in either order. If several match,
    // the last is used, and a class naming both counts as the title.
    xmlNode* title = nullptr;
    xmlNode* content = nullptr;
    for (xmlNode* c = element->children; c; c = c->next) {
        if (!WordMarkup::isElement(c)) continue;
        const QString cls = WordMarkup::attribute(c, "class").left(500);
        if (cls.contains(QLatin1String("callout-title")))
            title = c;
        else if (cls.contains(QLatin1String("callout-content")))
            content = c;
    }
    QString out;
    if (title) {
        out += QStringLiteral("<w:p>") +
               paragraphProperties(QStringLiteral("<w:pStyle w:val=\"Heading3\"/><w:ind w:left=\"720\" w:right=\"720\"/>"
                                                  "<w:spacing w:before=\"120\" w:after=\"120\"/>"
                                                  "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"E8E8E8\"/>"));
        // Just the two known parts of the title are read. The page's own icon, often a drawing, is
        // replaced by the character chosen above.
        for (xmlNode* c = title->children; c; c = c->next) {
            if (!WordMarkup::isElement(c)) continue;
            const QString cls = WordMarkup::attribute(c, "class").left(500);
            if (cls.contains(QLatin1String("callout-icon"))) {
                out += QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"Strong\"/><w:color w:val=\"666666\"/></w:rPr>"
                                      "<w:t>%1</w:t></w:r><w:r><w:t xml:space=\"preserve\"> </w:t></w:r>")
                           .arg(icon);
            } else if (cls.contains(QLatin1String("callout-title-inner"))) {
                const QString text = WordMarkup::stringValue(c);
                if (!text.isEmpty())
                    out += QStringLiteral("<w:r><w:rPr><w:rStyle w:val=\"Strong\"/></w:rPr>"
                                          "<w:t xml:space=\"preserve\">%1</w:t></w:r>")
                               .arg(encodeXMLText(text));
            }
        }
        out += QStringLiteral("</w:p>");
    }
    // A p gives a paragraph even when it is empty, while any other element needs text. A list in
    // the body becomes one paragraph with all its text.
    if (content) {
        for (xmlNode* c = content->children; c; c = c->next) {
            if (!WordMarkup::isElement(c)) continue;
            const QString text = WordMarkup::stringValue(c);
            if (WordMarkup::nameIs(c, "p")) {
                out += QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:spacing w:before=\"60\" w:after=\"60\"/>"
                                      "<w:ind w:left=\"720\" w:right=\"720\"/></w:pPr>");
            } else {
                if (text.isEmpty()) continue;
                out += QStringLiteral("<w:p><w:pPr><w:ind w:left=\"720\" w:right=\"720\"/></w:pPr>");
            }
            out += QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + encodeXMLText(text) +
                   QStringLiteral("</w:t></w:r></w:p>");
        }
    }
    // This empty paragraph ends the callout and puts six points of space after it. It is written
    // even if the callout has neither title nor body.
    out += QStringLiteral("<w:p><w:pPr><w:spacing w:after=\"120\"/></w:pPr></w:p>");
    return out;
}

// --- Lists ----------------------------------------------------------------------------------

QString VTWordConverter::processList(xmlNode* list, const VTWordStyles* styles, const QString& baseDir,
                                     long parentNumId, const QString& parentType, long currentLevel) {
    WordConversionState& s = state();
    s.usesNumbering = true;
    const QString type = WordMarkup::lowerName(list);
    const bool ordered = type == QLatin1String("ol");
    // A nested list of the same kind keeps the parent's number and differs only in level, which
    // lets Word treat both as one multilevel list. The condition further down lists the cases that
    // need a new number.
    long numId = parentNumId;
    // A numbered list that starts elsewhere than 1 ("7." in the page) starts there in Word. One
    // inside a list of its kind restarts its level there in a numbering of its own over the
    // outer list's definition, so that its numbers still lead with the outer item's ("3.7");
    // the outer list's numbering would give every list at that level the start.
    bool numbered = false;
    // `numbered` becomes true only if the start attribute holds a whole number; a missing or
    // unreadable one leaves the list starting at 1. Bulleted lists skip the attribute.
    const long start = ordered ? WordMarkup::attribute(list, "start").trimmed().toLong(&numbered) : 1;
    const bool restarts = parentNumId != 0 && parentType == type && numbered && start != 1;
    // A lettered or roman list is a numbering of its own, its level in its format: the labels
    // are the page's ("c.", "IV."), never digits.
    const QString format = ordered ? listNumberFormat(list) : QString();
    const bool ownFormat = ordered && format != QLatin1String("decimal");
    if ((parentNumId == 0 && parentType.isEmpty()) || parentType != type || restarts || ownFormat) {
        // Raising the counter before use keeps 0 free, which stands for "no parent numbering" in
        // the calls and for "no numbering" in Word.
        numId = ++s.numberingCounter;
        // Take an outer list with number 1 and definition 1, and in it a list starting at 7. The
        // inner one gets number 2 but looks up definition 1. A list inside that one which restarts
        // again finds definition 1 under number 2, which is why the map stores the definition and
        // not the parent's number.
        const long abstractId = restarts && !ownFormat ? s.numberingAbstracts.value(parentNumId, parentNumId) : numId;
        // Three cases: a lettered or roman list gets a definition with its format at its level,
        // any other new list a standard one, and a restarted decimal list none, because it borrows
        // the outer list's.
        if (ownFormat)
            s.abstractNumberings << wordAbstractNumberingDefinitionForId(numId, std::min<long>(currentLevel, 8), format);
        else if (!restarts)
            s.abstractNumberings << wordAbstractNumberingDefinitionForId(numId, ordered);
        s.numberingAbstracts.insert(numId, abstractId);
        // The start belongs to the instance and not to the definition, so other lists over the
        // same definition are not affected. A negative start is written as 0.
        const QString override =
            numbered && start != 1
                ? QStringLiteral("<w:lvlOverride w:ilvl=\"%1\"><w:startOverride w:val=\"%2\"/></w:lvlOverride>")
                      .arg(currentLevel)
                      .arg(std::max(start, 0L))
                : QString();
        // Instances are collected apart from definitions because a numbering part must hold all
        // its w:abstractNum elements before the first w:num.
        s.numberingInstances
            << QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"%2\"/>%3</w:num>")
                   .arg(numId)
                   .arg(abstractId)
                   .arg(override);
    }
    const QString pPr = listParagraphProperties(numId, currentLevel);
    QString out;
    for (xmlNode* item = list->children; item; item = item->next) {
        if (!WordMarkup::nameIs(item, "li")) continue;
        QString content;
        bool atStart = true;
        for (xmlNode* c = item->children; c; c = c->next) {
            if (WordMarkup::isText(c)) {
                appendParagraphText(WordMarkup::textValue(c), content);
                continue;
            }
            if (!WordMarkup::isElement(c)) continue;
            const QString name = WordMarkup::lowerName(c);
            if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
                // The item's text so far has to be written before the nested list, or the nested
                // items would appear above the item they belong to.
                if (!content.isEmpty()) {
                    out += paragraphsFromRuns(pPr, finishedContent(content));
                    content.clear();
                    atStart = true;
                }
                // Passes on numId and not parentNumId, so the nested list continues this list's
                // numbering even if it was opened just above.
                out += processList(c, styles, baseDir, numId, type, currentLevel + 1);
            } else if (mergesIntoParagraph(name)) {
                appendNestedBlock(c, styles, baseDir, content, atStart);
            } else {
                content += processElement(c, styles, baseDir);
            }
        }
        // An item without visible content gives no paragraph and so uses up no number.
        if (!content.isEmpty()) {
            const QString finished = finishedContent(content);
            if (!WordMarkup::isBlankMarkup(finished)) out += paragraphsFromRuns(pPr, finished);
        }
    }
    return out;
}

// --- Tables ---------------------------------------------------------------------------------

namespace {

// Looks at direct children only, so the rows of a table nested in a cell are not taken for rows of
// the outer one.
QList<xmlNode*> childrenNamed(xmlNode* parent, const char* name) {
    QList<xmlNode*> result;
    for (xmlNode* c = parent->children; c; c = c->next)
        if (WordMarkup::nameIs(c, name)) result << c;
    return result;
}

// A span attribute as a count of 1 to `limit`; 1 (no span) when absent or anything else.
int spanValue(xmlNode* cell, const char* attribute, int limit) {
    // A value out of range is not cut down to the limit: with a limit of 63, a colspan of 100
    // gives 1, as do "0", "-2" and "abc".
    const QString raw = WordMarkup::attribute(cell, attribute).trimmed();
    if (raw.isEmpty()) return 1;
    bool ok = false;
    const int v = raw.toInt(&ok);
    if (!ok || v < 1 || v > limit) return 1;
    return v;
}

// `header` is true for rows from thead. A th in another row is recognised by its own name when the
// cell is written.
struct TableRow {
    xmlNode* row;
    bool header;
};

}  // namespace

QString VTWordConverter::processTable(xmlNode* table, const VTWordStyles* styles, const QString& baseDir) {
    // Three passes put the rows in display order, head, body and foot, wherever the page has them.
    // Body sections and rows directly under the table share one pass and keep their order among
    // themselves.
    QList<TableRow> tableRows;
    for (xmlNode* c = table->children; c; c = c->next) {
        if (WordMarkup::nameIs(c, "thead")) {
            for (xmlNode* r : childrenNamed(c, "tr")) tableRows << TableRow{r, true};
        }
    }
    for (xmlNode* c = table->children; c; c = c->next) {
        if (WordMarkup::nameIs(c, "tbody"))
            for (xmlNode* r : childrenNamed(c, "tr")) tableRows << TableRow{r, false};
        else if (WordMarkup::nameIs(c, "tr"))
            tableRows << TableRow{c, false};
    }
    for (xmlNode* c = table->children; c; c = c->next)
        if (WordMarkup::nameIs(c, "tfoot"))
            for (xmlNode* r : childrenNamed(c, "tr")) tableRows << TableRow{r, false};

    // Word tables hold at most 63 columns.
    constexpr int kMaxColumns = 63;
    // Columns a row span still covers: column -> (rows left, width).
    QMap<int, QPair<int, int>> pending;
    QList<QPair<QString, int>> rows;  // each row's cells and the columns they cover
    int gridColumns = 0;
    // A w:tc must contain at least one paragraph, so even a filler cell has an empty w:p.
    const auto emptyCell = [](int width) {
        return QStringLiteral("<w:tc>") +
               (width > 1 ? QStringLiteral("<w:tcPr><w:gridSpan w:val=\"%1\"/></w:tcPr>").arg(width) : QString()) +
               QStringLiteral("<w:p/></w:tc>");
    };
    for (const TableRow& row : tableRows) {
        QString rowXML = QStringLiteral("<w:tr>");
        int column = 0;
        auto emitContinuations = [&]() {
            // Word wants a cell in every row a vertical span crosses: the first is marked as the
            // restart, the rest are empty cells with a bare vMerge and the same width. The loop
            // handles spans that lie side by side, as each one moves `column` to where the next
            // may begin.
            while (pending.contains(column)) {
                auto& p = pending[column];
                rowXML += QStringLiteral("<w:tc><w:tcPr>");
                if (p.second > 1) rowXML += QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(p.second);
                rowXML += QStringLiteral("<w:vMerge/></w:tcPr><w:p/></w:tc>");
                // The width is copied first because `p` refers to an entry of the map, and remove
                // may destroy it before `column` is advanced.
                const int width = p.second;
                if (--p.first <= 0) pending.remove(column);
                column += width;
            }
        };
        for (xmlNode* cell = row.row->children; cell; cell = cell->next) {
            const bool isTH = WordMarkup::nameIs(cell, "th");
            if (!isTH && !WordMarkup::nameIs(cell, "td")) continue;
            // Must run before the cell is placed, so that the cell lands in the first free column.
            // If A spans two rows and is followed by B, the next row's single cell C first gets a
            // continuation in column 0 and then stands in column 1, under B.
            emitContinuations();
            const int colspan = spanValue(cell, "colspan", kMaxColumns);
            const int rowspan = WordMarkup::hasAttribute(cell, "rowspan") ? spanValue(cell, "rowspan", 65534) : 1;
            const QString runs = processElement(cell, styles, baseDir);
            QString tcPr;
            if (colspan > 1) tcPr += QStringLiteral("<w:gridSpan w:val=\"%1\"/>").arg(colspan);
            if (rowspan > 1) {
                tcPr += QStringLiteral("<w:vMerge w:val=\"restart\"/>");
                // This row is already served by the restart cell, so one less is left. `column`
                // moves past the cell below, which keeps the span from being continued in its own
                // row.
                pending.insert(column, {rowspan - 1, colspan});
            }
            QString cellPPr;
            PropertyList cellRun(PropertyKind::Run);
            if (row.header || isTH) {
                tcPr += QStringLiteral("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"DEDEDE\"/>");
                cellPPr = QStringLiteral("<w:jc w:val=\"center\"/>");
            }
            const QString cls = WordMarkup::attribute(cell, "class");
            // The whole class attribute is the key, so a cell with two class names matches only a
            // style stored under both together. `styles` may be null.
            if (styles && !cls.isEmpty() && styles->styles.contains(cls)) {
                // The class's style formats the cell: its paragraph part the paragraphs, its run
                // part the runs (their own properties win).
                PropertyList merged = PropertyList::parse(PropertyKind::Paragraph, cellPPr);
                PropertyList fromStyle(PropertyKind::Paragraph);
                WordMarkup::splitStyleFragment(styles->styles.value(cls), fromStyle, cellRun);
                merged.addAll(fromStyle);
                cellPPr = merged.children();
            }
            // The cell's properties go to the paragraphs made from loose runs; paragraphs already
            // finished inside the cell keep theirs. An empty cell gets a paragraph with one space.
            QString paragraphs =
                paragraphsFromRuns(paragraphProperties(cellPPr), WordMarkup::mergeIntoRuns(runs, cellRun), kSpaceRun);
            // A cell must end with a paragraph.
            if (!paragraphs.endsWith(QLatin1String("</w:p>")) && !paragraphs.endsWith(QLatin1String("<w:p/>")))
                paragraphs += QStringLiteral("<w:p/>");
            rowXML += QStringLiteral("<w:tc>") +
                      (tcPr.isEmpty() ? QString() : QStringLiteral("<w:tcPr>") + tcPr + QStringLiteral("</w:tcPr>")) +
                      paragraphs + QStringLiteral("</w:tc>");
            column += colspan;
        }
        // Covers spans that begin directly after the row's last own cell.
        emitContinuations();
        // A span further right than the row's own cells still covers this row (a page may give
        // a row fewer cells than the table has): the columns before it are empty cells, as the
        // page leaves them, so that no cell of a later row is pushed under the span.
        for (auto next = pending.lowerBound(column); next != pending.end(); next = pending.lowerBound(column)) {
            rowXML += emptyCell(next.key() - column);
            column = next.key();
            emitContinuations();
        }
        // Spans that end below the table's last row are not continued past it.
        gridColumns = std::max(gridColumns, column);
        // The row is stored without its closing tag, because the filler cell it may need depends
        // on the widest row, which is known only after the last one. Rows with no cells are left
        // out.
        if (column > 0) rows.append({rowXML, column});
    }
    gridColumns = std::min(gridColumns, kMaxColumns);
    // Each row fills the table's width: Word's readers take a short row's cells as the table's
    // last ones, or shift the rows below.
    QString body;
    // In a table of four columns, a row that covers three gets one empty cell before it is closed.
    for (const auto& [xml, columns] : std::as_const(rows))
        body += xml + (columns < gridColumns ? emptyCell(gridColumns - columns) : QString()) + QStringLiteral("</w:tr>");
    // The caption as a Word caption, above the table or below it as the page shows it.
    QString caption;
    // The first caption decides both text and position, and the loop stops there.
    bool captionBelow = false;
    for (xmlNode* c = table->children; c; c = c->next) {
        if (!WordMarkup::nameIs(c, "caption")) continue;
        QString runs;
        for (xmlNode* g = c->children; g; g = g->next) {
            if (WordMarkup::isElement(g))
                runs += processElement(g, styles, baseDir);
            else if (WordMarkup::isText(g))
                appendParagraphText(WordMarkup::textValue(g), runs);
        }
        if (!WordMarkup::isBlankMarkup(runs))
            caption = paragraphsFromRuns(paragraphProperties(QStringLiteral("<w:pStyle w:val=\"Caption\"/>")), runs);
        // Lower case and no spaces make "caption-side: bottom" and "Caption-Side:bottom" match the
        // same text.
        QString style = WordMarkup::attribute(c, "style").toLower();
        captionBelow = style.remove(u' ').contains(QLatin1String("caption-side:bottom"));
        break;
    }
    QString out = captionBelow ? QString() : caption;
    out += QStringLiteral(
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"0\" w:type=\"auto\"/>"
        "<w:tblLook w:val=\"04A0\" w:firstRow=\"1\" w:lastRow=\"0\" w:firstColumn=\"1\" w:lastColumn=\"0\" "
        "w:noHBand=\"0\" w:noVBand=\"1\"/></w:tblPr><w:tblGrid>");
    // There must be as many grid columns as the rows cover. The width is a starting value, since
    // the table's own width is set to automatic.
    for (int i = 0; i < gridColumns; ++i) out += QStringLiteral("<w:gridCol w:w=\"2500\"/>");
    out += QStringLiteral("</w:tblGrid>");
    out += body;
    out += QStringLiteral("</w:tbl>");
    if (captionBelow) out += caption;
    return out;
}

// --- Code blocks and definition lists -------------------------------------------------------

namespace {

// A stretch of code within one line. `rPr` is a complete w:rPr element, or empty while no styled
// span has claimed the text.
struct CodeSegment {
    QString text;
    QString rPr;
};

// `lines` must hold at least one line on entry, because text goes to the last one. The recursion
// shares the same list, so a span that runs over several lines simply leaves later lines behind
// it.
void walkCode(xmlNode* node, QList<QList<CodeSegment>>& lines) {
    for (xmlNode* c = node->children; c; c = c->next) {
        if (WordMarkup::isText(c)) {
            const QStringList pieces = WordMarkup::textValue(c).split(u'\n');
            // Every newline opens a new line: "a\nb" adds a to the current line and b to a fresh
            // one.
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                if (i > 0) lines.append(QList<CodeSegment>());
                lines.last().append({pieces[i], QString()});
            }
        } else if (WordMarkup::isElement(c)) {
            if (WordMarkup::nameIs(c, "span")) {
                const QString rPr = VTWordConverter::wordRunPropertiesForStyle(
                    WordMarkup::hasAttribute(c, "style") ? std::optional<QString>(WordMarkup::attribute(c, "style"))
                                                         : std::nullopt);
                // Segments made inside the span: from the current line's end onwards.
                const qsizetype firstLine = lines.size() - 1;
                // Remembering where the current line ended keeps the span's formatting off text
                // that stood before it on the same line. Later lines were created inside the span
                // and are formatted from their start.
                const qsizetype firstSegment = lines.last().size();
                walkCode(c, lines);
                if (!rPr.isEmpty()) {
                    // Inner spans have been walked by now and have set their formatting, so
                    // filling just the empty ones lets the innermost style win. Inner and outer
                    // styles are not combined.
                    for (qsizetype l = firstLine; l < lines.size(); ++l)
                        for (qsizetype s = (l == firstLine ? firstSegment : 0); s < lines[l].size(); ++s)
                            if (lines[l][s].rPr.isEmpty()) lines[l][s].rPr = rPr;
                }
            } else if (!WordMarkup::nameIs(c, "svg")) {
                // Other elements add no formatting, but their text belongs to the code. A drawing
                // is skipped with all its text.
                walkCode(c, lines);
            }
        }
    }
}

}  // namespace

QString VTWordConverter::processCodeBlockChildren(xmlNode* block, const VTWordStyles*, const QString&) {
    QList<QList<CodeSegment>> lines;
    lines.append(QList<CodeSegment>());
    walkCode(block, lines);
    QString out;
    for (qsizetype l = 0; l < lines.size(); ++l) {
        // Empty pieces give no run, yet their line still gets its break, so the blank line in
        // "a\n\nb" survives as two breaks. The last line has none after it.
        for (const CodeSegment& s : lines[l]) {
            if (s.text.isEmpty()) continue;
            out += QStringLiteral("<w:r>") + s.rPr + QStringLiteral("<w:t xml:space=\"preserve\">") +
                   encodeXMLText(s.text) + QStringLiteral("</w:t></w:r>");
        }
        if (l + 1 < lines.size()) out += kBreakRun;
    }
    return out;
}

// Without a style the result is an empty string; with one it is a w:rPr element, even if nothing
// in the style was recognised. The searches are for exact spellings, with one space after the
// colon for weight and slant.
QString VTWordConverter::wordRunPropertiesForStyle(const std::optional<QString>& style) {
    if (!style) return QString();
    static const Regex color(QStringLiteral("color:\\s*rgb\\((\\d+),\\s*(\\d+),\\s*(\\d+)\\)"));
    const QString& s = *style;
    // Written in the order Word requires: bold, italic, colour.
    QString out = QStringLiteral("<w:rPr>");
    if (s.contains(QLatin1String("font-weight: bold")) || s.contains(QLatin1String("font-weight: 700")))
        out += QStringLiteral("<w:b/>");
    if (s.contains(QLatin1String("font-style: italic"))) out += QStringLiteral("<w:i/>");
    if (const auto m = color.firstMatch(s)) {
        // Nine digits fit in an int, so a very long number is cut and then clamped to 255; whole,
        // it would fail to convert and give 0. rgb(255, 128, 0) becomes FF8000.
        auto component = [&](int g) { return std::clamp(m->captured(s, g).left(9).toInt(), 0, 255); };
        out += QString::asprintf("<w:color w:val=\"%02X%02X%02X\"/>", component(1), component(2), component(3));
    }
    out += QStringLiteral("</w:rPr>");
    return out;
}

QString VTWordConverter::processDefinitionList(xmlNode* list, const VTWordStyles* styles, const QString& baseDir) {
    QString out;
    // Text directly in a term is written bold below, but runs from inline elements come back
    // finished, so the property has to be merged into them.
    PropertyList bold(PropertyKind::Run);
    bold.set(QStringLiteral("<w:b/>"));
    for (xmlNode* c = list->children; c; c = c->next) {
        if (WordMarkup::nameIs(c, "dt")) {
            // The term's own text and its inline elements, all bold.
            QString runs;
            for (xmlNode* t = c->children; t; t = t->next) {
                if (WordMarkup::isText(t)) {
                    const QString text = WordMarkup::textValue(t);
                    if (WordMarkup::isLayoutWhitespace(text)) continue;
                    runs += QStringLiteral("<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">") +
                            encodeXMLText(text) + QStringLiteral("</w:t></w:r>");
                } else if (WordMarkup::isElement(t)) {
                    runs += WordMarkup::mergeIntoRuns(processElement(t, styles, baseDir), bold);
                }
            }
            // A term without text still gives a paragraph, holding an empty bold run, so its
            // definition does not appear to belong to the term before.
            out += paragraphsFromRuns(QStringLiteral("<w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr>"), runs,
                                      QStringLiteral("<w:r><w:rPr><w:b/></w:rPr></w:r>"));
        } else if (WordMarkup::nameIs(c, "dd")) {
            // Loose text in the definition is wrapped with the half-inch indent, while paragraphs,
            // lists and tables inside it come back whole and keep their own properties.
            const QString result = processElement(c, styles, baseDir);
            out += paragraphsFromRuns(QStringLiteral("<w:pPr><w:pStyle w:val=\"Normal\"/><w:ind w:left=\"720\"/></w:pPr>"),
                                      result);
        }
    }
    return out;
}
