#pragma once
// The action types of rules, as the rules file stores them (never renumbered), their display
// names, and the small tests on the file paths that actions name.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>

enum VTTessaryActionType : quint64 {
    VTTessaryActionTypeSetStyle = 0,
    VTTessaryActionTypeRunCommand = 1,
    VTTessaryActionTypeRunEmbeddedScript = 2,
    VTTessaryActionTypeRunProcessor = 3,
    VTTessaryActionTypeSetMetadata = 4,
    VTTessaryActionTypeDeleteMetadata = 5,
    VTTessaryActionTypeFindReplace = 6,
    VTTessaryActionTypeAddTitle = 7,
    VTTessaryActionTypeShiftHeaders = 8,
    VTTessaryActionTypeNormalizeHeaders = 9,
    VTTessaryActionTypeAddTOC = 10,
    VTTessaryActionTypeInsertFile = 11,
    VTTessaryActionTypeInsertText = 12,
    VTTessaryActionTypeInsertCSSFile = 13,
    VTTessaryActionTypeInsertCSS = 14,
    VTTessaryActionTypeInsertJavaScriptFile = 15,
    VTTessaryActionTypeInsertJSURL = 16,
    VTTessaryActionTypeInsertJavaScript = 17,
    VTTessaryActionTypeSelfLinkURLs = 18,
    VTTessaryActionTypeRunShortcut = 19,
    VTTessaryActionTypeContinue = 20,
    VTTessaryActionTypeStripMetadata = 21,
    VTTessaryActionTypeConvertYAMLToMMD = 22,
    VTTessaryActionTypeConvertMMDToYAML = 23,
    VTTessaryActionTypeRunSystemService = 24,
    VTTessaryActionTypeRunAutomatorWorkflow = 25,
    VTTessaryActionTypeRunRule = 26,
};

inline constexpr int kVTTessaryActionTypeCount = 27;

// The English name of each type in number order, built once; the key of its translation.
const QStringList& VTTessaryActionTypeNames();
// The type's name from the "SpecialWindows" table ("Unknown Action" for other numbers).
QString VTTessaryDisplayNameForActionType(quint64 type);
// True for the types whose "path" names a file: Insert File, Insert CSS File, Insert
// JavaScript File.
bool VTTessaryActionTypeTakesFilePath(quint64 type);
// True when the value is a non-empty string and nothing exists at it ("~" expanded).
bool VTTessaryFilePathIsMissing(const QVariant& value);
