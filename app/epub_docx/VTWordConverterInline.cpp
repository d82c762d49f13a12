// Inline content: runs with their properties, tracked insertions and deletions, comments and
// annotations, hyperlinks and bookmark names, and the footnote and comment parts.
#include "app/epub_docx/VTWordConverter.h"

#include <QDateTime>
#include <QTimeZone>

#include <limits>

#include "app/epub_docx/WordMarkup.h"
#include "app/processing/CSSHelpers.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Regex.h"

using platform::Regex;
using WordMarkup::PropertyKind;
using WordMarkup::PropertyList;

namespace {

using WordMarkup::kMainNamespace;
using WordMarkup::kStandaloneDeclaration;

// Lookup set for processInlineElement: a tag in it may refer to a character style of the same
// name, if the template defines one.
const QSet<QString>& characterStyleTags() {
    static const QSet<QString> tags = {"strong", "em",  "b",   "i",   "u",     "del",
                                       "ins",    "mark", "code", "abbr", "acronym", "sub",
                                       "sup",    "a",   "small", "kbd", "samp",  "var"};
    return tags;
}

// The comparison is case-sensitive, and a colour outside this set becomes yellow in
// classHighlight. Since "none" is a member, the class pair "vthighlight none" passes through as
// w:val="none".
const QSet<QString>& highlightNames() {
    static const QSet<QString> names = {"yellow",     "green",     "cyan",     "magenta",   "blue",
                                        "red",        "darkYellow", "darkGreen", "darkCyan", "darkMagenta",
                                        "darkBlue",   "darkRed",   "black",    "white",     "none"};
    return names;
}

// The moment is moved to UTC first because the Z is a fixed character in the format; without the
// conversion a local time would be labelled as UTC.
QString timestamp(const QDateTime& moment) {
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString nowStamp() {
    return timestamp(QDateTime::currentDateTimeUtc());
}

QString trimmedWhitespace(const QString& s) {
    return s.trimmed();
}

// The highlight a "vthighlight <colour>" class pair names: the colour, "yellow" for an unknown
// one, nothing without the pair.
std::optional<QString> classHighlight(const QString& cls) {
    // The colour has to be the word straight after "vthighlight": "x vthighlight red" gives "red".
    // When "vthighlight" is the last word the loop stops before it, so it names nothing.
    const QStringList words = cls.split(u' ');
    for (qsizetype i = 0; i + 1 < words.size(); ++i)
        if (words[i] == QLatin1String("vthighlight"))
            return highlightNames().contains(words[i + 1]) ? words[i + 1] : QStringLiteral("yellow");
    return std::nullopt;
}

// The content of a tracked change: runs of the children.
QString revisionContent(xmlNode* element, const VTWordStyles* styles, const QString& baseDir, bool deletion) {
    // Elements go back through processElement, so a change can hold formatted runs, links or
    // further changes. Bare text gets a run of its own, without properties.
    QString content;
    for (xmlNode* c = element->children; c; c = c->next) {
        if (WordMarkup::isElement(c)) {
            QString result = VTWordConverter::processElement(c, styles, baseDir);
            if (deletion) {
                // Deleted text is written as deleted text, whatever made its run.
                result.replace(QLatin1String("<w:t>"), QLatin1String("<w:delText>"));
                // Opening tags come in two spellings, with and without xml:space, and both must be
                // changed along with the closing tag, or the XML would no longer be well formed.
                result.replace(QLatin1String("<w:t xml:space=\"preserve\">"),
                               QLatin1String("<w:delText xml:space=\"preserve\">"));
                result.replace(QLatin1String("</w:t>"), QLatin1String("</w:delText>"));
            }
            content += result;
        } else if (WordMarkup::isText(c)) {
            const QString text = WordMarkup::textValue(c);
            if (WordMarkup::isLayoutWhitespace(text)) continue;
            const char* tag = deletion ? "w:delText" : "w:t";
            // Both values go into a single arg call, so a "%1" typed in the document's text is not
            // taken for a place marker.
            content += QStringLiteral("<w:r><%1 xml:space=\"preserve\">%2</%1></w:r>")
                           .arg(QLatin1String(tag), VTWordConverter::encodeXMLText(text));
        }
    }
    return content;
}

// Registers a comment in the shared conversion state and returns its id. The caller must put that
// same id into the body, because commentsXML later writes the comment under it.
long addComment(const QString& text, const QString& author, const QString& date) {
    WordConversionState& s = VTWordConverter::state();
    const long id = ++s.commentCounter;
    s.comments.append({id, text, author, date});
    s.usesComments = true;
    return id;
}

}  // namespace

// --- Inline runs ----------------------------------------------------------------------------

QString VTWordConverter::processInlineElement(xmlNode* element, const QString& tag, const VTWordStyles* styles,
                                              const QString& baseDir) {
    // Three outcomes are tried in order: a comment becomes a placeholder, a CriticMarkup change
    // becomes w:ins or w:del, and everything else becomes formatted runs. The first two return
    // early, so a style attribute on such an element is not read.
    const QString cls = WordMarkup::attribute(element, "class");
    WordConversionState& s = state();

    // Comments and annotations.
    if (tag == QLatin1String("span") &&
        (cls.contains(QLatin1String("criticcomment")) || cls.contains(QLatin1String("vtscriv_annotation")))) {
        // The class decides where the words come from. An inline comment keeps them in
        // data-comment, an inline annotation in its own text, and the other forms use their text
        // first, with data-comment as the fallback for empty text.
        const bool isInline = cls.contains(QLatin1String("inline"));
        const bool annotation = cls.contains(QLatin1String("vtscriv_annotation"));
        const QString author = annotation ? QStringLiteral("Annotation") : QStringLiteral("Comment");
        QString raw;
        if (isInline && !annotation)
            raw = WordMarkup::attribute(element, "data-comment");
        else if (isInline)
            raw = trimmedWhitespace(WordMarkup::stringValue(element));
        else {
            raw = trimmedWhitespace(WordMarkup::stringValue(element));
            if (raw.isEmpty()) raw = WordMarkup::attribute(element, "data-comment");
        }
        // A time stamp counts only at the very end of the text. Its date part may use en dashes as
        // well as hyphens, so a stamp whose hyphens were changed by typographic replacement is
        // still found.
        static const Regex stamp(QStringLiteral("(\\d{4}[\u2013-]\\d{2}[\u2013-]\\d{2} \\d{2}:\\d{2}:\\d{2})$"));
        QString text = raw;
        QString date;
        if (const auto m = stamp.firstMatch(raw)) {
            const QString matched = m->captured(raw, 1);
            QString rest = raw;
            rest.remove(matched);
            text = trimmedWhitespace(rest);
            QString hyphenated = matched;
            // The parse format below has plain hyphens, so en dashes must be turned back before
            // fromString sees the stamp.
            hyphenated.replace(QChar(0x2013), u'-');
            QDateTime moment = QDateTime::fromString(hyphenated, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (moment.isValid()) {
                // The stamp carries no zone, so it is read as local time on this machine;
                // timestamp() then converts it to UTC.
                moment.setTimeZone(QTimeZone::systemTimeZone());
                date = timestamp(moment);
            } else {
                // Digits can fit the pattern without being a real time, such as an hour of 25. The
                // stamp is then kept as it was written, apart from the hyphens.
                date = hyphenated;
            }
        }
        // The date is still empty here just when no stamp was found; the whole text is then the
        // comment and the current time its date.
        if (date.isEmpty()) {
            text = raw;
            date = nowStamp();
        }
        const long id = addComment(text, author, date);
        // An inline comment has no anchor text, so its placeholder has an empty middle: id 3 gives
        // "__VTWORDCOMMENT__3____END__". processRuby looks for this prefix too, so a change to it
        // has to be made there as well.
        if (isInline) return QStringLiteral("__VTWORDCOMMENT__%1____END__").arg(id);
        // The anchor text must not end the placeholder early.
        QString anchor = encodeXMLText(text);
        // The entity stands for an underscore, so the reader sees the same text while the end
        // marker no longer matches. This comes after encodeXMLText so that the entity's own
        // ampersand is not encoded.
        anchor.replace(QLatin1String("__END__"), QLatin1String("_&#95;END__"));
        // The id is filled in first and the anchor last, so a "%2" inside the comment's words
        // stays as text.
        return QStringLiteral("__VTWORDCOMMENT__%1__%2__END__").arg(id).arg(anchor);
    }

    // Tracked changes.
    const bool insertion = tag == QLatin1String("ins") && cls.contains(QLatin1String("crit"));
    const bool deletion = tag == QLatin1String("del") && cls.contains(QLatin1String("crit"));
    if (insertion || deletion) {
        const QString date = nowStamp();
        // The number is taken before the children are processed, so a change nested in this one
        // gets a higher number. Revisions and comments count separately.
        const long revision = ++s.revisionCounter;
        const QString attached = WordMarkup::attribute(element, "data-comment");
        QString content = revisionContent(element, styles, baseDir, deletion);
        // A comment attached to the change is anchored to all of its content. The range start, the
        // range end and the reference run must carry the same id, and all three lie inside the
        // w:ins or w:del element.
        if (!attached.isEmpty()) {
            const long commentId = addComment(attached, QStringLiteral("CriticMarkup"), date);
            content = QStringLiteral("<w:commentRangeStart w:id=\"%1\"/>").arg(commentId) + content +
                      QStringLiteral("<w:commentRangeEnd w:id=\"%1\"/><w:r><w:rPr><w:rStyle "
                                     "w:val=\"CommentReference\"/></w:rPr><w:commentReference w:id=\"%1\"/></w:r>")
                          .arg(commentId);
        }
        const QString open = QStringLiteral("<%1 w:id=\"%2\" w:author=\"CriticMarkup\" w:date=\"%3\">")
                                 .arg(deletion ? QStringLiteral("w:del") : QStringLiteral("w:ins"))
                                 .arg(revision)
                                 .arg(date);
        const QString close = deletion ? QStringLiteral("</w:del>") : QStringLiteral("</w:ins>");
        // Content made of runs can be enclosed in one pair of tags. Paragraphs or other blocks
        // cannot sit inside such a pair here, so the tags are handed to wrapRunSegments to go
        // around the runs.
        if (!WordMarkup::containsBlock(content)) return open + content + close;
        return WordMarkup::wrapRunSegments(content, open, close);
    }

    // Run properties.
    PropertyList props(PropertyKind::Run);
    const QString styleAttribute = WordMarkup::attribute(element, "style");
    if (!styleAttribute.isEmpty()) {
        const QMap<QString, QString> inlineStyle = parseInlineStyle(styleAttribute);
        if (inlineStyle.contains("color"))
            if (const auto c = wordHexFromCSSColor(inlineStyle.value("color")))
                props.set(QStringLiteral("<w:color w:val=\"%1\"/>").arg(*c));
        // Word's highlight takes a named colour, not a hex value, so the background is mapped to
        // the nearest name. A result that is not six characters long is skipped, since the mapping
        // reads three pairs of digits.
        if (inlineStyle.contains("background-color"))
            if (const auto c = wordHexFromCSSColor(inlineStyle.value("background-color")))
                if (c->size() == 6)
                    props.set(QStringLiteral("<w:highlight w:val=\"%1\"/>").arg(closestWordHighlightForHex(*c)));
        // Numeric weights count as bold from 700 up, so 600 stays normal. A word other than
        // "bold", or a missing weight, converts to 0 and sets nothing.
        const QString weight = inlineStyle.value("font-weight");
        if (weight == QLatin1String("bold") || weight.toInt() > 699) props.set(QStringLiteral("<w:b/>"));
        if (inlineStyle.value("font-style") == QLatin1String("italic")) props.set(QStringLiteral("<w:i/>"));
        if (inlineStyle.contains("font-family")) {
            QString family = inlineStyle.value("font-family");
            while (!family.isEmpty() && (family.front() == u'"' || family.front() == u'\'')) family.remove(0, 1);
            while (!family.isEmpty() && (family.back() == u'"' || family.back() == u'\'')) family.chop(1);
            // Just the first family of the list is kept, and quotes must be trimmed again after
            // the cut. From "Fira Sans", serif the first pass removes the opening quote, the cut
            // leaves Fira Sans", and the loop below takes the closing quote off.
            family = family.section(u',', 0, 0).trimmed();
            while (!family.isEmpty() && (family.back() == u'"' || family.back() == u'\'')) family.chop(1);
            if (!family.isEmpty())
                props.set(QStringLiteral("<w:rFonts w:ascii=\"%1\" w:hAnsi=\"%1\"/>").arg(encodeXMLAttribute(family)));
        }
    }
    // Child elements are not processed here: stringValue flattens them, so emphasis or links
    // inside code survive as text alone. Properties from the style attribute were set above and
    // stay on the run.
    if (tag == QLatin1String("code")) {
        // A code span is one run of its text in the character style for code.
        props.set(QStringLiteral("<w:rStyle w:val=\"CodeChar\"/>"));
        const QString text = trimmedWhitespace(WordMarkup::stringValue(element));
        QString run = QStringLiteral("<w:r>") + props.wrapped();
        if (!text.isEmpty())
            run += QStringLiteral("<w:t xml:space=\"preserve\">") + encodeXMLText(text) + QStringLiteral("</w:t>");
        return run + QStringLiteral("</w:r>");
    }
    // The style is used only if the template has one named exactly like the tag. processHyperlink
    // passes no styles, so elements inside a link skip this step. The direct formatting below is
    // set as well, so strong can carry both its style and w:b.
    if (styles && styles->hasCharacterStyles && characterStyleTags().contains(tag) && tag != QLatin1String("mark") &&
        styles->characterStyles.contains(tag))
        props.set(QStringLiteral("<w:rStyle w:val=\"%1\"/>").arg(tag));
    if (tag == QLatin1String("strong") || tag == QLatin1String("b")) props.set(QStringLiteral("<w:b/>"));
    if (tag == QLatin1String("em") || tag == QLatin1String("i")) props.set(QStringLiteral("<w:i/>"));
    if (tag == QLatin1String("u")) props.set(QStringLiteral("<w:u w:val=\"single\"/>"));
    if (tag == QLatin1String("del")) props.set(QStringLiteral("<w:strike w:val=\"true\"/>"));
    // A mark is highlighted in any case, yellow by default, while a span needs one of the
    // highlight classes.
    if (tag == QLatin1String("mark")) {
        props.set(QStringLiteral("<w:highlight w:val=\"%1\"/>").arg(classHighlight(cls).value_or(QStringLiteral("yellow"))));
    } else if (tag == QLatin1String("span")) {
        if (const auto h = classHighlight(cls))
            props.set(QStringLiteral("<w:highlight w:val=\"%1\"/>").arg(*h));
        else if (WordMarkup::hasClassWord(cls, u"mmd-mark"))
            props.set(QStringLiteral("<w:highlight w:val=\"yellow\"/>"));
    }

    // The children as sibling runs: text in this element's properties; a nested element's
    // own result beside them. After a nested run or link the text is plain, as the nested
    // element does not carry the outer formatting either.
    QString out;
    QString pendingText;
    QString currentProps = props.wrapped();
    // Ends the run being collected. It has to be called before a nested result is appended, or
    // text would land after an element that follows it in the source.
    auto flush = [&]() {
        if (pendingText.isEmpty()) return;
        out += QStringLiteral("<w:r>") + currentProps + pendingText + QStringLiteral("</w:r>");
        pendingText.clear();
    };
    // For a b element holding "a", an i element with "b", then "c", the result is three runs: "a"
    // in bold, "b" in italic from the nested call, and "c" without properties.
    for (xmlNode* c = element->children; c; c = c->next) {
        if (WordMarkup::isElement(c)) {
            const QString result = processElement(c, styles, baseDir);
            // A child that yields nothing leaves the pending text and its properties alone, so the
            // text on both sides of it stays in one run.
            if (result.isEmpty()) continue;
            flush();
            out += result;
            const QString trimmed = result.trimmed();
            // A comment placeholder or a tracked change begins differently, so the text after one
            // of those keeps the outer formatting.
            if (trimmed.startsWith(QLatin1String("<w:r>")) || trimmed.startsWith(QLatin1String("<w:hyperlink")))
                currentProps.clear();
        } else if (WordMarkup::isText(c)) {
            const QString text = WordMarkup::textValue(c);
            if (WordMarkup::isLayoutWhitespace(text)) continue;
            pendingText += QStringLiteral("<w:t xml:space=\"preserve\">") + encodeXMLText(text) + QStringLiteral("</w:t>");
        }
    }
    flush();
    // An empty element still gives a run if it has properties. Without them the run is bare and
    // the next line removes it, so the result is an empty string, which a calling loop skips.
    if (out.isEmpty()) out = QStringLiteral("<w:r>") + props.wrapped() + QStringLiteral("</w:r>");
    out.remove(QLatin1String("<w:r></w:r>"));
    return out;
}

// Collects base content until an rt element arrives, then writes the two as one Word ruby run and
// starts over. Base A, reading a, base B, reading b thus gives two ruby runs. The base is kept
// both as markup and as plain text, and the two must be filled and cleared together.
QString VTWordConverter::processRuby(xmlNode* ruby, const VTWordStyles* styles, const QString& baseDir) {
    QString out;
    QString base;      // the runs of the base read so far
    QString baseText;  // its text, for a base that is more than runs
    const QString language = WordMarkup::attribute(ruby, "lang").trimmed();
    auto plainRun = [](const QString& text) {
        return QStringLiteral("<w:r><w:t xml:space=\"preserve\">") + encodeXMLText(text) + QStringLiteral("</w:t></w:r>");
    };
    for (xmlNode* c = ruby->children; c; c = c->next) {
        if (WordMarkup::isText(c)) {
            const QString text = WordMarkup::textValue(c);
            appendParagraphText(text, base);
            if (!WordMarkup::isLayoutWhitespace(text)) baseText += text;
            continue;
        }
        if (!WordMarkup::isElement(c)) continue;
        const QString name = WordMarkup::lowerName(c);
        // The parentheses are for readers that show no ruby; Word shows it.
        if (name == QLatin1String("rp")) continue;
        if (name != QLatin1String("rt")) {
            base += processElement(c, styles, baseDir);
            baseText += WordMarkup::stringValue(c);
            continue;
        }
        const QString reading = WordMarkup::stringValue(c).simplified();
        // An empty reading does not clear the base, so that base joins the one before the next
        // reading.
        if (reading.isEmpty()) continue;
        if (WordMarkup::isBlankMarkup(base) || baseText.trimmed().isEmpty()) {
            // A reading over nothing is still read.
            out += base + plainRun(reading);
        } else {
            // A ruby base holds runs only: a link, a note's mark or a block inside it gives its text.
            if (base.contains(QLatin1String("<w:hyperlink")) || base.contains(QLatin1String("__VTWORDCOMMENT__")) ||
                WordMarkup::containsBlock(base))
                base = plainRun(baseText.simplified());
            // Sizes are in half-points: the reading at 12 is 6 pt, over a base taken as 24, or 12
            // pt. The w:sz in the reading's run repeats the value of w:hps, so change both
            // together. Without a lang attribute the language is ja-JP.
            out += QStringLiteral("<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val=\"center\"/><w:hps w:val=\"12\"/>"
                                  "<w:hpsRaise w:val=\"22\"/><w:hpsBaseText w:val=\"24\"/><w:lid w:val=\"%1\"/>"
                                  "</w:rubyPr><w:rt><w:r><w:rPr><w:sz w:val=\"12\"/></w:rPr>"
                                  "<w:t xml:space=\"preserve\">%2</w:t></w:r></w:rt><w:rubyBase>%3</w:rubyBase></w:ruby></w:r>")
                       .arg(encodeXMLAttribute(language.isEmpty() ? QStringLiteral("ja-JP") : language),
                            encodeXMLText(reading), base);
        }
        base.clear();
        baseText.clear();
    }
    // Base content after the last reading is returned as ordinary runs, so no text is lost at the
    // end.
    return out + base;
}

// Picks the named colour with the smallest squared distance in RGB. FFA500 is 8100 from yellow,
// 17498 from darkYellow and 27225 from red, so it becomes yellow. The input is six hex digits
// without a leading "#".
QString VTWordConverter::closestWordHighlightForHex(const QString& hex) {
    struct Colour {
        const char* name;
        int r, g, b;
    };
    static const Colour table[] = {
        {"black", 0, 0, 0},          {"blue", 0, 0, 255},       {"cyan", 0, 255, 255},
        {"darkBlue", 0, 0, 128},     {"darkCyan", 0, 128, 128}, {"darkGreen", 0, 128, 0},
        {"darkMagenta", 128, 0, 128}, {"darkRed", 128, 0, 0},   {"darkYellow", 128, 128, 0},
        {"green", 0, 255, 0},        {"magenta", 255, 0, 255},  {"red", 255, 0, 0},
        {"white", 255, 255, 255},    {"yellow", 255, 255, 0}};
    // Reads the two digits of one channel. Missing or unreadable digits count as 0 rather than
    // failing.
    auto component = [&](int i) {
        bool ok = false;
        const int v = hex.mid(i * 2, 2).toInt(&ok, 16);
        return ok ? v : 0;
    };
    const int r = component(0), g = component(1), b = component(2);
    const Colour* best = &table[0];
    long bestDistance = std::numeric_limits<long>::max();
    for (const Colour& c : table) {
        const long d = long(r - c.r) * (r - c.r) + long(g - c.g) * (g - c.g) + long(b - c.b) * (b - c.b);
        // The strict comparison lets the earlier entry win a tie, so the table's order matters:
        // 808080 is 16384 away from darkCyan, darkMagenta and darkYellow, and darkCyan is listed
        // first.
        if (d < bestDistance) {
            bestDistance = d;
            best = &c;
        }
    }
    return QLatin1String(best->name);
}

// --- Footnotes and comments -----------------------------------------------------------------

void VTWordConverter::processFootnote(long number, const QString& text, const VTWordStyles*,
                                      QMap<QString, QString>& footnotes) {
    // The note is stored under its number as a string, so a second note with the same number
    // replaces the first, and walking the map gives "10" before "2". Numbers should start at 1,
    // because footnotesXML uses -1 and 0 for its separators. The text goes in as one plain run,
    // after a space that parts it from the mark.
    footnotes.insert(QString::number(number),
                     QStringLiteral("<w:footnote w:id=\"%1\"><w:p><w:pPr><w:pStyle w:val=\"Footnote\"/></w:pPr>"
                                    "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteRef/></w:r>"
                                    "<w:r><w:t xml:space=\"preserve\"> %2</w:t></w:r></w:p></w:footnote>")
                         .arg(number)
                         .arg(encodeXMLText(text)));
}

// Joins finished w:footnote elements, such as processFootnote builds, in the order given. They are
// inserted as they are, so they must already be encoded. An empty list gives an empty string
// instead of a part with separators alone.
QString VTWordConverter::footnotesXML(const QStringList& footnotes) {
    if (footnotes.isEmpty()) return QString();
    QString x = kStandaloneDeclaration + "\n<w:footnotes xmlns:w=\"" + kMainNamespace + "\">";
    x += QStringLiteral("<w:footnote w:id=\"-1\" w:type=\"separator\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>");
    x += QStringLiteral("<w:footnote w:id=\"0\" w:type=\"continuationSeparator\"><w:p><w:r><w:continuationSeparator/>"
                        "</w:r></w:p></w:footnote>");
    for (const QString& f : footnotes) x += f;
    x += QStringLiteral("</w:footnotes>");
    return x;
}

// Writes the comments collected by addComment, so it has to run after the body has been converted.
// With none collected it returns nullopt rather than an empty part.
std::optional<QString> VTWordConverter::commentsXML() {
    const WordConversionState& s = state();
    if (s.comments.isEmpty()) return std::nullopt;
    QString x = kStandaloneDeclaration + "\n<w:comments xmlns:w=\"" + kMainNamespace + "\">\n";
    for (const VTWordComment& c : s.comments) {
        const QString author = c.author.isEmpty() ? QStringLiteral("Comment") : c.author;
        QString text = c.text;
        // En dashes become hyphens throughout the comment's text, not just in dates.
        text.replace(QChar(0x2013), u'-');
        x += QStringLiteral("  <w:comment w:id=\"%1\" w:author=\"%2\"%3>").arg(c.id).arg(encodeXMLAttribute(author))
                 .arg(c.date.isEmpty() ? QString() : QStringLiteral(" w:date=\"%1\"").arg(encodeXMLAttribute(c.date)));
        x += QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">%1</w:t></w:r></w:p></w:comment>\n").arg(encodeXMLText(text));
    }
    x += QStringLiteral("</w:comments>\n");
    return x;
}

// --- Hyperlinks and bookmarks ---------------------------------------------------------------

bool VTWordConverter::isFootnoteBackReference(xmlNode* element) {
    // Any one of these signs is enough: a class, the data attribute, rev or rel, or the target's
    // name. The name test needs the separator, so "#fnref:1" and "fnref-1" match while "fnref1"
    // does not.
    const QString cls = WordMarkup::attribute(element, "class");
    if (WordMarkup::hasClassWord(cls, u"footnote-backref") || WordMarkup::hasClassWord(cls, u"reversefootnote"))
        return true;
    if (WordMarkup::hasAttribute(element, "data-footnote-backref")) return true;
    if (WordMarkup::attribute(element, "rev") == QLatin1String("footnote")) return true;
    if (WordMarkup::attribute(element, "rel") == QLatin1String("reference")) return true;
    QString href = WordMarkup::attribute(element, "href");
    if (href.startsWith(u'#')) href.remove(0, 1);
    return href.startsWith(QLatin1String("fnref:")) || href.startsWith(QLatin1String("fnref-"));
}

QString VTWordConverter::processHyperlink(xmlNode* link, const QString& baseDir) {
    const QString href = WordMarkup::attribute(link, "href");
    // An empty result means either no href or no usable content; the caller cannot tell which from
    // the return value.
    if (href.isEmpty()) return QString();
    PropertyList linkProps(PropertyKind::Run);
    linkProps.set(QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/>"));
    // Colour and underline are set directly besides the style, so the link looks like one even
    // where the document does not define the Hyperlink style.
    linkProps.set(QStringLiteral("<w:color w:val=\"0000FF\"/>"));
    linkProps.set(QStringLiteral("<w:u w:val=\"single\"/>"));
    QString content;
    for (xmlNode* c = link->children; c; c = c->next) {
        if (WordMarkup::nameIs(c, "img")) {
            content += processImage(c, baseDir);
        } else if (WordMarkup::isElement(c)) {
            // Nested elements build their own runs, so the link's properties have to be merged
            // into each result. Images above are added without them.
            content += WordMarkup::mergeIntoRuns(processElement(c, nullptr, baseDir), linkProps);
        } else if (WordMarkup::isText(c)) {
            const QString text = WordMarkup::textValue(c);
            if (WordMarkup::isLayoutWhitespace(text)) continue;
            content += QStringLiteral("<w:r>") + linkProps.wrapped() + QStringLiteral("<w:t xml:space=\"preserve\">") +
                       encodeXMLText(text) + QStringLiteral("</w:t></w:r>");
        }
    }
    if (content.isEmpty()) return QString();
    // A link around whole blocks keeps their content; a hyperlink cannot hold paragraphs.
    if (WordMarkup::containsBlock(content)) return content;
    // The target is worked out after the early returns, so a link that is empty or holds blocks
    // registers no relationship.
    QString open;
    // A fragment becomes a bookmark name by the same rules slugifyForBookmark starts from, so link
    // and target agree as long as the target received no suffix. A bare "#" points to "top".
    if (href.startsWith(u'#')) {
        const QString fragment = href.mid(1);
        open = QStringLiteral("<w:hyperlink w:anchor=\"%1\">")
                   .arg(encodeXMLAttribute(normalizeBookmarkName(fragment.isEmpty() ? QStringLiteral("top") : fragment)));
    } else {
        // The dereference holds because addHyperlink returns nullopt for a missing URL alone, and
        // href is a real string here.
        open = QStringLiteral("<w:hyperlink r:id=\"%1\">").arg(*addHyperlink(href));
    }
    return open + content + QStringLiteral("</w:hyperlink>");
}

// Gives each distinct URL one relationship id, so repeated links share it. The comparison is
// exact: two spellings of an address get two ids. The list and the map must be extended together,
// since the map is what finds an earlier id.
std::optional<QString> VTWordConverter::addHyperlink(const std::optional<QString>& url) {
    if (!url) return std::nullopt;
    WordConversionState& s = state();
    const auto it = s.hyperlinkIdsByURL.constFind(*url);
    if (it != s.hyperlinkIdsByURL.constEnd()) return it.value();
    const QString id = nextDocumentRelationshipId();
    s.hyperlinkTargets.append({id, *url});
    s.hyperlinkIdsByURL.insert(*url, id);
    return id;
}

// Reduces text to a-z, 0-9 and single underscores: "2.1 Set-up -- Now!" becomes "21_set_up_now",
// then "b_21_set_up_now" because a bookmark name may not begin with a digit. Other characters are
// dropped, and if nothing remains the name is "bookmark".
QString VTWordConverter::normalizeBookmarkName(const std::optional<QString>& text) {
    if (!text) return QStringLiteral("bookmark");
    QString source = *text;
    if (source.contains(u'<') || source.contains(u'&')) source = VTNSString::stripHtml(source);
    const QString lower = VTNSString::trim(source).toLower();
    QString name;
    name.reserve(lower.size());
    for (QChar c : lower) {
        if (c == u' ' || c == u'-' || c == u'_') {
            if (!name.endsWith(u'_')) name += u'_';
        } else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')) {
            name += c;
        }
    }
    while (name.startsWith(u'_')) name.remove(0, 1);
    while (name.endsWith(u'_')) name.chop(1);
    if (name.isEmpty()) return QStringLiteral("bookmark");
    if (name[0].isDigit()) name.prepend(QLatin1String("b_"));
    // Word allows 40 characters in a bookmark name. The cut comes after the prefix so that "b_" is
    // counted in that limit.
    if (name.size() > 40) name.truncate(40);
    return name;
}

// Returns a name not yet in the shared set and records it, so calling it twice for one heading
// gives two names. The counter is shared by all names: starting at 1, "Intro" three times gives
// intro, intro_1 and intro_2, and a repeated "Notes" then gets notes_3.
QString VTWordConverter::slugifyForBookmark(const QString& text) {
    WordConversionState& s = state();
    const QString base = normalizeBookmarkName(text);
    QString candidate = base;
    while (s.bookmarkNames.contains(candidate)) {
        const QString suffix = QStringLiteral("_%1").arg(s.bookmarkSuffixCounter);
        ++s.bookmarkSuffixCounter;
        // The stem is shortened to make room for the suffix: a 40-character base with "_12" keeps
        // 37 characters, so the whole stays at 40.
        const QString stem = base.size() > 40 - suffix.size() ? base.left(40 - suffix.size()) : base;
        candidate = stem + suffix;
        // Bounds the search. The fallback name uses the counter and advances it, so the next
        // fallback gets a different number.
        if (s.bookmarkSuffixCounter > 100000) {
            candidate = QStringLiteral("bookmark_%1").arg(s.bookmarkSuffixCounter);
            ++s.bookmarkSuffixCounter;
            break;
        }
    }
    s.bookmarkNames.insert(candidate);
    return candidate;
}
