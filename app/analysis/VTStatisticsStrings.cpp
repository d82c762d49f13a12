/*
 * Supplies the wording of the statistics displays and fills in its placeholders. A lookup hands
 * the "Statistics" table name and the built-in English table to the shared lookup function, which
 * picks the text. The text may be a format, so a caller usually looks it up first and then passes
 * it with its values to the filling function. That function leaves parsing to VTFormatDirectives
 * and only decides what each directive turns into.
 */
#include "app/analysis/VTStatisticsStrings.h"

#include "app/analysis/VTFormatDirectives.h"
#include "app/document/VTLocalizedStrings.h"

namespace vtlocalized {

// Built on the first call and then shared by all callers. Values are matched to directives by
// position, so a changed text must keep its directives in the order in which callers pass the
// values. Only "stats.targetProgress" uses number directives; the other formats take text.
const QHash<QString, QString>& statisticsFallbacks() {
    // Allocated once and never deleted, so the returned reference stays valid even while other
    // static objects are destroyed at exit.
    static const QHash<QString, QString>* table = new QHash<QString, QString>{
        {"stats.char.plural", "chars"},
        {"stats.char.singular", "char"},
        {"stats.countWithNumber", "%@ %@"},
        {"stats.drawer.gulpeaseAppend", "    Gulpease: %@"},
        {"stats.drawer.placeholder", "Words:    Lines:    Characters:"},
        {"stats.drawer.readability", "Reading Ease: %@    Grade Level: %@    Fog Index: %@"},
        {"stats.drawer.summary", "Paragraphs: %@     Sentences: %@    Characters: %@"},
        {"stats.label.gradeLevel", "Grade Level:"},
        {"stats.label.gulpease", "Gulpease:"},
        {"stats.label.gulpeaseBand", "Gulpease band:"},
        {"stats.label.readingEase", "Reading Ease:"},
        {"stats.selection.char", "Char:"},
        {"stats.selection.sent", "Sent:"},
        {"stats.selection.word", "Word:"},
        {"stats.status.calculatingBasicStats", "Calculating basic stats"},
        {"stats.status.calculatingWordComplexity", "Calculating word complexity"},
        {"stats.status.countingParagraphs", "Counting paragraphs"},
        {"stats.status.countingSentences", "Counting sentences"},
        {"stats.status.countingSyllables", "Counting syllables"},
        {"stats.status.countingWords", "Counting words"},
        {"stats.targetProgress", "%2.1f%% of %.0f word target"},
        {"stats.tooltip.fleschEnglish",
         "Flesch-Kincaid Reading Ease (English). The higher that number is, the easier the text "
         "is to read."},
        {"stats.tooltip.fleschFrench",
         "Flesch Reading Ease (French adaptation). Higher is easier to read."},
        {"stats.tooltip.fleschGerman",
         "Flesch Reading Ease (German/Amstad adaptation). Higher is easier to read."},
        {"stats.tooltip.fleschPortuguese",
         "Flesch Reading Ease (Portuguese adaptation). Higher is easier to read."},
        {"stats.tooltip.fleschSpanish",
         QString::fromUtf8("Flesch Reading Ease (Spanish/Fernández-Huerta adaptation). Higher is "
                           "easier to read.")},
        {"stats.tooltip.gradeLevel",
         "A number that corresponds to the grade a person will need to have reached to "
         "understand it."},
        {"stats.tooltip.gulpeaseBand.1",
         QString::fromUtf8("0–39: Difficult (even for experienced readers)")},
        {"stats.tooltip.gulpeaseBand.2",
         QString::fromUtf8("40–59: Fairly difficult (upper secondary)")},
        {"stats.tooltip.gulpeaseBand.3",
         QString::fromUtf8("60–79: Medium difficulty (lower secondary)")},
        {"stats.tooltip.gulpeaseBand.4", QString::fromUtf8("80–100: Very easy (primary school)")},
        {"stats.tooltip.gulpeaseBandDefault",
         QString::fromUtf8("Gulpease band (1–4), derived from the Gulpease score.")},
        {"stats.tooltip.gulpeasePrimary",
         "Using the Gulpease index (Italian readability). Higher is easier to read."},
        {"stats.word.plural", "words"},
        {"stats.word.singular", "word"},
    };
    return *table;
}

}  // namespace vtlocalized

QString VTStatisticsLocalizedString(const QString& key) {
    return vtlocalized::lookup(key, QStringLiteral("Statistics"), vtlocalized::statisticsFallbacks());
}

QString VTStatisticsFormat(const QString& format, const QVariantList& values) {
    // With floats enabled, "%2.1f%% of %.0f word target" and the values 45.5 and 1000 give "45.5%
    // of 1000 word target".
    return VTFormatDirectives::fill(format, {.floats = true}, [&](const VTFormatDirectives::Directive& d) {
        // A format with more directives than values is tolerated: the surplus ones become empty
        // text here and 0 in the number branch.
        if (d.kind == VTFormatDirectives::Directive::Text)
            return d.index < values.size() ? values.at(d.index).toString() : QString();
        const double v = d.index < values.size() ? values.at(d.index).toDouble() : 0.0;
        // The caps keep a format with a huge width or precision from producing an enormous string;
        // 17 digits are enough to tell any two doubles near 1 apart.
        return QString::asprintf("%*.*f", qMin(d.width, 64), qMin(d.precision, 17), v);
    });
}
