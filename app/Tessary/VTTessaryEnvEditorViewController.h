#pragma once
// The editor of a Run Command action's extra environment variables: a table of name and value
// rows, each with a plus and a minus button. It keeps its own rows (always at least one) and
// reports the whole list after each change through `onEnvChanged`; it never writes the action.
// Names are not checked. Main thread only.
#include <QList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QLineEdit;
class QTableWidget;

class VTTessaryEnvEditorViewController : public QWidget {
    Q_OBJECT
  public:
    // The parameter's stored value (anything: what is not a list of maps shows as one empty row).
    explicit VTTessaryEnvEditorViewController(const QVariant& envVars, QWidget* parent = nullptr);

    // The rows, each {"key", "value"} strings, in order.
    const QList<QVariantMap>& envVars() const { return m_envVars; }
    QTableWidget* tableView() const { return m_table; }
    int numberOfRows() const { return int(m_envVars.size()); }
    // The text field of a row's "key" or "value" column; null when there is none.
    QLineEdit* fieldAt(int row, const QString& identifier) const;

    std::function<void(const QVariantList& rows)> onEnvChanged;

    void addRow();
    void removeRow(int tag);
    void controlTextDidEndEditing(QLineEdit* field);

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void sanitizeEnvVars(const QVariant& value);
    void reloadData();
    void report();

    QList<QVariantMap> m_envVars;
    QTableWidget* m_table = nullptr;
};
