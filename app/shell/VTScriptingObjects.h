#pragma once
// The scripting objects on the session bus, in place of the application's AppleScript and
// Shortcuts dictionary:
//   /com/quenfield/vantry            com.quenfield.vantry.Application
//   /com/quenfield/vantry/window/N   com.quenfield.vantry.Window (one per preview window)
// Both answer Run(s command, v direct, a{sv} arguments) → v with the scripting command names
// and argument keys, and carry the scripting properties as bus properties. A direct parameter
// that is an empty array counts as none; a command without a result replies with no value.
// Errors are com.quenfield.vantry.Error.<Name> by scripting error number.
//
// Window numbers are handed out as windows are first listed and never reused in a run.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/shell/VTScriptCommand.h"
#include "platform/services/ScriptingBus.h"

class AppController;

class VTScriptingObjects : public QObject, public platform::ScriptingObjects {
    Q_OBJECT
  public:
    static constexpr const char* kApplicationInterface = "com.quenfield.vantry.Application";
    static constexpr const char* kWindowInterface = "com.quenfield.vantry.Window";
    static constexpr const char* kWindowPathPrefix = "/com/quenfield/vantry/window/";

    VTScriptingObjects(AppController& controller, QObject* parent = nullptr);
    ~VTScriptingObjects() override;

    void handleCall(const QString& path, const QString& interface, const QString& member,
                    const QList<QVariant>& arguments, const platform::ScriptCallPtr& call) override;
    QString introspectInterfaces(const QString& path) const override;
    QStringList childNodes(const QString& path) const override;

    // The object path of a preview window (numbering it on first sight), and back.
    QString objectPathForWindow(QWidget* window);
    QWidget* windowForObjectPath(const QString& path) const;

    // A command as the bus delivers it, run on the application or on a window (for tests and
    // for the bus alike).
    void runApplicationCommand(const VTScriptCommandPtr& command);
    void runWindowCommand(QWidget* window, const VTScriptCommandPtr& command);

  private:
    void handleRun(QWidget* window, const QList<QVariant>& arguments, const platform::ScriptCallPtr& call);
    void handleProperties(QWidget* window, const QString& member, const QList<QVariant>& arguments,
                          const platform::ScriptCallPtr& call);
    // A property's value in script form (`done` may run later); false for an unknown name.
    bool readProperty(QWidget* window, const QString& name, std::function<void(const QVariant&)> done);
    void writeProperty(QWidget* window, const QString& name, const QVariant& value,
                       const platform::ScriptCallPtr& call);
    QObject* markdownDocumentOfWindow(QWidget* window) const;

    AppController& m_controller;
    QHash<int, QPointer<QWidget>> m_windows;
    QHash<const QWidget*, int> m_numbers;
    int m_nextNumber = 1;
};
