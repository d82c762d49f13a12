/*
 * Keeps a list of key and value rows and shows it as a table of text fields with plus and minus
 * buttons. The list is the source of truth: the constructor cleans the stored value into it, and
 * the cells are then built from it. Each cell carries its row number, so adding or removing a row
 * changes the list first, rebuilds the cells, and reports last. A finished edit takes the shorter
 * way: the field's row and column tags say which entry to overwrite, and the table is left as it
 * is.
 */
#include "app/Tessary/VTTessaryEnvEditorViewController.h"

#include <QApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/document/VTLocalizedStrings.h"

namespace {

using vtlocalized::special;

// Dynamic property names under which reloadData stamps each field with its place, for
// controlTextDidEndEditing to read back.
const char* const kRow = "vtRow";
const char* const kIdentifier = "vtIdentifier";

QVariantMap emptyRow() { return {{QStringLiteral("key"), QString(QLatin1String(""))}, {QStringLiteral("value"), QString(QLatin1String(""))}}; }

}  // namespace

VTTessaryEnvEditorViewController::VTTessaryEnvEditorViewController(const QVariant& envVars, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("VTTessaryEnvEditorViewController"));
    // The rows must exist before reloadData at the end. No callback can be set yet, so a value
    // changed by the cleaning is not reported until the user changes something.
    sanitizeEnvVars(envVars);
    resize(400, 240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("envTable"));
    m_table->setColumnCount(4);
    m_table->setHorizontalHeaderLabels({special(QStringLiteral("Key")), special(QStringLiteral("Value")), QString(), QString()});
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->setShowGrid(false);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    QHeaderView* header = m_table->horizontalHeader();
    // Lowered before the resizes, because QHeaderView does not let a section go below its minimum
    // size.
    header->setMinimumSectionSize(22);
    header->resizeSection(0, 70);
    header->resizeSection(2, 22);
    header->resizeSection(3, 22);
    // The name and button columns keep their widths and the value column takes the rest: at 400
    // wide that is 400 - 70 - 22 - 22 = 286, less any frame and scroll bar.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Fixed);
    layout->addWidget(m_table);
    reloadData();
}

void VTTessaryEnvEditorViewController::sanitizeEnvVars(const QVariant& value) {
    m_envVars.clear();
    // A string list passes this test, but none of its items is a map, so it ends up as the single
    // empty row.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant& item : value.toList()) {
            if (item.typeId() != QMetaType::QVariantMap) continue;
            // Works on a copy of the whole map, so keys other than these two stay in the row and
            // are reported with it.
            QVariantMap row = item.toMap();
            // Entries that are not text show empty and are stored back as text.
            for (const char* key : {"key", "value"}) {
                const QVariant v = row.value(QLatin1String(key));
                // For example, {"key": "PORT", "value": 8080} with a numeric value keeps "PORT"
                // but gets an empty value; the number is not converted.
                if (!row.contains(QLatin1String(key)) || v.typeId() != QMetaType::QString)
                    row.insert(QLatin1String(key), v.typeId() == QMetaType::QString ? v.toString() : QString(QLatin1String("")));
            }
            m_envVars << row;
        }
    }
    // The plus buttons sit in the rows, so a table without rows would leave no way to add one.
    if (m_envVars.isEmpty()) m_envVars << emptyRow();
}

// The field belongs to the table and is replaced by the next reloadData, so callers should not
// keep the pointer.
QLineEdit* VTTessaryEnvEditorViewController::fieldAt(int row, const QString& identifier) const {
    const int column = identifier == QLatin1String("key") ? 0 : identifier == QLatin1String("value") ? 1 : -1;
    if (column < 0 || row < 0 || row >= m_table->rowCount()) return nullptr;
    return qobject_cast<QLineEdit*>(m_table->cellWidget(row, column));
}

// Rebuilds every cell because row numbers are fixed into them. After row 1 of three is removed,
// the old row 2 must come back with the number 1.
void VTTessaryEnvEditorViewController::reloadData() {
    m_table->clearContents();
    m_table->setRowCount(int(m_envVars.size()));
    for (int row = 0; row < m_envVars.size(); ++row) {
        for (int column = 0; column < 2; ++column) {
            const QString identifier = column == 0 ? QStringLiteral("key") : QStringLiteral("value");
            auto* field = new QLineEdit(m_envVars[row].value(identifier).toString());
            field->setObjectName(identifier);
            field->setProperty(kRow, row);
            field->setProperty(kIdentifier, identifier);
            field->setPlaceholderText(special(column == 0 ? QStringLiteral("Key") : QStringLiteral("Value")));
            field->setAccessibleName(field->placeholderText());
            field->setFrame(false);
            // Fires on Return and on loss of focus, not on each keystroke, so a half-typed name is
            // not reported.
            connect(field, &QLineEdit::editingFinished, this, [this, field] { controlTextDidEndEditing(field); });
            m_table->setCellWidget(row, column, field);
        }
        for (int column = 2; column < 4; ++column) {
            auto* button = new QPushButton;
            const bool add = column == 2;
            button->setObjectName(add ? QStringLiteral("add") : QStringLiteral("remove"));
            button->setText(add ? QStringLiteral("+") : QStringLiteral("\u2212"));
            button->setAccessibleName(special(add ? QStringLiteral("Add Variable") : QStringLiteral("Remove Variable")));
            button->setFlat(true);
            // Inside a dialog, an auto-default button could be pressed by Return typed in a field.
            button->setAutoDefault(false);
            button->setProperty(kRow, row);
            if (add)
                connect(button, &QPushButton::clicked, this, [this] { addRow(); });
            else
                connect(button, &QPushButton::clicked, this, [this, row] { removeRow(row); });
            m_table->setCellWidget(row, column, button);
        }
    }
}

void VTTessaryEnvEditorViewController::report() {
    if (!onEnvChanged) return;
    QVariantList rows;
    for (const QVariantMap& row : m_envVars) rows << row;
    onEnvChanged(rows);
}

void VTTessaryEnvEditorViewController::addRow() {
    m_envVars << emptyRow();
    reloadData();
    report();
}

void VTTessaryEnvEditorViewController::removeRow(int tag) {
    // Also guards against a number from outside the buttons, since the method is public.
    if (tag < 0 || tag >= m_envVars.size()) return;
    m_envVars.removeAt(tag);
    // Removing the only row therefore reports one empty row, not an empty list.
    if (m_envVars.isEmpty()) m_envVars << emptyRow();
    // The view releases the pressed button's cell later, not in its own click.
    reloadData();
    report();
}

void VTTessaryEnvEditorViewController::controlTextDidEndEditing(QLineEdit* field) {
    if (!field) return;
    const int row = field->property(kRow).toInt();
    const QString identifier = field->property(kIdentifier).toString();
    if (row < 0 || row >= m_envVars.size()) return;
    // A field without the tags reads as row 0 with an empty identifier, so this test is what keeps
    // it from overwriting the first row.
    if (identifier != QLatin1String("key") && identifier != QLatin1String("value")) return;
    // One edit can end more than once, by Return, by focus loss and by hiding; only the first end
    // that changes the text is reported.
    if (m_envVars[row].value(identifier).toString() == field->text()) return;
    m_envVars[row].insert(identifier, field->text());
    report();
}

// The focus widget is application-wide, so the ancestor test keeps out fields of other windows.
void VTTessaryEnvEditorViewController::hideEvent(QHideEvent* event) {
    // Closing the popover ends the edit of the field being typed in.
    if (auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        if (isAncestorOf(field)) controlTextDidEndEditing(field);
    QWidget::hideEvent(event);
}
