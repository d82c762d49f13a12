#pragma once
// The export palette: a document's export targets (icon, short title, Ctrl-digit shortcut)
// under a search field; choosing one starts that export and closes the palette shortly after.
// It stays open while a save panel or another window has the focus.
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/navigation/VTQuickPanel.h"

class QAbstractButton;

struct VTExportOption {
    QIcon icon;
    QString title;
    QString action;  // the document's export command, e.g. "saveODT:"
    QString shortcutDisplay;
    QStringList keywords;
};
using VTExportOptionList = QList<VTExportOption>;

QString VTExportPaletteDisplayTitle(const QString& title);
qint64 VTExportPaletteMatchScore(const VTExportOption& option, const QString& query);
VTExportOptionList VTExportPaletteFilteredOptions(const VTExportOptionList& options, const QString& query);
// The options of an export bar's buttons: ordered top to bottom, then left to right; each
// button names its command by its objectName or its "vtAction" property.
VTExportOptionList VTExportPaletteOptionsFromButtons(const QList<QAbstractButton*>& buttons);

// The document the palette serves. Unset functions use the document's own slots: a slot named
// after the command without its colon, and exportPaletteDidDismissByUser().
struct VTExportPaletteTarget {
    QPointer<QObject> document;
    std::function<bool(QObject* document, const QString& action)> hasAction;
    std::function<void(QObject* document, const QString& action)> performAction;
    std::function<void(QObject* document)> didDismiss;
};

class ExportPalettePanelController : public VTQuickPanel {
    Q_OBJECT
  public:
    static constexpr int kDismissDelayMs = 300;

    ExportPalettePanelController();

    void setTarget(VTExportPaletteTarget target) { m_target = std::move(target); }
    const VTExportPaletteTarget& target() const { return m_target; }
    void setExportOptions(const VTExportOptionList& options);
    void presentForWindow(QWidget* window);
    void dismiss();

    const VTExportOptionList& allOptions() const { return m_all; }
    const VTExportOptionList& filteredOptions() const { return m_filtered; }
    qint64 activatedRow() const { return m_activatedRow; }

    bool handleKeyEvent(QKeyEvent* event) override;
    void triggerOptionAtIndex(qint64 index) override;

  protected:
    qint64 rowCount() const override { return m_filtered.size(); }
    void searchTextChanged(const QString& text) override;
    void rowClicked(int row) override;
    bool rowIsHighlighted(int row) const override;

  private:
    void reloadTable();
    VTExportPaletteTarget m_target;
    VTExportOptionList m_all;
    VTExportOptionList m_filtered;
    qint64 m_activatedRow = -1;
};
