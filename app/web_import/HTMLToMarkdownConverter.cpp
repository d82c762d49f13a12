#include "app/web_import/HTMLToMarkdownConverter.h"

#include <QSet>

#include <QUrl>
#include <utility>

#include "app/web_import/VTMarkdownTableSpacing.h"
#include "platform/core/Log.h"
#include "platform/core/MarkdownLiterals.h"
#include "platform/core/Regex.h"

using platform::Regex;
namespace md = platform::markdown;
using webimport::attributeValue;

namespace {

// For each escaped emphasis mark ("\*", "\_") a stand-in the text does not hold (a private-use
// character), so that a pass can run on the text without taking the mark for emphasis.
QList<std::pair<QString, QString>> escapedMarkMasks(const QString& text) {
    QList<std::pair<QString, QString>> masks;
    char16_t candidate = 0xE000;
    for (const char* mark : {"\\*", "\\_"}) {
        while (candidate < 0xF8FF && text.contains(QChar(candidate))) ++candidate;
        if (candidate >= 0xF8FF) break;
        masks.append({QString::fromLatin1(mark), QString(QChar(candidate++))});
    }
    return masks;
}

bool headingBlank(QChar c) { return c == u' ' || c == u'\t'; }

// A heading's text whose last word is a run of "#" (the closing sequence Markdown drops) with
// the run escaped.
QString withClosingHashesEscaped(const QString& heading) {
    qsizetype end = heading.size();
    while (end > 0 && headingBlank(heading.at(end - 1))) --end;
    qsizetype run = end;
    while (run > 0 && heading.at(run - 1) == u'#') --run;
    if (run == end || (run > 0 && !headingBlank(heading.at(run - 1)))) return heading;
    return heading.left(run) + u'\\' + heading.mid(run);
}

QString trimmedText(const QString& text) {
    return text.trimmed();
}

// A class value split at white space.
QStringList classNames(const QString& value) {
    QStringList names;
    QString current;
    for (const QChar c : value) {
        if (c.isSpace()) {
            if (!current.isEmpty()) names << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty()) names << current;
    return names;
}

QString deletingPathExtension(const QString& name) {
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1) return name;
    return name.left(dot);
}

QString lastPathComponent(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

}  // namespace

QString HTMLToMarkdownConverter::markdownFromHTML(const QString& html) {
    reset();
    if (html.isEmpty()) return QLatin1String("");
    const QString prepared = preparedHTML(html, &m_cocoaParagraphClassToHeadingLevel);
    webimport::parseMarkup(prepared, *this);
    // What a parse error left open is closed, so no code text is left outside its span or
    // fence.
    finishCodeSpan();
    finishCodeBlock();
    flushOpenMarkdownTable();
    while (!m_blockquoteStarts.isEmpty()) finishBlockquote();
    if (!m_footnotes.isEmpty())
        m_markdown += QLatin1String("\n\n") + m_footnotes.join(QLatin1String("\n\n")) +
                      QLatin1String("\n\n");
    // Literal text's escaped marks are its words: the emphasis clean-ups never see them.
    const QList<std::pair<QString, QString>> masks = m_textIsLiteral ? escapedMarkMasks(m_markdown)
                                                                      : QList<std::pair<QString, QString>>();
    QString result = m_markdown;
    for (const auto& [mark, mask] : masks) result.replace(mark, mask);
    result = stripEmptyEmphasisFromMarkdown(result);
    // Literal text writes no emphasis into a heading: any mark there is the writer's.
    if (!m_textIsLiteral) result = stripEmphasisMarkersFromMarkdownHeadingLines(result);
    for (const auto& [mark, mask] : masks) result.replace(mask, mark);
    if (m_treatLineBreaksAsParagraphs) result = collapseExtraBlankLinesOutsideFences(result);
    return VTMarkdownTableSpacing::normalizeDoubleSpacedMarkdownBlocks(result);
}

void HTMLToMarkdownConverter::reset() {
    m_markdown = QString();
    m_listStack.clear();
    m_footnotes.clear();
    m_currentTable.reset();
    m_currentTableRowHasTH.clear();
    m_currentTableRowHasTD.clear();
    m_currentRow.reset();
    m_currentCell.reset();
    m_currentHeadingBuffer.reset();
    m_currentLinkHref.reset();
    m_currentLinkTextBuffer.reset();
    m_listItemIndex = m_listItemDepth = m_listItemParagraphCount = 0;
    m_blockquoteStarts.clear();
    m_blockquoteDepth = 0;
    m_footnoteCounter = m_currentHeadingLevel = 0;
    m_currentParagraphHeadingLevel = 0;
    m_inCodeBlock = m_codeFenceOpened = m_inCodeSpan = m_inFootnote = false;
    m_codeBlockStart = 0;
    m_codeBlockInfo.clear();
    m_codeSpanText.clear();
    m_titleDepth = 0;
    m_mathDepth = 0;
    m_mathDisplayed = m_inTeXAnnotation = false;
    m_mathTeX.clear();
    m_mathText.clear();
    m_currentRowHasTH = m_currentRowHasTD = false;
    m_pendingCodeLanguage.reset();
    m_currentFootnoteText = QString();
    m_cocoaParagraphClassToHeadingLevel.reset();
    m_openLinkIsFootnoteReference.clear();
    m_footnoteDefinitionCount = 0;
}

void HTMLToMarkdownConverter::parseErrorOccurred(const QString& description) {
    DDLogError(QStringLiteral("[DEBUG] NSXMLParser error: %1").arg(description));
}

// ---------------------------------------------------------------------------------------------
// Element events

void HTMLToMarkdownConverter::didStartElement(const QString& name,
                                              const webimport::MarkupAttributes& attributes) {
    // A MathML formula (an EPUB's, a page's) is its TeX when it carries it, as "$...$" or
    // "$$...$$" for the page to typeset; without one, its text as before. Read as plain text,
    // "E = mc^2" came out as "Emc2".
    const auto named = [&name](QLatin1String local) {
        return name == local || (name.endsWith(local) && name.at(name.size() - local.size() - 1) == QLatin1Char(':'));
    };
    if (m_mathDepth > 0) {
        ++m_mathDepth;
        if (named(QLatin1String("annotation")) &&
            attributeValue(attributes, QStringLiteral("encoding")).value_or(QString()) == QLatin1String("application/x-tex"))
            m_inTeXAnnotation = true;
        return;
    }
    if (named(QLatin1String("math"))) {
        m_mathDepth = 1;
        m_mathDisplayed = attributeValue(attributes, QStringLiteral("display")).value_or(QString()) == QLatin1String("block");
        m_inTeXAnnotation = false;
        m_mathTeX.clear();
        m_mathText.clear();
        return;
    }
    // A reading over its words is "base(reading)", as the Word import writes it: run together,
    // "漢<rt>kan</rt>" read "漢kan". The page's own fallback parentheses give way to these.
    if (name == QLatin1String("rt")) {
        foundCharacters(QStringLiteral("("));
        return;
    }
    if (name == QLatin1String("rp")) {
        ++m_titleDepth;
        return;
    }
    const auto classValue = attributeValue(attributes, QStringLiteral("class"));
    if (name == QLatin1String("hr")) {
        m_markdown += QLatin1String("\n\n* * *\n\n");
        return;
    }
    if (name.size() == 2 && (name.at(0) == QLatin1Char('h') || name.at(0) == QLatin1Char('H')) &&
        name.at(1).isDigit() && name.at(1).unicode() < 128) {
        const int level = name.at(1).unicode() - '0';
        if (level >= 1 && level <= 6) {
            m_currentHeadingLevel = level;
            m_currentHeadingBuffer = QString();
            m_markdown += QLatin1Char('\n') + QString(level, QLatin1Char('#')) + QLatin1Char(' ');
        }
        return;
    }
    if (name == QLatin1String("p")) {
        // The paragraphs of a cell share its line, their words apart.
        if (m_currentCell) {
            separateBlock();
            return;
        }
        if (m_listItemDepth > 0) {
            if (m_listItemParagraphCount > 0) {
                m_markdown += QLatin1Char('\n');
                appendMarkdownListContinuationIndent();
            }
            ++m_listItemParagraphCount;
            return;
        }
        m_currentParagraphHeadingLevel = classHeadingLevel(classValue);
        m_markdown += QLatin1String("\n\n");
        if (m_currentParagraphHeadingLevel > 0)
            m_markdown += QString(m_currentParagraphHeadingLevel, QLatin1Char('#')) +
                          QLatin1Char(' ');
        return;
    }
    if (name == QLatin1String("title") || name == QLatin1String("script") || name == QLatin1String("style") ||
        name == QLatin1String("template")) {
        // The page's title is not part of its text, nor are its scripts and style sheets.
        ++m_titleDepth;
        return;
    }
    // A term and its definition each start a paragraph of their own (their words ran together),
    // in a list item as the item's paragraphs do.
    if (name == QLatin1String("dt") || name == QLatin1String("dd")) {
        if (m_currentCell || isInsideHeading() || m_inCodeBlock || m_inCodeSpan) return;
        if (m_listItemDepth > 0) {
            m_markdown += QLatin1Char('\n');
            appendMarkdownListContinuationIndent();
        } else {
            textTarget() += QLatin1String("\n\n");
        }
        return;
    }
    if (name == QLatin1String("br")) {
        if (m_inCodeSpan) {
            m_codeSpanText += QLatin1Char('\n');
            return;
        }
        // A cell keeps its lines (a table row is one line of the text): written before the
        // table, the break joined the cell's words and stood apart above it.
        if (m_currentCell) {
            *m_currentCell += QLatin1String("<br>");
            return;
        }
        // A heading is one line: a break ended it there and left its text below as a paragraph.
        if (isInsideHeading()) {
            textTarget() += QLatin1Char(' ');
            return;
        }
        const bool paragraph = m_treatLineBreaksAsParagraphs && !m_inCodeBlock && !m_inCodeSpan &&
                               m_currentHeadingLevel == 0;
        m_markdown += paragraph ? QLatin1String("\n\n") : QLatin1String("  \n");
        return;
    }
    if (name == QLatin1String("em") || name == QLatin1String("i")) {
        if (!isInsideHeading()) emphasisTarget() += QLatin1Char('*');
        return;
    }
    if (name == QLatin1String("strong") || name == QLatin1String("b")) {
        if (!isInsideHeading()) emphasisTarget() += QLatin1String("**");
        return;
    }
    if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
        m_listStack.append(name);
        m_markdown += QLatin1String("\n\n");
        if (name == QLatin1String("ol")) m_listItemIndex = 1;
        return;
    }
    if (name == QLatin1String("li")) {
        if (m_listStack.isEmpty()) m_listStack.append(QStringLiteral("ul"));
        ++m_listItemDepth;
        m_listItemParagraphCount = 0;
        m_markdown += QLatin1Char('\n');
        appendMarkdownListIndent();
        if (m_listStack.last() == QLatin1String("ul")) {
            m_markdown += QLatin1String("- ");
        } else {
            m_markdown += QStringLiteral("%1. ").arg(m_listItemIndex);
            ++m_listItemIndex;
        }
        return;
    }
    if (name == QLatin1String("a")) {
        const bool footnoteReference =
            classValue && classNames(*classValue).contains(QLatin1String("footnote"));
        m_openLinkIsFootnoteReference.append(footnoteReference);
        if (footnoteReference) {
            ++m_footnoteCounter;
            m_markdown += QStringLiteral("[^%1]").arg(m_footnoteCounter);
            return;
        }
        QString href = attributeValue(attributes, QStringLiteral("href")).value_or(QString());
        if (isScriptLinkTarget(href)) href.clear();
        m_currentLinkHref = md::linkDestination(href);
        m_currentLinkTextBuffer = QString();
        m_markdown += QLatin1Char('[');
        return;
    }
    if (name == QLatin1String("img")) {
        QString src = attributeValue(attributes, QStringLiteral("src")).value_or(QString());
        const QString alt = attributeValue(attributes, QStringLiteral("alt")).value_or(QString());
        if (m_pictureSource) {
            const std::optional<QString> source = m_pictureSource(src);
            if (!source) {
                textTarget() += md::escapedText(alt.simplified());
                return;
            }
            src = *source;
        }
        appendMarkdownForImageSrc(src, alt, attributeValue(attributes, QStringLiteral("title")).value_or(QString()));
        return;
    }
    if (name == QLatin1String("blockquote") || name == QLatin1String("aside")) {
        if (++m_blockquoteDepth <= kMaxQuoteNesting) m_blockquoteStarts.append(m_markdown.size());
        return;
    }
    if (name == QLatin1String("pre")) {
        m_inCodeBlock = true;
        m_codeFenceOpened = false;
        m_pendingCodeLanguage = markdownLanguageFromClassAttribute(classValue.value_or(QString()));
        return;
    }
    if (name == QLatin1String("code")) {
        if (m_inCodeBlock) {
            const auto language =
                markdownLanguageFromClassAttribute(classValue.value_or(QString()));
            if (language && !language->isEmpty()) m_pendingCodeLanguage = language;
            openMarkdownCodeFenceIfNeeded();
        } else if (!m_inCodeSpan) {
            m_inCodeSpan = true;
            m_codeSpanText.clear();
        }
        return;
    }
    if (name == QLatin1String("table")) {
        beginMarkdownTable();
        return;
    }
    if (name == QLatin1String("tr")) {
        beginMarkdownTableRow();
        return;
    }
    if (name == QLatin1String("th") || name == QLatin1String("td")) {
        if (!m_currentRow) beginMarkdownTableRow();
        if (name == QLatin1String("th"))
            m_currentRowHasTH = true;
        else
            m_currentRowHasTD = true;
        m_currentCell = QString();
        return;
    }
    if (name == QLatin1String("input")) {
        const QString type =
            attributeValue(attributes, QStringLiteral("type")).value_or(QString()).toLower();
        if (type != QLatin1String("checkbox")) return;
        const QString marker = attributeValue(attributes, QStringLiteral("checked"))
                                   ? QStringLiteral("[x] ")
                                   : QStringLiteral("[ ] ");
        if (m_currentCell)
            *m_currentCell += marker;
        else if (m_currentHeadingBuffer)
            *m_currentHeadingBuffer += marker;
        else if (m_currentLinkTextBuffer)
            *m_currentLinkTextBuffer += marker;
        else
            m_markdown += marker;
        return;
    }
    if (name == QLatin1String("div")) {
        if (classValue == QStringLiteral("page-break")) {
            m_markdown += QLatin1String("\n\n<!--BREAK-->\n\n");
        } else if (classValue == QStringLiteral("footnote")) {
            m_inFootnote = true;
            m_currentFootnoteText = QString();
        } else {
            separateBlock();
        }
        return;
    }
    if (isSeparateBlock(name)) separateBlock();
}

bool HTMLToMarkdownConverter::isSeparateBlock(const QString& name) {
    static const QSet<QString> blocks = {
        QStringLiteral("section"), QStringLiteral("article"), QStringLiteral("header"), QStringLiteral("footer"),
        QStringLiteral("main"),    QStringLiteral("nav"),     QStringLiteral("figure"), QStringLiteral("figcaption"),
        QStringLiteral("address"), QStringLiteral("center"),  QStringLiteral("details"), QStringLiteral("summary"),
        QStringLiteral("hgroup"),  QStringLiteral("fieldset"), QStringLiteral("legend"), QStringLiteral("caption")};
    return blocks.contains(name);
}

// A block of its own (a div, a section, a figure and its caption, a cell's paragraph) keeps its
// words apart from those before and after it: a paragraph of its own in running text, a space
// where the text must stay on one line (a cell, a heading, a link, a list item's line).
void HTMLToMarkdownConverter::separateBlock() {
    if (m_inCodeBlock || m_inCodeSpan || m_mathDepth > 0 || m_titleDepth > 0) return;
    const auto space = [](QString& text) {
        if (!text.isEmpty() && !text.back().isSpace()) text += QLatin1Char(' ');
    };
    if (m_currentCell || isInsideHeading() || (m_currentLinkHref && m_currentLinkTextBuffer) ||
        (m_inFootnote && !m_inCodeBlock)) {
        space(textTarget());
        return;
    }
    if (m_listItemDepth > 0) {
        space(m_markdown);
        return;
    }
    if (!m_markdown.endsWith(QLatin1String("\n\n"))) m_markdown += QLatin1String("\n\n");
}

void HTMLToMarkdownConverter::didEndElement(const QString& name) {
    if (m_mathDepth > 0) {
        if (name == QLatin1String("annotation") || name.endsWith(QLatin1String(":annotation"))) m_inTeXAnnotation = false;
        if (--m_mathDepth > 0) return;
        const QString tex = m_mathTeX.trimmed();
        const QString delimiter = m_mathDisplayed ? QStringLiteral("$$") : QStringLiteral("$");
        // A formula's TeX is Markdown's math, never the writer's words: written as prose is.
        const bool literal = std::exchange(m_textIsLiteral, m_textIsLiteral && tex.isEmpty());
        foundCharacters(tex.isEmpty() ? std::exchange(m_mathText, QString()) : delimiter + tex + delimiter);
        m_textIsLiteral = literal;
        m_mathTeX.clear();
        m_mathText.clear();
        return;
    }
    if (name.size() == 2 && (name.at(0) == QLatin1Char('h') || name.at(0) == QLatin1Char('H')) &&
        name.at(1).isDigit() && name.at(1).unicode() < 128) {
        if (m_currentHeadingBuffer) {
            QString heading = stringByCollapsingWhitespaceForInline(*m_currentHeadingBuffer);
            if (m_textIsLiteral) heading = withClosingHashesEscaped(heading);
            m_markdown += heading;
        }
        m_markdown += QLatin1Char('\n');
        m_currentHeadingLevel = 0;
        m_currentHeadingBuffer.reset();
        return;
    }
    if (name == QLatin1String("title") || name == QLatin1String("script") || name == QLatin1String("style") ||
        name == QLatin1String("template") || name == QLatin1String("rp")) {
        if (m_titleDepth > 0) --m_titleDepth;
        return;
    }
    if (name == QLatin1String("rt")) {
        foundCharacters(QStringLiteral(")"));
        return;
    }
    if (name == QLatin1String("p")) {
        if (m_listItemDepth > 0 || m_currentCell) return;
        m_markdown += QLatin1Char('\n');
        m_currentParagraphHeadingLevel = 0;
        return;
    }
    if (name == QLatin1String("em") || name == QLatin1String("i")) {
        if (!isInsideHeading()) emphasisTarget() += QLatin1Char('*');
        return;
    }
    if (name == QLatin1String("strong") || name == QLatin1String("b")) {
        if (!isInsideHeading()) emphasisTarget() += QLatin1String("**");
        return;
    }
    if (name == QLatin1String("ul") || name == QLatin1String("ol")) {
        if (!m_listStack.isEmpty()) m_listStack.removeLast();
        m_markdown += QLatin1Char('\n');
        return;
    }
    if (name == QLatin1String("li")) {
        if (m_listItemDepth > 0) --m_listItemDepth;
        return;
    }
    if (name == QLatin1String("a")) {
        const bool footnoteReference =
            !m_openLinkIsFootnoteReference.isEmpty() && m_openLinkIsFootnoteReference.takeLast();
        if (footnoteReference) return;
        m_markdown += stringByCollapsingWhitespaceForInline(m_currentLinkTextBuffer.value_or(
                          QString())) +
                      QStringLiteral("](%1)").arg(m_currentLinkHref.value_or(QString()));
        m_currentLinkHref.reset();
        m_currentLinkTextBuffer.reset();
        return;
    }
    if (name == QLatin1String("blockquote") || name == QLatin1String("aside")) {
        if (m_blockquoteDepth == 0) return;
        if (m_blockquoteDepth-- <= kMaxQuoteNesting && !m_blockquoteStarts.isEmpty()) finishBlockquote();
        return;
    }
    if (name == QLatin1String("pre")) {
        if (!m_inCodeBlock) return;
        openMarkdownCodeFenceIfNeeded();
        finishCodeBlock();
        return;
    }
    if (name == QLatin1String("code")) {
        if (m_inCodeBlock) return;
        finishCodeSpan();
        return;
    }
    if (name == QLatin1String("table")) {
        flushOpenMarkdownTable();
        m_markdown += QLatin1Char('\n');
        return;
    }
    if (name == QLatin1String("tr")) {
        if (m_currentRow) {
            beginMarkdownTable();
            m_currentTable->append(*m_currentRow);
            m_currentTableRowHasTH.append(m_currentRowHasTH);
            m_currentTableRowHasTD.append(m_currentRowHasTD);
        }
        m_currentRow.reset();
        return;
    }
    if (name == QLatin1String("th") || name == QLatin1String("td")) {
        if (m_currentCell && m_currentRow) m_currentRow->append(m_currentCell->trimmed());
        m_currentCell.reset();
        return;
    }
    if (isSeparateBlock(name)) {
        separateBlock();
        return;
    }
    if (name == QLatin1String("div")) {
        if (!m_inFootnote) {
            separateBlock();
            return;
        }
        m_inFootnote = false;
        const QString text = m_currentFootnoteText.trimmed();
        if (!text.isEmpty()) {
            // Definitions are numbered in their order, so definitions gathered after all their
            // references still pair with them one by one.
            ++m_footnoteDefinitionCount;
            m_footnotes << QStringLiteral("[^%1]: %2").arg(m_footnoteDefinitionCount).arg(text);
        }
        m_currentFootnoteText = QString();
        return;
    }
}

QString& HTMLToMarkdownConverter::emphasisTarget() {
    // A cell's marks go with its text (elsewhere they mark the text where it is written).
    return m_currentCell ? *m_currentCell : m_markdown;
}

QString& HTMLToMarkdownConverter::textTarget() {
    if (m_currentCell) return *m_currentCell;
    if (m_currentLinkHref && m_currentLinkTextBuffer) return *m_currentLinkTextBuffer;
    if (m_currentHeadingLevel != 0 && m_currentHeadingBuffer) return *m_currentHeadingBuffer;
    if (m_inFootnote && !m_inCodeBlock) return m_currentFootnoteText;
    return m_markdown;
}

void HTMLToMarkdownConverter::foundCharacters(const QString& piece) {
    if (m_mathDepth > 0) {
        (m_inTeXAnnotation ? m_mathTeX : m_mathText) += piece;
        return;
    }
    if (!m_openLinkIsFootnoteReference.isEmpty() && m_openLinkIsFootnoteReference.last()) return;
    if (m_titleDepth > 0) return;
    // Code text is written as it stands, between delimiters nothing inside can end; all other
    // text is escaped, so it never becomes markup.
    if (m_inCodeSpan) {
        m_codeSpanText += piece;
        return;
    }
    const auto text = [this, &piece](const QString& target) {
        return m_textIsLiteral ? literalText(piece, target) : md::escapedText(piece);
    };
    if (m_currentCell) {
        // A line break of the page's text is only a space, and in a cell it would end the row.
        QString spaced = piece;
        spaced.replace(u'\r', u' ').replace(u'\n', u' ');
        *m_currentCell += m_textIsLiteral ? literalText(spaced, *m_currentCell) : md::escapedText(spaced);
    } else if (m_currentLinkHref) {
        if (m_currentLinkTextBuffer) *m_currentLinkTextBuffer += text(*m_currentLinkTextBuffer);
    } else if (m_currentHeadingLevel != 0) {
        if (m_currentHeadingBuffer) *m_currentHeadingBuffer += text(*m_currentHeadingBuffer);
    } else if (m_inCodeBlock) {
        openMarkdownCodeFenceIfNeeded();
        m_markdown += piece;
    } else if (m_inFootnote) {
        m_currentFootnoteText += text(m_currentFootnoteText);
    } else {
        m_markdown += text(m_markdown);
    }
}

namespace {

bool isLiteralBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }
bool isLiteralAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isLiteralPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'!' && u <= u'/') || (u >= u':' && u <= u'@') || (u >= u'[' && u <= u'`') || (u >= u'{' && u <= u'~');
}

// Whether what stands before `from` on its line is only a line's quotation and list marks and
// blanks, so that the text from there is read as the start of a line.
bool atLineStart(const QString& text, qsizetype from) {
    // A line's marks are a few characters: past that, the line counts as begun here, which
    // only ever escapes more.
    constexpr qsizetype kMarks = 64;
    for (qsizetype i = from - 1; i >= 0; --i) {
        if (from - i > kMarks) return true;
        const QChar c = text.at(i);
        if (c == u'\n') return true;
        if (isLiteralBlank(c) || c == u'>' || c == u'-' || c == u'*' || c == u'+' || c == u'.' || c == u')' ||
            (c >= u'0' && c <= u'9'))
            continue;
        return false;
    }
    return true;
}

// Whether the backslash at s[i] must be doubled to show: before punctuation it escapes,
// before a line break (blanks between) it breaks the line, and at the end of the text (blanks
// aside) it meets whatever the text is written into.
bool backslashNeedsEscape(const QString& s, qsizetype i) {
    qsizetype j = i + 1;
    if (j < s.size() && isLiteralPunctuation(s.at(j))) return true;
    while (j < s.size() && (s.at(j) == u' ' || s.at(j) == u'\t')) ++j;
    return j >= s.size() || s.at(j) == u'\n' || s.at(j) == u'\r';
}

// Whether the nearest character other than a blank on either side of s[i] (before it, in `before`
// too) is the same mark.
bool besideSameMark(const QString& s, const QString& before, qsizetype i) {
    const QChar mark = s.at(i);
    qsizetype j = i + 1;
    while (j < s.size() && isLiteralBlank(s.at(j))) ++j;
    if (j < s.size() && s.at(j) == mark) return true;
    j = i - 1;
    while (j >= 0 && isLiteralBlank(s.at(j))) --j;
    if (j >= 0) return s.at(j) == mark;
    // The text before is read only a little way back: past that, the mark counts as beside its
    // like, which only ever escapes more.
    constexpr qsizetype kLookBack = 64;
    const qsizetype stop = std::max<qsizetype>(0, before.size() - kLookBack);
    j = before.size() - 1;
    while (j >= stop && isLiteralBlank(before.at(j))) --j;
    if (j < stop) return j >= 0;
    return before.at(j) == mark;
}

// The offset in `s` of the character of a line start at `i` that needs a backslash, or -1.
qsizetype lineStartToEscape(const QString& s, qsizetype i) {
    while (i < s.size() && (s.at(i) == u' ' || s.at(i) == u'\t')) ++i;
    if (i >= s.size()) return -1;
    const QChar c = s.at(i);
    const auto blankOrEnd = [&](qsizetype j) { return j >= s.size() || isLiteralBlank(s.at(j)); };
    qsizetype j = i;
    switch (c.unicode()) {
        case u'#':
            while (j < s.size() && s.at(j) == u'#') ++j;
            return j - i <= 6 && blankOrEnd(j) ? i : -1;
        case u'*':
        case u'+':
            return blankOrEnd(i + 1) ? i : -1;
        case u'=':
        case u'-':
            // "- " is a list item however the line goes on.
            if (c == u'-' && blankOrEnd(i + 1)) return i;
            // A setext underline or a rule: nothing but the one mark (and blanks) on the line.
            while (j < s.size() && (s.at(j) == c || s.at(j) == u' ' || s.at(j) == u'\t')) ++j;
            if (j >= s.size() || s.at(j) == u'\n' || s.at(j) == u'\r') return i;
            if (c == u'=') return -1;
            break;
        case u':':
            if (blankOrEnd(i + 1)) return i;
            break;
        case u'>':
            return i;
        default:
            break;
    }
    if (c == u':' || c == u'-' || c == u'|') {
        // A line of only dashes, colons and pipes is a table's separator row.
        bool dash = false;
        for (j = i; j < s.size() && s.at(j) != u'\n' && s.at(j) != u'\r'; ++j) {
            const QChar d = s.at(j);
            if (d == u'-') dash = true;
            else if (d != u':' && d != u'|' && d != u' ' && d != u'\t') return -1;
        }
        return dash ? i : -1;
    }
    if (c >= u'0' && c <= u'9') {
        while (j < s.size() && s.at(j) >= u'0' && s.at(j) <= u'9') ++j;
        if (j < s.size() && (s.at(j) == u'.' || s.at(j) == u')') && blankOrEnd(j + 1)) return j;
    }
    return -1;
}

}  // namespace

QString HTMLToMarkdownConverter::literalText(const QString& s, const QString& before) {
    QString out;
    out.reserve(s.size() + 8);
    const QChar last = before.isEmpty() ? QChar(u'\n') : before.back();
    // The characters that start a line's syntax.
    QList<bool> starts(s.size() + 1, false);
    const auto markStart = [&](qsizetype at) {
        const qsizetype k = lineStartToEscape(s, at);
        if (k >= 0) starts[k] = true;
    };
    const bool firstOnLine = atLineStart(before, before.size());
    if (firstOnLine) markStart(0);
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s.at(i) == u'\n' || s.at(i) == u'\r') markStart(i + 1);
    qsizetype first = 0;
    while (first < s.size() && isLiteralBlank(s.at(first))) ++first;
    bool lineBegins = firstOnLine;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Blanks that begin a line show as nothing in the page, and four of them would make
        // the line code.
        if (c == u'\n' || c == u'\r') {
            lineBegins = true;
        } else if (lineBegins && (c == u' ' || c == u'\t')) {
            continue;
        } else {
            lineBegins = false;
        }
        const QChar previous = i > 0 ? s.at(i - 1) : last;
        const QChar next = i + 1 < s.size() ? s.at(i + 1) : QChar();
        bool escape = starts.at(i);
        switch (c.unicode()) {
            case u'\\':
                // Before punctuation it escapes, and before a line break it breaks the line; at
                // the end (blanks aside) it meets what the text is written into, a link's "]".
                escape = backslashNeedsEscape(s, i);
                break;
            case u'*':
                // Between two blanks an asterisk neither opens nor closes; first on a line it is a bullet.
                // Two of them with only blanks between are what the clean-up takes for empty emphasis.
                escape = escape || (firstOnLine && i == first) || !(isLiteralBlank(previous) && isLiteralBlank(next)) ||
                         besideSameMark(s, before, i);
                break;
            case u'_':
                // Inside a word or between blanks an underscore never opens or closes emphasis.
                escape = escape ||
                         !((isLiteralAlnum(previous) && isLiteralAlnum(next)) ||
                           (isLiteralBlank(previous) && isLiteralBlank(next))) ||
                         (isLiteralBlank(previous) && besideSameMark(s, before, i));
                break;
            case u'`':
            case u'[':
            case u']':
            case u'|':
                escape = true;
                break;
            case u'(':
            case u')':
                // After a backslash, the processor reads "\\(" and "\\)" as math whatever escapes it.
                escape = escape || previous == u'\\';
                break;
            case u'^':
            case u'~':
            case u'$':
                // Superscript, subscript and math open and close at a word; "[^" names a
                // footnote even after an escaped bracket.
                escape = escape || previous == u'[' || !(isLiteralBlank(previous) && isLiteralBlank(next));
                break;
            default:
                break;
        }
        if (escape) out += u'\\';
        out += c;
    }
    return md::escapedText(out);
}

void HTMLToMarkdownConverter::finishCodeSpan() {
    if (!m_inCodeSpan) return;
    m_inCodeSpan = false;
    // The span joins the text it stands in: a cell, a link's text, a heading or the main text.
    textTarget() += md::codeSpan(std::exchange(m_codeSpanText, QString()));
}

void HTMLToMarkdownConverter::finishCodeBlock() {
    if (!m_inCodeBlock) return;
    if (m_codeFenceOpened) {
        const QString code = m_markdown.mid(m_codeBlockStart);
        const QString fence = md::codeFence(code);
        m_markdown.insert(m_codeBlockStart, fence + m_codeBlockInfo + QLatin1Char('\n'));
        m_markdown += QLatin1Char('\n') + fence + QLatin1Char('\n');
    }
    m_inCodeBlock = false;
    m_codeFenceOpened = false;
    m_pendingCodeLanguage.reset();
    m_codeBlockInfo.clear();
}

void HTMLToMarkdownConverter::finishBlockquote() {
    const qsizetype start = m_blockquoteStarts.takeLast();
    QString text = m_markdown.mid(start);
    m_markdown.truncate(start);
    qsizetype from = 0, to = text.size();
    while (from < to && (text.at(from) == QLatin1Char('\n') || text.at(from) == QLatin1Char('\r')))
        ++from;
    while (to > from && text.at(to - 1).isSpace()) --to;
    // Every line of the quotation is quoted, so its paragraphs, lists and code stay inside it.
    QString quoted;
    if (from < to) {
        const QStringList lines = text.mid(from, to - from).split(QLatin1Char('\n'));
        for (const QString& line : lines)
            quoted += (line.trimmed().isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line) +
                      QLatin1Char('\n');
    } else {
        quoted = QStringLiteral("> \n");
    }
    m_markdown += QLatin1Char('\n') + quoted;
}

// ---------------------------------------------------------------------------------------------
// Lists, code fences, class headings

int HTMLToMarkdownConverter::markdownListNestLevel() const {
    return m_listStack.isEmpty() ? 0 : int(m_listStack.size()) - 1;
}

void HTMLToMarkdownConverter::appendMarkdownListIndent() {
    m_markdown += QString(4 * markdownListNestLevel(), QLatin1Char(' '));
}

void HTMLToMarkdownConverter::appendMarkdownListContinuationIndent() {
    appendMarkdownListIndent();
    m_markdown += QLatin1String("    ");
}

void HTMLToMarkdownConverter::openMarkdownCodeFenceIfNeeded() {
    if (!m_inCodeBlock || m_codeFenceOpened) return;
    m_codeFenceOpened = true;
    m_markdown += QLatin1String("\n\n");
    m_codeBlockStart = m_markdown.size();
    m_codeBlockInfo = m_pendingCodeLanguage.value_or(QString());
}

std::optional<QString> HTMLToMarkdownConverter::markdownLanguageFromClassAttribute(
    const QString& value) {
    if (value.isEmpty()) return std::nullopt;
    static const Regex language(QStringLiteral("(?:^|\\s)(?:language|lang)-([A-Za-z0-9_#+.-]+)"));
    if (const auto m = language.firstMatch(value)) return m->captured(value, 1);
    static const Regex mermaid(QStringLiteral("(?:^|\\s)mermaid(?:\\s|$)"),
                               platform::RegexCaseInsensitive);
    if (mermaid.hasMatch(value)) return QStringLiteral("mermaid");
    return std::nullopt;
}

int HTMLToMarkdownConverter::classHeadingLevel(const std::optional<QString>& classValue) const {
    if (!m_cocoaParagraphClassToHeadingLevel || m_cocoaParagraphClassToHeadingLevel->isEmpty() ||
        !classValue || classValue->isEmpty())
        return 0;
    for (const QString& part : classNames(*classValue)) {
        const int level = m_cocoaParagraphClassToHeadingLevel->value(part.trimmed(), 0);
        if (level >= 1 && level <= 5) return level;
    }
    return 0;
}

QString HTMLToMarkdownConverter::stringByCollapsingWhitespaceForInline(const QString& text) {
    if (text.isEmpty()) return QLatin1String("");
    const QString trimmed = trimmedText(text);
    if (trimmed.isEmpty()) return QLatin1String("");
    static const Regex runs(QStringLiteral("[ \\t\\n\\r]+"));
    return runs.replaceAll(trimmed, QStringLiteral(" "));
}

bool HTMLToMarkdownConverter::isScriptLinkTarget(const QString& href) {
    // Browsers ignore leading white space and control characters, and tabs and line feeds
    // anywhere in the scheme.
    QString scheme;
    for (const QChar c : href) {
        if (c.unicode() <= 0x20) continue;
        if (c == QLatin1Char(':')) break;
        scheme += c.toLower();
        if (scheme.size() > 10) return false;
    }
    return scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript");
}

// ---------------------------------------------------------------------------------------------
// Images

QString HTMLToMarkdownConverter::imageBasenameFromSrc(const QString& src) {
    if (src.isEmpty()) return QLatin1String("");
    QString path = src;
    if (src.startsWith(QLatin1String("file://"))) {
        const QString urlPath = QUrl(src).path();
        if (!urlPath.isEmpty()) path = urlPath;
    }
    return lastPathComponent(path);
}

bool HTMLToMarkdownConverter::isPlaceholderImageLabel(const QString& label, const QString& src) {
    const QString t = label.trimmed();
    if (t.isEmpty()) return true;
    const QString base = imageBasenameFromSrc(src);
    if (base.isEmpty()) return false;
    if (t.compare(base, Qt::CaseInsensitive) == 0) return true;
    const QString a = deletingPathExtension(t);
    const QString b = deletingPathExtension(base);
    return !a.isEmpty() && !b.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool HTMLToMarkdownConverter::isFilenameLikeImageAltLabel(const QString& label) {
    const QString t = label.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char(' '))) return false;
    static const Regex extension(
        QStringLiteral("\\.(png|jpe?g|gif|webp|tiff?|bmp|heic|pdf|svg)$"),
        platform::RegexCaseInsensitive);
    return extension.hasMatch(t);
}

bool HTMLToMarkdownConverter::isNonCaptionImageLabel(const QString& label, const QString& src) {
    return isPlaceholderImageLabel(label, src) || isFilenameLikeImageAltLabel(label);
}

void HTMLToMarkdownConverter::appendMarkdownForImageSrc(const QString& src, const QString& altIn,
                                                        const QString& titleIn) {
    QString alt = altIn.trimmed();
    const QString title = titleIn.trimmed();
    if (alt.isEmpty() && !title.isEmpty() && !isNonCaptionImageLabel(title, src)) alt = title;
    const QString writtenAlt = isNonCaptionImageLabel(alt, src) ? QString() : alt;
    const QString titlePart =
        (title.isEmpty() || isNonCaptionImageLabel(title, src) || title == writtenAlt)
            ? QString()
            : QLatin1Char(' ') + md::linkTitle(title);
    m_markdown += QStringLiteral("![%1](%2%3)")
                      .arg(md::bracketText(writtenAlt), md::linkDestination(src), titlePart);
}

// ---------------------------------------------------------------------------------------------
// Tables

void HTMLToMarkdownConverter::beginMarkdownTable() {
    if (m_currentTable) return;
    m_currentTable = QList<QStringList>();
    m_currentTableRowHasTH.clear();
    m_currentTableRowHasTD.clear();
}

void HTMLToMarkdownConverter::beginMarkdownTableRow() {
    beginMarkdownTable();
    if (m_currentCell && m_currentRow) m_currentRow->append(m_currentCell->trimmed());
    m_currentCell.reset();
    if (m_currentRow) {
        m_currentTable->append(*m_currentRow);
        m_currentTableRowHasTH.append(m_currentRowHasTH);
        m_currentTableRowHasTD.append(m_currentRowHasTD);
    }
    m_currentRow = QStringList();
    m_currentRowHasTH = m_currentRowHasTD = false;
}

void HTMLToMarkdownConverter::flushOpenMarkdownTable() {
    if (m_currentCell && m_currentRow) {
        m_currentRow->append(m_currentCell->trimmed());
        m_currentCell.reset();
    }
    if (m_currentRow && m_currentTable) {
        m_currentTable->append(*m_currentRow);
        m_currentTableRowHasTH.append(m_currentRowHasTH);
        m_currentTableRowHasTD.append(m_currentRowHasTD);
        m_currentRow.reset();
    }
    if (m_currentTable) {
        const QList<QStringList> rows = *m_currentTable;
        const QList<bool> th = m_currentTableRowHasTH;
        const QList<bool> td = m_currentTableRowHasTD;
        m_currentTable.reset();
        m_currentTableRowHasTH.clear();
        m_currentTableRowHasTD.clear();
        appendMarkdownTable(rows, th, td);
    }
}

void HTMLToMarkdownConverter::appendMarkdownRow(const QStringList& cells, QString& target) {
    target += QLatin1Char('|');
    for (const QString& cell : cells) {
        if (cell.isEmpty())
            target += QLatin1Char('|');
        else
            target += QLatin1Char(' ') + cell + QLatin1String(" |");
    }
    target += QLatin1Char('\n');
}

void HTMLToMarkdownConverter::appendMarkdownTable(const QList<QStringList>& rows,
                                                  const QList<bool>& rowHasTH,
                                                  const QList<bool>& rowHasTD) {
    if (rows.isEmpty()) return;
    if (rows.size() == 1 && rows.first().size() == 1) {
        QString cell = rows.first().first();
        // Literal text has its pipes escaped already: they are its words.
        if (!m_textIsLiteral) cell.remove(QLatin1Char('|'));
        for (const QString& line : cell.trimmed().split(QLatin1Char('\n')))
            m_markdown += QStringLiteral("> %1\n").arg(line.trimmed());
        return;
    }
    qsizetype columns = 0;
    for (const QStringList& row : rows) columns = std::max(columns, row.size());
    if (columns == 0) return;
    bool laterTH = false;
    for (qsizetype i = 1; i < rowHasTH.size(); ++i) laterTH = laterTH || rowHasTH.at(i);
    const bool header = rowHasTH.value(0) && !rowHasTD.value(0) && !laterTH;
    auto padded = [columns](QStringList cells) {
        while (cells.size() < columns) cells << QString();
        return cells;
    };
    QString text = QStringLiteral("\n");
    appendMarkdownRow(padded(header ? rows.first() : QStringList()), text);
    text += QLatin1Char('|');
    for (qsizetype i = 0; i < columns; ++i) text += QLatin1String(" --- |");
    text += QLatin1Char('\n');
    for (qsizetype i = header ? 1 : 0; i < rows.size(); ++i) appendMarkdownRow(padded(rows.at(i)), text);
    m_markdown += text;
}
