#pragma once
// The processing environment of one render: variable name to value. It becomes the whole
// environment of processor and preprocessor child processes, and transforms read switches such
// as "FOUNTAIN" from it.
#include <QMap>
#include <QString>
#include <QStringList>

#include "app/document/RenderValueMaps.h"

// What a render knows about its document, from which its environment is made.
struct VTProcessingEnvironmentInputs {
    QString homeDirectory;   // the user's real home folder
    QString documentPath;    // the document's file (or the base file it uses instead)
    QString documentFolder;  // the document's folder
    QStringList includedFiles;
    QString outlineMode = QStringLiteral("NONE");  // "APA", "DECIMAL" or "NONE"
    QString language;
    QString phase = QStringLiteral("PROCESS");  // "PREPROCESS" or "PROCESS"
    QString cssPath;
    bool screenplay = false;
    bool criticMarkup = false;
    QString criticExportType = QStringLiteral("0");
    bool firstLoad = false;
    bool svgImage = false;
    bool highlightRepeats = false;
    bool leanpubBook = false;  // "bookTxtIsLeanpub" on and the base file is "Book.txt"
    QString baseFolder;
    bool includesPreprocessed = false;
};

// HOME, PATH (the system folders only: the document's folder is in VANTRY_ORIGIN, never on
// the search path), VANTRY_EXT ("md" without an extension), VANTRY_PATH, VANTRY_ORIGIN,
// VANTRY_INCLUDES (each path in double quotes, comma-separated), OUTLINE, LANGUAGE,
// VANTRY_PHASE, CRITIC, criticExportType, FIRSTLOAD and BASE always; VANTRY_CSS_PATH,
// FOUNTAIN, VANTRY_IMAGE_PREVIEW, HIGHLIGHTREPEATS, KRAMDOWN and
// VANTRY_INCLUDES_PREPROCESSED when they apply.
VTProcessingEnvironment VTMakeProcessingEnvironment(const VTProcessingEnvironmentInputs& inputs);
