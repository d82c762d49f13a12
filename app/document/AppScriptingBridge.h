#pragma once
// What other applications are running and what an AppleScript gives back, asked by the
// documents that show another application's content (MarsEdit, VoodooPad). Neither exists on
// Linux, so the bridge in force by default finds nothing running, and a MarsEdit document shows
// the "not running" message; a desktop that can script such an editor installs its own bridge.
#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

// A running application as the system lists it.
struct VTRunningApplication {
    QString localizedName;
    qint64 processIdentifier = 0;
    bool finishedLaunching = true;
};

// What one AppleScript gave back.
struct VTScriptResult {
    // The script failed; `errorMessage` says why.
    bool failed = false;
    QString errorMessage;
    // The script gave a result (a descriptor); false for no result at all.
    bool hasResult = false;
    // The result's string value, absent when it has none.
    std::optional<QString> stringValue;
    // The result's four-character type code ('TEXT', 'utxt', 'long', 'bool', 'msng', ...).
    quint32 descriptorType = 0;
    QByteArray data;  // the result's raw bytes
    qint32 int32Value = 0;
    bool booleanValue = false;
    // The items of a list result ('list'), in order.
    std::vector<VTScriptResult> listItems;

    static constexpr quint32 typeCode(const char (&code)[5]) {
        return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) |
               (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
    }
    bool isMissingValue() const { return hasResult && descriptorType == typeCode("msng"); }
    bool isList() const { return hasResult && descriptorType == typeCode("list"); }
};

class VTAppScriptingBridge {
  public:
    virtual ~VTAppScriptingBridge() = default;
    // The running applications with this bundle identifier (fresh on every call).
    virtual QList<VTRunningApplication> runningApplicationsWithBundleIdentifier(
        const QString& bundleIdentifier) = 0;
    // Compiles and runs the script, blocking until it ends.
    virtual VTScriptResult runAppleScript(const QString& source) = 0;
    // Whether other applications can be asked anything at all here: where they cannot, what
    // only works through them (MarsEdit posts, Hookmark links) is not offered.
    virtual bool scriptsApplications() const { return true; }

    // The bridge in force: by default one that finds no application running and runs no
    // script. Null restores that one.
    static std::shared_ptr<VTAppScriptingBridge> shared();
    static void setShared(std::shared_ptr<VTAppScriptingBridge> bridge);
};
