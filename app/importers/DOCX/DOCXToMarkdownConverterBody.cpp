// The main document's rules: paragraphs and runs, links, fields, pictures, tables, tracked
// changes and comments.
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "app/document/TWZipReader.h"
#include "app/importers/ImporterFiles.h"
#include "app/importers/DOCX/DOCXToMarkdownConverterState.h"
#include "app/web_import/HTMLToMarkdownConverter.h"
#include "platform/core/HTTPFetch.h"
#include "platform/core/MarkdownLiterals.h"

using importers::XMLAttributes;
using webimport::attributeValue;

namespace {

const QSet<QString>& knownHighlightNames() {
    static const QSet<QString> names = {
        QStringLiteral("black"),       QStringLiteral("blue"),        QStringLiteral("cyan"),
        QStringLiteral("darkBlue"),    QStringLiteral("darkCyan"),    QStringLiteral("darkGreen"),
        QStringLiteral("darkMagenta"), QStringLiteral("darkRed"),     QStringLiteral("darkYellow"),
        QStringLiteral("green"),       QStringLiteral("magenta"),     QStringLiteral("none"),
        QStringLiteral("red"),         QStringLiteral("white"),       QStringLiteral("yellow")};
    return names;
}

QString highlightName(const std::optional<QString>& color) {
    if (!color || !knownHighlightNames().contains(*color)) return QStringLiteral("yellow");
    return *color;
}

// "w:b" and "w:i" are on unless their value says off.
bool toggleIsOn(const XMLAttributes& a) {
    const auto v = attributeValue(a, QStringLiteral("w:val"));
    if (!v) return true;
    const QString s = v->trimmed().toLower();
    return !(s == QLatin1String("false") || s == QLatin1String("0") || s == QLatin1String("off"));
}

bool isPropertyChange(const QString& name) {
    return name.startsWith(QLatin1String("w:")) && name.endsWith(QLatin1String("PrChange"));
}

// Links that would run script when followed keep only their text.
bool isSafeLinkTarget(const QString& url) {
    return !url.isEmpty() && !HTMLToMarkdownConverter::isScriptLinkTarget(url);
}

}  // namespace

namespace {

// An imported HTML part's pictures that are not on the web stand as their descriptions: the
// part is no folder, and a path in it would show a file from this machine.
std::optional<QString> webPictureSource(const QString& src) {
    const QString trimmed = src.trimmed();
    const QString scheme = QUrl(trimmed).scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return src;
    if (scheme == QLatin1String("data") && trimmed.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        return src;
    return std::nullopt;
}

}  // namespace

void DOCXToMarkdownConverter::alternativeFormatChunk(const QString& relationshipId) {
    BodyState& s = *m_s;
    if (s.fallbackDepth > 0 || s.propertyChangeDepth > 0) return;
    // The part is an entry of the package, relative to the main part's folder.
    QString entry;
    std::optional<QByteArray> data;
    const auto target = m_relationships.constFind(relationshipId);
    if (target != m_relationships.cend() && !target->contains(QLatin1String(":"))) {
        entry = target->startsWith(QLatin1Char('/')) ? QDir::cleanPath(target->mid(1))
                                                     : QDir::cleanPath(QStringLiteral("word/") + *target);
        if (!entry.startsWith(QLatin1String("../")) && entry != QLatin1String("..")) data = extractPart(entry);
    }
    const QString extension = QFileInfo(entry).suffix().toLower();
    static const QStringList kHTML = {QStringLiteral("htm"), QStringLiteral("html"), QStringLiteral("xhtml"),
                                      QStringLiteral("xht")};
    std::optional<QString> markdown;
    QString text;
    if (data && (kHTML.contains(extension) || extension == QLatin1String("txt")) &&
        platform::decodeWebPageText(*data, QString(), &text)) {
        if (extension == QLatin1String("txt")) {
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            markdown = documentText(text).trimmed();
        } else {
            HTMLToMarkdownConverter converter;
            converter.setPictureSource(webPictureSource);
            markdown = converter.markdownFromHTML(text).trimmed();
        }
    }
    if (!markdown) {
        // Past the document's cap the conversion fails as a whole instead.
        if (!m_inflationCapPassed) ++m_chunksLeftOut;
        return;
    }
    if (markdown->isEmpty()) return;
    if (s.cell) {
        // A cell keeps its one line.
        if (!s.textBuffer.isEmpty() && !s.textBuffer.endsWith(QLatin1Char(' '))) s.textBuffer += QLatin1Char(' ');
        s.textBuffer += markdown->simplified();
        return;
    }
    if (s.paragraph && !s.paragraph->isEmpty()) writeParagraph();
    m_markdown += (m_markdown.isEmpty() ? QString() : QStringLiteral("\n\n")) + *markdown + QStringLiteral("\n\n");
}

bool DOCXToMarkdownConverter::inCodeBlock() const {
    return !m_s->cell && m_s->codeParagraph && !m_s->inList;
}

// Text stays as written only where it ends up inside code: a code paragraph (written as a
// fenced block) or a code run's own text (written as a code span). Everywhere else, in links,
// fields, changes and comments too, it is escaped, since Word shows it literally.
QString DOCXToMarkdownConverter::documentText(const QString& text) const {
    return inCodeBlock() ? text : importers::escapedXMLText(text);
}

QString& DOCXToMarkdownConverter::paragraphTarget() {
    return m_s->paragraph ? *m_s->paragraph : m_markdown;
}

QString& DOCXToMarkdownConverter::inlineTarget() {
    return m_s->cell ? *m_s->cell : paragraphTarget();
}

void DOCXToMarkdownConverter::appendToRunTarget(const QString& text) {
    inlineTarget() += text;
}

void DOCXToMarkdownConverter::appendToParentBuffer(const QString& text) {
    if (m_s->cell) {
        *m_s->cell += text;
    } else if (m_s->paragraph) {
        *m_s->paragraph += text;
    } else {
        m_markdown += text;
    }
}

// ---- character data

void DOCXToMarkdownConverter::bodyCharacters(const QString& text) {
    BodyState& s = *m_s;
    if (s.fallbackDepth > 0 || s.propertyChangeDepth > 0) return;
    // 1. Equations collect their XML.
    if (s.inMath && s.omml) {
        *s.omml += importers::escapedXMLText(text);
        return;
    }
    // 2.-3. Fields: an instruction is read, never shown, and so is the result of a field
    // inside an instruction; a link field's result is its link's text.
    if (s.inInstrText) {
        if (!s.fields.isEmpty() && !s.fields.last().inResult) s.fields.last().instruction += text;
        return;
    }
    if (insideFieldInstruction()) return;
    if (FieldState* link = collectingLinkField()) {
        link->text += documentText(text);
        return;
    }
    // A phonetic guide follows the text it reads.
    if (s.rubyTextDepth > 0) {
        s.rubyText += documentText(text);
        return;
    }
    // 4. Tracked changes.
    if (s.pendingDeletion && s.changeType == 1) {
        if (!s.substitutionInsertion) s.substitutionInsertion = QString(QLatin1String(""));
        *s.substitutionInsertion += documentText(text);
        return;
    }
    if (s.changeType > 0 && s.changeBuffer) {
        *s.changeBuffer += documentText(text);
        return;
    }
    if (s.changeType == 0) flushPendingDeletion();
    // 5. Link text.
    if (s.inHyperlink) {
        s.linkText += documentText(text);
        return;
    }
    // 6. Ordinary text (a comment's range too: its comment follows the reference).
    const bool code = inCodeBlock() || (!s.cell && s.run && s.runCode);
    const QString t = code ? text : documentText(text);
    if (s.cell) s.textBuffer += t;
    else if (s.run) *s.run += t;
    else paragraphTarget() += t;
    if (s.cellRecord) s.cellRecord->text += t;
}

// ---- symbols

namespace {

// The Symbol font's letters as Unicode, from 0x20 on (0 where the font holds only a piece of
// a large bracket or an extender, which no single letter stands for).
constexpr char16_t kSymbolFont[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B,
    0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A,
    0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9,
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0,      0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA,
    0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    // 0x80-0x9F: nothing
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194,
    0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022,
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0,      0,      0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
    0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5,
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0,      0,      0,      0,      0,      0,
    0,      0,      0,      0,      0,      0x232A, 0x222B, 0x2320, 0,      0x2321, 0,      0,
    0,      0,      0,      0,      0,      0,      0,      0,
};

}  // namespace

std::optional<QString> DOCXToMarkdownConverter::symbolCharacter(const importers::XMLAttributes& a) {
    const QString font = attributeValue(a, QStringLiteral("w:font")).value_or(QString()).trimmed();
    bool ok = false;
    uint code = attributeValue(a, QStringLiteral("w:char")).value_or(QString()).trimmed().toUInt(&ok, 16);
    const auto leftOut = [&]() -> std::optional<QString> {
        ++m_symbolsLeftOut;
        const QString named = font.isEmpty() ? QStringLiteral("no font named") : font;
        if (!m_symbolFontsLeftOut.contains(named) && m_symbolFontsLeftOut.size() < 5) m_symbolFontsLeftOut << named;
        return std::nullopt;
    };
    if (!ok) return leftOut();
    // Word writes a symbol font's letters in the private range from 0xF000.
    const bool privateRange = code >= 0xF000 && code <= 0xF0FF;
    if (privateRange) code -= 0xF000;
    if (font.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0) {
        if (code < 0x20 || code > 0xFF || kSymbolFont[code - 0x20] == 0) return leftOut();
        return QString(QChar(kSymbolFont[code - 0x20]));
    }
    // Any other font's own letters are not known here; a letter outside the private range of
    // an ordinary font is the Unicode letter itself.
    static const QStringList pictureFonts = {QStringLiteral("Wingdings"), QStringLiteral("Wingdings 2"),
                                             QStringLiteral("Wingdings 3"), QStringLiteral("Webdings"),
                                             QStringLiteral("Zapf Dingbats"), QStringLiteral("ZapfDingbats"),
                                             QStringLiteral("Marlett"), QStringLiteral("MT Extra")};
    if (privateRange || pictureFonts.contains(font, Qt::CaseInsensitive) || code < 0x20 ||
        (code >= 0xD800 && code <= 0xDFFF) || code > 0xFFFD || (code >= 0xFDD0 && code <= 0xFDEF))
        return leftOut();
    return QString(QChar(char16_t(code)));
}

// ---- element starts

void DOCXToMarkdownConverter::bodyStart(const QString& name, const XMLAttributes& a) {
    BodyState& s = *m_s;
    // Only the first branch of alternate content is read, so nothing is written twice.
    if (s.fallbackDepth > 0) {
        if (name == QLatin1String("mc:Fallback")) ++s.fallbackDepth;
        return;
    }
    if (name == QLatin1String("mc:Fallback")) {
        s.fallbackDepth = 1;
        return;
    }
    // What a recorded formatting change holds are the old properties.
    if (s.propertyChangeDepth > 0) {
        if (isPropertyChange(name)) ++s.propertyChangeDepth;
        return;
    }
    if (isPropertyChange(name)) {
        s.propertyChangeDepth = 1;
        return;
    }
    if (s.inMath || name.startsWith(QLatin1String("m:oMath"))) mathStart(name, a);

    if (name == QLatin1String("w:r")) {
        s.run = QString(QLatin1String(""));
        s.runBold = s.runItalic = s.runHighlight = s.runCode = false;
        s.runHighlightColor.reset();
    } else if (name == QLatin1String("w:b")) {
        s.runBold = toggleIsOn(a);
        if (s.inHyperlink && s.runBold) s.linkBold = true;
    } else if (name == QLatin1String("w:i")) {
        s.runItalic = toggleIsOn(a);
        if (s.inHyperlink && s.runItalic) s.linkItalic = true;
    } else if (name == QLatin1String("w:highlight")) {
        s.runHighlight = true;
        s.runHighlightColor = attributeValue(a, QStringLiteral("w:val"));
        if (s.inHyperlink) {
            s.linkHighlight = true;
            s.linkHighlightColor = s.runHighlightColor;
        }
    } else if (name == QLatin1String("w:rStyle")) {
        if (attributeValue(a, QStringLiteral("w:val")).value_or(QString()).toLower().contains(QLatin1String("code")))
            s.runCode = true;
    } else if (name == QLatin1String("w:hyperlink")) {
        s.inHyperlink = true;
        s.linkId = attributeValue(a, QStringLiteral("r:id"));
        s.linkText = QString(QLatin1String(""));
        s.linkBold = s.linkItalic = s.linkHighlight = false;
        s.linkHighlightColor.reset();
    } else if (name == QLatin1String("w:drawing")) {
        s.pendingImageRelId.reset();
    } else if (name == QLatin1String("a:blip")) {
        if (const auto id = attributeValue(a, QStringLiteral("r:embed"))) s.pendingImageRelId = *id;
    } else if (name == QLatin1String("w:footnoteReference") || name == QLatin1String("w:endnoteReference")) {
        if (auto id = attributeValue(a, QStringLiteral("w:id"))) {
            // Endnotes become notes too, labelled apart from the footnotes they share numbers with.
            if (name == QLatin1String("w:endnoteReference")) id->prepend(QLatin1Char('e'));
            if (!m_footnoteIds.contains(*id)) {
                m_footnoteIds.insert(*id);
                m_footnoteOrder.append(*id);
            }
            // The label is the part's own text: escaped like all text. In a run of ordinary text
            // it stands after the run's text so far.
            const QString label = QStringLiteral("[^%1]").arg(importers::escapedXMLText(*id));
            const bool ordinary = s.changeType == 0 && !s.pendingDeletion && !s.inHyperlink &&
                                  !insideFieldInstruction() && !collectingLinkField() && s.rubyTextDepth == 0;
            if (ordinary && s.cell) s.textBuffer += label;
            else if (ordinary && s.run && !s.runCode) *s.run += label;
            else inlineTarget() += label;
        }
    } else if (s.run && (name == QLatin1String("w:tab") || name == QLatin1String("w:ptab"))) {
        // A tab parts the words it stands between (a code paragraph keeps it as it is).
        bodyCharacters(inCodeBlock() ? QStringLiteral("\t") : QStringLiteral(" "));
    } else if (s.run && name == QLatin1String("w:noBreakHyphen")) {
        bodyCharacters(QString(QChar(0x2011)));
    } else if (s.run && name == QLatin1String("w:sym")) {
        if (const auto letter = symbolCharacter(a)) bodyCharacters(*letter);
    } else if (name == QLatin1String("w:fldChar")) {
        fieldCharacter(attributeValue(a, QStringLiteral("w:fldCharType")).value_or(QString()));
    } else if (name == QLatin1String("w:instrText") || name == QLatin1String("w:delInstrText")) {
        s.inInstrText = true;
    } else if (name == QLatin1String("w:fldSimple")) {
        // A field in one element: its instruction an attribute, its runs the result.
        fieldCharacter(QStringLiteral("begin"));
        if (!s.fields.isEmpty() && s.fieldsPastCap == 0)
            s.fields.last().instruction = attributeValue(a, QStringLiteral("w:instr")).value_or(QString());
        fieldCharacter(QStringLiteral("separate"));
    } else if (name == QLatin1String("w:rt")) {
        ++s.rubyTextDepth;
    } else if (name == QLatin1String("w:altChunk")) {
        alternativeFormatChunk(attributeValue(a, QStringLiteral("r:id")).value_or(QString()));
    } else if (name == QLatin1String("w:p")) {
        paragraphStart();
    } else if (name == QLatin1String("w:pStyle")) {
        paragraphStyle(attributeValue(a, QStringLiteral("w:val")).value_or(QString()));
    } else if (name == QLatin1String("w:outlineLvl")) {
        bool ok = false;
        const int v = attributeValue(a, QStringLiteral("w:val")).value_or(QString()).toInt(&ok);
        // Markdown has six heading levels.
        if (ok && v >= 0 && v <= 8 && std::min(v + 1, 6) > s.headingLevel)
            s.headingLevel = std::min(v + 1, 6);
    } else if (name == QLatin1String("w:pBdr")) {
        s.inParagraphBorder = true;
    } else if (name == QLatin1String("w:bottom")) {
        if (s.inParagraphBorder) s.pendingRule = true;
    } else if (name == QLatin1String("w:numPr")) {
        s.inList = true;
        // Without its own level a list paragraph is looked up at level 0.
        m_currentIlvl = 0;
    } else if (name == QLatin1String("w:ilvl")) {
        const int level = attributeValue(a, QStringLiteral("w:val")).value_or(QString()).toInt();
        s.listLevel = std::clamp(level, 0, 8);
        m_currentIlvl = level;
    } else if (name == QLatin1String("w:numId")) {
        const QString id = attributeValue(a, QStringLiteral("w:val")).value_or(QString());
        const auto levels = m_listTypeForNumIdAndLevel.constFind(id);
        std::optional<QString> type;
        if (levels != m_listTypeForNumIdAndLevel.cend() && levels->contains(m_currentIlvl))
            type = levels->value(m_currentIlvl);
        s.listType = type.value_or(QStringLiteral("ul"));
    } else if (name == QLatin1String("w:tbl") || name == QLatin1String("w:tr") ||
               name == QLatin1String("w:tc")) {
        tableStart(name);
    } else if (name == QLatin1String("w:ins") || name == QLatin1String("w:moveTo")) {
        // Moved text is deleted where it was and inserted where it went, as Word shows it.
        insertionStart(attributeValue(a, QStringLiteral("w:author")).value_or(QString()));
    } else if (name == QLatin1String("w:del") || name == QLatin1String("w:moveFrom")) {
        deletionStart(attributeValue(a, QStringLiteral("w:author")).value_or(QString()));
    } else if (name == QLatin1String("w:commentReference")) {
        s.pendingCommentReferenceId = attributeValue(a, QStringLiteral("w:id"));
    }
}

void DOCXToMarkdownConverter::paragraphStyle(const QString& styleId) {
    BodyState& s = *m_s;
    static const QRegularExpression idPattern(QStringLiteral("^Heading[ ]?([1-6])$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression namePattern(QStringLiteral("^heading[ ]?([1-6])$"),
                                                QRegularExpression::CaseInsensitiveOption);
    int level = 0;
    QRegularExpressionMatch m = idPattern.match(styleId);
    if (m.hasMatch()) {
        level = m.captured(1).toInt();
    } else if (const auto styleName = styleNameForStyleId(styleId)) {
        m = namePattern.match(*styleName);
        if (m.hasMatch()) level = m.captured(1).toInt();
    }
    if (level > 0) s.headingLevel = level;
    if (styleId.toLower().startsWith(QLatin1String("code"))) s.codeParagraph = true;
    if (styleId == QLatin1String("ObjectCaption") && s.cellRecord) s.cellRecord->isCaption = true;
}

namespace {

// The address of a HYPERLINK field's instruction ("HYPERLINK "url" \l "part" \o "tip""), or
// none: a link only to a place in the document (\l alone) is no address the page can follow.
QString hyperlinkFieldAddress(const QString& instruction) {
    QStringList tokens;
    for (qsizetype i = 0; i < instruction.size();) {
        if (instruction[i].isSpace()) {
            ++i;
        } else if (instruction[i] == QLatin1Char('"')) {
            const qsizetype close = instruction.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = close < 0 ? instruction.size() : close;
            tokens << instruction.mid(i + 1, stop - i - 1);
            i = stop + 1;
        } else {
            qsizetype j = i;
            while (j < instruction.size() && !instruction[j].isSpace() && instruction[j] != QLatin1Char('"')) ++j;
            tokens << instruction.mid(i, j - i);
            i = j;
        }
    }
    if (tokens.isEmpty() || tokens.first().compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0) return {};
    QString address, anchor;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QString switchName = tokens[i].toLower();
        if (switchName == QLatin1String("\\l") || switchName == QLatin1String("\\o") ||
            switchName == QLatin1String("\\t")) {
            if (i + 1 < tokens.size() && switchName == QLatin1String("\\l")) anchor = tokens[i + 1];
            ++i;
        } else if (switchName.startsWith(QLatin1Char('\\'))) {
            continue;
        } else if (address.isEmpty()) {
            address = tokens[i];
        }
    }
    if (address.isEmpty()) return {};
    return anchor.isEmpty() ? address : address + QLatin1Char('#') + anchor;
}

// Past this many open fields a field is only counted.
constexpr int kMaxOpenFields = 64;

}  // namespace

bool DOCXToMarkdownConverter::insideFieldInstruction() const {
    const QList<FieldState>& fields = m_s->fields;
    // The innermost field's own instruction holds only w:instrText; text beside it stays (a
    // field that never ends must not swallow the rest of the document).
    for (qsizetype i = 0; i + 1 < fields.size(); ++i)
        if (!fields[i].inResult) return true;
    return m_s->fieldsPastCap > 0 && !fields.isEmpty() && !fields.last().inResult;
}

DOCXToMarkdownConverter::FieldState* DOCXToMarkdownConverter::collectingLinkField() {
    QList<FieldState>& fields = m_s->fields;
    for (qsizetype i = fields.size() - 1; i >= 0; --i)
        if (fields[i].isLink && fields[i].inResult) return &fields[i];
    return nullptr;
}

// The link field's text so far is written as a link where it stands (a link is never made
// inside another, so no field around it collects text).
void DOCXToMarkdownConverter::writeLinkFieldText(FieldState& field) {
    if (field.text.isEmpty()) return;
    const QString text = std::exchange(field.text, QString());
    const QString written = isSafeLinkTarget(field.url)
                                ? QStringLiteral("[%1](%2)").arg(text, platform::markdown::linkDestination(field.url))
                                : text;
    if (m_s->cell) m_s->textBuffer += written;
    else inlineTarget() += written;
}

void DOCXToMarkdownConverter::fieldCharacter(const QString& type) {
    BodyState& s = *m_s;
    if (type == QLatin1String("begin")) {
        if (s.fields.size() >= kMaxOpenFields || s.fieldsPastCap > 0) ++s.fieldsPastCap;
        else s.fields.append(FieldState{});
    } else if (type == QLatin1String("separate")) {
        if (s.fieldsPastCap > 0 || s.fields.isEmpty()) return;
        FieldState& field = s.fields.last();
        if (field.inResult) return;
        field.inResult = true;
        const QString url = hyperlinkFieldAddress(field.instruction);
        // A link inside a link is text of the outer one.
        if (!url.isEmpty() && !collectingLinkField() && !s.inHyperlink) {
            field.isLink = true;
            field.url = url;
        }
    } else if (type == QLatin1String("end")) {
        if (s.fieldsPastCap > 0) {
            --s.fieldsPastCap;
            return;
        }
        if (s.fields.isEmpty()) return;
        FieldState field = s.fields.takeLast();
        if (field.isLink) writeLinkFieldText(field);
    }
}

void DOCXToMarkdownConverter::paragraphStart() {
    BodyState& s = *m_s;
    // A paragraph inside another one (a text box): the outer text so far is written first.
    if (s.paragraph && !s.paragraph->isEmpty()) writeParagraph();
    // The paragraphs of a cell share its one line: a space keeps their words apart.
    if (s.cell && (!s.cell->isEmpty() || !s.textBuffer.isEmpty()) && !s.textBuffer.endsWith(QLatin1Char(' ')) &&
        !(s.textBuffer.isEmpty() && s.cell->endsWith(QLatin1Char(' '))))
        s.textBuffer += QLatin1Char(' ');
    s.pendingRule = false;
    s.paragraph = QString(QLatin1String(""));
    clearParagraphState();
    s.linkBold = s.linkItalic = s.linkHighlight = false;
    s.linkHighlightColor.reset();
}

void DOCXToMarkdownConverter::clearParagraphState() {
    BodyState& s = *m_s;
    s.headingLevel = 0;
    s.codeParagraph = false;
    s.listType.reset();
    s.listLevel = 0;
    s.boldOpen = s.italicOpen = s.highlightOpen = false;
    s.highlightColor.clear();
    s.inList = false;
    s.inParagraphBorder = false;
}

void DOCXToMarkdownConverter::writeParagraph() {
    BodyState& s = *m_s;
    if (s.pendingRule) {
        // The text first, then the rule under it.
        writeParagraphText();
        m_markdown += QLatin1String("\n\n* * *\n\n");
        s.pendingRule = s.inParagraphBorder = false;
        s.paragraph.reset();
    } else if (s.paragraph && !s.paragraph->isEmpty()) {
        writeParagraphText();
    }
}

// ---- element ends

void DOCXToMarkdownConverter::bodyEnd(const QString& name) {
    BodyState& s = *m_s;
    if (s.fallbackDepth > 0) {
        if (name == QLatin1String("mc:Fallback")) --s.fallbackDepth;
        return;
    }
    if (s.propertyChangeDepth > 0) {
        if (isPropertyChange(name)) --s.propertyChangeDepth;
        return;
    }
    if (s.inMath || name.startsWith(QLatin1String("m:oMath"))) mathEnd(name);

    if (name == QLatin1String("w:r")) {
        runEnd();
    } else if (name == QLatin1String("w:hyperlink")) {
        hyperlinkEnd();
    } else if (name == QLatin1String("w:drawing")) {
        pictureEnd();
    } else if (name == QLatin1String("w:br") || name == QLatin1String("w:cr")) {
        // Inside a run the break stands between the run's texts; elsewhere it parts the words
        // on either side of it (line, column and page breaks alike).
        if (s.codeParagraph && s.run && !s.cell) *s.run += QLatin1Char('\n');
        else if (s.codeParagraph && s.paragraph) *s.paragraph += QLatin1Char('\n');
        else if (s.run) bodyCharacters(QStringLiteral(" "));
    } else if (name == QLatin1String("w:p")) {
        paragraphEnd();
    } else if (name == QLatin1String("w:pBdr")) {
        s.inParagraphBorder = false;
    } else if (name == QLatin1String("w:tc") || name == QLatin1String("w:tr") ||
               name == QLatin1String("w:tbl")) {
        tableEnd(name);
    } else if (name == QLatin1String("w:ins") || name == QLatin1String("w:moveTo")) {
        insertionEnd();
    } else if (name == QLatin1String("w:del") || name == QLatin1String("w:moveFrom")) {
        deletionEnd();
    } else if (name == QLatin1String("w:instrText") || name == QLatin1String("w:delInstrText")) {
        s.inInstrText = false;
    } else if (name == QLatin1String("w:fldSimple")) {
        fieldCharacter(QStringLiteral("end"));
    } else if (name == QLatin1String("w:rt")) {
        if (s.rubyTextDepth > 0) --s.rubyTextDepth;
    } else if (name == QLatin1String("w:ruby")) {
        // "base(reading)": the guide's words stay apart from the words they read.
        const QString reading = std::exchange(s.rubyText, QString()).trimmed();
        s.rubyTextDepth = 0;
        if (!reading.isEmpty()) {
            const QString text = QStringLiteral("(%1)").arg(reading);
            if (s.changeType > 0 && s.changeBuffer) *s.changeBuffer += text;
            else if (s.inHyperlink) s.linkText += text;
            else if (s.cell) s.textBuffer += text;
            else paragraphTarget() += text;
        }
    } else if (name == QLatin1String("w:commentReference")) {
        commentReferenceEnd();
    }
}

// A closing mark goes before the white space that ends the text it closes.
void DOCXToMarkdownConverter::closeMark(QString& target, const QString& mark) {
    qsizetype at = target.size();
    while (at > 0 && target.at(at - 1).isSpace()) --at;
    target.insert(at, mark);
}

void DOCXToMarkdownConverter::runEnd() {
    BodyState& s = *m_s;
    const auto clearRun = [&] {
        s.run.reset();
        s.runBold = s.runItalic = s.runHighlight = s.runCode = false;
        s.runHighlightColor.reset();
    };
    // A run of an instruction, a link field's or a phonetic guide's text has no text of its own.
    if (insideFieldInstruction() || collectingLinkField() || s.rubyTextDepth > 0) {
        clearRun();
        return;
    }
    if (m_shouldConvertTrackChanges && s.changeType == 0) {
        flushCombinedChangeBuffer();
        flushPendingDeletion();
    }
    flushTextBuffer();
    if (s.run && !s.run->isEmpty()) {
        // A code run is a span that no backtick inside can end; its marks go around it.
        const bool codeSpan = s.runCode && !inCodeBlock();
        QString w = codeSpan ? platform::markdown::codeSpan(*s.run) : *s.run;
        // Marks hug their words: a mark with white space on its inner side ("** x", "x **") is
        // read as plain asterisks. A run of white space alone opens nothing.
        const bool blank = w.trimmed().isEmpty();
        qsizetype lead = 0;
        while (!blank && lead < w.size() && w.at(lead).isSpace()) ++lead;
        const QString leading = w.left(lead);
        w.remove(0, lead);
        if (s.runBold && !s.boldOpen && !blank) {
            w.prepend(QLatin1String("**"));
            s.boldOpen = true;
        } else if (!s.runBold && s.boldOpen) {
            closeMark(paragraphTarget(), QStringLiteral("**"));
            s.boldOpen = false;
        }
        if (s.runItalic && !s.italicOpen && !blank) {
            w.prepend(QLatin1Char('_'));
            s.italicOpen = true;
        } else if (!s.runItalic && s.italicOpen) {
            closeMark(paragraphTarget(), QStringLiteral("_"));
            s.italicOpen = false;
        }
        w.prepend(leading);
        if (s.runHighlight) {
            const QString color = highlightName(s.runHighlightColor);
            if (!s.highlightOpen || s.highlightColor != color) {
                if (s.highlightOpen) paragraphTarget() += QLatin1String("</mark>");
                w.prepend(QStringLiteral("<mark class=\"vthighlight %1\">").arg(color));
                s.highlightOpen = true;
                s.highlightColor = color;
            }
        } else if (s.highlightOpen) {
            paragraphTarget() += QLatin1String("</mark>");
            s.highlightOpen = false;
            s.highlightColor.clear();
        }
        if (w.startsWith(QLatin1String("<mark")) && paragraphTarget().trimmed().isEmpty())
            paragraphTarget() += QLatin1String("<span style=\"display:none\"></span>");
        appendToRunTarget(w);
    }
    clearRun();
}

void DOCXToMarkdownConverter::hyperlinkEnd() {
    BodyState& s = *m_s;
    const std::optional<QString> url =
        s.linkId && m_relationships.contains(*s.linkId)
            ? std::optional<QString>(m_relationships.value(*s.linkId))
            : std::nullopt;
    if (url && isSafeLinkTarget(*url) && !s.linkText.isEmpty()) {
        countRepeatedText(url->size());
        QString l = QStringLiteral("[%1](%2)").arg(s.linkText, platform::markdown::linkDestination(*url));
        if (!s.boldOpen && s.linkBold) l = QStringLiteral("**%1**").arg(l);
        if (!s.italicOpen && s.linkItalic) l = QStringLiteral("_%1_").arg(l);
        if (!s.highlightOpen && s.linkHighlight)
            l = QStringLiteral("<mark class=\"vthighlight %1\">%2</mark>")
                    .arg(highlightName(s.linkHighlightColor), l);
        inlineTarget() += l;
    } else if (!s.linkText.isEmpty()) {
        inlineTarget() += s.linkText;
    }
    s.inHyperlink = false;
    s.linkId.reset();
    s.linkText.clear();
    s.linkBold = s.linkItalic = s.linkHighlight = false;
    s.linkHighlightColor.reset();
}

void DOCXToMarkdownConverter::pictureEnd() {
    BodyState& s = *m_s;
    if (!s.pendingImageRelId) return;
    const QString id = *std::exchange(s.pendingImageRelId, std::nullopt);
    const auto target = m_imageRelToFile.constFind(id);
    if (target == m_imageRelToFile.cend()) return;
    const QString name = target->section(QLatin1Char('/'), -1);
    if (importers::isUnusableFileName(name)) return;

    // The target is relative to the main part's folder; where that entry is missing, the
    // picture is looked for by its name in "word/media".
    QString entry = target->startsWith(QLatin1Char('/'))
                        ? QDir::cleanPath(target->mid(1))
                        : QDir::cleanPath(QStringLiteral("word/") + *target);
    QString fileName = m_copiedPictures.value(entry);
    if (fileName.isEmpty() && m_copiedPictures.size() >= m_limits.maxPictures) {
        ++m_picturesPastCount;
        return;
    }
    if (fileName.isEmpty()) {
        std::optional<QByteArray> data;
        if (!entry.startsWith(QLatin1String("../"))) data = extractPart(entry, true);
        if (!data) {
            entry = QStringLiteral("word/media/") + name;
            fileName = m_copiedPictures.value(entry);
            if (fileName.isEmpty()) data = extractPart(entry, true);
        }
        if (fileName.isEmpty()) {
            if (!data || data->size() > m_limits.maxMediaSize) {
                // Past the document's cap the conversion fails as a whole instead.
                if (!m_inflationCapPassed) ++m_picturesUnreadable;
                return;
            }
            // Two pictures of one name get distinct files.
            fileName = m_pictureFileNames.claim(name);
            m_copiedPictures.insert(entry, fileName);
            const QString file = QDir(m_assetPath).filePath(fileName);
            VTError why;
            if (!importers::writeFileAtomically(file, *data, &why)) {
                // A reference to a file that is not there would show a document without its
                // picture as if it were whole.
                if (!m_pictureWriteFailure)
                    m_pictureWriteFailure = VTError(QString::fromLatin1(kErrorDomain), 4,
                                                    QStringLiteral("The picture %1 could not be saved to %2: %3")
                                                        .arg(entry, file, why.message));
                return;
            }
        }
    }
    // The query character set, with parentheses too: a ")" would end the Markdown link.
    const QByteArray encoded = QUrl::toPercentEncoding(QDir(m_assetPath).filePath(fileName),
                                                       QByteArrayLiteral("!$&'*+,/:;=?@"),
                                                       QByteArrayLiteral("()"));
    inlineTarget() += QStringLiteral("![image](%1)").arg(QString::fromLatin1(encoded));
}

void DOCXToMarkdownConverter::writeParagraphText() {
    BodyState& s = *m_s;
    if (!s.paragraph || s.paragraph->isEmpty()) return;
    QString& buffer = *s.paragraph;
    if (s.boldOpen) closeMark(buffer, QStringLiteral("**"));
    if (s.italicOpen) closeMark(buffer, QStringLiteral("_"));
    if (s.highlightOpen) buffer += QLatin1String("</mark>");
    s.boldOpen = s.italicOpen = s.highlightOpen = false;
    s.highlightColor.clear();

    const QString t = buffer.trimmed();
    const bool displayMath =
        (t.size() >= 2 && t.startsWith(QLatin1Char('$')) && t.endsWith(QLatin1Char('$'))) ||
        (t.size() >= 4 && t.startsWith(QLatin1String("\\[")) && t.endsWith(QLatin1String("\\]")));
    const QString separator = m_markdown.isEmpty() ? QString() : QStringLiteral("\n\n");
    if (inCodeBlock()) {
        // The fence is longer than any backtick run inside, so no line of the code ends it.
        m_markdown += separator + platform::markdown::fencedCodeBlock(buffer) + QLatin1Char('\n');
    } else if (displayMath) {
        qsizetype from = 0, to = t.size();
        const auto strip = [](QChar c) { return c == QLatin1Char('$') || c == QLatin1Char(' '); };
        while (from < to && strip(t[from])) ++from;
        while (to > from && strip(t[to - 1])) --to;
        m_markdown += QStringLiteral("\n\n$$\n%1\n$$\n\n").arg(t.mid(from, to - from));
    } else if (s.inList) {
        const QString marker = s.listType == QStringLiteral("ol") ? QStringLiteral("1. ")
                                                                  : QStringLiteral("- ");
        m_markdown += QString(QLatin1String("    ")).repeated(s.listLevel) + marker + buffer +
                      QLatin1Char('\n');
    } else if (s.headingLevel >= 1) {
        m_markdown += separator + QString(QLatin1Char('#')).repeated(s.headingLevel) +
                      QLatin1Char(' ') + buffer + QStringLiteral("\n\n");
    } else {
        m_markdown += separator;
        if (!t.isEmpty()) m_markdown += buffer;
        m_markdown += QLatin1String("\n\n");
    }
    s.paragraph.reset();
}

void DOCXToMarkdownConverter::paragraphEnd() {
    BodyState& s = *m_s;
    s.inHyperlink = false;
    s.linkId.reset();
    s.linkText.clear();
    // A link field that goes on into the next paragraph: its text so far stays in this one.
    if (FieldState* link = collectingLinkField()) writeLinkFieldText(*link);
    // A change that ends the paragraph is written with it.
    if (s.changeType == 0) settlePendingChanges();
    writeParagraph();
    clearParagraphState();
}

// ---- tables

void DOCXToMarkdownConverter::tableStart(const QString& name) {
    BodyState& s = *m_s;
    if (name == QLatin1String("w:tbl")) {
        // A table inside a cell is flattened into that cell's text.
        if (s.cell || s.nestedTableDepth > 0) {
            ++s.nestedTableDepth;
            return;
        }
        s.inTable = true;
        s.tableRows.clear();
        return;
    }
    if (s.nestedTableDepth > 0) return;
    if (name == QLatin1String("w:tr")) {
        s.row = QStringList();
        s.rowCells = QList<CellRecord>();
    } else {  // w:tc
        flushCombinedChangeBuffer();
        flushPendingDeletion();
        s.cell = QString(QLatin1String(""));
        s.cellRecord = CellRecord{};
    }
}

void DOCXToMarkdownConverter::tableEnd(const QString& name) {
    BodyState& s = *m_s;
    if (s.nestedTableDepth > 0) {
        if (name == QLatin1String("w:tbl")) --s.nestedTableDepth;
        // The inner cells are kept apart by a space.
        if (name != QLatin1String("w:tr") && s.cell) {
            flushTextBuffer();
            if (!s.cell->isEmpty() && !s.cell->back().isSpace()) *s.cell += QLatin1Char(' ');
        }
        return;
    }
    if (name == QLatin1String("w:tc")) {
        flushCombinedChangeBuffer();
        flushPendingDeletion();
        flushTextBuffer();
        if (s.cell && s.cellRecord) s.cellRecord->text = *s.cell;
        if (s.row && s.cell) s.row->append(*s.cell);
        s.cell.reset();
        if (s.rowCells && s.cellRecord) s.rowCells->append(*s.cellRecord);
        s.cellRecord.reset();
    } else if (name == QLatin1String("w:tr")) {
        bool captionRow = s.rowCells && !s.rowCells->isEmpty();
        if (captionRow)
            for (const CellRecord& c : std::as_const(*s.rowCells)) captionRow = captionRow && c.isCaption;
        if (captionRow) {
            for (const CellRecord& c : std::as_const(*s.rowCells))
                if (!c.text.isEmpty()) {
                    s.pendingCaption = c.text.trimmed();
                    break;
                }
        } else if (s.row) {
            s.tableRows.append(*s.row);
        }
        s.row.reset();
        s.rowCells.reset();
    } else {  // w:tbl
        if (!s.tableRows.isEmpty()) writeTable();
        s.tableRows.clear();
        s.inTable = false;
        if (s.pendingCaption) {
            m_markdown += m_isMultiMarkdownDefault
                              ? QStringLiteral("[%1]\n\n").arg(*s.pendingCaption)
                              : QStringLiteral("\n<span class=\"caption\">%1</span>\n\n")
                                    .arg(*s.pendingCaption);
            s.pendingCaption.reset();
        } else {
            m_markdown += QLatin1String("\n\n");
        }
        flushPendingDeletion();
    }
}

void DOCXToMarkdownConverter::writeTable() {
    BodyState& s = *m_s;
    QList<QStringList> rows;
    QList<qsizetype> widths;
    for (const QStringList& row : std::as_const(s.tableRows)) {
        QStringList prepared;
        for (qsizetype j = 0; j < row.size(); ++j) {
            QString text = row[j].trimmed();
            text.replace(QLatin1String("|"), QLatin1String("\\|"));
            if (widths.size() <= j) widths.append(0);
            widths[j] = std::max(widths[j], text.size());
            prepared.append(text);
        }
        rows.append(prepared);
    }
    // Columns are padded to 256 characters at most: a long cell must not make every other row
    // of its column as long.
    const auto padded = [](const QString& text, qsizetype width) {
        width = std::min<qsizetype>(width, 256);
        return text + QString(std::max<qsizetype>(0, width - text.size()), QLatin1Char(' '));
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        m_markdown += QLatin1Char('|');
        for (qsizetype j = 0; j < rows[i].size(); ++j)
            m_markdown += QLatin1Char(' ') + padded(rows[i][j], widths[j]) + QLatin1String(" |");
        m_markdown += QLatin1Char('\n');
        if (i == 0) {
            m_markdown += QLatin1Char('|');
            for (qsizetype j = 0; j < rows[0].size(); ++j)
                m_markdown += QLatin1Char(' ') + padded(QStringLiteral("---"), widths[j]) +
                              QLatin1String(" |");
            m_markdown += QLatin1Char('\n');
        }
    }
}

void DOCXToMarkdownConverter::flushTextBuffer() {
    BodyState& s = *m_s;
    if (s.textBuffer.isEmpty()) return;
    const QString text = std::exchange(s.textBuffer, QString());
    if (s.cell) *s.cell += text;
    else paragraphTarget() += text;
}

// ---- tracked changes and comments

QString DOCXToMarkdownConverter::changeForm(int type, const QString& text,
                                            const QString& author) const {
    const QString who = importers::escapedXMLText(author);
    if (type == 1)
        return QStringLiteral("{++%1++}").arg(text) +
               (who.isEmpty() ? QString() : QStringLiteral("{>>Inserted by @%1<<}").arg(who));
    return QStringLiteral("{--%1--}").arg(text) +
           (who.isEmpty() ? QString() : QStringLiteral("{>>Deleted by @%1<<}").arg(who));
}

void DOCXToMarkdownConverter::flushCombinedChangeBuffer() {
    BodyState& s = *m_s;
    if (s.combined.isEmpty() || (s.previousChangeType != 1 && s.previousChangeType != 2)) return;
    const QString text = s.previousChangeType == 2 ? s.combined.trimmed() : s.combined;
    s.combined.clear();
    if (!text.isEmpty()) appendToParentBuffer(changeForm(s.previousChangeType, text, s.previousChangeAuthor));
}

void DOCXToMarkdownConverter::flushPendingDeletion() {
    BodyState& s = *m_s;
    if (!s.pendingDeletion || s.changeType != 0) return;
    if (m_shouldConvertTrackChanges) {
        if (s.previousChangeType == 2 && s.previousChangeAuthor == s.pendingDeletionAuthor) {
            s.combined += *s.pendingDeletion;
        } else {
            flushCombinedChangeBuffer();
            s.combined = *s.pendingDeletion;
        }
        s.previousChangeType = 2;
        s.previousChangeAuthor = s.pendingDeletionAuthor;
    }
    s.pendingDeletion.reset();
    s.pendingDeletionAuthor.clear();
}

void DOCXToMarkdownConverter::settlePendingChanges() {
    if (m_s->changeType != 0) return;
    flushCombinedChangeBuffer();
    flushPendingDeletion();
    flushCombinedChangeBuffer();
}

void DOCXToMarkdownConverter::groupInsertion(const QString& text) {
    BodyState& s = *m_s;
    if (!m_shouldConvertTrackChanges) {
        appendToParentBuffer(text);
        return;
    }
    if (s.previousChangeType == 1 && s.previousChangeAuthor == s.changeAuthor) {
        s.combined += text;
    } else {
        flushCombinedChangeBuffer();
        s.combined = text;
    }
    s.previousChangeType = 1;
    s.previousChangeAuthor = s.changeAuthor;
}

void DOCXToMarkdownConverter::insertionStart(const QString& author) {
    BodyState& s = *m_s;
    if (s.changeType == 2) {
        // Text inserted inside a deletion is deleted too: the deletion's text is kept.
        s.deletionAuthorAroundInsertion = s.changeAuthor;
        s.changeType = 3;
        return;
    }
    s.changeType = 1;
    s.changeAuthor = author;
    s.changeBuffer = QString(QLatin1String(""));
}

void DOCXToMarkdownConverter::insertionEnd() {
    BodyState& s = *m_s;
    if (s.changeType == 3) {
        s.changeType = 2;
        s.changeAuthor = s.deletionAuthorAroundInsertion;
        return;
    }
    const bool bufferHasText = s.changeBuffer && !s.changeBuffer->isEmpty();
    const bool substitutionHasText = s.substitutionInsertion && !s.substitutionInsertion->isEmpty();
    if (s.pendingDeletion && (bufferHasText || substitutionHasText)) {
        const QString inserted = bufferHasText ? *s.changeBuffer : *s.substitutionInsertion;
        if (m_shouldConvertTrackChanges) {
            const QString deleted = s.pendingDeletion->trimmed();
            const QString who = importers::escapedXMLText(s.pendingDeletionAuthor);
            QString form = QStringLiteral("{~~%1~>%2~~}").arg(deleted, inserted);
            if (!who.isEmpty()) form += QStringLiteral("{>>Substituted by @%1<<}").arg(who);
            appendToParentBuffer(form);
        } else {
            appendToParentBuffer(inserted);
        }
        s.pendingDeletion.reset();
        s.pendingDeletionAuthor.clear();
        s.changeType = 0;
        s.changeBuffer.reset();
        s.substitutionInsertion.reset();
        s.changeAuthor.clear();
        return;
    }
    if (!s.pendingDeletion && bufferHasText) {
        if (m_shouldConvertTrackChanges && s.inNestedDeletion) {
            s.inNestedDeletion = false;
            s.previousChangeType = 0;
        }
        groupInsertion(*s.changeBuffer);
    }
    flushTextBuffer();
    s.changeType = 0;
    s.changeBuffer.reset();
    s.changeAuthor.clear();
}

void DOCXToMarkdownConverter::deletionStart(const QString& author) {
    BodyState& s = *m_s;
    if (s.changeType == 1) {
        // The insertion's text so far is written before the deletion begins.
        if (s.changeBuffer && !s.changeBuffer->isEmpty()) {
            groupInsertion(*s.changeBuffer);
        }
        flushCombinedChangeBuffer();
        s.inNestedDeletion = true;
    }
    s.changeType = 2;
    s.changeAuthor = author;
    s.changeBuffer = QString(QLatin1String(""));
}

void DOCXToMarkdownConverter::deletionEnd() {
    BodyState& s = *m_s;
    const QString text = s.changeBuffer.value_or(QString());
    const QString author = s.changeAuthor;
    s.changeType = 0;
    s.changeBuffer.reset();
    s.changeAuthor.clear();
    if (!text.trimmed().isEmpty()) {
        if (s.pendingDeletion && s.pendingDeletionAuthor == author) {
            // A second deletion joins the first.
            *s.pendingDeletion += text;
        } else {
            flushPendingDeletion();
            s.pendingDeletion = text;
            s.pendingDeletionAuthor = author;
        }
    }
    flushTextBuffer();
}

void DOCXToMarkdownConverter::commentReferenceEnd() {
    BodyState& s = *m_s;
    if (!s.pendingCommentReferenceId) return;
    const QString id = *std::exchange(s.pendingCommentReferenceId, std::nullopt);
    // The range's text stands where it is, so overlapping ranges and a range whose reference
    // is missing keep their words in order; the comment follows at its reference.
    const QString note = importers::escapedXMLText(m_commentIdToText.value(id).trimmed());
    if (!m_shouldConvertTrackChanges || note.isEmpty()) return;
    countRepeatedText(note.size());
    if (m_repeatedTextCapPassed) return;
    const QString text = QStringLiteral("{>> %1 <<}").arg(note);
    if (s.run) *s.run += text;
    else if (s.paragraph) *s.paragraph += text;
}
