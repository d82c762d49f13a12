/*
 * Stateless string helpers that run regular expressions and whole-token tests over page HTML and
 * body class lists. The tail snippet and the containment test both reduce HTML through the same
 * plain-text step and lower-case it, so a snippet taken from one body can be looked up in another
 * despite different markup, spacing or case. The length comparison works on the raw strings it is
 * given and strips nothing.
 */
#include "app/export/VTPDFPrintText.h"

// An invalid pattern leaves the text as it was, so a bad expression never empties a page.
QString VTPDFRegexReplace(const QString& text, const QString& pattern, const QString& replacement,
                          QRegularExpression::PatternOptions options) {
    if (text.isEmpty()) return QString();
    const QRegularExpression re(pattern, options);
    if (!re.isValid()) return text;
    QString out = text;
    out.replace(re, replacement);
    return out;
}

QString VTPDFPlainTextFromHTML(const QString& html) {
    if (html.isEmpty()) return QString();
    // Scripts and styles go with their contents before the general tag pass, which would remove
    // only their tags and leave the code behind as words.
    QString t = VTPDFRegexReplace(html, QStringLiteral("<(script|style)\\b[^>]*>.*?</\\1>"),
                                  QStringLiteral(" "),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::DotMatchesEverythingOption);
    t = VTPDFRegexReplace(t, QStringLiteral("<[^>]+>"), QStringLiteral(" "));
    const struct {
        const char* from;
        const char* to;
    } entities[] = {{"&nbsp;", " "}, {"&#160;", " "}, {"&quot;", "\""}, {"&#34;", "\""},
                    {"&apos;", "'"}, {"&#39;", "'"},  {"&lt;", "<"},    {"&gt;", ">"},
                    {"&amp;", "&"}};
    // Decoding follows tag removal, so an escaped "&lt;b&gt;" survives as text. The ampersand
    // comes last: "&amp;lt;" ends as "&lt;" and is not decoded twice.
    for (const auto& e : entities)
        t.replace(QString::fromLatin1(e.from), QString::fromLatin1(e.to), Qt::CaseInsensitive);
    t = VTPDFRegexReplace(t, QStringLiteral("\\s+"), QStringLiteral(" "));
    return t.trimmed();
}

QString VTPDFTailSnippet(const QString& html) {
    const QString plain = VTPDFPlainTextFromHTML(html).toLower();
    if (plain.size() <= 80) return plain;
    QString snippet = plain.right(80);
    const qsizetype space = snippet.indexOf(QLatin1Char(' '));
    // The cut at 80 characters may split a word, so the piece before the first space is dropped,
    // but only if at least 25 characters remain. With the space at index 10, 69 are kept; at index
    // 60 the split word stays.
    if (space >= 0 && space + 1 < snippet.size() - 24) snippet = snippet.mid(space + 1);
    return snippet;
}

bool VTPDFHTMLTextContains(const QString& html, const QString& needle) {
    if (needle.isEmpty()) return true;
    return VTPDFPlainTextFromHTML(html).toLower().contains(needle.toLower());
}

QString VTPDFCriticBodyClass(bool criticRendering, long viewNumber) {
    if (!criticRendering) return QString();
    if (viewNumber == 1) return QStringLiteral("criticoriginal");
    if (viewNumber == 2) return QStringLiteral("criticedited");
    return QStringLiteral("criticmarkup");
}

QString VTPDFBodyClassAddingCritic(const QString& classes, bool criticRendering) {
    if (!criticRendering) return classes;
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    // Compares whole tokens: "criticmarkup" does not count as "critic" and still gets it added.
    if (classes.split(ws, Qt::SkipEmptyParts).contains(QLatin1String("critic"))) return classes;
    return classes.isEmpty() ? QStringLiteral("critic") : classes + QStringLiteral(" critic");
}

QString VTPDFStripDiffMarkers(const QString& html) {
    if (html.isEmpty()) return html;
    const auto options =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    QString out = VTPDFRegexReplace(
        html,
        QStringLiteral("<ins\\b[^>]*\\bclass\\s*=\\s*[\"'][^\"']*\\bdiff-marker\\b[^\"']*[\"'][^>]*>.*?</ins>"),
        QString(), options);
    // The second pass catches a first marker that has the id but not the class.
    return VTPDFRegexReplace(out,
                             QStringLiteral("<ins\\b[^>]*\\bid\\s*=\\s*[\"']firstdiff[\"'][^>]*>.*?</ins>"),
                             QString(), options);
}

QString VTPDFFilterBodyClasses(const QString& classes) {
    if (classes.isEmpty()) return QString();
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    QStringList kept;
    for (const QString& token : classes.split(ws, Qt::SkipEmptyParts))
        if (token != QLatin1String("showDiffMarkers") && token != QLatin1String("hideEditMarker") &&
            token != QLatin1String("showEditMarkerOnly"))
            kept << token;
    return kept.join(QLatin1Char(' '));
}

bool VTPDFLiveBodyLostTail(const QString& rendered, const QString& live) {
    if (rendered.isEmpty() || live.isEmpty()) return false;
    // Both tests must pass. Against a live length of 1000, 1180 passes the ratio but is only 180
    // longer, so false; 1300 gives true.
    if (rendered.size() <= qsizetype(double(live.size()) * 1.15)) return false;
    return rendered.size() - live.size() >= 201;
}

QString VTPDFCriticViewName(long value) {
    if (value == 1) return QStringLiteral("original");
    if (value == 2) return QStringLiteral("edited");
    return QStringLiteral("markup");
}
