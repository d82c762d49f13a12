/*
 * Finds CriticMarkup notation in text and works on the HTML made from it. The two detection
 * functions read the notation itself; normalizeCriticMarkupHTML rewrites class names in HTML, and
 * processCriticMarkup has the notation rendered by the front end services and then cuts that HTML
 * down to one side of the edits. The expressions are static, so they are compiled once, and plain
 * text searches keep them from running where they cannot match.
 */
#include "app/processing/CriticMarkup.h"

#include "app/processing/FrontEndServices.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

using platform::Regex;

namespace CriticMarkupDetection {

bool containsCriticMarkupSyntax(const QString& text) {
    if (!text.contains(u'{')) return false;
    // The back reference asks for the same two characters at the close as at the opening: {++a++}
    // counts, {++a--} does not. Constructs may run over several lines.
    static const Regex re(QStringLiteral(R"((?s:(\{([\-~+=]{2}).*?\2\}|\{>>.*?<<\})))"));
    return re.hasMatch(text);
}

bool containsCriticToolbarWorthySyntax(const QString& text) {
    if (!text.contains(u'{')) return false;
    static const Regex re(QStringLiteral(R"(\{(?:\+\+|\-\-|==|~~))"));
    return re.hasMatch(text);
}

}  // namespace CriticMarkupDetection

namespace MultiMarkdown {

QString normalizeCriticMarkupHTML(const QString& html) {
    if (html.isNull()) return QStringLiteral("");
    if (html.isEmpty()) return html;
    static const Regex comment(QStringLiteral(R"RE((?i)<span class="critic comment">)RE"));
    static const Regex breaks(
        QStringLiteral(R"RE((?i)<(ins|del|mark)([^>]*?)class="critic break")RE"));
    static const Regex critic(QStringLiteral(R"RE((?i)<(ins|del|mark)([^>]*?)class="critic")RE"));
    static const Regex bareIns(QStringLiteral(R"((?i)<ins(?![^>]*\bclass=)(\s*/?>))"));
    static const Regex bareDel(QStringLiteral(R"((?i)<del(?![^>]*\bclass=)(\s*/?>))"));
    static const Regex bareMark(QStringLiteral(R"((?i)<mark(?![^>]*\bclass=)(\s*/?>))"));
    // Each step runs only when the text holds what its expression needs.
    auto has = [](const QString& s, const char* literal) {
        return processing::containsIgnoringCase(s, QLatin1String(literal));
    };
    QString out = html;
    // The closing quote in each expression keeps the steps apart: class "critic break" is not
    // touched by the step for plain "critic".
    if (has(out, "<span class=\"critic comment\">"))
        out = comment.replaceAll(out, QStringLiteral(R"(<span class="critic criticcomment">)"));
    if (has(out, "class=\"critic break\""))
        out = breaks.replaceAll(out, QStringLiteral(R"(<$1$2class="crit criticbreak")"));
    if (has(out, "class=\"critic\""))
        out = critic.replaceAll(out, QStringLiteral(R"(<$1$2class="crit")"));
    // Only a tag with no attributes at all matches, so the classes set by the steps above stay.
    if (has(out, "<ins")) out = bareIns.replaceAll(out, QStringLiteral(R"(<ins class="crit"$1)"));
    if (has(out, "<del")) out = bareDel.replaceAll(out, QStringLiteral(R"(<del class="crit"$1)"));
    if (has(out, "<mark"))
        out = bareMark.replaceAll(out, QStringLiteral(R"(<mark class="crit"$1)"));
    return out;
}

QString processCriticMarkup(const QString& text, const QString& returnType) {
    const QString rendered = processing::frontEndServices()->renderCriticMarkup(text);
    const bool original =
        returnType == QLatin1String("original") || returnType == QLatin1String("1");
    const bool edited = returnType == QLatin1String("edited") || returnType == QLatin1String("2");
    if (!original && !edited) return rendered;

    static const Regex del(QStringLiteral(R"RE((?ims:<del class="crit[^>]*?>(.*?)</del>))RE"));
    static const Regex ins(QStringLiteral(R"RE((?ims:<ins class="crit[^>]*?>(.*?)</ins>))RE"));
    static const Regex span(QStringLiteral(R"RE((?ims:<span class="crit[^>]*?>(.*?)</span>))RE"));
    static const Regex mark(QStringLiteral(R"RE((?ims:<mark class="crit[^>]*?>(.*?)</mark>))RE"));
    auto has = [](const QString& s, const char* literal) {
        return processing::containsIgnoringCase(s, QLatin1String(literal));
    };
    QString out = rendered;
    // An ins element holding "new" leaves "new" in the edited text and nothing in the original; a
    // del element goes the other way.
    if (has(out, "<del class=\"crit"))
        out = del.replaceAll(out, original ? QStringLiteral("$1") : QString());
    if (has(out, "<ins class=\"crit"))
        out = ins.replaceAll(out, edited ? QStringLiteral("$1") : QString());
    // Comments belong to neither text, while a highlight changes nothing and leaves its words in
    // both.
    if (has(out, "<span class=\"crit")) out = span.replaceAll(out, QString());
    if (has(out, "<mark class=\"crit")) out = mark.replaceAll(out, QStringLiteral("$1"));
    return out;
}

}  // namespace MultiMarkdown
