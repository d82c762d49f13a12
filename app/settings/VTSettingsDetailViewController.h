#pragma once
// The right side of the Settings window: one section at a time, its title (with a help button
// when the section has a help page) above one card per subsection. A card stacks one row per
// setting with thin separators between groups. Every defaults change, from here or elsewhere,
// reloads every row. The pane can scroll a card or a setting into view and flash a focus ring
// around the setting's control. Main thread.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/settings/VTSettingsCatalog.h"
#include "app/settings/VTSettingsRowView.h"
#include "app/settings/VTSettingsTextEditors.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class VTSettingsHelpButtonView;

class VTSettingsSubsectionView : public QWidget, public VTSettingsRowViewDelegate {
    Q_OBJECT
  public:
    VTSettingsSubsectionView(const QString& sectionID, const VTSettingsSubsection& subsection, QWidget* parent = nullptr);
    QString sectionID() const { return m_sectionID; }
    const VTSettingsSubsection& subsection() const { return m_subsection; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* cardView() const { return m_cardView; }
    QList<VTSettingsRowView*> rowViews() const { return m_rowViews; }
    VTSettingsHelpButtonView* helpButton() const { return m_helpButton; }
    // The separators in order, each with the index of the row it follows and its inset.
    struct Separator {
        int afterRow;
        int inset;
        QWidget* view;
    };
    QList<Separator> separators() const { return m_separators; }

    VTSettingsRowView* rowViewForSettingID(const QString& settingID) const;
    void refreshRows();
    void settingsRowViewDidChange() override { refreshRows(); }

    // Whether a separator goes between two neighbouring items, and how far it is inset.
    static bool wantsSeparator(const VTSettingItem& item, const VTSettingItem& next);
    static int separatorInset(const VTSettingItem& next) { return 40 + 12 * next.indentLevel; }

  private:
    QString m_sectionID;
    VTSettingsSubsection m_subsection;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_cardView = nullptr;
    QList<VTSettingsRowView*> m_rowViews;
    QList<Separator> m_separators;
    VTSettingsHelpButtonView* m_helpButton = nullptr;
};

class VTSettingsDetailViewController : public QWidget {
    Q_OBJECT
  public:
    explicit VTSettingsDetailViewController(QWidget* parent = nullptr);
    ~VTSettingsDetailViewController() override;

    QScrollArea* scrollView() const { return m_scrollView; }
    QWidget* documentView() const { return m_documentView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    VTSettingsHelpButtonView* sectionHelpButton() const { return m_sectionHelpButton; }
    QList<VTSettingsSubsectionView*> subsectionViews() const { return m_subsectionViews; }
    const std::optional<VTSettingsSection>& section() const { return m_section; }
    // The focus ring of the last reveal with a highlight (none once it has faded).
    VTSettingsFocusRingView* lastFocusRing() const { return m_lastRing; }

    void showSection(const VTSettingsSection& section);
    void revealSetting(const std::optional<QString>& subsectionID, const std::optional<QString>& settingID,
                       bool highlight);
    // The area of the document view made visible by the last reveal.
    QRect lastRevealedRect() const { return m_lastRevealed; }

  private:
    void installDefaultsObserver();
    void refreshAllRows();
    void scrollRectToVisible(const QRect& rect);
    QScrollArea* m_scrollView = nullptr;
    QWidget* m_documentView = nullptr;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_titleRow = nullptr;
    VTSettingsHelpButtonView* m_sectionHelpButton = nullptr;
    QVBoxLayout* m_stackView = nullptr;
    QList<VTSettingsSubsectionView*> m_subsectionViews;
    std::optional<VTSettingsSection> m_section;
    quint64 m_defaultsObserver = 0;
    QPointer<VTSettingsFocusRingView> m_lastRing;
    QRect m_lastRevealed;
};
