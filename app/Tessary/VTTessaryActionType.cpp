/*
 * Maps the stored number of an action type to a translated display name and answers two questions
 * about file paths in actions. The name list is indexed by that number, so its order is tied to
 * the enum. The path tests are independent: one looks at the type, the other at the value.
 */
#include "app/Tessary/VTTessaryActionType.h"

#include <QFileInfo>
#include <QStringList>

#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTPathUtilities.h"

const QStringList& VTTessaryActionTypeNames() {
    // The position is the type's number, so a new name goes at the end, together with its enum
    // value.
    static const QStringList names = {
        QStringLiteral("Set Style"),
        QStringLiteral("Run Command"),
        QStringLiteral("Run Embedded Script"),
        QStringLiteral("Run Processor"),
        QStringLiteral("Set Metadata"),
        QStringLiteral("Delete Metadata"),
        QStringLiteral("Find & Replace"),
        QStringLiteral("Add Title"),
        QStringLiteral("Shift Headers"),
        QStringLiteral("Normalize Headers"),
        QStringLiteral("Add TOC"),
        QStringLiteral("Insert File"),
        QStringLiteral("Insert Text"),
        QStringLiteral("Insert CSS File"),
        QStringLiteral("Insert CSS"),
        QStringLiteral("Insert JavaScript File"),
        QStringLiteral("Insert JS URL"),
        QStringLiteral("Insert JavaScript"),
        QStringLiteral("Self-Link URLs"),
        QStringLiteral("Run Shortcut"),
        QStringLiteral("Continue"),
        QStringLiteral("Strip Metadata"),
        QStringLiteral("Convert YAML to MMD"),
        QStringLiteral("Convert MMD to YAML"),
        QStringLiteral("Run System Service"),
        QStringLiteral("Run Automator Workflow"),
        QStringLiteral("Run Rule"),
    };
    return names;
}

QString VTTessaryDisplayNameForActionType(quint64 type) {
    const QStringList& names = VTTessaryActionTypeNames();
    // The check precedes the narrowing to int, so huge numbers cannot wrap into range: 26 gives
    // "Run Rule", 27 "Unknown Action".
    const QString key =
        type < quint64(names.size()) ? names[int(type)] : QStringLiteral("Unknown Action");
    return vtlocalized::localizedStringFromTable(key, QStringLiteral("SpecialWindows"));
}

bool VTTessaryActionTypeTakesFilePath(quint64 type) {
    return type == VTTessaryActionTypeInsertFile || type == VTTessaryActionTypeInsertCSSFile ||
           type == VTTessaryActionTypeInsertJavaScriptFile;
}

bool VTTessaryFilePathIsMissing(const QVariant& value) {
    // Unset or empty values are not reported as missing, so a field not yet filled in does not
    // count as a lost file.
    if (value.typeId() != QMetaType::QString) return false;
    const QString path = value.toString();
    if (path.isEmpty()) return false;
    return !QFileInfo::exists(VTPath::expandingTildeInPath(path));
}
