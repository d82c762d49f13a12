#pragma once
// How every settings control stores its value: into the standard user defaults, then a
// recomputation of the unsaved-changes flag through the settings bridge, except for the keys
// whose change never needs a preview refresh. Also the parsing of typed values (whole
// numbers, comma-separated lists, slider values) and the button actions. Main thread.
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

#include "app/settings/VTSettingsCatalog.h"

namespace platform {
class UserDefaults;
}

// The defaults all settings views write through.
platform::UserDefaults& settingsDefaults();
// The seven keys whose change never marks the preferences dirty.
const QSet<QString>& settingsKeysExemptFromDirtyMarking();

// Recomputes the dirty flag unless the key is exempt.
void settingsMarkDirty(const QString& key);
// Stores value XOR invert; false under "hashTextIsTag" also stores false under
// "styleHashTags".
void settingsSetBool(bool value, const QString& key, bool invert = false);
// Stores the string unchanged.
void settingsSetObject(const QString& value, const QString& key);

// " 42 " stores 42, "" stores 0, "+7" 7; anything that is not a whole 64-bit number in base 10
// ("-", "3.0", "12px") stores the trimmed text.
void settingsSetIntegerText(const QString& text, const QString& key);
// The integer the text stands for, or none (the parse above).
std::optional<qint64> settingsParseInteger(const QString& text);
// The pieces between commas, trimmed, empty ones dropped.
QStringList settingsTokenListFromText(const QString& text);
void settingsSetTokenList(const QString& text, const QString& key);
// 1 leaves YAML alone, 2 removes YAML headers, 3 converts them to MultiMarkdown metadata.
void settingsSetYAMLHandlingMode(int mode);
// Stores the processor and the two Booleans derived from it ("isMultiMarkdownDefault",
// "isOstrelDefault"): the one place every writer of "defaultProcessor" keeps them in step.
void settingsSetDefaultProcessor(const QString& processor);
void VTStoreDefaultProcessorFlags(const QString& processor, platform::UserDefaults& defaults);
// A pop-up choice: the option's value when the row stores values, else its position.
void settingsSetPopupChoice(const VTSettingKind& kind, int selectedIndex);
// A string pop-up choice (with the derived keys of "defaultProcessor").
void settingsSetStringPopupChoice(const VTSettingKind& kind, int selectedIndex);

// Slider values: a slider whose range is 10 or more stores whole numbers.
double settingsSliderStoredValue(double value, double min, double max);
// Stores a moved slider's value and answers it (the slider and its value text show it).
double settingsSetSliderValue(double value, double min, double max, const QString& key);
// A typed slider value ("12", "12 px", "250PX"): clamped and stored; none when the text is
// not a finite number (nothing is stored; the field shows the slider's value again).
std::optional<double> settingsCommitSliderText(const QString& text, double min, double max, const QString& key);
// "%.0f" for a whole number, else "%.1f".
QString settingsSliderValueText(double value);

// The texts rows show.
QString settingsTokenListText(const QString& key);
QString settingsIntegerText(const QString& key);
int settingsYAMLHandlingMode();

// The button's operation on the shared settings bridge; false for a raw value naming none.
bool settingsPerformButtonAction(const QString& rawValue);
