#pragma once
// The table of default settings registered at every launch: every key a part of the application
// reads, with the value it gets until the user stores another. Registration writes nothing to
// disk.
#include <QString>
#include <QVariantMap>

// The values made at launch.
struct VTRegisteredDefaultsInputs {
    QString customStylesFolder;  // "Custom CSS Styles" in the support folder
    QString avoidWords;          // resource "defaultAvoidWords.txt"
    QString alternateWords;      // resource "defaultAlternateWords.txt"
    QString mathJaxBase;         // the MathJax copy among the resources
};

inline constexpr int kVTRegisteredDefaultsCount = 299;

QVariantMap VTRegisteredDefaultsTable(const VTRegisteredDefaultsInputs& inputs);
// The table together with the defaults of the processor front end, as launch registers them.
QVariantMap VTRegisteredDefaultsForLaunch(const VTRegisteredDefaultsInputs& inputs);
