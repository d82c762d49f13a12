// The inputs of each action type, their tooltips, the lists a row offers, and the one-time
// conversion of an old slash-wrapped search.
#include <QFileInfo>

#include "app/Tessary/VTTessaryActionCellView.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "app/document/VTLocalizedStrings.h"
#include "app/processing/FrontEndServices.h"

namespace {

using vtlocalized::special;

// The label is translated here, once, so the tooltips built later from `label` already hold
// translated text. An empty label skips the lookup and stays empty, which tooltipForField() tests
// for.
VTTessaryFieldDescriptor field(const QString& key, const QString& englishLabel, int type,
                               QVariantList options = {}) {
    return VTTessaryFieldDescriptor{key, englishLabel.isEmpty() ? QString() : special(englishLabel), type,
                                    std::move(options)};
}

// Makes options of the plain-string kind, where the text offered is also the value stored; the
// English strings passed in are therefore data, not just captions.
QVariantList strings(const QStringList& list) {
    QVariantList out;
    for (const QString& s : list) out << s;
    return out;
}

// These titles double as the lookup keys of insertAtCodeForPosition(). A title reworded here but
// not there would no longer be found and would turn into the code "top".
const QStringList& positionTitles() {
    static const QStringList titles = {QStringLiteral("Metadata"),       QStringLiteral("Top"),
                                       QStringLiteral("After First H1"), QStringLiteral("After First H2"),
                                       QStringLiteral("End"),            QStringLiteral("Text Match")};
    return titles;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Choices

std::shared_ptr<const VTTessaryActionChoices> VTTessaryActionChoices::make() {
    // Built once and handed out as const, so rows can share one instance through setChoices(). The
    // options keep the order of orderedEntries().
    auto choices = std::make_shared<VTTessaryActionChoices>();
    const auto services = processing::frontEndServices();
    for (const QVariant& item : services->styleManager->orderedEntries()) {
        const QVariantMap entry = item.toMap();
        QString name = entry.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) name = QStringLiteral("Style");
        QString path;
        // Built-in styles are located through their resource name, the others through the path
        // saved in their entry. Only the saved path is tested for existence here, since a user's
        // file may have been moved or deleted since.
        if (entry.value(QStringLiteral("isBuiltin")).toBool()) {
            const QString resource = entry.value(QStringLiteral("bundleResource")).toString();
            if (!resource.isEmpty()) path = services->styleManager->builtinStylesheetPath(resource);
        } else {
            const QString stored = entry.value(QStringLiteral("path")).toString();
            if (!stored.isEmpty() && QFileInfo::exists(stored)) path = stored;
        }
        // The path is the value the popup stores, so an entry without one could not be applied.
        // For example, a custom style whose file is gone reaches this line with an empty path and
        // is left out of the list.
        if (path.isEmpty()) continue;
        choices->styleOptions << QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("path"), path}};
    }
    // Linux has neither a shortcuts tool nor service workflows: both lists stay empty and the
    // rows take the names as typed text.
    return choices;
}

// Without choices this answers an empty list and does not build them, unlike styleOptions().
// fieldsForActionType() then offers a text field in place of a popup.
QStringList VTTessaryActionCellView::shortcutNames() const { return m_choices ? m_choices->shortcutNames : QStringList(); }

QStringList VTTessaryActionCellView::systemServiceNames() const {
    return m_choices ? m_choices->serviceNames : QStringList();
}

QVariantList VTTessaryActionCellView::tessaryRuleMenuOptions() const {
    // The rule set is read anew at each call, so rules added, renamed or removed since the last
    // build of the row show up in the next one.
    VTTessaryRuleSet& set = m_ruleSet ? *m_ruleSet : VTTessaryRuleSet::sharedRuleSet();
    QVariantList options;
    for (VTTessaryRule rule : set.rules()) {
        // Rules get their identifiers when they are loaded, added and saved; an identifier made
        // up here for one still without would not be the one stored, so such a rule is skipped.
        if (rule.ruleID.isEmpty()) continue;
        // The rule that owns this row is not offered, so an action cannot pick its own rule from
        // the menu. While no owner is set, nothing is left out on this account.
        if (!m_owningRuleID.isEmpty() && m_owningRuleID == rule.ruleID) continue;
        // The identifier travels as "path", the stored half of the option, so renaming a rule does
        // not break the actions that refer to it. The placeholder name is for display only.
        options << QVariantMap{{QStringLiteral("name"), rule.name.isEmpty() ? QStringLiteral("(Unnamed Rule)") : rule.name},
                               {QStringLiteral("path"), rule.ruleID}};
    }
    return options;
}

QVariantList VTTessaryActionCellView::styleOptions() {
    // Choices are made on first need when setChoices() gave none, and then kept in m_choices, so
    // later calls return the same list without asking the style manager again.
    if (!m_choices) m_choices = VTTessaryActionChoices::make();
    return m_choices->styleOptions;
}

// ---------------------------------------------------------------------------------------------
// Fields

QList<VTTessaryFieldDescriptor> VTTessaryActionCellView::fieldsForActionType(qint64 type) {
    using F = VTTessaryFieldDescriptor;
    // More than a lookup: for Run Shortcut and Run Rule this may also replace a stored value in
    // m_action that the menu does not offer. The delegate is not told of that here. `type` is
    // passed in separately, while the stored values are read from m_action.
    const int text = VTTessaryFieldTypeText, popup = VTTessaryFieldTypePopUp, button = VTTessaryFieldTypeButton,
              checkbox = VTTessaryFieldTypeCheckbox, stepper = VTTessaryFieldTypeStepper;
    const QString ellipsis = QStringLiteral("\u2026");
    // These four descriptors are shared by several types below. Their keys are the same wherever
    // they appear, so a key alone does not tell which action type a field belongs to.
    const F picker = field(QStringLiteral("filePicker"), ellipsis, button);
    const F position = field(QStringLiteral("tocPosition"), QStringLiteral("Position"), popup, strings(positionTitles()));
    const F textMatch = field(QStringLiteral("textMatch"), QStringLiteral("Text Match"), text);
    const F all = field(QStringLiteral("allMatches"), QStringLiteral("All"), checkbox);
    switch (type) {
    case VTTessaryActionTypeSetStyle:
        return {field(QStringLiteral("style"), QStringLiteral("Style"), popup, styleOptions())};
    case VTTessaryActionTypeRunCommand:
        return {field(QStringLiteral("command"), QStringLiteral("Command"), text), picker,
                field(QStringLiteral("envEditor"), QStringLiteral("ENV"), button)};
    case VTTessaryActionTypeRunEmbeddedScript:
        return {field(QStringLiteral("editScript"), QStringLiteral("Edit Script\u2026"), button)};
    case VTTessaryActionTypeRunProcessor:
        return {field(QStringLiteral("processor"), QStringLiteral("Processor"), popup,
                      strings({QStringLiteral("MultiMarkdown"), QStringLiteral("Discount"),
                               QStringLiteral("CommonMark (GFM)"), QStringLiteral("Kramdown"),
                               QStringLiteral("Ostrel (beta)")}))};
    case VTTessaryActionTypeSetMetadata:
        return {field(QStringLiteral("key"), QStringLiteral("Key"), text),
                field(QStringLiteral("value"), QStringLiteral("Value"), text)};
    case VTTessaryActionTypeDeleteMetadata:
        return {field(QStringLiteral("key"), QStringLiteral("Key"), text)};
    case VTTessaryActionTypeFindReplace:
        return {field(QStringLiteral("search"), QStringLiteral("Search"), text),
                field(QStringLiteral("replace"), QStringLiteral("Replace"), text),
                field(QStringLiteral("isRegex"), QStringLiteral("Regex"), checkbox), all};
    case VTTessaryActionTypeAddTitle:
        return {field(QStringLiteral("titleSource"), QStringLiteral("Title Source"), popup,
                      strings({QStringLiteral("Filename"), QStringLiteral("Metadata")}))};
    case VTTessaryActionTypeShiftHeaders:
        // Built without field() because there is no label to translate. With an empty label the
        // text field gets the general tooltip "Enter a value", and the stepper, being neither text
        // nor popup, gets none.
        return {F{QStringLiteral("amountField"), QString(), text, {}},
                F{QStringLiteral("shiftStepper"), QString(), stepper, {}}};
    case VTTessaryActionTypeAddTOC:
        return {F{QStringLiteral("minLevelsField"), QString(), text, {}}, position, textMatch, all};
    case VTTessaryActionTypeInsertFile:
        return {position, field(QStringLiteral("path"), QStringLiteral("File Path"), text), picker,
                field(QStringLiteral("type"), QStringLiteral("Type"), popup,
                      strings({QStringLiteral("Markdown"), QStringLiteral("Source Code"), QStringLiteral("Raw")})),
                textMatch, all};
    case VTTessaryActionTypeInsertText:
        return {position, field(QStringLiteral("popupEditor"), QStringLiteral("Edit Text\u2026"), button), textMatch,
                all};
    case VTTessaryActionTypeInsertCSSFile:
        return {field(QStringLiteral("path"), QStringLiteral("CSS File Path"), text), picker};
    case VTTessaryActionTypeInsertCSS:
        return {field(QStringLiteral("popupEditor"), QStringLiteral("Edit CSS\u2026"), button)};
    case VTTessaryActionTypeInsertJavaScriptFile:
        return {field(QStringLiteral("path"), QStringLiteral("JS File Path"), text), picker};
    case VTTessaryActionTypeInsertJSURL:
        return {field(QStringLiteral("url"), QStringLiteral("JavaScript URL"), text)};
    case VTTessaryActionTypeInsertJavaScript:
        return {field(QStringLiteral("popupEditor"), QStringLiteral("Edit JS\u2026"), button)};
    case VTTessaryActionTypeRunShortcut: {
        const QStringList names = shortcutNames();
        // With no names to choose from, the name is typed. The key stays "shortcut" in both forms,
        // so the stored parameter is the same whichever control edits it.
        if (names.isEmpty()) return {field(QStringLiteral("shortcut"), QStringLiteral("Shortcut Name"), text)};
        const QVariant stored = m_action.parameter(QStringLiteral("shortcut"));
        // A popup has to show one of its options, so a value that is absent, not a string or not
        // in the list is replaced by the first name. With names "A" and "B", a stored "C" becomes
        // "A" and a stored "B" is kept.
        if (m_hasAction && (stored.typeId() != QMetaType::QString || !names.contains(stored.toString()))) {
            // The whole map is copied, changed and set again, so the action's other parameters
            // survive. An action without parameters starts from an empty map.
            QVariantMap parameters = m_action.parameters().value_or(QVariantMap());
            parameters.insert(QStringLiteral("shortcut"), names.first());
            m_action.setParameters(parameters);
        }
        return {field(QStringLiteral("shortcut"), QStringLiteral("Shortcut"), popup, strings(names))};
    }
    case VTTessaryActionTypeRunSystemService: {
        const QStringList names = systemServiceNames();
        if (names.isEmpty()) return {field(QStringLiteral("service"), QStringLiteral("Service Name"), text)};
        QVariantList options;
        // Name and path are the same text: the map form makes the popup show a service name as it
        // is, where a plain string would be translated. Unlike the shortcut case, a stored service
        // missing from the list is left unchanged in the action.
        for (const QString& name : names)
            options << QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("path"), name}};
        return {field(QStringLiteral("service"), QStringLiteral("Service"), popup, options)};
    }
    case VTTessaryActionTypeRunAutomatorWorkflow:
        return {field(QStringLiteral("workflowPath"), QStringLiteral("Workflow Path"), text), picker};
    case VTTessaryActionTypeRunRule: {
        const QVariantList options = tessaryRuleMenuOptions();
        // This happens when no rule with an identifier exists besides the owning one. The
        // identifier can then be typed, and the stored value is not touched.
        if (options.isEmpty()) return {field(QStringLiteral("ruleID"), QStringLiteral("Rule ID"), text)};
        // The stored value is matched in three steps: as an identifier, then as a rule name, then
        // by falling back to the first option. Identifiers go first so that a rule whose name
        // happens to equal another rule's identifier cannot take its place.
        if (m_hasAction) {
            const QVariant storedValue = m_action.parameter(QStringLiteral("ruleID"));
            // A value of another type counts as empty. The two searches below skip an empty value,
            // so it goes straight to the first option.
            const QString stored = storedValue.typeId() == QMetaType::QString ? storedValue.toString() : QString();
            QString resolved;
            for (const QVariant& o : options)
                if (o.toMap().value(QStringLiteral("path")).toString() == stored && !stored.isEmpty()) resolved = stored;
            if (resolved.isEmpty())
                for (const QVariant& o : options)
                    if (!stored.isEmpty() && o.toMap().value(QStringLiteral("name")).toString() == stored) {
                        // A name is turned into the identifier behind it: a stored "Cleanup"
                        // becomes "r2" if that is the identifier of the rule so named. When
                        // several rules share the name, the first in the menu wins.
                        resolved = o.toMap().value(QStringLiteral("path")).toString();
                        break;
                    }
            if (resolved.isEmpty()) resolved = options.first().toMap().value(QStringLiteral("path")).toString();
            // The action is rewritten only if the outcome differs, so a valid identifier leaves
            // the parameters alone. `resolved` is not empty by now, because
            // tessaryRuleMenuOptions() skips rules without an identifier.
            if (!resolved.isEmpty() && resolved != stored) {
                QVariantMap parameters = m_action.parameters().value_or(QVariantMap());
                parameters.insert(QStringLiteral("ruleID"), resolved);
                m_action.setParameters(parameters);
            }
        }
        return {field(QStringLiteral("ruleID"), QStringLiteral("Rule"), popup, options)};
    }
    // Reached by the types that need no input, such as Normalize Headers, Strip Metadata and
    // Continue, and by numbers that are not a known type.
    default:
        return {};
    }
}

QString VTTessaryActionCellView::tooltipForField(const VTTessaryFieldDescriptor& f) {
    // Tooltips are chosen by control type first and key second, because one key can appear as
    // either control: "shortcut" and "ruleID" are popups when there are options and text fields
    // otherwise.
    if (f.type == VTTessaryFieldTypeText) {
        static const QHash<QString, QString> fixed = {
            {QStringLiteral("search"),
             QStringLiteral("Enter the search string (smart case matching). Enable Regex for ICU patterns (^ and $ "
                            "match each line; use (?smi) for flags), or wrap in /pattern/ when Regex is off.")},
            {QStringLiteral("replace"), QStringLiteral("Enter the replacement string (use $1, $2, etc. for "
                                                       "backreferences, and use [%key] for metadata replacement)")},
            {QStringLiteral("command"), QStringLiteral("Enter the shell command to run")},
            {QStringLiteral("key"), QStringLiteral("Enter the metadata key")},
            {QStringLiteral("value"), QStringLiteral("Enter the metadata value")},
            {QStringLiteral("path"), QStringLiteral("Enter the file path")},
        };
        if (f.key == QLatin1String("textMatch"))
            return QStringLiteral("Enter the text to match for insertion (smart case matching). Use /pattern/ to "
                                  "match a regular expression.");
        // Keys with a fixed text come before the label. "path" therefore reads the same for Insert
        // File, Insert CSS File and Insert JavaScript File, although their labels differ.
        if (fixed.contains(f.key)) return special(fixed.value(f.key));
        if (f.label.isEmpty()) return QStringLiteral("Enter a value");
        // Serves keys without a fixed text: "url", labelled "JavaScript URL", gives "Enter
        // JavaScript URL" when the label is untranslated.
        return QStringLiteral("Enter %1").arg(f.label);
    }
    if (f.type == VTTessaryFieldTypePopUp) {
        static const QHash<QString, QString> fixed = {
            {QStringLiteral("style"), QStringLiteral("Select the style to apply")},
            {QStringLiteral("tocPosition"), QStringLiteral("Select the position to insert the table of contents")},
            {QStringLiteral("processor"), QStringLiteral("Select the processor to use")},
            {QStringLiteral("titleSource"), QStringLiteral("Select the source for the title")},
            {QStringLiteral("type"), QStringLiteral("Select the file type")},
            {QStringLiteral("shortcut"), QStringLiteral("Select the shortcut to run")},
            {QStringLiteral("ruleID"), QStringLiteral("Select the Tessary rule to run")},
        };
        if (fixed.contains(f.key)) return special(fixed.value(f.key));
        if (f.label.isEmpty()) return QStringLiteral("Select an option");
        return QStringLiteral("Select %1").arg(f.label);
    }
    // Buttons, checkboxes and steppers get a null string, meaning no tooltip.
    return QString();
}

QString VTTessaryActionCellView::insertAtCodeForPosition(const QString& position) {
    // Matching is exact and on the English titles, so a translated title must not be passed in.
    // "Top" has no entry of its own: it gets its code from the default below, as does an empty or
    // unknown position.
    static const QHash<QString, QString> codes = {
        {QStringLiteral("Metadata"), QStringLiteral("metadata")}, {QStringLiteral("After First H1"), QStringLiteral("h1")},
        {QStringLiteral("After First H2"), QStringLiteral("h2")}, {QStringLiteral("End"), QStringLiteral("end")},
        {QStringLiteral("Text Match"), QStringLiteral("textMatch")},
    };
    return codes.value(position, QStringLiteral("top"));
}

const QList<QPair<int, QString>>& VTTessaryActionCellView::actionTypeMenuItems() {
    // The order is that of the menu and differs from the number order: 21 to 23 follow 5, and 20
    // closes the list. Entries may be moved, but each number must stay with its meaning, as it is
    // the stored type. Some titles differ from VTTessaryActionTypeNames(), such as "Search and
    // Replace" for 6, so match entries by number and not by title.
    static const QList<QPair<int, QString>> items = {
        {0, QStringLiteral("Set Style")},
        {1, QStringLiteral("Run Command")},
        {2, QStringLiteral("Run Embedded Script")},
        {3, QStringLiteral("Run Processor")},
        {4, QStringLiteral("Set Metadata")},
        {5, QStringLiteral("Delete Metadata")},
        {21, QStringLiteral("Strip Metadata")},
        {22, QStringLiteral("Convert YAML Meta to MMD")},
        {23, QStringLiteral("Convert MMD Meta to YAML")},
        {6, QStringLiteral("Search and Replace")},
        {7, QStringLiteral("Insert Title H1")},
        {8, QStringLiteral("Shift Headers")},
        {9, QStringLiteral("Normalize Headers")},
        {10, QStringLiteral("Insert TOC")},
        {11, QStringLiteral("Insert File")},
        {12, QStringLiteral("Insert Text")},
        {13, QStringLiteral("Insert CSS File")},
        {14, QStringLiteral("Insert CSS")},
        {15, QStringLiteral("Insert JavaScript File")},
        {16, QStringLiteral("Insert JavaScript from URL")},
        {17, QStringLiteral("Insert JavaScript")},
        {18, QStringLiteral("Self-Link URLS")},
        {19, QStringLiteral("Run Shortcut")},
        {24, QStringLiteral("Run System Service")},
        {25, QStringLiteral("Run Automator Workflow")},
        {26, QStringLiteral("Run Rule")},
        {20, QStringLiteral("Continue")},
    };
    return items;
}

// ---------------------------------------------------------------------------------------------
// The old search form "/pattern/" meant a regular expression before the Regex switch existed.

bool VTTessaryActionCellView::migrateLegacySlashWrappedSearchRegexIfNeeded() {
    if (!m_hasAction || m_action.type() != VTTessaryActionTypeFindReplace) return false;
    QVariantMap parameters = m_action.parameters().value_or(QVariantMap());
    // The presence of the key marks an action as already in the new form, even when its value is
    // false. A search for the literal text "/usr/" with Regex switched off is thus left alone, and
    // a second call after a conversion does nothing.
    if (parameters.contains(QStringLiteral("isRegex"))) return false;
    const QVariant value = parameters.value(QStringLiteral("search"));
    const QString search = value.typeId() == QMetaType::QString ? value.toString() : QString();
    // Three characters are the least that leave a pattern between the slashes: "/a/" is converted,
    // while "/" and "//" are kept as plain text. A value that is not a string has become empty
    // above and stops here too.
    if (search.size() < 3 || !search.startsWith(QLatin1Char('/')) || !search.endsWith(QLatin1Char('/'))) return false;
    // Only the outer slashes go: "/a/b/" has 5 characters, so 3 are taken from index 1, giving
    // "a/b".
    const QString inner = search.mid(1, search.size() - 2);
    parameters.insert(QStringLiteral("search"), inner);
    parameters.insert(QStringLiteral("isRegex"), true);
    // Both entries are set before the delegate hears of either, so during the first call below the
    // row's action already holds the complete new form.
    m_action.setParameters(parameters);
    if (m_delegate) {
        // The delegate takes one key at a time, hence two reports. Without a delegate the row's
        // own copy is still converted and the result is still true.
        m_delegate->actionCellViewDidUpdateParameter(this, QStringLiteral("search"), inner);
        m_delegate->actionCellViewDidUpdateParameter(this, QStringLiteral("isRegex"), true);
    }
    return true;
}
