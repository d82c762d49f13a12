// The editing configuration: feature, shortcut, marker and caret bindings resolved from
// providers, user defaults, code values and the built-in defaults, from any thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "MarkdownEditing/MarkdownEditingConfiguration.h"
#include "Printers.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

using namespace MarkdownEditing;
using Feature = MarkdownEditingFeature;
using Command = MarkdownEditingCommand;
using Bullet = MarkdownEditingStyle::UnorderedBullet;
using Marker = MarkdownEditingStyle::EmphasisMarker;

namespace {

QString suitePath() {
    return testsupport::scratchDir("suite") + "/Editing.plist";
}

MarkdownKeyChord cmd(const char* c) {
    return MarkdownKeyChord(MarkdownKey::character(c), ModifierFlag::Command);
}

}  // namespace

TEST(MarkdownEditingConfiguration, FreshConfigurationAnswersTheBuiltInDefaults) {
    platform::UserDefaults suite(suitePath());
    MarkdownEditingConfiguration config(MarkdownEditingStyle(), &suite);
    for (Feature f : allMarkdownEditingFeatures())
        EXPECT_EQ(config.isEnabled(f), isEnabledByDefault(f)) << rawValue(f).toStdString();
    for (Command c : allMarkdownEditingCommands())
        EXPECT_EQ(config.shortcuts(c), defaultShortcuts(c)) << rawValue(c).toStdString();
    EXPECT_EQ(config.resolvedStyle(), MarkdownEditingStyle());
    EXPECT_TRUE(config.resolvedCaretStyle().isSystemDefault());
    EXPECT_EQ(config.defaults(), &suite);
    MarkdownEditingConfiguration standard;
    EXPECT_EQ(standard.defaults(), &platform::UserDefaults::standardUserDefaults());
}

TEST(MarkdownEditingConfiguration, FeatureResolutionOrder) {
    platform::UserDefaults suite(suitePath());
    MarkdownEditingConfiguration config(MarkdownEditingStyle(), &suite);

    // On in code, then bound to an absent key without a default: the code value answers.
    config.setEnabled(Feature::tableEditing, true);
    config.bind(Feature::tableEditing, "TableEditing");
    EXPECT_TRUE(config.isEnabled(Feature::tableEditing));
    EXPECT_FALSE(suite.objectForKey("TableEditing").isValid());

    // An absent key with a default registers it; the suite's later value wins.
    config.bind(Feature::lineNumbers, "LineNumbers", nullptr, false);
    EXPECT_EQ(suite.registrationDomain().value("LineNumbers"), QVariant(false));
    EXPECT_FALSE(config.isEnabled(Feature::lineNumbers));
    suite.setBool(true, "LineNumbers");
    EXPECT_TRUE(config.isEnabled(Feature::lineNumbers));

    // A key that already holds a value is not registered over.
    suite.setBool(true, "Invisibles");
    config.bind(Feature::showInvisibles, "Invisibles", nullptr, false);
    EXPECT_FALSE(suite.registrationDomain().contains("Invisibles"));
    EXPECT_TRUE(config.isEnabled(Feature::showInvisibles));

    // Setting a key-bound feature in code drops the key.
    config.setEnabled(Feature::lineNumbers, false);
    suite.setBool(true, "LineNumbers");
    EXPECT_FALSE(config.isEnabled(Feature::lineNumbers));

    // A provider decides alone; values of other kinds are read as Booleans.
    bool answer = false;
    config.bind(Feature::softTabs, [&] { return answer; });
    EXPECT_FALSE(config.isEnabled(Feature::softTabs));
    answer = true;
    EXPECT_TRUE(config.isEnabled(Feature::softTabs));
    suite.setObject(QStringLiteral("YES"), "Pairing");
    config.bind(Feature::bracePairing, "Pairing");
    EXPECT_TRUE(config.isEnabled(Feature::bracePairing));
    suite.setObject(QVariantList{1, 2}, "Pairing");
    EXPECT_FALSE(config.isEnabled(Feature::bracePairing));
}

TEST(MarkdownEditingConfiguration, BulkEnabling) {
    platform::UserDefaults suite(suitePath());
    MarkdownEditingConfiguration config(MarkdownEditingStyle(), &suite);
    config.setEnabled(Feature::characterPairing, false);
    config.bind(Feature::wikiCompletion, "Wiki", nullptr, true);
    config.enableRecommendedFeatures();
    EXPECT_TRUE(config.isEnabled(Feature::characterPairing));
    EXPECT_FALSE(config.isEnabled(Feature::tableEditing));  // off by default: untouched
    suite.setBool(false, "Wiki");
    EXPECT_FALSE(config.isEnabled(Feature::wikiCompletion));  // its key binding stayed
    config.enableAllFeatures();
    for (Feature f : allMarkdownEditingFeatures()) EXPECT_TRUE(config.isEnabled(f));
}

TEST(MarkdownEditingConfiguration, ShortcutResolutionAndRejection) {
    platform::UserDefaults suite(suitePath());
    MarkdownEditingConfiguration config(MarkdownEditingStyle(), &suite);

    // Shift with a character is refused and changes nothing; F7 alone and the empty list pass.
    const MarkdownKeyChord shiftA(MarkdownKey::character("a"), ModifierFlag::Shift);
    EXPECT_FALSE(config.setShortcuts({cmd("x"), shiftA}, Command::bold));
    EXPECT_EQ(config.shortcuts(Command::bold), defaultShortcuts(Command::bold));
    const MarkdownKeyChord f7(MarkdownKey::named(MarkdownKey::Kind::f7), 0);
    EXPECT_TRUE(config.setShortcuts({f7}, Command::italic));
    EXPECT_EQ(config.shortcuts(Command::italic), QList{f7});
    EXPECT_TRUE(config.setShortcuts({}, Command::link));
    EXPECT_TRUE(config.shortcuts(Command::link).isEmpty());

    // Stored text forms, each falling through to the code value when it does not parse.
    struct Case {
        QVariant stored;
        QList<MarkdownKeyChord> expected;
    };
    const QList<MarkdownKeyChord> code{cmd("j")};
    const Case cases[] = {
        {QStringLiteral("command+b,control+command+r"),
         {cmd("b"), MarkdownKeyChord(MarkdownKey::character("r"),
                                     ModifierFlag::Control | ModifierFlag::Command)}},
        {QStringLiteral(""), {}},          // no chord at all
        {QStringLiteral("command+"), code},  // no key name
        {QStringLiteral("shift+a"), code},   // not acceptable
        {QVariant(42), code},               // a number where a chord string belongs
        {QVariant(true), code},
        {QString(100 * 1024, u'+'), code},  // huge garbage
        {QVariant(), code},                 // absent
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(config.setShortcuts(code, Command::image));
        config.bindShortcuts(Command::image, "ImageKeys");
        suite.setObject(c.stored, "ImageKeys");
        EXPECT_EQ(config.shortcuts(Command::image), c.expected) << c.stored.toString().left(40).toStdString();
    }
    // Without a code value, a bad string falls back to the built-in chords.
    suite.setObject(QStringLiteral("command+"), "OutdentKeys");
    config.bindShortcuts(Command::outdent, "OutdentKeys");
    EXPECT_EQ(config.shortcuts(Command::outdent), defaultShortcuts(Command::outdent));

    config.bindShortcuts(Command::outdent, [] { return QList{cmd("o")}; });
    EXPECT_EQ(config.shortcuts(Command::outdent), QList{cmd("o")});
}

TEST(MarkdownEditingConfiguration, MarkerResolution) {
    platform::UserDefaults suite(suitePath());
    MarkdownEditingConfiguration config(MarkdownEditingStyle(), &suite);

    config.bindUnorderedBullet("Bullet", nullptr, Bullet::dash);
    EXPECT_EQ(suite.registrationDomain().value("Bullet"), QVariant("-"));
    EXPECT_EQ(config.resolvedStyle().unorderedBullet, Bullet::dash);
    suite.setObject(QStringLiteral("+"), "Bullet");
    EXPECT_EQ(config.resolvedStyle().unorderedBullet, Bullet::plus);
    suite.setObject(QStringLiteral("•"), "Bullet");  // no raw value: the bound default
    EXPECT_EQ(config.resolvedStyle().unorderedBullet, Bullet::dash);
    // Without a key the stored bullet answers, even with a bound default left over.
    config.setUnorderedBullet(Bullet::asterisk);
    EXPECT_EQ(config.resolvedStyle().unorderedBullet, Bullet::asterisk);

    config.bindBoldMarker("Bold");
    suite.setObject(QStringLiteral("_"), "Bold");
    config.bindItalicMarker([] { return Marker::asterisk; });
    const MarkdownEditingStyle style = config.resolvedStyle();
    EXPECT_EQ(style.boldDelimiter(), "__");
    EXPECT_EQ(style.italicDelimiter(), "*");
    // Indent mode, tab width and limit come from the stored style.
    MarkdownEditingStyle stored;
    stored.tabWidth = 2;
    config.setStyle(stored);
    EXPECT_EQ(config.resolvedStyle().tabWidth, 2);
    EXPECT_EQ(config.resolvedStyle().boldMarker, Marker::underscore);
    config.setItalicMarker(Marker::underscore);
    EXPECT_EQ(config.resolvedStyle().italicMarker, Marker::underscore);
}

TEST(MarkdownEditingConfiguration, CaretStyleAndItsDisplayHandler) {
    platform::UserDefaults suite(suitePath());
    MarkdownEditingConfiguration config(MarkdownEditingStyle(), &suite);
    int told = 0;
    // The handler runs after the lock is released, so it may read the configuration.
    config.setCaretDisplayHandler([&] {
        ++told;
        (void)config.resolvedCaretStyle();
    });
    const CaretStyle block(CaretStyle::Shape::block, CaretColor(1, 0, 0, 1),
                           CaretStyle::Motion::pulse);
    config.bindCaretStyle([&] { return block; });
    EXPECT_EQ(config.resolvedCaretStyle(), block);
    const CaretStyle bar(CaretStyle::Shape::bar);
    config.setCaretStyle(bar);
    EXPECT_EQ(config.resolvedCaretStyle(), bar);  // the provider is gone
    EXPECT_EQ(told, 2);
}

TEST(MarkdownEditingConfiguration, ProviderMayReadTheConfigurationWhileAnotherThreadChangesIt) {
    platform::UserDefaults suite(suitePath());
    MarkdownEditingConfiguration config(MarkdownEditingStyle(), &suite);
    config.bind(Feature::tableEditing, [&] { return config.isEnabled(Feature::lineNumbers); });
    config.bindShortcuts(Command::bold, [&] { return config.shortcuts(Command::italic); });
    config.bindUnorderedBullet([&] {
        return config.isEnabled(Feature::lineNumbers) ? Bullet::dash : Bullet::plus;
    });

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        bool on = false;
        while (!stop) {
            config.setEnabled(Feature::lineNumbers, on = !on);
            config.setShortcuts({cmd(on ? "i" : "u")}, Command::italic);
            config.bind(Feature::showInvisibles, "Invisibles", nullptr, on);
        }
    });
    auto reader = std::async(std::launch::async, [&] {
        int consistent = 0;
        for (int i = 0; i < 20000; ++i) {
            (void)config.isEnabled(Feature::tableEditing);
            const auto chords = config.shortcuts(Command::bold);
            if (chords.size() == 1) ++consistent;
            (void)config.resolvedStyle();
        }
        return consistent;
    });
    const bool finished = reader.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    stop = true;
    writer.join();
    ASSERT_TRUE(finished) << "a provider blocked on the configuration's lock";
    EXPECT_EQ(reader.get(), 20000);
}
