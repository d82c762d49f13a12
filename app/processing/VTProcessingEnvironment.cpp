/*
 * Flattens what a render knows about its document into one map from variable name to text. The
 * entries that are present for every render come from a single initializer list. The optional ones
 * are inserted afterwards, and only when their input applies, so for those the missing name itself
 * means "off".
 */
#include "app/processing/VTProcessingEnvironment.h"

#include "app/document/VTPathUtilities.h"
#include "app/processing/CustomProcessors.h"

VTProcessingEnvironment VTMakeProcessingEnvironment(const VTProcessingEnvironmentInputs& in) {
    // CRITIC and FIRSTLOAD are set in both states, so a reader has to compare their value; finding
    // the name proves nothing.
    const auto truth = [](bool value) {
        return value ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    };
    QStringList quoted;
    // Two files /n/a.md and /n/b.md give "/n/a.md","/n/b.md"; with no files the variable is still
    // set, to empty text.
    for (const QString& file : in.includedFiles) quoted.append(u'"' + file + u'"');
    const QString extension = VTPath::pathExtension(in.documentPath);

    VTProcessingEnvironment environment{
        {QStringLiteral("HOME"), in.homeDirectory},
        {QStringLiteral("PATH"), MultiMarkdown::VTProcessingEnvironmentDefaultPATH()},
        {QStringLiteral("VANTRY_EXT"), extension.isEmpty() ? QStringLiteral("md") : extension},
        {QStringLiteral("VANTRY_PATH"), in.documentPath},
        {QStringLiteral("VANTRY_ORIGIN"), in.documentFolder},
        {QStringLiteral("VANTRY_INCLUDES"), quoted.join(u',')},
        {QStringLiteral("OUTLINE"), in.outlineMode},
        {QStringLiteral("LANGUAGE"), in.language},
        {QStringLiteral("VANTRY_PHASE"), in.phase},
        {QStringLiteral("CRITIC"), truth(in.criticMarkup)},
        {QStringLiteral("criticExportType"), in.criticExportType},
        {QStringLiteral("FIRSTLOAD"), truth(in.firstLoad)},
        {QStringLiteral("BASE"), in.baseFolder},
    };
    if (!in.cssPath.isEmpty()) environment.insert(QStringLiteral("VANTRY_CSS_PATH"), in.cssPath);
    if (in.screenplay) environment.insert(QStringLiteral("FOUNTAIN"), QStringLiteral("TRUE"));
    // The two "YES" switches differ from the "TRUE" ones, which matters to a reader that compares
    // the text.
    if (in.svgImage)
        environment.insert(QStringLiteral("VANTRY_IMAGE_PREVIEW"), QStringLiteral("YES"));
    if (in.highlightRepeats)
        environment.insert(QStringLiteral("HIGHLIGHTREPEATS"), QStringLiteral("TRUE"));
    if (in.leanpubBook) environment.insert(QStringLiteral("KRAMDOWN"), QStringLiteral("TRUE"));
    if (in.includesPreprocessed)
        environment.insert(QStringLiteral("VANTRY_INCLUDES_PREPROCESSED"), QStringLiteral("YES"));
    return environment;
}
