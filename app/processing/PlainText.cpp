#include "app/processing/PlainText.h"

#include "app/processing/FrontEndServices.h"
#include "app/processing/ProcessingSettings.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

#include <QHash>
#include <QStringList>

using platform::Regex;
using platform::RegexMatch;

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
        QStringLiteral(R"((?m:^(\s{0,3}|\*)?\[.*?\]:\s+.*?\s*\n))"));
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
    auto has = [&text](const char* literal) { return text.contains(QLatin1String(literal)); };
    if (has("</")) text = element.replaceAll(text, QStringLiteral("$2"));
    if (processing::containsIgnoringCase(text, QLatin1String("<br")) ||
        processing::containsIgnoringCase(text, QLatin1String("<img")))
        text = breakOrImage.replaceAll(text, QString());
    if (has("&")) {
        text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
        text = entity.replaceAll(text, QString());
    }
    text = headingMarks.replaceAll(text, QString());
    if (has("#")) text = closingHeadingMarks.replaceAll(text, QString());
    if (excludeBlockQuotes && has(">")) text = quotedLine.replaceAll(text, QString());
    if (has("!["))
        text = image.replaceAll(text, excludeCaptions ? QString() : QStringLiteral("$1"));
    if (has("]")) {
        text = link.replaceAll(text, QStringLiteral("$1"));
        text = referenceDefinition.replaceAll(text, QString());
    }
    text = listMarker.replaceAll(text, QString());
    if (has("*") || has("_")) text = emphasis.replaceAll(text, QStringLiteral("$1"));
    // Fence lines go before code spans: the code-span step would otherwise eat two of a fence's
    // three backticks and leave the third behind.
    if (has("```") || has("~~~")) text = fenceLine.replaceAll(text, QString());
    if (has("`")) text = codeSpan.replaceAll(text, QStringLiteral("$1"));
    if (has("\n\n\n")) text = manyLineFeeds.replaceAll(text, QStringLiteral("\n\n"));
    return text;
}

}  // namespace MultiMarkdown
