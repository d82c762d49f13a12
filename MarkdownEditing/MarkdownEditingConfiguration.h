#pragma once
// The one object that answers which features are on, which chords run which commands, which
// markers to write and which caret to draw. Each setting comes from a host provider, else a
// bound user-defaults key holding a valid value, else that binding's default, else a value set
// in code, else the built-in default. Nothing is cached: a change shows at the next question.
//
// All operations may be called from any thread. One mutex guards the binding tables; providers
// and the caret display handler are called after it is released, so they may read this same
// configuration. A user-defaults suite must outlive every configuration that names it.
#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <mutex>
#include <optional>

#include "MarkdownEditing/CaretStyle.h"
#include "MarkdownEditing/MarkdownEditingCommand.h"
#include "MarkdownEditing/MarkdownEditingFeature.h"
#include "MarkdownEditing/MarkdownEditingStyle.h"
#include "MarkdownEditing/MarkdownKeyChord.h"

namespace platform {
class UserDefaults;
}

namespace MarkdownEditing {

class MarkdownEditingConfiguration {
  public:
    using Bullet = MarkdownEditingStyle::UnorderedBullet;
    using Marker = MarkdownEditingStyle::EmphasisMarker;
    using FeatureProvider = std::function<bool()>;
    using ShortcutProvider = std::function<QList<MarkdownKeyChord>()>;
    using BulletProvider = std::function<Bullet()>;
    using MarkerProvider = std::function<Marker()>;
    using CaretStyleProvider = std::function<CaretStyle()>;
    using DisplayHandler = std::function<void()>;

    // No suite: the application's standard user defaults.
    explicit MarkdownEditingConfiguration(
        const MarkdownEditingStyle& style = MarkdownEditingStyle::defaultStyle(),
        platform::UserDefaults* defaults = nullptr);
    MarkdownEditingConfiguration(const MarkdownEditingConfiguration&) = delete;
    MarkdownEditingConfiguration& operator=(const MarkdownEditingConfiguration&) = delete;

    // Reading.
    bool isEnabled(MarkdownEditingFeature feature) const;
    QList<MarkdownKeyChord> shortcuts(MarkdownEditingCommand command) const;
    // The stored style with the bullet and the two emphasis markers resolved.
    MarkdownEditingStyle resolvedStyle() const;
    CaretStyle resolvedCaretStyle() const;

    MarkdownEditingStyle style() const;
    void setStyle(const MarkdownEditingStyle& style);
    platform::UserDefaults* defaults() const;
    void setDefaults(platform::UserDefaults* defaults);

    // Features.
    void setEnabled(MarkdownEditingFeature feature, bool enabled);
    // Binds the feature to a Boolean key of the suite (no suite: defaults()). When the suite
    // has no value for the key and a default is given, the default is registered there.
    void bind(MarkdownEditingFeature feature, const QString& defaultsKey,
              platform::UserDefaults* suite = nullptr,
              std::optional<bool> defaultValue = std::nullopt);
    void bind(MarkdownEditingFeature feature, FeatureProvider provider);
    // setEnabled(true) for every feature that is on by default; the others keep their binding.
    void enableRecommendedFeatures();
    void enableAllFeatures();

    // Shortcuts. False, changing nothing, when a chord of the list is not acceptable.
    bool setShortcuts(const QList<MarkdownKeyChord>& chords, MarkdownEditingCommand command);
    // Binds the command to a key holding a chord list in text form. A chord list set in code
    // before stays as the answer while the key holds no valid list.
    void bindShortcuts(MarkdownEditingCommand command, const QString& defaultsKey,
                       platform::UserDefaults* suite = nullptr);
    void bindShortcuts(MarkdownEditingCommand command, ShortcutProvider provider);

    // Markers: a value in the stored style, a key holding the raw value ("*", "-", "+"; "*",
    // "_") with a default registered when the key is absent, or a provider.
    void setUnorderedBullet(Bullet bullet);
    void bindUnorderedBullet(const QString& defaultsKey, platform::UserDefaults* suite = nullptr,
                             std::optional<Bullet> defaultValue = std::nullopt);
    void bindUnorderedBullet(BulletProvider provider);
    void setBoldMarker(Marker marker);
    void bindBoldMarker(const QString& defaultsKey, platform::UserDefaults* suite = nullptr,
                        std::optional<Marker> defaultValue = std::nullopt);
    void bindBoldMarker(MarkerProvider provider);
    void setItalicMarker(Marker marker);
    void bindItalicMarker(const QString& defaultsKey, platform::UserDefaults* suite = nullptr,
                          std::optional<Marker> defaultValue = std::nullopt);
    void bindItalicMarker(MarkerProvider provider);

    // Caret style. Both call the display handler once the change is made.
    void setCaretStyle(const CaretStyle& style);
    void bindCaretStyle(CaretStyleProvider provider);
    // Told after every change of the caret style source; the controller installs it.
    void setCaretDisplayHandler(DisplayHandler handler);

  private:
    struct FeatureBinding {
        FeatureProvider provider;
        std::optional<QString> defaultsKey;
        platform::UserDefaults* defaultsSuite = nullptr;
        std::optional<bool> boundDefault;
        std::optional<bool> codeDefault;
    };
    struct ShortcutBinding {
        ShortcutProvider provider;
        std::optional<QString> defaultsKey;
        platform::UserDefaults* defaultsSuite = nullptr;
        std::optional<QList<MarkdownKeyChord>> codeValue;
    };
    template <class Value>
    struct MarkerBinding {
        std::function<Value()> provider;
        std::optional<QString> key;
        platform::UserDefaults* suite = nullptr;
        std::optional<Value> boundDefault;
    };

    template <class Value>
    static Value resolveMarker(const MarkerBinding<Value>& binding, Value stored,
                               platform::UserDefaults* fallbackSuite);
    template <class Value>
    void bindMarker(MarkerBinding<Value>& binding, const QString& key,
                    platform::UserDefaults* suite, std::optional<Value> defaultValue);
    void changeFeature(MarkdownEditingFeature feature,
                       const std::function<void(FeatureBinding&)>& change);
    void notifyCaretDisplay();

    mutable std::mutex m_lock;
    std::array<std::optional<FeatureBinding>, kMarkdownEditingFeatureCount> m_features;
    std::array<std::optional<ShortcutBinding>, kMarkdownEditingCommandCount> m_commandShortcuts;
    MarkdownEditingStyle m_style;
    platform::UserDefaults* m_defaults;
    MarkerBinding<Bullet> m_bullet;
    MarkerBinding<Marker> m_bold;
    MarkerBinding<Marker> m_italic;
    CaretStyle m_fixedCaretStyle;
    CaretStyleProvider m_caretStyleProvider;
    DisplayHandler m_caretDisplayHandler;
};

}  // namespace MarkdownEditing
