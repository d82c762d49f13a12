#pragma once
// The statistics calls of the preview page ("setStatistics", "updatecounter" ...), answered
// by the document's statistics. Arguments come from untrusted page script: wrong types are
// refused (null), never guessed.
#include <QJsonArray>
#include <QJsonValue>
#include <QStringList>

class MarkdownDocument;
class VTDocumentStatistics;

namespace VTStatisticsBridge {

// The page names handled here.
const QStringList& pageScriptNames();
// Answers one call; null for an unknown name or refused arguments.
QJsonValue call(VTDocumentStatistics* statistics, const QString& method, const QJsonArray& arguments);
QJsonValue call(MarkdownDocument* document, const QString& method, const QJsonArray& arguments);

}  // namespace VTStatisticsBridge
