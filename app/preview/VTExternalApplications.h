#pragma once
// The three external applications a user chooses: the editor of the Markdown source
// ("externalEditor"), the image editor ("externalImageEditor") and the markup editor
// ("externalMarkupEditor"). Each role keeps the application's name under its key K, the
// application under K + "URL" (a desktop entry, by path or id, or a program's path, or the
// built-in Dingus value) and a cleared flag under K + "UserCleared". Stored values are read
// as strings only: nothing stored is ever deserialised as an object.
//
// The application picker and the Dingus window belong to later subsystems; until they land
// choosing goes through an open panel that lists desktop entries, and the Dingus reports
// itself unavailable. Main thread.
#include <QString>
#include <QStringList>
#include <functional>

class MarkdownDocument;

namespace VTExternalApplications {

inline constexpr const char* kDingusEditorValue = "vantry-internal://dingus-editor";
inline constexpr const char* kDingusEditorName = "Zadavedu Vodidu";

// Role number -> key ("" for an unknown role).
QString preferenceKeyForRole(int role);
// The stored editor path (a string value of "externalEditorURL"), or "".
QString getExternalEditorPath();
// The stored application when it still exists, the Dingus value, or "".
QString validExternalEditorURLPathForType(const QString& key);
// A name is stored but its application no longer exists.
bool externalEditorPreferenceIsIncompleteForType(const QString& key);
bool isDingusEditorPreference(const QString& value);
// The display name of an application (a desktop entry's Name, else the file name).
QString displayNameForApplication(const QString& application);
// An application's name without a trailing note of how it was built ("ImageMagick (color
// depth=q16)" reads "ImageMagick").
QString readableApplicationName(const QString& name);
// Stores the choice for the role (name, value, cleared flag off).
void setExternalAppPreference(int role, const QString& application);

// Opens the file with the application (a desktop entry or a program). False when it could
// not be started.
// Whether the application (a desktop entry) runs in a terminal (Terminal=true).
bool applicationRunsInTerminal(const QString& application);
bool openFileWithApplication(const QString& path, const QString& application);

// Asks for an application with an open panel (desktop entries; "Choose"); on a choice the
// role's key is stored and `done` runs. Cancel stores nothing and does not run `done`.
void chooseApplicationForType(const QString& key, const QString& message,
                              std::function<void()> done);
void requestReselectExternalEditorOfType(const QString& key, std::function<void()> done);

// The application picker for a role (the later picker; until then the open panel). The
// pending file, when given, is opened with the chosen application.
using Picker = std::function<void(MarkdownDocument& document, int role, const QString& filePath,
                                  std::function<void()> done)>;
void presentExternalAppPickerForRole(MarkdownDocument& document, int role, const QString& filePath,
                                     std::function<void()> done);
void setPicker(Picker picker);

// The picker's choice: stored for the role when `savePreference`, then the image of the
// current element (roles 1 and 2) or the pending file (role 0, else the document's file)
// opens with it.
void handleExternalAppPickerSelection(MarkdownDocument& document, int role, const QString& application,
                                      bool savePreference, const QString& pendingPath);
// The file Open in Editor opens: the shown file of a watched folder, else the opened file.
QString pathForOpenInEditor(const MarkdownDocument& document);
// "requestExternalImageEditor", "selectExternalImageEditor", "requestExternalEditor",
// "requestExternalMarkupEditor" and "selectExternalMarkupEditor"; false for other commands.
bool performPickerCommand(MarkdownDocument& document, const QString& command);

// The Dingus of a later subsystem; until then it reports itself unavailable.
void openFileAtPathInMarkdownDingus(const QString& path);

}  // namespace VTExternalApplications
