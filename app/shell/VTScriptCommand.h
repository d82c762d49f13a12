#pragma once
// One scripting command as the handlers see it: its name, direct parameter, arguments (by the
// argument keys of the command: "To", "Profile", "Properties", "ID", "Levels" ...), the objects
// it was sent to, and the way back to the caller. A handler sets an error or a result and
// finishes the command, now or later (a suspended command finishes from a completion); the
// first finish answers, later ones are ignored.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

// Scripting error numbers.
namespace VTScriptError {
inline constexpr int kMissingParameter = -1715;
inline constexpr int kNotFound = -1717;
inline constexpr int kFailed = -10000;
inline constexpr int kBadParameter = -50;
inline constexpr int kCommandFailed = 1;
}  // namespace VTScriptError

struct VTScriptCommandResult {
    QVariant value;  // invalid: the command returns nothing
    int errorNumber = 0;
    QString errorText;
    bool isError() const { return errorNumber != 0; }
};

class VTScriptCommand {
  public:
    using Reply = std::function<void(const VTScriptCommandResult& result)>;

    VTScriptCommand(QString name, QVariant directParameter, QVariantMap arguments, Reply reply = {})
        : m_name(std::move(name)),
          m_direct(std::move(directParameter)),
          m_arguments(std::move(arguments)),
          m_reply(std::move(reply)) {}
    ~VTScriptCommand() { finish(); }

    QString name() const { return m_name; }
    QVariant directParameter() const { return m_direct; }
    QVariantMap arguments() const { return m_arguments; }
    QVariant argument(const QString& key) const { return m_arguments.value(key); }
    // The first of the keys that is present.
    QVariant argument(std::initializer_list<const char*> keys) const {
        for (const char* key : keys) {
            const auto it = m_arguments.constFind(QLatin1String(key));
            if (it != m_arguments.cend()) return it.value();
        }
        return QVariant();
    }

    // The objects the command was sent to (windows or documents); `toApplication` when it was
    // sent to the application object.
    QList<QPointer<QObject>> receivers;
    bool toApplication = false;

    void setError(int number, const QString& text) {
        m_result.errorNumber = number;
        m_result.errorText = text;
    }
    int errorNumber() const { return m_result.errorNumber; }
    QString errorText() const { return m_result.errorText; }
    void setResult(const QVariant& value) { m_result.value = value; }

    // Answers with the error or the result set so far.
    void finish() {
        if (m_finished) return;
        m_finished = true;
        if (m_reply) std::exchange(m_reply, {})(m_result);
    }
    void finish(const QVariant& value) {
        setResult(value);
        finish();
    }
    bool isFinished() const { return m_finished; }

  private:
    QString m_name;
    QVariant m_direct;
    QVariantMap m_arguments;
    Reply m_reply;
    VTScriptCommandResult m_result;
    bool m_finished = false;
};
using VTScriptCommandPtr = std::shared_ptr<VTScriptCommand>;

// Typed arguments. Each gives true with the value (or nothing when absent); a present value of
// the wrong type sets -50 "<name> must be <kind>" and gives false.
inline bool VTScriptTextArgument(VTScriptCommand& command, std::initializer_list<const char*> keys,
                                 QString* out) {
    const QVariant value = command.argument(keys);
    if (!value.isValid()) return true;
    if (value.metaType().id() != QMetaType::QString) {
        command.setError(VTScriptError::kBadParameter,
                         QStringLiteral("%1 must be text").arg(QLatin1String(*keys.begin())));
        return false;
    }
    *out = value.toString();
    return true;
}
inline bool VTScriptNumberArgument(VTScriptCommand& command, std::initializer_list<const char*> keys,
                                   std::optional<double>* out) {
    const QVariant value = command.argument(keys);
    if (!value.isValid()) return true;
    bool ok = false;
    double number = 0;
    switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Double: number = value.toDouble(&ok); break;
        case QMetaType::QString: number = value.toString().trimmed().toDouble(&ok); break;
        default: break;
    }
    if (!ok || !std::isfinite(number)) {
        command.setError(VTScriptError::kBadParameter,
                         QStringLiteral("%1 must be a number").arg(QLatin1String(*keys.begin())));
        return false;
    }
    *out = number;
    return true;
}
inline bool VTScriptBoolArgument(VTScriptCommand& command, std::initializer_list<const char*> keys,
                                 std::optional<bool>* out) {
    const QVariant value = command.argument(keys);
    if (!value.isValid()) return true;
    if (value.metaType().id() != QMetaType::Bool) {
        command.setError(VTScriptError::kBadParameter,
                         QStringLiteral("%1 must be true or false").arg(QLatin1String(*keys.begin())));
        return false;
    }
    *out = value.toBool();
    return true;
}
inline bool VTScriptRecordArgument(VTScriptCommand& command, std::initializer_list<const char*> keys,
                                   QVariantMap* out) {
    const QVariant value = command.argument(keys);
    if (!value.isValid()) return true;
    if (value.metaType().id() != QMetaType::QVariantMap) {
        command.setError(VTScriptError::kBadParameter,
                         QStringLiteral("%1 must be a record").arg(QLatin1String(*keys.begin())));
        return false;
    }
    *out = value.toMap();
    return true;
}
