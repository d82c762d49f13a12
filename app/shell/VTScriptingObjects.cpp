/*
 * Exposes the application and its open windows as D-Bus objects that scripts can inspect, command
 * and read or change through properties. handleCall() resolves the path to a window, or to null
 * for the application, and passes that pointer on to either handleRun() or handleProperties(). Run
 * builds a VTScriptCommand whose reply answers the bus call, perhaps long after the handler has
 * returned. Properties are described by two static tables which drive introspection, lookup, type
 * checks and GetAll alike. Window numbers are given out on demand and connect paths to windows for
 * as long as the windows live.
 */
#include "app/shell/VTScriptingObjects.h"

#include <QDBusObjectPath>
#include <QDBusVariant>

#include "app/shell/AppController.h"
#include "app/shell/ExportAppleScriptHandler.h"
#include "app/shell/VTAppleScriptAutomation.h"
#include "app/shell/VTScriptingSupport.h"
#include "platform/core/Log.h"
#include "platform/services/SessionBusCommands.h"

namespace {

const char* const kProperties = "org.freedesktop.DBus.Properties";

// The argument types listed here have to agree with the "sva{sv}" signature that handleRun()
// insists on; a caller that follows the introspection data would otherwise be refused.
QString runMethodXML() {
    return QStringLiteral(
        "    <method name=\"Run\">\n"
        "      <arg name=\"command\" type=\"s\" direction=\"in\"/>\n"
        "      <arg name=\"direct\" type=\"v\" direction=\"in\"/>\n"
        "      <arg name=\"arguments\" type=\"a{sv}\" direction=\"in\"/>\n"
        "      <arg name=\"result\" type=\"v\" direction=\"out\"/>\n"
        "    </method>\n");
}

QString propertyXML(const char* name, const char* type, bool writable) {
    return QStringLiteral("    <property name=\"%1\" type=\"%2\" access=\"%3\"/>\n")
        .arg(QLatin1String(name), QLatin1String(type), QLatin1String(writable ? "readwrite" : "read"));
}

// One row of a property table. The type is a D-Bus signature used in two places: introspection
// prints it, and writeProperty() demands a bool for "b" and text for anything else.
struct PropertyInfo {
    const char* name;
    const char* type;
    bool writable;
};

// A row added here also needs a branch in readProperty(). Without one the name counts as known but
// its callback does not run, so Get gives no answer and GetAll waits forever for the missing
// value.
const std::vector<PropertyInfo>& applicationProperties() {
    static const std::vector<PropertyInfo> infos = {
        {"windows", "ao", false},        {"profiles", "as", false},        {"availableProcessors", "as", false},
        {"previewStyleNames", "as", false}, {"exportProfile", "s", true},  {"defaultStyle", "s", true},
        {"getProfilesList", "as", false}, {"style", "s", true},
    };
    return infos;
}

// The same pairing with readProperty() holds for these rows, which also need a fitting fallback
// for windows without a Markdown document and, when writable, a branch in writeProperty().
const std::vector<PropertyInfo>& windowProperties() {
    static const std::vector<PropertyInfo> infos = {
        {"document", "s", false},
        {"style", "s", true},
        {"appleScriptProcessor", "s", true},
        {"appleScriptPreprocessor", "s", true},
        {"appleScriptSourceText", "s", false},
        {"criticMarkupMode", "b", true},
        {"isAutoscrolling", "b", false},
        {"isSpeedReading", "b", false},
        {"appleScriptStatistics", "a{sv}", false},
        {"appleScriptHeadings", "aa{sv}", false},
        {"appleScriptCurrentHeadingID", "s", false},
    };
    return infos;
}

// The match is exact and case-sensitive. The returned pointer leads into one of the static tables,
// so it stays valid for the life of the process; null means the property is unknown.
const PropertyInfo* findProperty(const std::vector<PropertyInfo>& infos, const QString& name) {
    for (const PropertyInfo& info : infos)
        if (name == QLatin1String(info.name)) return &info;
    return nullptr;
}

// The script value of a bus argument; false (and the call answered -50) when it cannot be read.
bool readArgument(const QVariant& argument, QVariant* value, const platform::ScriptCallPtr& call) {
    QString error;
    if (platform::scriptValueFromBus(argument, value, &error)) return true;
    call->fail(VTScriptError::kBadParameter, error);
    return false;
}

// The bus form of a property value; the windows list travels as object paths.
QVariant busPropertyValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QList<QDBusObjectPath>>()) return value;
    return platform::busValueFromScript(value);
}

// The error number decides: when a handler has set both a result and an error, only the error
// reaches the caller.
void answer(const platform::ScriptCallPtr& call, const VTScriptCommandResult& result) {
    if (result.isError()) call->fail(result.errorNumber, result.errorText);
    else call->reply(result.value);
}

// The "Type" of an export command, lower-cased and one the application exports; false with
// the command's error set otherwise.
bool exportTypeArgument(VTScriptCommand& c, QString* type) {
    if (!VTScriptTextArgument(c, {"Type"}, type)) return false;
    *type = type->toLower();
    // VTScriptTextArgument() also succeeds when the argument is absent and then leaves the text
    // untouched, so a missing Type and an empty one both end here with -1715. A Type that is
    // present but unknown gets -50 below, together with the list of accepted names.
    if (type->isEmpty()) {
        c.setError(VTScriptError::kMissingParameter, QStringLiteral("export requires Type"));
        return false;
    }
    if (!AppController::scriptExportTypes().contains(*type)) {
        c.setError(VTScriptError::kBadParameter,
                   QStringLiteral("Type must be one of: %1").arg(AppController::scriptExportTypes().join(QStringLiteral(", "))));
        return false;
    }
    return true;
}

}  // namespace

VTScriptingObjects::VTScriptingObjects(AppController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {
    platform::registerScriptBusTypes();
}

VTScriptingObjects::~VTScriptingObjects() = default;

// Gives a window its path and numbers it on first request; asking again for the same living window
// returns the same path. Numbers only count upwards, so a path kept by a script does not come to
// mean another window later. A null window gives a null string.
QString VTScriptingObjects::objectPathForWindow(QWidget* window) {
    if (!window) return QString();
    const auto it = m_numbers.constFind(window);
    // The key is a bare address, which a new window may reuse after an old one was deleted. If
    // window 3 is gone and another lands at its address, the entry for 3 no longer holds that
    // window, so the comparison fails and the newcomer gets a fresh number.
    if (it != m_numbers.cend() && m_windows.value(it.value()) == window)
        return QLatin1String(kWindowPathPrefix) + QString::number(it.value());
    const int number = m_nextNumber++;
    m_numbers.insert(window, number);
    m_windows.insert(number, window);
    return QLatin1String(kWindowPathPrefix) + QString::number(number);
}

// The reverse of objectPathForWindow(), but it assigns nothing: a number that was not given out
// finds no window.
QWidget* VTScriptingObjects::windowForObjectPath(const QString& path) const {
    const QString prefix = QLatin1String(kWindowPathPrefix);
    if (!path.startsWith(prefix)) return nullptr;
    bool ok = false;
    const int number = path.mid(prefix.size()).toInt(&ok);
    if (!ok) return nullptr;
    QWidget* window = m_windows.value(number).data();
    // Being alive is not enough, because a closed window may still exist as an object. Only
    // windows in the controller's current list can be reached, and the rest are treated like
    // unknown paths.
    if (!window || !m_controller.scriptingWindowsFrontToBack().contains(window)) return nullptr;
    return window;
}

// Null covers three cases: no window, a window without a document, and a document of another kind.
// Callers take null as the sign to answer with a fallback value instead of an error.
QObject* VTScriptingObjects::markdownDocumentOfWindow(QWidget* window) const {
    QObject* document = window ? m_controller.documents().documentForWindow(window) : nullptr;
    return document && m_controller.documents().isMarkdownDocument(document) ? document : nullptr;
}

// Describes the object at a path, or returns a null string when nothing is there. The application
// and window blocks are generated from the property tables, so a new row appears without a change
// here; the Properties interface is the same for both and is written out by hand.
QString VTScriptingObjects::introspectInterfaces(const QString& path) const {
    auto block = [](const char* interface, const std::vector<PropertyInfo>& infos) {
        QString xml = QStringLiteral("  <interface name=\"%1\">\n").arg(QLatin1String(interface));
        xml += runMethodXML();
        for (const PropertyInfo& info : infos) xml += propertyXML(info.name, info.type, info.writable);
        xml += QStringLiteral("  </interface>\n");
        return xml;
    };
    QString xml;
    if (path == QLatin1String(platform::SessionBusCommands::kObjectPath))
        xml = block(kApplicationInterface, applicationProperties());
    else if (windowForObjectPath(path))
        xml = block(kWindowInterface, windowProperties());
    else
        return QString();
    xml += QStringLiteral(
        "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
        "    <method name=\"Get\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"out\"/></method>\n"
        "    <method name=\"Set\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"name\" type=\"s\" direction=\"in\"/><arg name=\"value\" type=\"v\" direction=\"in\"/></method>\n"
        "    <method name=\"GetAll\"><arg name=\"interface\" type=\"s\" direction=\"in\"/>"
        "<arg name=\"values\" type=\"a{sv}\" direction=\"out\"/></method>\n"
        "  </interface>\n");
    return xml;
}

// Forms a tree of three levels: the root has the single child "window", and that node has one
// child for each open window. Other paths have no children.
QStringList VTScriptingObjects::childNodes(const QString& path) const {
    const QString root = QLatin1String(platform::SessionBusCommands::kObjectPath);
    if (path == root) return {QStringLiteral("window")};
    if (path == root + QStringLiteral("/window")) {
        QStringList numbers;
        // Asking for a path may assign a number, which changes the maps, hence the cast in this
        // const method. Listing the children is thus enough to make a window reachable, even if no
        // script has asked for it before. Only the last piece of the path is kept, so a path
        // ending in "/3" gives "3".
        for (QWidget* window : m_controller.scriptingWindowsFrontToBack())
            numbers << const_cast<VTScriptingObjects*>(this)->objectPathForWindow(window).section(u'/', -1);
        return numbers;
    }
    return {};
}

void VTScriptingObjects::handleCall(const QString& path, const QString& interface, const QString& member,
                                    const QList<QVariant>& arguments, const platform::ScriptCallPtr& call) {
    const bool root = path == QLatin1String(platform::SessionBusCommands::kObjectPath);
    // From here on a null window means the application object. That is why an unresolved window
    // path has to be refused right below: it would otherwise be handled as a call to the
    // application.
    QWidget* window = root ? nullptr : windowForObjectPath(path);
    if (!root && !window) {
        call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"),
                           QStringLiteral("No object at %1").arg(path));
        return;
    }
    const QString own = QLatin1String(root ? kApplicationInterface : kWindowInterface);
    if (interface == QLatin1String(kProperties)) return handleProperties(window, member, arguments, call);
    // D-Bus lets a caller leave the interface out, so Run is accepted with an empty one. Property
    // calls do not get this leniency, since the test above requires their interface by name.
    if (member == QLatin1String("Run") && (interface.isEmpty() || interface == own))
        return handleRun(window, arguments, call);
    call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                       QStringLiteral("No method %1.%2 at %3").arg(interface, member, path));
}

void VTScriptingObjects::handleRun(QWidget* window, const QList<QVariant>& arguments,
                                   const platform::ScriptCallPtr& call) {
    // The signature is checked before the arguments are touched, so the three positions read below
    // exist and have the expected bus types.
    if (call->message().signature() != QLatin1String("sva{sv}")) {
        call->fail(VTScriptError::kBadParameter,
                   QStringLiteral("Run takes a command name, a direct parameter and a record of arguments"));
        return;
    }
    const QString name = arguments.value(0).toString();
    QVariant direct, record;
    // readArgument() has already answered the call when it fails, and the short circuit keeps the
    // second argument from answering it again. Nothing more may be sent after this return.
    if (!readArgument(arguments.value(1), &direct, call) || !readArgument(arguments.value(2), &record, call)) return;
    // An empty array stands for no direct parameter.
    const int directType = direct.metaType().id();
    if ((directType == QMetaType::QVariantList || directType == QMetaType::QStringList) && direct.toList().isEmpty())
        direct = QVariant();
    // The reply holds on to the bus call, so the command can be finished after this method
    // returns. If a handler drops its last reference without finishing, the destructor of
    // VTScriptCommand finishes it, and the caller still gets an answer.
    auto command = std::make_shared<VTScriptCommand>(name, direct, record.toMap(),
                                                     [call](const VTScriptCommandResult& result) { answer(call, result); });
    if (window) {
        command->receivers << QPointer<QObject>(window);
        runWindowCommand(window, command);
    } else {
        command->toApplication = true;
        runApplicationCommand(command);
    }
}

// Matches the exact command name and either hands the command to a handler, which then has to
// finish it, or finishes it here. Whatever finishes first is the answer, so a branch has to return
// once it has passed the command on.
void VTScriptingObjects::runApplicationCommand(const VTScriptCommandPtr& command) {
    VTScriptCommand& c = *command;
    const QString name = c.name();
    AppController& app = m_controller;
    VTAppleScriptLog(QStringLiteral("application command '%1'").arg(name));
    auto directText = [&c]() { return c.directParameter().toString(); };
    // Checks for a text direct parameter and, when it is missing (-1715) or of another type (-50),
    // finishes the command itself. Callers therefore just return on false.
    auto needsText = [&c]() {
        const QVariant d = c.directParameter();
        if (d.isValid() && d.metaType().id() == QMetaType::QString) return true;
        c.setError(d.isValid() ? VTScriptError::kBadParameter : VTScriptError::kMissingParameter,
                   QStringLiteral("%1 takes a name as its direct parameter").arg(c.name()));
        c.finish();
        return false;
    };

    if (name == u"export") {
        QString type;
        // The helper has already put the error into the command, so finishing without a value
        // sends that error.
        if (!exportTypeArgument(c, &type)) return c.finish();
        DDLogInfo(QStringLiteral("[AppleScript] NSApplication export %1 invoked").arg(type));
        VTAppleScriptLog(QStringLiteral("NSApplication export %1 invoked").arg(type));
        return app.handleExportScriptCommand(command, type);
    }
    if (name == u"open") return app.handleOpenScriptCommand(command);
    if (name == u"open location") return app.handleOpenLocationScriptCommand(command);
    if (name == u"quit") return app.handleQuitScriptCommand(command);
    if (name == u"print") return app.handlePrintScriptCommand(command);
    if (name == u"save") return app.handleSaveScriptCommand(command);
    if (name == u"close") {
        // The windows named by the direct parameter (one object path or a list of them).
        const QVariant direct = c.directParameter();
        // A single path is wrapped into a list of one so that the loop below handles both forms.
        // Without a direct parameter the list holds one invalid item, which matches no window, and
        // the handler receives a command with no receivers.
        const QVariantList items = direct.metaType().id() == QMetaType::QVariantList ||
                                           direct.metaType().id() == QMetaType::QStringList
                                       ? direct.toList()
                                       : QVariantList{direct};
        // Paths that lead to no current window are skipped without an error: two paths, one of
        // them stale, give one receiver.
        for (const QVariant& item : items)
            if (QWidget* w = windowForObjectPath(item.toString())) c.receivers << QPointer<QObject>(w);
        return app.handleCloseScriptCommand(command);
    }
    if (name == u"create profile") return app.handleCreateProfileScriptCommand(command);
    if (name == u"update profile") return app.handleUpdateProfileScriptCommand(command);
    if (name == u"get profile") return app.handleGetProfileScriptCommand(command);
    if (name == u"open_streaming_preview") return app.handleOpenStreamingPreviewScriptCommand(command);
    if (name == u"open markdown") return app.handleOpenMarkdownScriptCommand(command);
    if (name == u"preview_clipboard") return app.handlePreviewClipboardScriptCommand(command);
    if (name == u"close_all") return app.handleCloseAllScriptCommand(command);
    if (name == u"get available processors") {
        VTAppleScriptLog(QStringLiteral("handleGetAvailableProcessorsScriptCommand"));
        return c.finish(app.availableProcessors());
    }
    if (name == u"get preview style names") {
        VTAppleScriptLog(QStringLiteral("handleGetPreviewStyleNamesScriptCommand"));
        return c.finish(app.previewStyleNames());
    }
    if (name == u"convert to") return ExportAppleScriptHandler::handleConvertToScriptCommand(app, command);
    if (name == u"get available formats") return c.finish(ExportAppleScriptHandler::getAvailableFormats());
    if (name == u"get available profiles") return c.finish(ExportAppleScriptHandler::getAvailableProfiles());
    if (name == u"get profiles list") return c.finish(app.getProfilesList());
    if (name == u"get profile by name") {
        if (!needsText()) return;
        const auto record = app.getProfileByName(directText());
        // An unknown profile is no error here; the command finishes without a value.
        return record ? c.finish(*record) : c.finish();
    }
    if (name == u"get profile info") {
        if (!needsText()) return;
        return c.finish(app.getProfileInfo(directText()));
    }
    // Two of the three names are synonyms, while "get preference" goes to a different controller
    // method below. Profile is optional for all of them, and the text stays null when it is
    // absent.
    if (name == u"get profile preference" || name == u"get pref" || name == u"get preference") {
        if (!needsText()) return;
        QString profile;
        if (!VTScriptTextArgument(c, {"Profile", "profile"}, &profile)) return c.finish();
        if (name == u"get preference") return c.finish(app.getPreference(directText(), profile));
        return c.finish(app.getProfilePreference(directText(), profile));
    }
    if (name == u"get preference value") {
        if (!needsText()) return;
        return c.finish(app.getPreferenceValue(directText()));
    }
    if (name == u"profile record") {
        if (!needsText()) return;
        // A profile with no stored preferences still gives a record, built around an empty map,
        // and not an error.
        const QVariantMap preferences =
            VTSharedScriptingServices().preferencesForProfile(directText()).value_or(QVariantMap());
        return c.finish(AppController::createProfileRecordDescriptor(directText(), preferences));
    }
    if (name == u"install command line tool") {
        // A page that did not open is no installed tool.
        if (const QString why = app.installCommandLineTool(); !why.isEmpty()) c.setError(VTScriptError::kFailed, why);
        return c.finish();
    }
    if (name == u"show mathjax packages") {
        app.showMathJaxPackages(nullptr);
        return c.finish();
    }
    // The name comes from the caller and may be of any length, so only its first 200 characters go
    // into the message.
    c.setError(VTScriptError::kBadParameter, QStringLiteral("Unknown command '%1'").arg(name.left(200)));
    c.finish();
}

// The counterpart of runApplicationCommand() for a command sent to one window. Export, print and
// save use the same controller methods as there; handleRun() has put the window into the command's
// receivers, which is how those methods can tell the target.
void VTScriptingObjects::runWindowCommand(QWidget* window, const VTScriptCommandPtr& command) {
    VTScriptCommand& c = *command;
    const QString name = c.name();
    AppController& app = m_controller;
    VTAppleScriptLog(QStringLiteral("window command '%1'").arg(name));
    if (name == u"export") {
        QString type;
        if (!exportTypeArgument(c, &type)) return c.finish();
        DDLogInfo(QStringLiteral("[AppleScript] NSWindow export %1 invoked").arg(type));
        VTAppleScriptLog(QStringLiteral("NSWindow export %1 invoked").arg(type));
        return app.handleExportScriptCommand(command, type);
    }
    if (name == u"print") return app.handlePrintScriptCommand(command);
    if (name == u"save") return app.handleSaveScriptCommand(command);
    if (name == u"close") {
        VTAppleScriptAutomation::closeScriptTargets(app, {window});
        return c.finish();
    }
    // These names need a Markdown document, so the document is looked up once here and passed
    // along. Names that are not in the list fall through to the unknown command error.
    if (VTAppleScriptAutomation::documentCommandNames().contains(name)) {
        QObject* document = markdownDocumentOfWindow(window);
        if (!document) {
            // Another kind of document: nothing happens, and the command's fallback answers.
            if (name == u"vantry link") return c.finish(QString(""));
            if (name == u"get_statistics") return c.finish(QVariantMap());
            if (name == u"headings") return c.finish(QVariant::fromValue(QList<QVariantMap>()));
            return c.finish();
        }
        return VTAppleScriptAutomation::handleDocumentCommand(app, name, document, command);
    }
    c.setError(VTScriptError::kBadParameter, QStringLiteral("Unknown command '%1'").arg(name.left(200)));
    c.finish();
}

// ---------------------------------------------------------------------------------------------
// Properties

bool VTScriptingObjects::readProperty(QWidget* window, const QString& name, std::function<void(const QVariant&)> done) {
    AppController& app = m_controller;
    if (!window) {
        if (!findProperty(applicationProperties(), name)) return false;
        if (name == u"windows") {
            QList<QDBusObjectPath> paths;
            for (QWidget* w : app.scriptingWindowsFrontToBack()) paths << QDBusObjectPath(objectPathForWindow(w));
            done(QVariant::fromValue(paths));
        } else if (name == u"profiles") {
            done(app.profiles());
        } else if (name == u"availableProcessors") {
            done(app.availableProcessors());
        } else if (name == u"previewStyleNames") {
            done(app.previewStyleNames());
        } else if (name == u"exportProfile") {
            done(app.exportProfile());
        } else if (name == u"defaultStyle") {
            done(app.defaultStyle());
        } else if (name == u"getProfilesList") {
            done(app.getProfilesList());
        } else if (name == u"style") {
            done(app.style());
        }
        return true;
    }
    if (!findProperty(windowProperties(), name)) return false;
    QObject* document = markdownDocumentOfWindow(window);
    if (name == u"document") {
        // Asks for a document of any kind, so this property also works for windows that hold no
        // Markdown; style is handled before the Markdown check for the same reason. The answer is
        // a local path, not a URL, and is empty when the window has no document.
        QObject* any = app.documents().documentForWindow(window);
        done(any ? app.documents().fileURL(any).toLocalFile() : QString(""));
        return true;
    }
    if (name == u"style") {
        done(app.styleOfWindow(window));
        return true;
    }
    // Property reads never fail: a window without a Markdown document answers fallbacks.
    if (!document) {
        // Each fallback keeps the type declared in the table: false for "b", an empty map for
        // "a{sv}", an empty list of maps for "aa{sv}" and empty text for the rest. A new property
        // of another type needs its own case, or it would answer with text.
        if (name == u"criticMarkupMode" || name == u"isAutoscrolling" || name == u"isSpeedReading") done(false);
        else if (name == u"appleScriptStatistics") done(QVariantMap());
        else if (name == u"appleScriptHeadings") done(QVariant::fromValue(QList<QVariantMap>()));
        else done(QString(""));
        return true;
    }
    // Autoscrolling, speed reading, the headings and the current heading come through callbacks.
    // Those lambdas copy done, because it has to outlive this call if the answer arrives later.
    if (name == u"appleScriptProcessor") done(VTAppleScriptAutomation::appleScriptProcessor(app, document));
    else if (name == u"appleScriptPreprocessor") done(VTAppleScriptAutomation::appleScriptPreprocessor(app, document));
    else if (name == u"appleScriptSourceText") done(VTAppleScriptAutomation::appleScriptSourceText(app, document));
    else if (name == u"criticMarkupMode") done(VTAppleScriptAutomation::criticMarkupMode(app, document));
    else if (name == u"appleScriptStatistics") done(VTAppleScriptAutomation::statisticsRecord(app, document));
    else if (name == u"isAutoscrolling") VTAppleScriptAutomation::isAutoscrolling(app, document, [done](bool on) { done(on); });
    else if (name == u"isSpeedReading") VTAppleScriptAutomation::isSpeedReading(app, document, [done](bool on) { done(on); });
    else if (name == u"appleScriptHeadings")
        VTAppleScriptAutomation::headings(app, document, {}, [done](const QList<QVariantMap>& list) {
            done(QVariant::fromValue(list));
        });
    else if (name == u"appleScriptCurrentHeadingID")
        VTAppleScriptAutomation::currentHeadingID(app, document, [done](const QString& id) { done(id); });
    return true;
}

// Checks in a fixed order: the name, then write access, then the value's type, and only then
// applies the change. Each path answers the call once, with an empty value for success.
void VTScriptingObjects::writeProperty(QWidget* window, const QString& name, const QVariant& value,
                                       const platform::ScriptCallPtr& call) {
    const PropertyInfo* info = findProperty(window ? windowProperties() : applicationProperties(), name);
    if (!info) {
        call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                           QStringLiteral("No property %1").arg(name));
        return;
    }
    if (!info->writable) {
        call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                           QStringLiteral("%1 is read-only").arg(name));
        return;
    }
    // Writable properties are either "b" or "s" at present, so one flag is enough to choose the
    // expected type. A writable row of another signature would be asked for text here.
    const bool wantsBool = QLatin1String(info->type) == QLatin1String("b");
    const int type = value.metaType().id();
    if ((wantsBool && type != QMetaType::Bool) || (!wantsBool && type != QMetaType::QString)) {
        call->fail(VTScriptError::kBadParameter,
                   QStringLiteral("%1 takes %2").arg(name, wantsBool ? QStringLiteral("true or false") : QStringLiteral("text")));
        return;
    }
    AppController& app = m_controller;
    // A style that matched nothing changed nothing: the script hears why.
    const auto styled = [&call](const VTScriptCommandResult& result) {
        if (result.isError()) call->fail(result.errorNumber, result.errorText);
        else call->reply(QVariant());
    };
    if (!window) {
        if (name == u"defaultStyle") return styled(app.setDefaultStyle(value.toString()));
        if (name == u"style") return styled(app.setStyle(value.toString()));
        if (name == u"exportProfile") return styled(app.setExportProfile(value.toString()));
        call->reply(QVariant());
        return;
    }
    if (name == u"style") return styled(app.setStyleOfWindow(window, value.toString()));
    QObject* document = markdownDocumentOfWindow(window);
    if (!document) {
        call->reply(QVariant());  // nothing to change
        return;
    }
    // A refused value returns from inside the branch; falling through would reach the common reply
    // at the end and answer the same call a second time.
    if (name == u"appleScriptProcessor") {
        if (!VTAppleScriptAutomation::setAppleScriptProcessor(app, document, value.toString()))
            return call->fail(VTScriptError::kBadParameter,
                              QStringLiteral("'%1' is no known processor (%2, or custom)")
                                  .arg(value.toString().left(200), VTAvailableProcessorNames().join(QStringLiteral(", "))));
    } else if (name == u"appleScriptPreprocessor") {
        if (!VTAppleScriptAutomation::setAppleScriptPreprocessor(app, document, value.toString()))
            return call->fail(VTScriptError::kBadParameter, QStringLiteral("The preprocessor is true or false"));
    } else if (name == u"criticMarkupMode") {
        VTAppleScriptAutomation::setCriticMarkupMode(app, document, value.toBool());
    }
    call->reply(QVariant());
}

// Serves Get, Set and GetAll for both kinds of object. The interface argument may be empty, which
// then means the object's own interface; a different name is refused before the member is looked
// at.
void VTScriptingObjects::handleProperties(QWidget* window, const QString& member, const QList<QVariant>& arguments,
                                          const platform::ScriptCallPtr& call) {
    const QString own = QLatin1String(window ? kWindowInterface : kApplicationInterface);
    const QString interface = arguments.value(0).toString();
    if (!interface.isEmpty() && interface != own) {
        call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                           QStringLiteral("No interface %1").arg(interface));
        return;
    }
    const QString signature = call->message().signature();
    // Member and signature are tested together, so a Get with the wrong arguments falls through to
    // the InvalidArgs answer at the end, as does an unknown member.
    if (member == u"Get" && signature == u"ss") {
        const QString name = arguments.value(1).toString();
        // The lambda keeps its own reference to the call, since the value may come after this
        // method has returned. Get declares a variant as its result, so the value is wrapped in a
        // QDBusVariant.
        const bool known = readProperty(window, name, [call](const QVariant& value) {
            call->replyWithArguments({QVariant::fromValue(QDBusVariant(busPropertyValue(value)))});
        });
        if (!known)
            call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                               QStringLiteral("No property %1").arg(name));
        return;
    }
    if (member == u"Set" && signature == u"ssv") {
        QVariant value;
        if (!readArgument(arguments.value(2), &value, call)) return;
        return writeProperty(window, arguments.value(1).toString(), value, call);
    }
    if (member == u"GetAll" && signature == u"s") {
        // Every value, the page's answers included, then one reply.
        struct Collect {
            QVariantMap values;
            int pending = 0;
            // Stays false while the loop is still asking. Many properties answer at once, so
            // without it the first one would take pending from 1 back to 0 and send a reply with a
            // single value.
            bool started = false;
            platform::ScriptCallPtr call;
            void maybeReply() {
                if (started && pending == 0) call->replyWithArguments({QVariant(values)});
            }
        };
        // Shared with every callback, so the collected values live until the last answer has
        // arrived, however late that is.
        auto collect = std::make_shared<Collect>();
        collect->call = call;
        for (const PropertyInfo& info : window ? windowProperties() : applicationProperties()) {
            // Counted before the read, because done may run inside readProperty() and count down
            // again straight away.
            ++collect->pending;
            const QString name = QLatin1String(info.name);
            readProperty(window, name, [collect, name](const QVariant& value) {
                collect->values.insert(name, busPropertyValue(value));
                --collect->pending;
                collect->maybeReply();
            });
        }
        collect->started = true;
        // Covers the case in which every value arrived during the loop, when no later callback is
        // left to send the reply. If some are still pending, this does nothing and the last
        // callback replies.
        collect->maybeReply();
        return;
    }
    call->failWithName(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                       QStringLiteral("%1 does not take these arguments").arg(member));
}
