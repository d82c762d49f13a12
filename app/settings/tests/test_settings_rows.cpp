/*
 * Builds rows, cards and special controls from hand-made items, apart from the real catalog, and
 * checks what they show, store, dim and group. Most tests run both ways: a value goes into the
 * defaults and refresh() brings it to the control, then the control is changed and its handler
 * writes back to the defaults. The process-wide defaults are the state that joins the two, so a
 * key must be set before the refresh that is to show it. Nothing here puts keys back afterwards.
 */
#include <gtest/gtest.h>
#include <QImage>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/settings/VTSettingsDefaultsAccess.h"
#include "app/settings/VTSettingsDetailViewController.h"
#include "app/settings/VTSettingsRowView.h"
#include "app/settings/VTSettingsSpecialControls.h"
#include "platform/core/UserDefaults.h"

namespace {

// One store serves all tests in the program, so a new test needs key names of its own or must set
// a key before relying on it; "invKey", for one, is expected to be absent at first.
platform::UserDefaults& d() {
    return platform::UserDefaults::standardUserDefaults();
}

// The indent is what groups rows in a card: a row indented deeper belongs to the one above it.
// Fields not set here keep the defaults of VTSettingItem, so a test adds just the conditions it is
// about.
VTSettingItem item(const QString& id, VTSettingKind::Type type, const QString& key = QString(), int indent = 0) {
    VTSettingItem i;
    i.id = id;
    i.labelKey = QStringLiteral("setting.") + id;
    i.kind.type = type;
    i.kind.defaultsKey = key;
    i.indentLevel = indent;
    return i;
}

// A header stores nothing, hence the empty defaults key; its title comes from the kind and not
// from labelKey.
VTSettingItem header(const QString& id, VTSettingsGroupHeaderStyle style, int indent = 0) {
    VTSettingItem i = item(id, VTSettingKind::groupHeader, QString(), indent);
    i.kind.titleKey = QStringLiteral("header.") + id;
    i.kind.headerStyle = style;
    return i;
}

// The fixed id "card" reappears as the last part of the card view's object name.
VTSettingsSubsection card(const QList<VTSettingItem>& items) {
    return VTSettingsSubsection{QStringLiteral("card"), QStringLiteral("subsection.card"), items};
}

// A row's control view is either the control itself or a container around it, so the view is tried
// first and then its children. The result is null when neither is a T, or when the row has no
// control view, as with a header.
template <typename T>
T* control(VTSettingsRowView& row) {
    T* t = qobject_cast<T*>(row.controlView());
    if (!t && row.controlView()) t = row.controlView()->findChild<T*>();
    return t;
}

}  // namespace

TEST(SettingsRows, SeparatorsGoBetweenGroupsOfRows) {
    // Rows b and c are indented under a and form one group with it; d returns to indent 0 and
    // starts the next. The only line therefore falls after row 2, between c and d.
    VTSettingsSubsectionView plain(QStringLiteral("General"),
                                   card({item("a", VTSettingKind::checkbox, "ka"), item("b", VTSettingKind::checkbox, "kb", 1),
                                         item("c", VTSettingKind::popup, "kc", 1), item("d", VTSettingKind::checkbox, "kd")}));
    ASSERT_EQ(plain.separators().size(), 1);
    EXPECT_EQ(plain.separators()[0].afterRow, 2);
    EXPECT_EQ(plain.separators()[0].inset, 40);
    EXPECT_EQ(plain.rowViews().size(), 4);
    EXPECT_EQ(plain.objectName(), "VTSettings.subsection.General.card");

    VTSettingItem note = item("n", VTSettingKind::inlineNote);
    // Counting from 0, the rows are a, h1, b, h2, c, note, e. The one line goes after row 2, above
    // the app header h2. The subsection header h1 gets none, nor do the rows around the note,
    // although a, b, c and e all have indent 0.
    VTSettingsSubsectionView headers(
        QStringLiteral("Apps"),
        card({item("a", VTSettingKind::checkbox, "ka"), header("h1", VTSettingsGroupHeaderStyle::subsection),
              item("b", VTSettingKind::checkbox, "kb"), header("h2", VTSettingsGroupHeaderStyle::app, 1),
              item("c", VTSettingKind::checkbox, "kc"), note, item("e", VTSettingKind::checkbox, "ke")}));
    ASSERT_EQ(headers.separators().size(), 1);
    EXPECT_EQ(headers.separators()[0].afterRow, 2);
    EXPECT_EQ(headers.separators()[0].inset, 52);
}

TEST(SettingsRows, EnabledAndHiddenRules) {
    VTSettingItem both = item("both", VTSettingKind::textField, "text");
    both.enabledWhenKey = QStringLiteral("first");
    both.secondaryEnabledWhenKey = QStringLiteral("second");
    // Inverts the second condition alone, so the row is enabled when "first" is true and "second"
    // is false.
    both.secondaryEnabledWhenInvert = true;
    both.hiddenWhenKey = QStringLiteral("hide");
    both.tooltipKey = QStringLiteral("tooltip.both");
    VTSettingsRowView row(both, QStringLiteral("Advanced"), QStringLiteral("debug"));
    EXPECT_EQ(row.objectName(), "VTSettings.setting.Advanced.both");
    // The made-up keys have no translation and show as themselves, which lets the tests compare
    // against the key.
    EXPECT_EQ(row.controlView()->toolTip(), "tooltip.both");

    struct Case {
        bool first, second, enabled;
    };
    // The last case tells the inversion apart: with both keys true the first condition holds, but
    // the inverted second one fails, so the row is disabled.
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{true, true, false}}) {
        d().setBool(c.first, "first");
        d().setBool(c.second, "second");
        // Writing to the defaults directly goes past the row, which catches up on refresh().
        row.refresh();
        EXPECT_EQ(row.rowEnabled(), c.enabled) << c.first << c.second;
        EXPECT_DOUBLE_EQ(row.rowOpacity(), c.enabled ? 1.0 : 0.45);
        EXPECT_EQ(row.controlView()->isEnabled(), c.enabled);
        EXPECT_EQ(row.labelField()->isEnabled(), c.enabled);
    }
    d().setBool(true, "hide");
    row.refresh();
    EXPECT_TRUE(row.isHidden());

    // Notes and headers are never dimmed; a header has no identifier and no tooltip.
    VTSettingItem note = item("note", VTSettingKind::inlineNote);
    note.kind.textKey = QStringLiteral("note.text");
    note.enabledWhenKey = QStringLiteral("first");
    d().setBool(false, "first");
    VTSettingsRowView noteRow(note, QStringLiteral("Advanced"), QStringLiteral("debug"));
    EXPECT_TRUE(noteRow.rowEnabled());
    // A note's label shows the text of textKey, not the labelKey that item() filled in.
    EXPECT_EQ(noteRow.labelField()->text(), "note.text");
    VTSettingsRowView headerRow(header("h", VTSettingsGroupHeaderStyle::app), QStringLiteral("Advanced"), QStringLiteral("debug"));
    EXPECT_TRUE(headerRow.objectName().isEmpty());
    EXPECT_TRUE(headerRow.toolTip().isEmpty());
    EXPECT_EQ(headerRow.controlView(), nullptr);
}

TEST(SettingsRows, ARowChangeRefreshesItsCard) {
    VTSettingItem master = item("master", VTSettingKind::checkbox, "masterKey");
    VTSettingItem dependent = item("dependent", VTSettingKind::checkbox, "dependentKey", 1);
    dependent.enabledWhenKey = QStringLiteral("masterKey");
    VTSettingsSubsectionView view(QStringLiteral("General"), card({master, dependent}));
    view.refreshRows();
    // "masterKey" has not been set yet and reads false, so the dependent row starts disabled.
    EXPECT_FALSE(view.rowViews()[1]->rowEnabled());
    QCheckBox* box = control<QCheckBox>(*view.rowViews()[0]);
    // A real click goes through the row's own wiring. The card is not refreshed by hand after it,
    // so the dependent row can only become enabled if the change reaches the card.
    box->click();
    EXPECT_TRUE(d().boolForKey("masterKey"));
    EXPECT_TRUE(view.rowViews()[1]->rowEnabled());
    EXPECT_DOUBLE_EQ(view.rowViews()[1]->rowOpacity(), 1.0);
}

TEST(SettingsRows, CheckboxesAndPopupsShowAndStore) {
    VTSettingItem inverted = item("inv", VTSettingKind::checkbox, "invKey");
    inverted.kind.invert = true;
    VTSettingsRowView invRow(inverted, "General", "window");
    invRow.refresh();
    QCheckBox* box = control<QCheckBox>(invRow);
    EXPECT_TRUE(box->isChecked());  // absent reads false
    d().setBool(true, "invKey");
    invRow.refresh();
    EXPECT_FALSE(box->isChecked());
    box->click();  // unchecking... checks it: stores false
    EXPECT_FALSE(d().boolForKey("invKey"));
    box->click();
    EXPECT_TRUE(d().boolForKey("invKey"));

    VTSettingItem tagged = item("tagged", VTSettingKind::popup, "tagKey");
    tagged.kind.tagKey = true;
    tagged.kind.options = {{"o.10", 10}, {"o.20", 20}, {"o.30", 30}};
    VTSettingsRowView taggedRow(tagged, "General", "window");
    // 25 lies between the tags 20 and 30 and matches neither. The popup then selects nothing
    // instead of the nearest option.
    d().setInteger(25, "tagKey");
    taggedRow.refresh();
    QComboBox* popup = control<QComboBox>(taggedRow);
    EXPECT_EQ(popup->currentIndex(), -1);
    popup->setCurrentIndex(1);
    // The handler is called directly, so the check does not depend on which signal a change made
    // from code sends. Index 1 is stored as its tag, 20.
    taggedRow.popupChanged(popup);
    EXPECT_EQ(d().integerForKey("tagKey"), 20);

    VTSettingItem indexed = tagged;
    // Same options, but now the position is stored instead of the tag: choosing index 1 stores 1
    // where the tagged row stored 20.
    indexed.kind.tagKey = false;
    indexed.kind.defaultsKey = QStringLiteral("indexKey");
    VTSettingsRowView indexedRow(indexed, "General", "window");
    // With three options the valid positions are 0 to 2, so these two values lie just outside
    // either end.
    for (qint64 stored : {-1, 3}) {
        d().setInteger(stored, "indexKey");
        indexedRow.refresh();
        EXPECT_EQ(control<QComboBox>(indexedRow)->currentIndex(), -1) << stored;
    }
    control<QComboBox>(indexedRow)->setCurrentIndex(1);
    indexedRow.popupChanged(control<QComboBox>(indexedRow));
    EXPECT_EQ(d().integerForKey("indexKey"), 1);

    VTSettingItem processor = item("processor", VTSettingKind::stringPopup, "defaultProcessor");
    processor.kind.stringOptions = {{"p.mmd", "MultiMarkdown"}, {"p.ostrel", "Ostrel (beta)"}};
    VTSettingsRowView processorRow(processor, "Processor", "engine");
    // A stored name that is not among the options is put in front of them, so that the popup still
    // shows what is in force: two options become three entries.
    d().setObject(QStringLiteral("Kramdown"), "defaultProcessor");
    processorRow.refresh();
    QComboBox* names = control<QComboBox>(processorRow);
    ASSERT_EQ(names->count(), 3);
    EXPECT_EQ(names->itemText(0), "Kramdown");
    EXPECT_EQ(names->currentIndex(), 0);
    // The extra entry at 0 moves the options up by one, so index 2 is the second option. Its
    // second string is what gets stored, and the per-processor flags are brought in line with it.
    names->setCurrentIndex(2);
    processorRow.stringPopupChanged(names);
    EXPECT_EQ(d().stringForKey("defaultProcessor"), "Ostrel (beta)");
    EXPECT_TRUE(d().boolForKey("isOstrelDefault"));
    EXPECT_FALSE(d().boolForKey("isMultiMarkdownDefault"));
    // Without a stored name the extra entry goes away again, and no option is selected in its
    // place.
    d().removeObjectForKey("defaultProcessor");
    processorRow.refresh();
    EXPECT_EQ(names->count(), 2);
    EXPECT_EQ(names->currentIndex(), -1);

    VTSettingsRowView yaml(item("yaml", VTSettingKind::yamlHandling), "Advanced", "metadata");
    // One popup stands for two booleans: both true select the entry whose data is 3, and the entry
    // at index 1 writes false and true.
    d().setBool(true, "convertYAMLToMMD");
    d().setBool(true, "removeYAMLHeaders");
    yaml.refresh();
    EXPECT_EQ(control<QComboBox>(yaml)->currentData().toInt(), 3);
    control<QComboBox>(yaml)->setCurrentIndex(1);
    yaml.yamlHandlingChanged(control<QComboBox>(yaml));
    EXPECT_FALSE(d().boolForKey("convertYAMLToMMD"));
    EXPECT_TRUE(d().boolForKey("removeYAMLHeaders"));
}

TEST(SettingsRows, FieldsShowTheirTextAndKeepTheWrongTypeStored) {
    VTSettingsRowView integer(item("int", VTSettingKind::integerField, "intKey"), "Export", "margins");
    VTSettingsRowView tokens(item("tok", VTSettingKind::tokenList, "tokKey"), "Proofing", "options");
    VTSettingsRowView text(item("txt", VTSettingKind::textField, "txtKey"), "Advanced", "debug");
    integer.refresh();
    EXPECT_EQ(control<QLineEdit>(integer)->text(), "0");
    d().setObject(QStringLiteral("12px"), "intKey");
    d().setObject(QVariantList{"a", "b"}, "tokKey");
    d().setInteger(42, "txtKey");  // not a string
    // Refreshing only reads. The number under "txtKey" shows as empty text, yet must still be 42
    // in the defaults afterwards.
    for (VTSettingsRowView* r : {&integer, &tokens, &text}) r->refresh();
    EXPECT_EQ(control<QLineEdit>(integer)->text(), "12px");
    EXPECT_EQ(control<QLineEdit>(tokens)->text(), "a, b");
    EXPECT_EQ(control<QLineEdit>(text)->text(), "");
    EXPECT_EQ(d().integerForKey("txtKey"), 42);  // left stored until edited
    // One element that is not a string empties the whole field; the list is not shown in part as
    // "a".
    d().setObject(QVariantList{"a", 3}, "tokKey");
    tokens.refresh();
    EXPECT_EQ(control<QLineEdit>(tokens)->text(), "");

    control<QLineEdit>(integer)->setText(QStringLiteral(" 42 "));
    integer.integerFieldChanged(control<QLineEdit>(integer));
    EXPECT_EQ(d().objectForKey("intKey").toLongLong(), 42);
    // The text is split at commas, each piece is trimmed and blank pieces are dropped, which
    // leaves a, b and c. The plain text field below keeps its spaces.
    control<QLineEdit>(tokens)->setText(QStringLiteral(" a, ,b ,, c "));
    tokens.tokenListChanged(control<QLineEdit>(tokens));
    EXPECT_EQ(d().objectForKey("tokKey").toStringList(), (QStringList{"a", "b", "c"}));
    control<QLineEdit>(text)->setText(QStringLiteral("  x "));
    text.textFieldChanged(control<QLineEdit>(text));
    EXPECT_EQ(d().stringForKey("txtKey"), "  x ");
}

TEST(SettingsRows, SlidersStoreAndShowTheirValue) {
    EXPECT_EQ(settingsSliderValueText(12.0), "12");
    EXPECT_EQ(settingsSliderValueText(2.5), "2.5");
    EXPECT_EQ(settingsSliderValueText(-3.0), "-3");

    VTSettingItem wide = item("wide", VTSettingKind::slider, "wideKey");
    wide.kind.min = 0;
    wide.kind.max = 100;
    wide.kind.showsValue = true;
    wide.kind.editableValue = true;
    VTSettingsRowView row(wide, "Preview", "appearance");
    row.show();
    auto* slider = control<VTSettingsSlider>(row);
    auto* field = control<QLineEdit>(row);
    ASSERT_TRUE(slider && field);
    // On this 0 to 100 range the value is rounded to a whole number, so 33.6 is stored as 34. The
    // 0 to 1 slider further down keeps its fraction.
    slider->setDoubleValue(33.6);
    row.sliderChanged(slider);
    EXPECT_DOUBLE_EQ(d().doubleForKey("wideKey"), 34.0);
    EXPECT_EQ(field->text(), "34");

    // The leading number counts and is held to the range: "250px" gives 250, then 100. Text with
    // no number, like "abc", leaves the stored value and puts its text back in the field.
    field->setText(QStringLiteral("250px"));
    row.sliderValueFieldChanged(field);
    EXPECT_DOUBLE_EQ(d().doubleForKey("wideKey"), 100.0);
    EXPECT_EQ(field->text(), "100");
    field->setText(QStringLiteral("abc"));
    row.sliderValueFieldChanged(field);
    EXPECT_DOUBLE_EQ(d().doubleForKey("wideKey"), 100.0);
    EXPECT_EQ(field->text(), "100");

    // Text being typed stays when the defaults change elsewhere.
    QApplication::setActiveWindow(&row);
    // A widget has keyboard focus only in an active window, so the row must be shown and active
    // before setFocus() can count.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&row, 5000));
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    // Selecting everything makes the typed 5 replace "100" instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("5"));
    d().setDouble(20, "wideKey");
    row.refresh();
    EXPECT_EQ(field->text(), "5");
    // The slider follows the new value even while the focused field keeps the user's text.
    EXPECT_EQ(slider->doubleValue(), 20);

    VTSettingItem narrow = item("narrow", VTSettingKind::slider, "narrowKey");
    narrow.kind.min = 0;
    narrow.kind.max = 1;
    narrow.kind.showsValue = true;
    VTSettingsRowView small(narrow, "Preview", "appearance");
    auto* smallSlider = control<VTSettingsSlider>(small);
    smallSlider->setDoubleValue(0.37);
    small.sliderChanged(smallSlider);
    EXPECT_NEAR(d().doubleForKey("narrowKey"), 0.37, 1e-9);
    // The label rounds to one decimal, while the stored value stays 0.37.
    EXPECT_EQ(control<QLabel>(small)->text(), "0.4");
}

TEST(SettingsRows, SyntaxStylePopupStaysOffWhileCodeIsPoetry) {
    VTSettingsRowView row(item("syntax", VTSettingKind::syntaxStylePopup, "defaultSyntaxStyle"), "Style", "scripts");
    d().setBool(true, "codeIsPoetry");
    row.refresh();
    auto* view = qobject_cast<VTSettingsSyntaxStylePopupView*>(row.controlView());
    ASSERT_TRUE(view);
    // Only the popup inside the view is switched off; the row itself stays enabled and is not
    // dimmed.
    EXPECT_TRUE(row.rowEnabled());
    EXPECT_FALSE(view->popup()->isEnabled());
    d().setBool(false, "codeIsPoetry");
    row.refresh();
    EXPECT_TRUE(view->popup()->isEnabled());
}

TEST(SettingsRows, SpecialControlsGoThroughTheBridge) {
    // Fonts: a stored font that is not installed shows first and selected; none shows Helvetica.
    d().setObject(QStringLiteral("No Such Font 123"), "headerFooterFont");
    // The view reads the stored font as it is built, so the key is set first; a later change needs
    // reload().
    VTSettingsHeaderFooterFontPopupView fonts;
    EXPECT_EQ(fonts.popup()->itemText(0), "No Such Font 123");
    EXPECT_EQ(fonts.popup()->currentIndex(), 0);
    d().setObject(QString(), "headerFooterFont");
    fonts.reload();
    EXPECT_EQ(fonts.popup()->currentText(), "Helvetica");

    // No stylesheet shows the "none" item.
    d().setInteger(9999, "defaultPreviewStyle");
    VTSettingsPreviewStylePopupView styles;
    // The item keeps the stored number as its data, though its text says that there is no
    // stylesheet.
    EXPECT_EQ(styles.popup()->currentData().toLongLong(), 9999);
    EXPECT_EQ(styles.popup()->currentText(), VTLocalizedSettingsString("setting.previewStyle.none"));

    // Clearing the image editor.
    d().setObject(QStringLiteral("GIMP"), "externalImageEditor");
    d().setObject(QStringLiteral("/usr/share/applications/gimp.desktop"), "externalImageEditorURL");
    VTSettingsExternalAppPickerView picker(QStringLiteral("externalImageEditor"));
    EXPECT_EQ(picker.button()->text(), "GIMP");
    EXPECT_TRUE(picker.clearButton()->isEnabled());
    picker.resize(300, 30);
    picker.show();
    // How much the clear button paints: the alpha of its picture over a transparent ground.
    const auto inked = [&] {
        QWidget* button = picker.clearButton();
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // Drawing only the children leaves out the picker's own background, which would otherwise
        // add to the alpha. The region is the button's rectangle, and its top left corner lands at
        // the image's origin.
        picker.render(&image, QPoint(), QRegion(button->geometry()), QWidget::DrawChildren);
        qint64 alpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) alpha += qAlpha(image.pixel(x, y));
        return alpha;
    };
    // Measured while the button is enabled, as the yardstick for the dimmed button after clearing.
    const qint64 full = inked();
    EXPECT_GT(full, 0);
    int changes = 0;
    picker.onSelectionChange = [&] { ++changes; };
    picker.clearSelection();
    // Clearing changes several keys but reports a single change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(picker.button()->text(), VTLocalizedSettingsString("setting.externalApp.chooseApp"));
    EXPECT_FALSE(picker.clearButton()->isEnabled());
    // Dimmed to 0.35 of its strength (a little slack for the disabled look of the mark).
    EXPECT_LT(inked(), full * 0.45) << inked() << " of " << full;
    // Dimmed must not mean gone: the mark still paints something.
    EXPECT_GT(inked(), 0);
    EXPECT_FALSE(d().objectForKey("externalImageEditor").isValid());
    EXPECT_FALSE(d().objectForKey("externalImageEditorURL").isValid());
    // With both keys removed, this flag is what still tells a cleared choice from one never made.
    EXPECT_TRUE(d().boolForKey("externalImageEditorUserCleared"));
    EXPECT_EQ(picker.clearButtonToolTip(), VTLocalizedSettingsString("setting.externalApp.clear.tooltip.imageEditor"));
}
