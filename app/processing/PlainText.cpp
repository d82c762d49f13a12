#include "app/processing/PlainText.h"

#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QStringList>

using platform::Regex;
using platform::RegexMatch;

namespace {

// Where a step's expression can start, found by a plain scan so that the expression is tried
// only there instead of at every place of a large text. Each finder answers a superset of the
// places the expression's search would find a match at (it counts as white space everything
// the engine might), so the steps give what searching the whole text gives.
bool maybeSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}
bool maybeLineEnd(char16_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// As the engine's search sees it: never between the two characters of "\r\n".
bool atLineStart(const QString& text, qsizetype p) {
    if (p == 0) return true;
    const char16_t before = text.at(p - 1).unicode();
    return maybeLineEnd(before) && !(before == u'\r' && p < text.size() && text.at(p) == u'\n');
}
// Any character that might be a decimal digit to the engine.
bool maybeDigit(char16_t c) {
    if (c < 0x80) return c >= u'0' && c <= u'9';
    if (QChar::isSurrogate(c)) return true;
    const QChar::Category cat = QChar::category(char32_t(c));
    return cat == QChar::Number_DecimalDigit || cat == QChar::Other_NotAssigned;
}

// The first place at or after `from` holding a character `is` accepts, or -1.
template <typename Is>
qsizetype nextWhere(const QString& text, qsizetype from, Is is) {
    const char16_t* data = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = from; i < text.size(); ++i)
        if (is(data[i])) return i;
    return -1;
}

// For an expression that starts with optional white space at a line start and then needs a
// character `is` accepts: the first line start at or after `from` from which only white space
// leads to such a character.
template <typename Is>
qsizetype nextLineStartBefore(const QString& text, qsizetype from, Is is) {
    for (qsizetype q = nextWhere(text, from, is); q >= 0; q = nextWhere(text, q + 1, is)) {
        qsizetype s = q;
        while (s > from && maybeSpace(text.at(s - 1).unicode())) --s;
        for (qsizetype p = s; p <= q; ++p)
            if (atLineStart(text, p)) return p;
    }
    return -1;
}

}  // namespace

namespace MultiMarkdown {

QString stripMarkdown(const QString& input) {
    using processing::boolSetting;
    const bool excludeBlockQuotes =
        boolSetting(QStringLiteral("excludeBlockQuotesFromCounts"), true);
    const bool excludeFootnotes = boolSetting(QStringLiteral("excludeFootnotesFromCounts"), false);
    const bool excludeVerbatim = boolSetting(QStringLiteral("excludeVerbatimFromCounts"), false);
    const bool excludeCaptions = boolSetting(QStringLiteral("excludeCaptionsFromCounts"), false);

    static const Regex footnote(QStringLiteral(R"(\[\^(.*?)\](?::\s*(.*))?$)"),
                                platform::RegexMultiline);
    static const Regex element(QStringLiteral(R"((?i:<([A-Z][A-Z0-9]*)\b[^>]*>(.*?)</\1>))"));
    static const Regex breakOrImage(QStringLiteral(R"((?i:<(br|img)\b[^>]*>))"));
    static const Regex entity(QStringLiteral(R"(&\S+;)"));
    static const Regex headingMarks(QStringLiteral(R"((?m:^[#=\-]+\s*))"));
    static const Regex closingHeadingMarks(QStringLiteral(R"((?m:\s*#{1,6}\s*$))"));
    static const Regex quotedLine(QStringLiteral(R"((?m:^\s*>(.*?)$))"));
    static const Regex image(QStringLiteral(R"((?m:\!\[(.*?)\][\[\(].*?[\]\)]))"));
    static const Regex link(QStringLiteral(R"((?m:\[(.*?)\] *[\[\(].*?[\]\)]))"));
    static const Regex referenceDefinition(
        QStringLiteral(R"((?m:^(\s{0,3}|\*)?\[.*?\]:\s+.*?\s*(?:\n|\z)))"));  // the last line too
    static const Regex listMarker(QStringLiteral(R"(^\s*([>\*\+\-]|\d\.)\s+)"),
                                  platform::RegexMultiline);
    static const Regex emphasis(QStringLiteral(R"((?s:[\*_]+(\S.*?\S)[\*_]+))"));
    static const Regex codeSpan(QStringLiteral(R"((?m:`(.*?)`))"));
    static const Regex fenceLine(QStringLiteral(R"((?m:[~`]{3,}([a-z]+)?$))"));
    static const Regex manyLineFeeds(QStringLiteral(R"(\n{3,})"));

    QString text = input;
    if (excludeVerbatim) text = processing::frontEndServices()->removeIndentedCodeBlocks(text);

    // Footnote definitions and references: collected in the order they are met.
    QStringList definitionLabels;
    QHash<QString, QString> definitions;
    QStringList bareLabels;
    if (text.contains(QLatin1String("[^"))) {
        text = footnote.replaceAll(text, [&](const RegexMatch& m) {
            const QString label = m.captured(text, 1);
            if (label.isEmpty()) return QString();
            if (m.hasGroup(2)) {
                if (!definitions.contains(label)) {
                    definitions.insert(label, m.captured(text, 2));
                    definitionLabels.append(label);
                }
            } else {
                bareLabels.append(label);
            }
            return QString();
        });
    }
    if (!excludeFootnotes) {
        for (const QString& label : bareLabels) {
            text += u'\n';
            text += label;
        }
        for (const QString& label : definitionLabels) {
            const QString& note = definitions.value(label);
            text += u'\n';
            text += note.isEmpty() ? label : note;
        }
    }

    // Each step runs only when the text holds what its expression needs.
    // One character is looked for as a character: the string search is several times slower.
    auto has = [&text](const char* literal) {
        return literal[0] != 0 && literal[1] == 0 ? text.contains(QLatin1Char(literal[0]))
                                                  : text.contains(QLatin1String(literal));
    };
    if (has("</")) text = element.replaceAll(text, QStringLiteral("$2"));
    if (processing::containsIgnoringCase(text, QLatin1String("<br")) ||
        processing::containsIgnoringCase(text, QLatin1String("<img")))
        text = breakOrImage.replaceAll(text, QString());
    if (has("&")) {
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        text = entity.replaceAll(text, QString());
    }
    const auto isHeadingMark = [](char16_t c) { return c == u'#' || c == u'=' || c == u'-'; };
    text = headingMarks.replaceAllAt(text, QString(), [&text, &isHeadingMark](qsizetype from) {
        for (qsizetype p = nextWhere(text, from, isHeadingMark); p >= 0;
             p = nextWhere(text, p + 1, isHeadingMark))
            if (atLineStart(text, p)) return p;
        return qsizetype(-1);
    });
    if (has("#")) {
        // White space before the marks, or the marks themselves.
        text = closingHeadingMarks.replaceAllAt(text, QString(), [&text](qsizetype from) {
            const qsizetype q = nextWhere(text, from, [](char16_t c) { return c == u'#'; });
            qsizetype s = q;
            while (s > from && maybeSpace(text.at(s - 1).unicode())) --s;
            return s;
        });
    }
    if (excludeBlockQuotes && has(">")) {
        text = quotedLine.replaceAllAt(text, QString(), [&text](qsizetype from) {
            return nextLineStartBefore(text, from, [](char16_t c) { return c == u'>'; });
        });
    }
    if (has("!["))
        text = image.replaceAll(text, excludeCaptions ? QString() : QStringLiteral("$1"));
    if (has("]")) {
        text = link.replaceAllAt(text, QStringLiteral("$1"), [&text](qsizetype from) {
            return nextWhere(text, from, [](char16_t c) { return c == u'['; });
        });
        // Up to three white space characters or a star, then the bracket, at a line start.
        text = referenceDefinition.replaceAllAt(text, QString(), [&text](qsizetype from) {
            const auto isBracket = [](char16_t c) { return c == u'['; };
            for (qsizetype q = nextWhere(text, from, isBracket); q >= 0;
                 q = nextWhere(text, q + 1, isBracket)) {
                qsizetype s = q;
                while (s > from && q - s < 3 && maybeSpace(text.at(s - 1).unicode())) --s;
                if (q > from && text.at(q - 1) == u'*') s = q - 1;
                for (qsizetype p = s; p <= q; ++p)
                    if (atLineStart(text, p)) return p;
            }
            return qsizetype(-1);
        });
    }
    text = listMarker.replaceAllAt(text, QString(), [&text](qsizetype from) {
        return nextLineStartBefore(text, from, [](char16_t c) {
            return c == u'>' || c == u'*' || c == u'+' || c == u'-' || maybeDigit(c);
        });
    });
    if (has("*") || has("_")) {
        text = emphasis.replaceAllAt(text, QStringLiteral("$1"), [&text](qsizetype from) {
            return nextWhere(text, from, [](char16_t c) { return c == u'*' || c == u'_'; });
        });
    }
    // Fence lines go before code spans: the code-span step would otherwise eat two of a fence's
    // three backticks and leave the third behind.
    if (has("```") || has("~~~")) text = fenceLine.replaceAll(text, QString());
    if (has("`")) {
        text = codeSpan.replaceAllAt(text, QStringLiteral("$1"), [&text](qsizetype from) {
            return nextWhere(text, from, [](char16_t c) { return c == u'`'; });
        });
    }
    if (has("\n\n\n")) text = manyLineFeeds.replaceAll(text, QStringLiteral("\n\n"));
    return text;
}

}  // namespace MultiMarkdown
