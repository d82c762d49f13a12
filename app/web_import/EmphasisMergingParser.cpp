/*
 * Tidies HTML fragments by regular expression, without building a tree. Each pass goes through a
 * fixed list of element names and builds its patterns from them; the emphasis passes repeat a
 * replacement until nothing matches. Emphasis patterns take bare tags, so a tag with attributes is
 * left alone. The methods keep no state between calls.
 */
#include "app/web_import/EmphasisMergingParser.h"

#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

const char* const kVoidElements[] = {"br", "hr", "img", "input", "meta", "link"};
const char* const kEmphasisElements[] = {"i", "b", "em", "strong"};

// Replaces the first match again and again, each time searching from the start, until
// nothing matches. Every replacement here makes the text shorter, so this ends.
QString replaceFirstUntilNone(QString text, const Regex& re,
                              const std::function<QString(const QString&, const RegexMatch&)>& fn) {
    // Starting over matters for nesting. In <b>a<b>b<b>c</b></b></b> the inner pair matches first
    // and becomes <b>bc</b>, and that completes a match which begins earlier in the text.
    for (;;) {
        const auto m = re.firstMatch(text);
        if (!m) return text;
        const QString replacement = fn(text, *m);
        text = text.left(m->start()) + replacement + text.mid(m->end());
    }
}

}  // namespace

QString EmphasisMergingParser::mergeAdjacentEmphasisTagsInHTML(const QString& html) const {
    if (html.isEmpty()) return QLatin1String("");
    QString text = html;
    for (const char* name : kVoidElements) {
        const QString t = QString::fromLatin1(name);
        // The lookbehind skips tags that already end in "/>", so <br/> stays as it is while <br
        // class="x"> becomes <br class="x"/>.
        const Regex re(QStringLiteral("<%1([^>]*?)(?<!\\/)>").arg(t), platform::RegexCaseInsensitive);
        text = re.replaceAll(text, QStringLiteral("<%1$1/>").arg(t));
    }
    return mergeAdjacentEmphasisTagsInResult(text);
}

QString EmphasisMergingParser::mergeAdjacentEmphasisTagsInResult(const QString& html) const {
    if (html.isEmpty()) return QLatin1String("");
    QString text = html;
    for (const char* name : kEmphasisElements) {
        const QString t = QString::fromLatin1(name);
        // A join keeps the white space between the two elements inside the joined one.
        const Regex join(QStringLiteral("</%1>(\\s*)<%1>").arg(t), platform::RegexCaseInsensitive);
        text = replaceFirstUntilNone(text, join, [](const QString& s, const RegexMatch& m) {
            return m.captured(s, 1);
        });
        // The three text parts may not contain "<", so an element holding any other tag is not
        // flattened. <b>x<b>y</b>z</b> becomes <b>xyz</b>.
        const Regex flatten(
            QStringLiteral("<%1>([^<]*)<%1>([^<]*)</%1>([^<]*)</%1>").arg(t),
            platform::RegexCaseInsensitive | platform::RegexDotAll);
        text = replaceFirstUntilNone(text, flatten, [&t](const QString& s, const RegexMatch& m) {
            return QStringLiteral("<%1>").arg(t) + m.captured(s, 1) + m.captured(s, 2) +
                   m.captured(s, 3) + QStringLiteral("</%1>").arg(t);
        });
    }
    return text;
}

QString EmphasisMergingParser::moveTrailingWhitespaceOutsideEmphasis(const QString& html) const {
    if (html.isEmpty()) return QLatin1String("");
    QString text = html;
    for (const char* name : kEmphasisElements) {
        const QString t = QString::fromLatin1(name);
        const Regex re(QStringLiteral("<%1>(.*?)\\s+</%1>").arg(t),
                       platform::RegexCaseInsensitive | platform::RegexDotAll);
        // The whole run of trailing white space becomes one space after the end tag: <i>a</i>
        // followed by a space, however many there were inside.
        text = replaceFirstUntilNone(text, re, [&t](const QString& s, const RegexMatch& m) {
            return QStringLiteral("<%1>").arg(t) + m.captured(s, 1) +
                   QStringLiteral("</%1> ").arg(t);
        });
    }
    return text;
}

bool EmphasisMergingParser::isEmphasisTag(const QString& name) {
    const QString lower = name.toLower();
    for (const char* e : kEmphasisElements)
        if (lower == QLatin1String(e)) return true;
    return false;
}
