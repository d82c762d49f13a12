/*
 * Tidies Markdown text and turns rendered CriticMarkup HTML back into its source marks. The
 * cleaning is one ordered chain: code is held aside first, then characters, headings, tables,
 * links, lists and blank lines are treated, and the code is put back near the end. Several steps
 * add blank lines freely and rely on the later step that shortens long runs of line feeds. The
 * CriticMarkup reversal is separate: a series of pattern replacements, with comment texts in
 * attributes decoded on the way.
 */
#include "app/processing/TextCleaning.h"

#include "app/processing/LinkRewriting.h"
#include "app/processing/Tables.h"
#include "app/processing/TextHelpers.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

#include <QStringList>

using platform::Regex;
using platform::RegexMatch;
using platform::RegexMultiline;

namespace VTNSString {
namespace {

bool isKeptCharacter(char16_t u) {
    // This drops 0x00 to 0x08, 0x0E to 0x1F and 0x7F to 0x9F. Surrogates lie above 0xA0, so
    // characters outside the basic plane keep both halves.
    return (u >= 0x09 && u <= 0x0D) || (u >= 0x20 && u <= 0x7E) || u >= 0xA0;
}

// Control characters other than tab through carriage return removed (the line feeds that
// separate the lines are among the kept ones, so the whole text can be filtered at once).
QString withoutControlCharacters(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && isKeptCharacter(text[i].unicode())) ++i;
    // Nothing to remove: the same string is returned and no copy is built.
    if (i == text.size()) return text;
    QString out;
    out.reserve(text.size());
    out += QStringView(text).left(i);
    for (; i < text.size(); ++i)
        if (isKeptCharacter(text[i].unicode())) out += text[i];
    return out;
}

bool isBlankOrTabsOnly(const QString& line) {
    for (QChar c : line)
        if (c != u' ' && c != u'\t') return false;
    return true;
}

// Puts an empty line before the first item of a list and after its end. A line that is neither an
// item nor blank leaves the list open, so wrapped item text is not split off: "a", "- b", "c"
// become "a", "", "- b", "c", "".
QString setListsApart(const QString& text) {
    static const Regex listItem(QStringLiteral(R"(^([ ]{0,3})(?:[-*+]|\d+\.)[ ]+.*$)"));
    const QStringList lines = text.split(u'\n');
    QStringList out;
    out.reserve(lines.size() + 8);
    bool inList = false;
    for (const QString& line : lines) {
        if (listItem.hasMatch(line)) {
            // Added even when the line before is already empty; stringByCleaningMarkdown shortens
            // the surplus afterwards.
            if (!inList) out.append(QString());
            out.append(line);
            inList = true;
        } else if (inList && isBlankOrTabsOnly(line)) {
            out.append(QString());
            out.append(line);
            inList = false;
        } else {
            out.append(line);
        }
    }
    if (inList) out.append(QString());
    return out.join(u'\n');
}

// The entity forms the CriticMarkup renderer writes into attribute values, decoded in one pass
// so that "&amp;lt;" comes back as "&lt;".
QString decodedAttributeValue(const QString& value) {
    if (!value.contains(u'&')) return value;
    static const struct {
        const char16_t* entity;
        char16_t character;
    } kEntities[] = {{u"&amp;", u'&'},  {u"&quot;", u'"'},  {u"&lt;", u'<'},    {u"&gt;", u'>'},
                     {u"&#39;", u'\''}, {u"&#x27;", u'\''}, {u"&apos;", u'\''}, {u"&#34;", u'"'}};
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'&') {
            bool decoded = false;
            for (const auto& e : kEntities) {
                const QStringView entity(e.entity);
                if (QStringView(value).mid(i).startsWith(entity)) {
                    out += QChar(e.character);
                    // The loop adds the last step itself. Moving past the whole entity means the
                    // decoded "&" is not read again together with the letters after it.
                    i += entity.size() - 1;
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        // An "&" that starts none of the listed entities is copied as it stands.
        out += value[i];
    }
    return out;
}

}  // namespace

bool VTIsReferenceDefinitionLine(const QString& line) {
    if (line.isEmpty()) return false;
    // White space and some target must follow the colon, so "[id]: x" counts and "[id]:x" does
    // not.
    static const Regex re(QStringLiteral(R"(^[ ]{0,3}\[[^\]\r\n]+\]:\s+\S)"));
    return re.hasMatch(line);
}

QString VTRemoveEmptyMarkdownLinks(const QString& text) {
    if (text.isEmpty()) return text;
    // The lookbehind spares images, whose empty alternative text is legitimate: "![](a.png)" stays
    // while "[](a.png)" goes. At least one character is needed between the parentheses.
    static const Regex emptyInline(QStringLiteral(R"((?<!!)\[\]\([^\)]+\))"));
    static const Regex emptyReference(QStringLiteral(R"((?<!!)\[\]\[\d+\])"));
    return emptyReference.replaceAll(emptyInline.replaceAll(text, QString()), QString());
}

QString VTSeparateReferenceDefinitions(const QString& text) {
    if (text.isEmpty()) return text;
    const QStringList lines = text.split(u'\n');
    if (lines.size() <= 1) return text;
    QStringList out;
    out.reserve(lines.size() + 8);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (VTIsReferenceDefinitionLine(line)) {
            // The test looks at the lines already written, so an empty line added after an earlier
            // definition is seen and not doubled. Neighbouring definitions stay together as one
            // group.
            if (!out.isEmpty() && !out.last().isEmpty() && !VTIsReferenceDefinitionLine(out.last()))
                out.append(QString());
            out.append(line);
            if (i + 1 < lines.size() && !lines.at(i + 1).isEmpty() &&
                !VTIsReferenceDefinitionLine(lines.at(i + 1)))
                out.append(QString());
        } else {
            out.append(line);
        }
    }
    return out.join(u'\n');
}

QString stringByCleaningMarkdown(const QString& text) {
    // A null text gives an empty string that is not null.
    if (text.isNull()) return QStringLiteral("");
    if (text.isEmpty()) return text;

    QString s = text;
    if (s.contains(u'\r')) {
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(u'\r', u'\n');
    }
    QStringList blocks, spans;
    // Must come before every other change, or quotes, blanks, headings and bars inside code would
    // be rewritten too. Line ends are unified before it, since the later steps split at "\n" only.
    s = VTHoldCodeBlocksAndSpans(s, &blocks, &spans);
    s = straightenQuotes(s);
    // The list and reference patterns accept only ordinary blanks for indentation, so this has to
    // precede them.
    s.replace(QChar(0x00A0), u' ');
    s = withoutControlCharacters(s);

    static const Regex emptyHeading(QStringLiteral(R"(^#{1,6}\s*$)"), RegexMultiline);
    static const Regex heading(QStringLiteral(R"(^(#{1,6}\s.*?)$)"), RegexMultiline);
    // Empty headings go first. The white space after the "#" signs in the next pattern may also be
    // a line feed, so a lone "#" would otherwise take the following line into its heading.
    s = emptyHeading.replaceAll(s, QString());
    // The added line feed leaves an empty line below: "# A\nText" becomes "# A\n\nText".
    s = heading.replaceAll(s, QStringLiteral("$1\n"));

    s = stringByCleaningMarkdownTables(s);
    s = VTRemoveEmptyMarkdownLinks(s);
    s = setListsApart(s);
    s.replace(QStringLiteral("__CODE_BLOCK__"), QStringLiteral("\n__CODE_BLOCK__\n"));

    static const Regex blankRuns(QStringLiteral("\n{3,}"));
    // Runs after the steps that add line feeds without looking at their neighbours, and before the
    // code is restored. The next step inserts an empty line only between two lines that are not
    // empty, so it makes no new run of three.
    s = blankRuns.replaceAll(s, QStringLiteral("\n\n"));
    s = VTSeparateReferenceDefinitions(s);
    s = VTRestoreHeldCodeBlocksAndSpans(s, blocks, spans);

    static const Regex syntaxError(
        QStringLiteral(R"(<span[^>]*class="[^"]*vtsyntaxerror[^"]*"[^>]*>(.*?)<\/span>)"));
    // Only the tags go, the text between them stays. As the code is already back, such spans are
    // removed there as well.
    return syntaxError.replaceAll(s, QStringLiteral("$1"));
}

QString stringByReversingCriticMarkupRendering(const QString& text) {
    if (text.isEmpty()) return text;
    // The back-reference pairs a deletion with the insertion whose id equals its data-subout
    // value. A deletion "old" and an insertion "new" that share "s1" give "{~~old~>new~~}".
    static const Regex substitution(QStringLiteral(
        R"RE(<del class="crit" data-subout="([^"]+)">([\s\S]*?)<\/del>\s*<ins class="crit" id="\1">([\s\S]*?)<\/ins>)RE"));
    static const Regex addition(QStringLiteral(R"RE(<ins class="crit">([\s\S]*?)<\/ins>)RE"));
    static const Regex deletion(QStringLiteral(R"RE(<del class="crit">([\s\S]*?)<\/del>)RE"));
    static const Regex highlightSpan(
        QStringLiteral(R"RE(<span class="critic critichighlight">([\s\S]*?)<\/span>)RE"));
    // The renderer's own highlight element.
    static const Regex highlightMark(
        QStringLiteral(R"RE(<mark class="crit">([\s\S]*?)<\/mark>)RE"));
    static const Regex commentSpan(
        QStringLiteral(R"RE(<span class="critic criticcomment">([\s\S]*?)<\/span>)RE"));
    static const Regex inlineComment(QStringLiteral(
        R"RE(<span class="critic criticcomment inline" data-comment="([^"]*)">[\s\S]*?<\/span>)RE"));
    // A comment that stood alone on its line.
    static const Regex blockComment(QStringLiteral(
        R"RE(<div class="criticcomment-block"><span class="critic criticcomment" data-comment="([^"]*)"><\/span><\/div>)RE"));

    auto commentFromAttribute = [](const QString& subject) {
        // The match is read back from the subject, so this must be the very string given to
        // replaceAll, and it must outlive the call because it is held by reference.
        return [&subject](const RegexMatch& m) {
            return QStringLiteral("{>>") + decodedAttributeValue(m.captured(subject, 1)) +
                   QStringLiteral("<<}");
        };
    };

    QString s = substitution.replaceAll(text, QStringLiteral("{~~$2~>$3~~}"));
    s = addition.replaceAll(s, QStringLiteral("{++$1++}"));
    s = deletion.replaceAll(s, QStringLiteral("{--$1--}"));
    s = highlightSpan.replaceAll(s, QStringLiteral("{==$1==}"));
    s = highlightMark.replaceAll(s, QStringLiteral("{==$1==}"));
    // Matches only spans without further attributes, whose comment is their content. Those with a
    // data-comment attribute are left for the two passes below.
    s = commentSpan.replaceAll(s, QStringLiteral("{>>$1<<}"));
    const QString afterSpans = s;
    s = inlineComment.replaceAll(afterSpans, commentFromAttribute(afterSpans));
    // A fresh copy is needed because the inline pass has shifted the positions in the text.
    const QString afterInline = s;
    return blockComment.replaceAll(afterInline, commentFromAttribute(afterInline));
}

}  // namespace VTNSString
