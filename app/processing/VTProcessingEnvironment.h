#pragma once
// The processing environment of one render: variable name to value. It becomes the whole
// environment of processor and preprocessor child processes, and transforms read switches such
// as "FOUNTAIN" from it.
#include <QMap>
#include <QString>

using VTProcessingEnvironment = QMap<QString, QString>;
