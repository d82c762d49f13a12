#pragma once
// Helpers of the tests that run rules: a rule set in a scratch folder, a controller over it,
// and the processing-log lines and alerts the run produced.
#include <QFile>
#include <QMutex>
#include <QStringList>
#include <memory>

#include "app/Tessary/VTTessaryController.h"
#include "app/Tessary/VTTessaryTransformer.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace tessarytest {

struct LogLine {
    QString message;
    unsigned type = 0;
    QString icon;
};

// Collects what the rules write to the log window and the alerts they show.
class OutputCapture {
  public:
    OutputCapture() : m_state(std::make_shared<State>()) {
        auto state = m_state;
        VTTessaryOutput output;
        output.logMessage = [state](const QString& m, unsigned type, const QString& icon) {
            QMutexLocker lock(&state->mutex);
            state->lines.append({m, type, icon});
        };
        output.showAlert = [state](const QString& title, const QString& message) {
            QMutexLocker lock(&state->mutex);
            state->alerts.append(title + QStringLiteral(" | ") + message);
        };
        VTTessaryOutput::install(output);
    }
    ~OutputCapture() { VTTessaryOutput::reset(); }

    QList<LogLine> lines() const {
        QMutexLocker lock(&m_state->mutex);
        return m_state->lines;
    }
    QStringList messages() const {
        QStringList out;
        for (const LogLine& l : lines()) out << l.message;
        return out;
    }
    // The lines of the type that contain the text.
    int count(const QString& text, int type = -1) const {
        int n = 0;
        for (const LogLine& l : lines())
            if (l.message.contains(text) && (type < 0 || int(l.type) == type)) ++n;
        return n;
    }
    QStringList alerts() const {
        QMutexLocker lock(&m_state->mutex);
        return m_state->alerts;
    }
    void clear() {
        QMutexLocker lock(&m_state->mutex);
        m_state->lines.clear();
        m_state->alerts.clear();
    }

  private:
    struct State {
        QMutex mutex;
        QList<LogLine> lines;
        QStringList alerts;
    };
    std::shared_ptr<State> m_state;
};

// A rule set stored in a scratch folder and a controller over it.
struct RulesFixture {
    QString dir = testsupport::scratchDir("rules-run");
    platform::UserDefaults defaults{dir + "/defaults.plist"};
    VTTessaryRuleSet set{dir + "/VTTessaryRules.dat", defaults};
    VTTessaryController controller{&set};

    void setRules(const QList<VTTessaryRule>& rules) { set.setRules(rules); }
    QString run(const QString& text, const QString& phase, const QString& path = "/p/a.md") {
        return controller.processFileAtPath(path, text, phase).value_or(QStringLiteral("<nil>"));
    }
};

inline VTTessaryAction action(quint64 type, const QVariantMap& parameters = {}) {
    return VTTessaryAction(type, parameters);
}

inline VTTessaryRule rule(const QString& name, const QList<VTTessaryAction>& actions,
                          const QString& phase = QString()) {
    VTTessaryRule r;
    r.name = name;
    r.phase = phase;
    r.actions = actions;
    return r;
}

// An executable script written into the folder.
inline QString writeScript(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = dir + u'/' + name;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup);
    return path;
}

}  // namespace tessarytest
