/*
 * Adjusts finished preview HTML with patterns compiled once, and picks the service that builds a
 * table of contents. Both HTML functions look for a plain literal before they run a pattern, so a
 * page without checkboxes or footnotes comes back as it was. The contents function reads the
 * processor setting on each call and changes no HTML itself.
 */
#include "app/processing/HTMLGuards.h"

#include "app/processing/FrontEndServices.h"
#include "app/processing/Ostrel.h"
#include "app/processing/ProcessingSettings.h"
#include "platform/core/Log.h"
#include "app/processing/TextSearch.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace MultiMarkdown {
namespace {

// Puts the class first in every class attribute, or adds a class attribute.
void addClass(QString& attributes, const QString& className) {
    if (!attributes.contains(QLatin1String("class="))) {
        attributes += QStringLiteral(" class=\"") + className + u'"';
        return;
    }
    // Two calls on an input without a class give first class="task-list-item-checkbox", then
    // class="vt-task-readonly task-list-item-checkbox".
    attributes.replace(QLatin1String("class=\""), QStringLiteral("class=\"") + className + u' ');
    attributes.replace(QLatin1String("class='"), QStringLiteral("class='") + className + u' ');
}

}  // namespace

QString finalizePreviewTaskListHTML(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex inputRe(
        QStringLiteral(R"(<input\b([^>]*\btype\s*=\s*["']?checkbox["']?[^>]*)\s*/?>)"),
        platform::RegexCaseInsensitive);
    static const Regex disabledRe(QStringLiteral(R"(\s+disabled(?:="[^"]*"|='[^']*'|(?=\s|>))?)"),
                                  platform::RegexCaseInsensitive);
    if (!inputRe.isValid()) {
        DDLogError(
            QStringLiteral("finalizePreviewTaskListHTML regex: %1").arg(inputRe.errorString()));
        return html;
    }
    // Without this pattern the boxes can still be marked, so the work goes on and "disabled" stays
    // in place. Without inputRe there is nothing to find, hence the early return above.
    if (!disabledRe.isValid())
        DDLogError(QStringLiteral("finalizePreviewTaskListHTML strip disabled regex: %1")
                       .arg(disabledRe.errorString()));
    if (!processing::containsIgnoringCase(html, QLatin1String("<input"))) return html;

    return inputRe.replaceAll(html, [&](const RegexMatch& m) {
        QString attributes = m.captured(html, 1);
        // The native attribute gives way to the two added below: aria-disabled only announces the
        // state, and tabindex -1 only takes the box out of the tab order. Neither blocks clicks as
        // "disabled" does.
        if (disabledRe.isValid()) attributes = disabledRe.replaceAll(attributes, QString());
        // The tests before each addition keep a second pass over the same HTML from adding a class
        // or attribute twice.
        if (!attributes.contains(QLatin1String("task-list-item-checkbox"), Qt::CaseInsensitive))
            addClass(attributes, QStringLiteral("task-list-item-checkbox"));
        if (!attributes.contains(QLatin1String("vt-task-readonly"), Qt::CaseInsensitive))
            addClass(attributes, QStringLiteral("vt-task-readonly"));
        if (!attributes.contains(QLatin1String("aria-disabled")))
            attributes += QStringLiteral(" aria-disabled=\"true\"");
        if (!attributes.contains(QLatin1String("tabindex")))
            attributes += QStringLiteral(" tabindex=\"-1\"");
        return QStringLiteral("<input") + attributes + u'>';
    });
}

QString formatFootnotesInHTML(const QString& html) {
    if (html.isEmpty()) return html;
    static const Regex plain(QStringLiteral(R"((<a href="#fn[:\-]\d+".*?>)(\d+)</a>)"));
    static const Regex bracketed(QStringLiteral(R"((<a href="#fn[:\-]\d+".*?>)\[(\d+)\]</a>)"));
    if (processing::indexOfLiteral(html, u"#fn") < 0) return html;
    // Both patterns begin with this literal, so a match can start only at these places. A change
    // to the beginning of either pattern must be made here too.
    const processing::LiteralStarts links(html, {u"<a href=\"#fn"});
    // With the setting on, a link text "1" becomes "[1]"; with it off, "[1]" becomes "1".
    if (processing::boolSetting(QStringLiteral("footnoteBrackets"), false))
        return plain.replaceAllAt(html, QStringLiteral("$1[$2]</a>"), links);
    // A bracketed number ends in "]</a>": a page of plain footnote numbers (the processors'
    // own form) is not tried at each of its footnote links.
    if (processing::indexOfLiteral(html, u"]</a>") < 0) return html;
    return bracketed.replaceAllAt(html, QStringLiteral("$1$2</a>"), links);
}

QString getTableOfContents(const QString& text) {
    const auto services = processing::frontEndServices();
    // The Ostrel service gets the text as it is; the other path needs the syntax normalized first.
    if (VTIsOstrelProcessorName(processing::stringSetting(QStringLiteral("defaultProcessor"))))
        return services->tableOfContentsHTMLWithOstrel(text);
    return services->markdownToTableOfContents(services->normalizeSyntax(text));
}

}  // namespace MultiMarkdown
