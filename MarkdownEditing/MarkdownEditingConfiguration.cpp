/*
 * Keeps the editor's settings (feature switches, key chords, list and emphasis markers, caret
 * style) and works out their current values on request. A setting can come from a provider
 * function, from a user-defaults key, or from a value set in code; features and shortcuts end at a
 * built-in default, markers at the stored style. One mutex guards the shared state: readers copy a
 * binding under it and resolve the copy afterwards, so providers and the caret display handler run
 * unlocked. Setting a value in code drops an earlier provider or key, so the latest call decides
 * the source.
 */
#include "MarkdownEditing/MarkdownEditingConfiguration.h"

#include <QMetaType>
#include <QVariant>

#include "platform/core/UserDefaults.h"

namespace MarkdownEditing {

namespace {

// A null suite counts as holding nothing, which lets isEnabled pass its suite without a check of
// its own.
bool hasObject(platform::UserDefaults* suite, const QString& key) {
    return suite && suite->objectForKey(key).isValid();
}

// Registers the value under the key when the suite holds nothing for it yet.
void registerIfAbsent(platform::UserDefaults* suite, const QString& key, const QVariant& value) {
    // The separate null test is needed because hasObject also answers false for a null suite.
    if (suite && !hasObject(suite, key)) suite->registerDefaults({{key, value}});
}

}  // namespace

// A null suite is replaced by the standard one here and in setDefaults, so m_defaults is never
// null and the bind methods can fall back on it unchecked.
MarkdownEditingConfiguration::MarkdownEditingConfiguration(const MarkdownEditingStyle& style,
                                                           platform::UserDefaults* defaults)
    : m_style(style),
      m_defaults(defaults ? defaults : &platform::UserDefaults::standardUserDefaults()) {}

// Reading. Each question copies what it needs under the lock and answers after releasing it,
// so a provider that asks this configuration again does not block.

bool MarkdownEditingConfiguration::isEnabled(MarkdownEditingFeature feature) const {
    std::optional<FeatureBinding> binding;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        binding = m_features[int(feature)];
    }
    // From here the first source that has an answer wins: provider, stored value, default given
    // with the key, value set in code, built-in default. With a key bound with default false,
    // nothing stored and true set in code earlier, the result is false.
    if (!binding) return isEnabledByDefault(feature);
    if (binding->provider) return binding->provider();
    if (binding->defaultsKey) {
        // Presence is tested first because a bool read alone could not tell a stored false from no
        // value.
        if (hasObject(binding->defaultsSuite, *binding->defaultsKey))
            return binding->defaultsSuite->boolForKey(*binding->defaultsKey);
        if (binding->boundDefault) return *binding->boundDefault;
    }
    if (binding->codeDefault) return *binding->codeDefault;
    return isEnabledByDefault(feature);
}

QList<MarkdownKeyChord> MarkdownEditingConfiguration::shortcuts(
    MarkdownEditingCommand command) const {
    std::optional<ShortcutBinding> binding;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        binding = m_commandShortcuts[int(command)];
    }
    // A slot without a value means the command was never customized, which differs from a slot
    // holding an empty list.
    if (!binding) return defaultShortcuts(command);
    if (binding->provider) return binding->provider();
    if (binding->defaultsKey && binding->defaultsSuite) {
        // Only a stored string is read; a number or any other value falls through.
        const QVariant value = binding->defaultsSuite->objectForKey(*binding->defaultsKey);
        if (value.typeId() == QMetaType::QString) {
            // Text that does not parse is ignored as a whole, and the chords set in code or the
            // built-in ones apply instead.
            if (auto parsed = MarkdownKeyChord::parseList(value.toString())) return *parsed;
        }
    }
    // An empty list set in code is returned as it is, so it leaves the command without chords
    // instead of restoring the built-in ones.
    if (binding->codeValue) return *binding->codeValue;
    return defaultShortcuts(command);
}

template <class Value>
Value MarkdownEditingConfiguration::resolveMarker(const MarkerBinding<Value>& binding,
                                                  Value stored,
                                                  platform::UserDefaults* fallbackSuite) {
    if (binding.provider) return binding.provider();
    // This test must come before boundDefault is looked at: the marker setters clear the key but
    // leave an old boundDefault in place, and it must not override the newly set marker.
    if (!binding.key) return stored;
    platform::UserDefaults* suite = binding.suite ? binding.suite : fallbackSuite;
    if (suite) {
        const QString raw = suite->stringForKey(*binding.key);
        // Bullets and emphasis markers are parsed by different functions with different result
        // types, so the branch has to be chosen at compile time for both instances to build.
        if constexpr (std::is_same_v<Value, Bullet>) {
            if (auto bullet = unorderedBulletFromRawValue(raw)) return *bullet;
        } else {
            if (auto marker = emphasisMarkerFromRawValue(raw)) return *marker;
        }
    }
    // Reached when the stored text names no known marker; the style's own marker is the last
    // resort.
    if (binding.boundDefault) return *binding.boundDefault;
    return stored;
}

MarkdownEditingStyle MarkdownEditingConfiguration::resolvedStyle() const {
    MarkdownEditingStyle style;
    MarkerBinding<Bullet> bullet;
    MarkerBinding<Marker> bold;
    MarkerBinding<Marker> italic;
    platform::UserDefaults* defaults;
    {
        // Style, bindings and suite are copied under a single lock, so the result cannot mix a
        // marker from before a concurrent change with a binding from after it.
        std::lock_guard<std::mutex> lock(m_lock);
        style = m_style;
        bullet = m_bullet;
        bold = m_bold;
        italic = m_italic;
        defaults = m_defaults;
    }
    style.unorderedBullet = resolveMarker(bullet, style.unorderedBullet, defaults);
    style.boldMarker = resolveMarker(bold, style.boldMarker, defaults);
    style.italicMarker = resolveMarker(italic, style.italicMarker, defaults);
    return style;
}

CaretStyle MarkdownEditingConfiguration::resolvedCaretStyle() const {
    CaretStyleProvider provider;
    CaretStyle fixed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        provider = m_caretStyleProvider;
        fixed = m_fixedCaretStyle;
    }
    // An empty provider counts as none and gives the fixed style.
    return provider ? provider() : fixed;
}

// The stored style and suite are guarded too: a plain read racing a write would tear them.

MarkdownEditingStyle MarkdownEditingConfiguration::style() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // This is the style as stored; markers that come from a provider or a key show up only in
    // resolvedStyle.
    return m_style;
}

void MarkdownEditingConfiguration::setStyle(const MarkdownEditingStyle& style) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_style = style;
}

platform::UserDefaults* MarkdownEditingConfiguration::defaults() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_defaults;
}

void MarkdownEditingConfiguration::setDefaults(platform::UserDefaults* defaults) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Existing bindings keep the suite they were made with; the new one serves bindings made
    // later. The pointer is not owned.
    m_defaults = defaults ? defaults : &platform::UserDefaults::standardUserDefaults();
}

// Features.

void MarkdownEditingConfiguration::changeFeature(
    MarkdownEditingFeature feature, const std::function<void(FeatureBinding&)>& change) {
    // The callback runs with the mutex held, and the mutex is not recursive, so it may touch
    // members directly but must not call a method that locks.
    std::lock_guard<std::mutex> lock(m_lock);
    auto& slot = m_features[int(feature)];
    FeatureBinding binding;
    // The provider and the key are deliberately not carried over, since either would outrank the
    // value being set. The code default does survive, so a later key binding can still fall back
    // on it.
    if (slot) {
        binding.defaultsSuite = slot->defaultsSuite;
        binding.boundDefault = slot->boundDefault;
        binding.codeDefault = slot->codeDefault;
    } else {
        binding.defaultsSuite = m_defaults;
    }
    change(binding);
    slot = std::move(binding);
}

void MarkdownEditingConfiguration::setEnabled(MarkdownEditingFeature feature, bool enabled) {
    // A boundDefault left from an earlier key has no effect here, because isEnabled reads it only
    // while a key is bound.
    changeFeature(feature, [&](FeatureBinding& b) { b.codeDefault = enabled; });
}

void MarkdownEditingConfiguration::bind(MarkdownEditingFeature feature, const QString& defaultsKey,
                                        platform::UserDefaults* suite,
                                        std::optional<bool> defaultValue) {
    platform::UserDefaults* target = nullptr;
    // The suite is chosen under the lock, as m_defaults may change, and passed out through target
    // so that registering happens after the lock is released.
    changeFeature(feature, [&](FeatureBinding& b) {
        b.defaultsKey = defaultsKey;
        b.defaultsSuite = suite ? suite : m_defaults;
        b.boundDefault = defaultValue;
        target = b.defaultsSuite;
    });
    if (defaultValue) registerIfAbsent(target, defaultsKey, QVariant(*defaultValue));
}

void MarkdownEditingConfiguration::bind(MarkdownEditingFeature feature, FeatureProvider provider) {
    // An empty function removes the earlier provider or key and leaves the code default, or else
    // the built-in default, in charge.
    changeFeature(feature, [&](FeatureBinding& b) { b.provider = std::move(provider); });
}

void MarkdownEditingConfiguration::enableRecommendedFeatures() {
    // Features that are off by default keep their state. For the others this replaces a bound key
    // or provider, and each is locked separately, so a concurrent reader can see some switched and
    // some not.
    for (MarkdownEditingFeature feature : allMarkdownEditingFeatures())
        if (isEnabledByDefault(feature)) setEnabled(feature, true);
}

void MarkdownEditingConfiguration::enableAllFeatures() {
    for (MarkdownEditingFeature feature : allMarkdownEditingFeatures()) setEnabled(feature, true);
}

// Shortcuts.

bool MarkdownEditingConfiguration::setShortcuts(const QList<MarkdownKeyChord>& chords,
                                                MarkdownEditingCommand command) {
    // The whole list is checked before anything changes, so one unacceptable chord leaves the
    // previous shortcuts intact. An empty list passes.
    for (const MarkdownKeyChord& chord : chords)
        if (!chord.isAcceptableShortcut()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    auto& slot = m_commandShortcuts[int(command)];
    // Starting from a fresh binding drops the provider and key, which shortcuts would otherwise
    // consult before the chords set here.
    ShortcutBinding binding;
    binding.defaultsSuite = slot ? slot->defaultsSuite : m_defaults;
    binding.codeValue = chords;
    slot = std::move(binding);
    return true;
}

void MarkdownEditingConfiguration::bindShortcuts(MarkdownEditingCommand command,
                                                 const QString& defaultsKey,
                                                 platform::UserDefaults* suite) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto& slot = m_commandShortcuts[int(command)];
    ShortcutBinding binding;
    binding.defaultsKey = defaultsKey;
    binding.defaultsSuite = suite ? suite : m_defaults;
    // Chords set in code are kept as the fallback for when the key holds no usable string.
    if (slot) binding.codeValue = slot->codeValue;
    slot = std::move(binding);
}

void MarkdownEditingConfiguration::bindShortcuts(MarkdownEditingCommand command,
                                                 ShortcutProvider provider) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto& slot = m_commandShortcuts[int(command)];
    ShortcutBinding binding;
    binding.provider = std::move(provider);
    binding.defaultsSuite = slot ? slot->defaultsSuite : m_defaults;
    // The kept chords matter if the provider is empty; a working provider's answer is returned
    // even when its list is empty.
    if (slot) binding.codeValue = slot->codeValue;
    slot = std::move(binding);
}

// Markers.

template <class Value>
void MarkdownEditingConfiguration::bindMarker(MarkerBinding<Value>& binding, const QString& key,
                                              platform::UserDefaults* suite,
                                              std::optional<Value> defaultValue) {
    platform::UserDefaults* target;
    {
        // The binding is a reference to one of this object's members, so it may be written only
        // inside this block.
        std::lock_guard<std::mutex> lock(m_lock);
        binding.key = key;
        binding.boundDefault = defaultValue;
        binding.suite = suite ? suite : m_defaults;
        binding.provider = nullptr;
        target = binding.suite;
    }
    // Registered after unlocking, as the suite's code should not run under the mutex. The marker
    // is stored as its raw text, the form resolveMarker parses.
    if (defaultValue) registerIfAbsent(target, key, QVariant(rawValue(*defaultValue)));
}

void MarkdownEditingConfiguration::setUnorderedBullet(Bullet bullet) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_style.unorderedBullet = bullet;
    // Both sources are cleared because resolveMarker would prefer either of them to the style's
    // bullet.
    m_bullet.provider = nullptr;
    m_bullet.key.reset();
}

void MarkdownEditingConfiguration::bindUnorderedBullet(const QString& defaultsKey,
                                                       platform::UserDefaults* suite,
                                                       std::optional<Bullet> defaultValue) {
    bindMarker(m_bullet, defaultsKey, suite, defaultValue);
}

void MarkdownEditingConfiguration::bindUnorderedBullet(BulletProvider provider) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bullet.provider = std::move(provider);
    // With the key gone, an empty provider brings back the bullet held in the style.
    m_bullet.key.reset();
}

void MarkdownEditingConfiguration::setBoldMarker(Marker marker) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Bold and italic have separate bindings, so setting one leaves the source of the other alone.
    m_style.boldMarker = marker;
    m_bold.provider = nullptr;
    m_bold.key.reset();
}

void MarkdownEditingConfiguration::bindBoldMarker(const QString& defaultsKey,
                                                  platform::UserDefaults* suite,
                                                  std::optional<Marker> defaultValue) {
    bindMarker(m_bold, defaultsKey, suite, defaultValue);
}

void MarkdownEditingConfiguration::bindBoldMarker(MarkerProvider provider) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bold.provider = std::move(provider);
    m_bold.key.reset();
}

void MarkdownEditingConfiguration::setItalicMarker(Marker marker) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_style.italicMarker = marker;
    m_italic.provider = nullptr;
    m_italic.key.reset();
}

void MarkdownEditingConfiguration::bindItalicMarker(const QString& defaultsKey,
                                                    platform::UserDefaults* suite,
                                                    std::optional<Marker> defaultValue) {
    bindMarker(m_italic, defaultsKey, suite, defaultValue);
}

void MarkdownEditingConfiguration::bindItalicMarker(MarkerProvider provider) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_italic.provider = std::move(provider);
    m_italic.key.reset();
}

// Caret style.

void MarkdownEditingConfiguration::notifyCaretDisplay() {
    DisplayHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The handler is called through a copy after unlocking, so it can ask for the resolved
        // caret style, which takes the same lock.
        handler = m_caretDisplayHandler;
    }
    if (handler) handler();
}

void MarkdownEditingConfiguration::setCaretStyle(const CaretStyle& style) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_fixedCaretStyle = style;
        // resolvedCaretStyle prefers a provider, so it must go for the fixed style to take effect.
        m_caretStyleProvider = nullptr;
    }
    // Must stay outside the block above, since notifyCaretDisplay locks the same mutex again.
    notifyCaretDisplay();
}

void MarkdownEditingConfiguration::bindCaretStyle(CaretStyleProvider provider) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_caretStyleProvider = std::move(provider);
        // The earlier fixed style is discarded, so binding an empty provider yields the system
        // caret.
        m_fixedCaretStyle = CaretStyle::systemCaret();
    }
    notifyCaretDisplay();
}

void MarkdownEditingConfiguration::setCaretDisplayHandler(DisplayHandler handler) {
    std::lock_guard<std::mutex> lock(m_lock);
    // There is one handler; a new one replaces it and an empty one stops notifications. Installing
    // it does not call it, so it first runs at the next caret style change.
    m_caretDisplayHandler = std::move(handler);
}

}  // namespace MarkdownEditing
