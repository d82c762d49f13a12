#include "app/Tessary/VTTessaryTransformer.h"

#include <QHash>
#include <QProcessEnvironment>
#include <chrono>
#include <mutex>

#include "app/document/VTAccessPrompter.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/document/VTLogViewer.h"
#include "app/processing/Metadata.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"

using platform::Regex;
using platform::RegexMatch;

namespace {

std::mutex& outputMutex() {
    static std::mutex m;
    return m;
}

void defaultLogMessage(const QString& message, unsigned type, const QString& icon) {
    if (VTLogViewer* viewer = VTLogViewer::sharedLogViewer()) viewer->logMessage(message, type, icon);
}

void defaultShowAlert(const QString& title, const QString& message) {
    VTAlertRequest request;
    request.messageText = title;
    request.informativeText = message;
    request.buttons = {vtlocalized::localizedStringFromTable(QStringLiteral("OK"),
                                                             QStringLiteral("SpecialWindows"))};
    request.style = VTAlertRequest::Style::Warning;
    platform::dispatchMainAsync([request] { VTSharedAccessPrompter()->runAlert(request, nullptr); });
}

VTTessaryOutput& installedOutput() {
    static VTTessaryOutput output;
    return output;
}

VTTessaryOutput withDefaults(VTTessaryOutput o) {
    if (!o.logMessage) o.logMessage = defaultLogMessage;
    if (!o.showAlert) o.showAlert = defaultShowAlert;
    return o;
}

// Alerts of the actions: the same title and message at most once in this time.
constexpr auto kAlertRepeatInterval = std::chrono::seconds(5);

std::mutex& alertMutex() {
    static std::mutex m;
    return m;
}

QHash<QString, std::chrono::steady_clock::time_point>& recentAlerts() {
    static QHash<QString, std::chrono::steady_clock::time_point> alerts;
    return alerts;
}

void readMetadataLines(const QString& block, QVariantMap& into) {
    static const Regex line(QStringLiteral(R"(^(.*?)\s*:\s*(.*?)\s*$)"));
    for (const QString& l : block.split(u'\n')) {
        const std::optional<RegexMatch> m = line.firstMatch(l);
        if (!m) continue;
        const QString key = m->captured(l, 1);
        if (!key.isEmpty()) into.insert(key, m->captured(l, 2));
    }
}

QString stringValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(u':');
    return value.toString();
}

void mergeExtraVariables(const QVariant& extra, QVariantMap& into) {
    if (extra.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = extra.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) into.insert(it.key(), stringValue(*it));
    } else if (extra.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : extra.toList()) {
            const QVariantMap entry = element.toMap();
            if (entry.contains(QStringLiteral("key")) && entry.contains(QStringLiteral("value")))
                into.insert(entry.value(QStringLiteral("key")).toString(),
                            stringValue(entry.value(QStringLiteral("value"))));
        }
    }
}

}  // namespace

VTTessaryOutput VTTessaryOutput::current() {
    std::lock_guard lock(outputMutex());
    return withDefaults(installedOutput());
}

void VTTessaryOutput::install(const VTTessaryOutput& output) {
    std::lock_guard lock(outputMutex());
    installedOutput() = output;
}

void VTTessaryOutput::reset() {
    std::lock_guard lock(outputMutex());
    installedOutput() = VTTessaryOutput();
    std::lock_guard alerts(alertMutex());
    recentAlerts().clear();
}

namespace {

// What the log window or an alert shows of a text: a program's error output can be as long as
// the document it was given, and laying out megabytes stalls the main thread. The system log
// gets the whole text.
QString boundedForDisplay(const QString& text, qsizetype limit) {
    if (text.size() <= limit) return text;
    DDLogInfo(QStringLiteral("[Tessary] %1").arg(text));
    return text.left(limit) +
           QStringLiteral("\n… (%1 more characters; the whole text is in the system log)")
               .arg(text.size() - limit);
}

constexpr qsizetype kLogLineLimit = 4000;
constexpr qsizetype kAlertTextLimit = 2000;

}  // namespace

void VTTessaryLogMessage(const QString& message, unsigned type, const QString& icon) {
    VTTessaryOutput::current().logMessage(boundedForDisplay(message, kLogLineLimit), type, icon);
}

QString VTTessaryTransformer::applyActions(const QList<VTTessaryAction>& actions,
                                           const QString& text, const Context& context) {
    QString current = text;
    for (const VTTessaryAction& action : actions) current = applyAction(action, current, context);
    return current;
}

QString VTTessaryTransformer::applyAction(const VTTessaryAction& action, const QString& text,
                                          const Context& c) {
    switch (action.type()) {
    case VTTessaryActionTypeRunCommand: return runCommand(text, action, c);
    case VTTessaryActionTypeRunEmbeddedScript: return runEmbeddedScript(text, action, c);
    case VTTessaryActionTypeRunProcessor: return runProcessor(text, &action, c);
    case VTTessaryActionTypeSetMetadata: return setMetadata(text, action, c);
    case VTTessaryActionTypeDeleteMetadata: return deleteMetadata(text, action, c);
    case VTTessaryActionTypeFindReplace: return searchAndReplace(text, action, c);
    case VTTessaryActionTypeAddTitle: return addTitle(text, action, c);
    case VTTessaryActionTypeShiftHeaders: return shiftHeaders(text, action, c);
    case VTTessaryActionTypeNormalizeHeaders: return normalizeHeaders(text, action, c);
    case VTTessaryActionTypeAddTOC: return insertTOC(text, action, c);
    case VTTessaryActionTypeInsertFile: return insertFile(text, action, c);
    case VTTessaryActionTypeInsertText: return insertText(text, action, c);
    case VTTessaryActionTypeInsertCSSFile: return insertCSSFile(text, action, c);
    case VTTessaryActionTypeInsertCSS: return insertCSS(text, action, c);
    case VTTessaryActionTypeInsertJavaScriptFile: return insertJavaScriptFile(text, action, c);
    case VTTessaryActionTypeInsertJSURL: return insertJSURL(text, action, c);
    case VTTessaryActionTypeInsertJavaScript: return insertJavaScript(text, action, c);
    case VTTessaryActionTypeSelfLinkURLs: return selfLinkURLs(text, action, c);
    case VTTessaryActionTypeRunShortcut: return runShortcut(text, action, c);
    case VTTessaryActionTypeStripMetadata: return stripMetadata(text, action, c);
    case VTTessaryActionTypeConvertYAMLToMMD: return convertYAMLToMMD(text, action, c);
    case VTTessaryActionTypeConvertMMDToYAML: return convertMMDToYAML(text, action, c);
    case VTTessaryActionTypeRunSystemService: return runSystemService(text, action, c);
    case VTTessaryActionTypeRunAutomatorWorkflow: return runAutomatorWorkflow(text, action, c);
    default: return text;  // Set Style, Continue, Run Rule and unknown numbers
    }
}

QVariantMap VTTessaryTransformer::extractMetadataFromText(const QString& text) {
    QVariantMap metadata;
    static const Regex yaml(QStringLiteral(R"(^---\n([\s\S]*?)\n---\n)"));
    if (const auto m = yaml.firstMatch(text); m && m->start() == 0)
        readMetadataLines(m->captured(text, 1), metadata);
    static const Regex mmd(QStringLiteral(R"(^((?:[^:\n]+:.*\n)+)\s*\n)"));
    if (const auto m = mmd.firstMatch(text); m && m->start() == 0)
        readMetadataLines(m->captured(text, 1), metadata);
    const QVariantMap pandoc = MultiMarkdown::extractPandocMetadata(text);
    for (auto it = pandoc.begin(); it != pandoc.end(); ++it) metadata.insert(it.key(), *it);
    static const Regex comment(QStringLiteral(R"(<!--\s*(.*?)\s*:\s*(.*?)\s*-->)"));
    comment.enumerate(text, [&](const RegexMatch& m) {
        const QString key = m.captured(text, 1);
        if (!key.isEmpty()) metadata.insert(key, m.captured(text, 2));
        return true;
    });
    return metadata;
}

QVariantMap VTTessaryTransformer::variableLookupForText(const QString& text, const Context& c) {
    QVariantMap table = extractMetadataFromText(text);
    const QString filePath = c.value(QStringLiteral("filePath")).toString();
    if (c.contains(QStringLiteral("filePath"))) {
        table.insert(QStringLiteral("VANTRY_PATH"), filePath);
        table.insert(QStringLiteral("VANTRY_ORIGIN"), filePath);
    }
    const std::pair<const char*, const char*> named[] = {{"fileExt", "VANTRY_EXT"},
                                                         {"phase", "VANTRY_PHASE"},
                                                         {"cssPath", "VANTRY_CSS_PATH"},
                                                         {"includes", "VANTRY_INCLUDES"}};
    for (const auto& [key, variable] : named) {
        const QString k = QString::fromLatin1(key);
        if (c.contains(k)) table.insert(QString::fromLatin1(variable), stringValue(c.value(k)));
    }
    if (c.contains(QStringLiteral("env"))) mergeExtraVariables(c.value(QStringLiteral("env")), table);
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        const QString value = environment.value(name);
        if (value.isEmpty()) continue;
        if (!table.contains(name)) table.insert(name, value);
        if (name.startsWith(QLatin1String("MD_")) && name.size() > 3) {
            const QString bare = name.mid(3);
            if (!table.contains(bare)) table.insert(bare, value);
        }
    }
    return table;
}

QString VTTessaryTransformer::valueForVariableKey(const QString& key, const QVariantMap& lookup) {
    if (key.isEmpty()) return QString();
    if (const QString exact = lookup.value(key).toString(); !exact.isEmpty()) return exact;
    for (auto it = lookup.begin(); it != lookup.end(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0 && !it->toString().isEmpty())
            return it->toString();
    if (const QString env = qEnvironmentVariable(key.toUtf8().constData()); !env.isEmpty())
        return env;
    QString reduced;
    for (QChar ch : key)
        if (ch.isLetterOrNumber()) reduced += ch.toLower();
    if (!reduced.isEmpty()) {
        const QString name = QStringLiteral("MD_") + reduced;
        if (lookup.contains(name)) {
            if (const QString v = lookup.value(name).toString(); !v.isEmpty()) return v;
        } else if (const QString env = qEnvironmentVariable(name.toUtf8().constData());
                   !env.isEmpty()) {
            return env;
        }
    }
    return QString();
}

QString VTTessaryTransformer::stringByReplacingMetadataKeysInString(const QString& string,
                                                                    const QVariantMap& lookup) {
    static const Regex variable(QStringLiteral(R"(\[%([a-zA-Z0-9_\-]+)\])"));
    return variable.replaceAll(string, [&](const RegexMatch& m) {
        return valueForVariableKey(m.captured(string, 1), lookup);
    });
}

bool VTTessaryTransformer::isHTMLSnippet(const QString& text) {
    if (text.isEmpty()) return false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && (text[i].isSpace())) ++i;
        if (i >= n) return false;
        qsizetype end = text.indexOf(u'\n', i);
        if (end < 0) end = n;
        const QString line = text.mid(i, end - i).trimmed();
        if (!line.isEmpty()) {
            static const Regex tag(QStringLiteral(R"(<([A-Za-z][^>]*)>)"));
            return tag.hasMatch(line);
        }
        i = end + 1;
    }
    return false;
}

namespace vttessary_detail {

// Shows the alert (queued to the main thread) without the repeat check.
void postAlert(const QString& title, const QString& message) {
    VTTessaryOutput::current().showAlert(title, boundedForDisplay(message, kAlertTextLimit));
}

}  // namespace vttessary_detail

void VTTessaryTransformer::showAlertWithTitle(const QString& title, const QString& message) {
    const QString key = title + u'\n' + message;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(alertMutex());
        auto& recent = recentAlerts();
        const auto it = recent.constFind(key);
        if (it != recent.constEnd() && now - *it < kAlertRepeatInterval) {
            DDLogWarn(QStringLiteral("[Tessary] Alert not shown again: %1: %2").arg(title, message));
            return;
        }
        recent.insert(key, now);
    }
    vttessary_detail::postAlert(title, message);
}
