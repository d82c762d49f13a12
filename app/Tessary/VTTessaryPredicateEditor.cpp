/*
 * Shows a condition as a tree of nodes, with one row of widgets per node, and turns the tree back
 * into a condition on demand. setObjectValue() builds the tree from a predicate, rebuild() lays
 * out the rows depth first, and objectValue() walks the tree again. Edits change a node and end in
 * userEdited(), which emits predicateChanged(). Changes made in a value widget leave the rows
 * alone, while the other edits throw the row widgets away and make new ones. Row numbers, node
 * pointers and row widgets are therefore good only until the next rebuild.
 */
#include "app/Tessary/VTTessaryPredicateEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "app/Tessary/ManuallyEnabledRowTemplate.h"
#include "app/Tessary/VTTessaryPredicateEditing.h"
#include "app/document/VTLocalizedStrings.h"

namespace {

using Template = VTTessaryRowTemplate;
namespace Templates = VTTessaryRowTemplates;

using vtlocalized::special;

// One entry of the left popup. keyPath is empty for the constant rows, which have no fact to
// choose.
struct LeftItem {
    int templateIndex;
    QString keyPath;
    QString title;
};

// The left popup: every fact of every row template, then "Any File" and "Manually enabled".
const QList<LeftItem>& allLeftItems() {
    // Built on first use and then kept, so the localised titles are those of that moment. The
    // popup is filled in this order, which makes an index here also the popup's index.
    static const QList<LeftItem> items = [] {
        QList<LeftItem> list;
        const auto& all = Templates::standard();
        for (int i = 0; i < all.size(); ++i) {
            const Template& t = all[i];
            if (t.kind == Template::Kind::KeyPath)
                for (const QString& k : t.keyPaths)
                    list << LeftItem{i, k, VTTessaryPredicateDisplayNames::displayNameForKeyPath(k)};
            else if (t.kind == Template::Kind::AnyFile)
                list << LeftItem{i, QString(), special(QString::fromLatin1(Templates::kAnyFile))};
            else if (t.kind == Template::Kind::ManuallyEnabled)
                list << LeftItem{i, QString(),
                                 special(QString::fromLatin1(ManuallyEnabledRowTemplate::kManuallyEnabled))};
        }
        return list;
    }();
    return items;
}

// An item without a key path matches on the template alone, so the constant rows are found
// whatever key path the node still carries. The result -1 leaves the popup without a selection.
int leftItemIndex(int templateIndex, const QString& keyPath) {
    const auto& items = allLeftItems();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].templateIndex == templateIndex &&
            (items[i].keyPath == keyPath || items[i].keyPath.isEmpty()))
            return i;
    return -1;
}

QString compoundTitle(int type) {
    switch (type) {
        case VTCompoundPredicateOr: return special(QStringLiteral("Any"));
        case VTCompoundPredicateAnd: return special(QStringLiteral("All"));
        case VTCompoundPredicateNot: return special(QStringLiteral("None"));
        default: return QString::number(type);
    }
}

// Text for a read-only row. A compound is summed up by its member count, so one with three members
// reads "(3 conditions)"; a side that is absent or has no value reads "?".
QString describe(const VTPredicateRef& p) {
    if (!p) return QString();
    if (p->isConstant()) return p->constantValue() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (p->isCompound()) return QStringLiteral("(%1 conditions)").arg(p->subpredicates().size());
    auto side = [](const std::optional<VTExpression>& e) {
        if (!e) return QStringLiteral("?");
        if (e->isKeyPath()) return VTTessaryPredicateDisplayNames::displayNameForKeyPath(e->keyPath());
        return e->hasConstantValue() ? QStringLiteral("\"%1\"").arg(e->constantValue().toString())
                                     : QStringLiteral("?");
    };
    // The three-argument arg() fills the places in one pass, so a value that itself contains "%2"
    // is shown as it is.
    return QStringLiteral("%1 %2 %3").arg(side(p->left()), VTTessaryOperatorDisplayName(p->operatorType()),
                                          side(p->right()));
}

}  // namespace

// One row of the tree. A node owns its children, and parent is a plain back pointer that is null
// only for the root, so it has to be set whenever a node is moved under another. keyPath, op and
// value count for Row nodes, compoundType for Compound nodes and original for Unmatched ones.
struct VTTessaryPredicateEditor::Node {
    enum class Type { Compound, Row, Unmatched };
    Type type = Type::Row;
    int templateIndex = -1;
    QString keyPath;
    int op = VTPredicateOperatorEqualTo;
    QVariant value;
    int compoundType = VTCompoundPredicateAnd;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    VTPredicateRef original;

    static std::unique_ptr<Node> newRow() {
        auto n = std::make_unique<Node>();
        const auto& all = Templates::standard();
        // Template 0 is the compound one, so 1 is the first template with a fact, an operator and
        // a value.
        n->templateIndex = 1;
        n->keyPath = all[1].keyPaths.first();
        n->op = all[1].operators.first();
        n->value = Templates::defaultValue(all[1]);
        return n;
    }

    // The predicate must not be null. Recursion stops at the first node that no template describes
    // or that lies deeper than 64 levels; that node keeps its whole predicate, members included,
    // so nothing below it is lost when the tree is read back.
    static std::unique_ptr<Node> from(const VTPredicateRef& p, int depth = 0) {
        auto n = std::make_unique<Node>();
        const auto& all = Templates::standard();
        const int t = Templates::templateIndexForPredicate(all, *p);
        // Nesting deeper than the rules file allows is shown as it stands.
        if (t < 0 || depth > 64) {
            n->type = Type::Unmatched;
            n->original = p;
            return n;
        }
        n->templateIndex = t;
        if (all[t].kind == Template::Kind::Compound) {
            n->type = Type::Compound;
            n->compoundType = p->compoundType();
            for (const VTPredicateRef& sub : p->subpredicates()) {
                auto child = from(sub, depth + 1);
                // The node lives on the heap, so this address stays right when the unique_ptr
                // holding it is moved to the caller.
                child->parent = n.get();
                n->children.push_back(std::move(child));
            }
            return n;
        }
        n->type = Type::Row;
        if (all[t].kind == Template::Kind::KeyPath) {
            // Both sides are dereferenced without a check. A KeyPath template may therefore match
            // only a comparison with a key path on the left and a value on the right.
            n->keyPath = p->left()->keyPath();
            n->op = p->operatorType();
            n->value = p->right()->constantValue();
        }
        return n;
    }

    // The reverse of from(). An Unmatched node hands back the very predicate it was given, and
    // members that yield null are left out of their compound. A compound with no members left
    // still gives a compound, not null.
    VTPredicateRef predicate() const {
        switch (type) {
            case Type::Unmatched: return original;
            case Type::Compound: {
                QList<VTPredicateRef> subs;
                for (const auto& c : children)
                    if (VTPredicateRef p = c->predicate()) subs << p;
                return VTPredicate::compound(compoundType, subs);
            }
            case Type::Row:
                return Templates::predicateForRow(Templates::standard()[templateIndex], keyPath, op, value);
        }
        return nullptr;
    }
};

VTTessaryPredicateEditor::VTTessaryPredicateEditor(QWidget* parent) : QWidget(parent) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(4, 4, 4, 4);
    m_layout->setSpacing(2);
    m_addFirst = new QPushButton(QStringLiteral("+"), this);
    m_addFirst->setObjectName(QStringLiteral("addFirstRowButton"));
    m_addFirst->setToolTip(special(QStringLiteral("Add Criterion")));
    m_addFirst->setFixedWidth(28);
    // The button and the stretch stay the last two items of the layout; buildRows() counts on that
    // when it places a row.
    m_layout->addWidget(m_addFirst, 0, Qt::AlignLeft);
    m_layout->addStretch(1);
    connect(m_addFirst, &QPushButton::clicked, this, [this] {
        m_root = Node::newRow();
        userEdited(true);
    });
    rebuild();
}

// Defaulted here and not in the header, because destroying m_root needs the complete Node type.
VTTessaryPredicateEditor::~VTTessaryPredicateEditor() = default;

VTPredicateRef VTTessaryPredicateEditor::objectValue() const { return m_root ? m_root->predicate() : nullptr; }

// A listener of predicateChanged() may hand back the value it has just read: it equals the tree's
// own value, so the call returns early and cannot start a loop. The separate null test forces a
// rebuild when the editor goes from empty to filled or back.
void VTTessaryPredicateEditor::setObjectValue(const VTPredicateRef& predicate) {
    // An equal value keeps the rows (and the field being typed in).
    if (VTPredicatesEqual(predicate, objectValue()) && (predicate != nullptr) == (m_root != nullptr)) return;
    m_root = predicate ? Node::from(predicate) : nullptr;
    rebuild();
}

int VTTessaryPredicateEditor::numberOfRows() const { return int(m_order.size()); }

// Gives null for a row out of range, which the editing methods turn into a false result. The
// pointer must not be kept across a structural edit.
VTTessaryPredicateEditor::Node* VTTessaryPredicateEditor::nodeAt(int row) const {
    return row >= 0 && row < m_order.size() ? m_order[row] : nullptr;
}

QWidget* VTTessaryPredicateEditor::rowWidget(int row) const {
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets[row] : nullptr;
}

// The rows are rebuilt before the signal, so a listener already sees row numbers that fit the new
// tree. The listener may also replace the tree through setObjectValue(), so callers must not touch
// their node after this call.
void VTTessaryPredicateEditor::userEdited(bool structural) {
    if (structural) rebuild();
    Q_EMIT predicateChanged();
}

void VTTessaryPredicateEditor::rebuild() {
    for (QWidget* w : std::as_const(m_rowWidgets)) {
        // Widgets may be deleted from inside their own signal; they go once control returns.
        w->hide();
        w->disconnect();
        // The handlers hold row numbers and node pointers of the old tree. A late signal from a
        // widget waiting for deletion would otherwise edit the wrong row or reach a freed node.
        for (QObject* child : w->findChildren<QObject*>()) child->disconnect(this);
        w->deleteLater();
    }
    m_rowWidgets.clear();
    // After a removal this list can still hold pointers to freed nodes, so it is cleared without
    // being read.
    m_order.clear();
    if (m_root) buildRows(*m_root, 0);
    m_addFirst->setVisible(!m_root);
}

// Adds the row of a node and then those of its children, so m_order and m_rowWidgets stay parallel
// and follow the order on screen.
void VTTessaryPredicateEditor::buildRows(Node& node, int depth) {
    Node* n = &node;
    const auto& all = Templates::standard();
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("predicateRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(depth * 20, 0, 0, 0);
    h->setSpacing(6);
    // The row's number is taken before the node is appended. For All(A, Any(B, C)) the numbers are
    // All 0, A 1, Any 2, B 3 and C 4.
    const int index = int(m_order.size());
    m_order << n;
    m_rowWidgets << row;
    // Inserts above the button and the stretch: with three rows present the count is 5 and the new
    // row goes to place 3. Old rows waiting for deletion still count, but they are hidden and stay
    // ahead of the new ones.
    m_layout->insertWidget(m_layout->count() - 2, row);

    if (n->type == Node::Type::Compound) {
        auto* popup = new QComboBox(row);
        popup->setObjectName(QStringLiteral("compoundPopup"));
        for (int type : all[0].operators) popup->addItem(compoundTitle(type), type);
        popup->setCurrentIndex(popup->findData(n->compoundType));
        h->addWidget(popup);
        h->addWidget(new QLabel(special(QStringLiteral("of the following are true")), row));
        // activated() comes only from the user, so setting the current index above does not count
        // as an edit.
        connect(popup, &QComboBox::activated, this, [this, index, popup](int) {
            setCompoundType(index, popup->currentData().toInt());
        });
    } else if (n->type == Node::Type::Unmatched) {
        auto* label = new QLabel(describe(n->original), row);
        label->setObjectName(QStringLiteral("unmatchedRow"));
        h->addWidget(label);
    } else {
        const Template& t = all[n->templateIndex];
        auto* left = new QComboBox(row);
        left->setObjectName(QStringLiteral("leftPopup"));
        for (const LeftItem& item : allLeftItems()) left->addItem(item.title);
        left->setCurrentIndex(leftItemIndex(n->templateIndex, n->keyPath));
        h->addWidget(left);
        // The choice is passed on as the title, and selectLeftItem() takes the first item that
        // bears it.
        connect(left, &QComboBox::activated, this, [this, index, left](int) {
            selectLeftItem(index, left->currentText());
        });
        if (t.kind == Template::Kind::ManuallyEnabled) {
            // The criterion shows only its title; the window's button is what adds it.
            left->setEnabled(false);
        } else if (t.kind == Template::Kind::KeyPath) {
            auto* ops = new QComboBox(row);
            ops->setObjectName(QStringLiteral("operatorPopup"));
            for (int op : t.operators) ops->addItem(VTTessaryOperatorDisplayName(op), op);
            // The operator is found by its item data, not its label. One that the template does
            // not list gives -1 and leaves the popup without a selection.
            ops->setCurrentIndex(ops->findData(n->op));
            h->addWidget(ops);
            connect(ops, &QComboBox::activated, this, [this, index, ops](int) {
                selectOperator(index, ops->currentData().toInt());
            });
            switch (t.valueKind) {
                case Template::ValueKind::String: {
                    auto* field = new QLineEdit(n->value.toString(), row);
                    field->setObjectName(QStringLiteral("valueField"));
                    field->setMinimumWidth(120);
                    h->addWidget(field, 1);
                    // The value handlers keep the node itself and ask for no rebuild, since a
                    // rebuild would replace the field and lose the cursor while the user types.
                    // textEdited() is not sent for text set by code.
                    connect(field, &QLineEdit::textEdited, this, [this, n](const QString& text) {
                        n->value = text;
                        userEdited(false);
                    });
                    break;
                }
                case Template::ValueKind::Boolean: {
                    auto* box = new QCheckBox(row);
                    box->setObjectName(QStringLiteral("valueCheckBox"));
                    box->setChecked(n->value.toBool());
                    h->addWidget(box);
                    // toggled() also fires for setChecked(), so it is connected only after the
                    // initial state is set; otherwise showing a row would look like an edit.
                    connect(box, &QCheckBox::toggled, this, [this, n](bool on) {
                        n->value = on;
                        userEdited(false);
                    });
                    break;
                }
                case Template::ValueKind::Date: {
                    auto* date = new QDateTimeEdit(n->value.toDateTime(), row);
                    date->setObjectName(QStringLiteral("valueDate"));
                    date->setCalendarPopup(true);
                    h->addWidget(date);
                    connect(date, &QDateTimeEdit::dateTimeChanged, this, [this, n](const QDateTime& d) {
                        n->value = d;
                        userEdited(false);
                    });
                    break;
                }
                case Template::ValueKind::Fixed: {
                    auto* values = new QComboBox(row);
                    values->setObjectName(QStringLiteral("valuePopup"));
                    values->addItems(t.fixedValues);
                    // A value outside the list gives -1 and an empty selection; the node keeps
                    // that value until the user picks another.
                    values->setCurrentIndex(int(t.fixedValues.indexOf(n->value.toString())));
                    h->addWidget(values);
                    connect(values, &QComboBox::activated, this, [this, n, values](int) {
                        n->value = values->currentText();
                        userEdited(false);
                    });
                    break;
                }
                case Template::ValueKind::None: break;
            }
        }
    }
    h->addStretch(1);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("removeRowButton"));
    remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(special(QStringLiteral("Remove")));
    h->addWidget(remove);
    connect(remove, &QToolButton::clicked, this, [this, index] { removeRow(index); });
    auto* add = new QToolButton(row);
    add->setObjectName(QStringLiteral("addRowButton"));
    add->setText(QStringLiteral("+"));
    add->setToolTip(special(QStringLiteral("Add Criterion")));
    // A click on the button itself adds a criterion, and only its arrow opens the menu that also
    // offers a group.
    add->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(add);
    menu->addAction(special(QStringLiteral("Add Criterion")), this, [this, index] { addRowAfter(index, false); });
    menu->addAction(special(QStringLiteral("Add Group")), this, [this, index] { addRowAfter(index, true); });
    add->setMenu(menu);
    h->addWidget(add);
    connect(add, &QToolButton::clicked, this, [this, index] { addRowAfter(index, false); });

    if (n->type == Node::Type::Compound)
        for (auto& child : n->children) buildRows(*child, depth + 1);
}

QStringList VTTessaryPredicateEditor::leftItems(int row) const {
    QStringList titles;
    if (Node* n = nodeAt(row); n && n->type == Node::Type::Row)
        for (const LeftItem& item : allLeftItems()) titles << item.title;
    return titles;
}

QStringList VTTessaryPredicateEditor::operatorItems(int row) const {
    QStringList titles;
    Node* n = nodeAt(row);
    if (!n || n->type != Node::Type::Row) return titles;
    for (int op : Templates::standard()[n->templateIndex].operators) titles << VTTessaryOperatorDisplayName(op);
    return titles;
}

// Moves the row to another fact and keeps what still fits. Within one template the operator and
// value stay; in a different one each is kept if that template takes it and is reset to the
// template's first operator or default value if not. A "Manually enabled" row refuses the change.
bool VTTessaryPredicateEditor::selectLeftItem(int row, const QString& displayName) {
    Node* n = nodeAt(row);
    if (!n || n->type != Node::Type::Row) return false;
    const auto& all = Templates::standard();
    if (all[n->templateIndex].kind == Template::Kind::ManuallyEnabled) return false;
    for (const LeftItem& item : allLeftItems()) {
        if (item.title != displayName) continue;
        const Template& t = all[item.templateIndex];
        if (item.templateIndex != n->templateIndex) {
            // A template without operators gets 0 as a placeholder, since first() must not be
            // called on an empty list.
            if (!t.operators.contains(n->op)) n->op = t.operators.isEmpty() ? 0 : t.operators.first();
            if (!t.acceptsValue(n->value)) n->value = Templates::defaultValue(t);
        }
        n->templateIndex = item.templateIndex;
        n->keyPath = item.keyPath;
        userEdited(true);
        return true;
    }
    return false;
}

bool VTTessaryPredicateEditor::selectOperator(int row, int operatorType) {
    Node* n = nodeAt(row);
    if (!n || n->type != Node::Type::Row ||
        !Templates::standard()[n->templateIndex].operators.contains(operatorType))
        return false;
    n->op = operatorType;
    userEdited(true);
    return true;
}

bool VTTessaryPredicateEditor::setRowValue(int row, const QVariant& value) {
    Node* n = nodeAt(row);
    if (!n || n->type != Node::Type::Row || !Templates::standard()[n->templateIndex].acceptsValue(value))
        return false;
    n->value = value;
    // Unlike typing in the field, this change does not come from the row's own widget, so the row
    // has to be rebuilt to show it.
    userEdited(true);
    return true;
}

bool VTTessaryPredicateEditor::setCompoundType(int row, int compoundType) {
    Node* n = nodeAt(row);
    // For template 0 the operators are the compound types, so this admits just the types the popup
    // offers.
    if (!n || n->type != Node::Type::Compound || !Templates::standard()[0].operators.contains(compoundType))
        return false;
    n->compoundType = compoundType;
    userEdited(true);
    return true;
}

// A compound takes the new row as its last child; another row gets it as its next sibling. With
// All 0, A 1 and B 2, adding after 0 puts the new row at 3, and adding after 1 puts it at 2 and
// moves B to 3. In an empty editor there is no row to add after, so the result is false.
bool VTTessaryPredicateEditor::addRowAfter(int row, bool group) {
    Node* n = nodeAt(row);
    if (!n) return false;
    std::unique_ptr<Node> fresh = Node::newRow();
    if (group) {
        auto compound = std::make_unique<Node>();
        compound->type = Node::Type::Compound;
        compound->templateIndex = 0;
        compound->compoundType = VTCompoundPredicateOr;
        fresh->parent = compound.get();
        compound->children.push_back(std::move(fresh));
        fresh = std::move(compound);
    }
    if (n->type == Node::Type::Compound) {
        fresh->parent = n;
        n->children.push_back(std::move(fresh));
    } else if (!n->parent) {
        // A single row becomes the first of an "All" group.
        auto compound = std::make_unique<Node>();
        compound->type = Node::Type::Compound;
        compound->templateIndex = 0;
        compound->compoundType = VTCompoundPredicateAnd;
        // The old root needs its parent set before the move below, which leaves m_root null.
        m_root->parent = compound.get();
        fresh->parent = compound.get();
        compound->children.push_back(std::move(m_root));
        compound->children.push_back(std::move(fresh));
        m_root = std::move(compound);
    } else {
        auto& siblings = n->parent->children;
        // Children are held by unique_ptr, so the node is found by its address. Its parent owns
        // it, so the search succeeds and it + 1 is a valid place.
        auto it = std::find_if(siblings.begin(), siblings.end(), [n](const auto& c) { return c.get() == n; });
        fresh->parent = n->parent;
        siblings.insert(it + 1, std::move(fresh));
    }
    userEdited(true);
    return true;
}

// Takes the row's whole subtree with it. Removing the root empties the editor, while a group that
// loses its last child stays as a row of its own. The node is freed here, so n must not be used
// afterwards.
bool VTTessaryPredicateEditor::removeRow(int row) {
    Node* n = nodeAt(row);
    if (!n) return false;
    if (!n->parent) {
        m_root.reset();
    } else {
        auto& siblings = n->parent->children;
        siblings.erase(std::find_if(siblings.begin(), siblings.end(), [n](const auto& c) { return c.get() == n; }));
    }
    userEdited(true);
    return true;
}
