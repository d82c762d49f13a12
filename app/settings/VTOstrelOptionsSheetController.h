#pragma once
// The Ostrel options sheet (560 × 560, window-modal on the Settings window): 27 switches in six
// groups and four option files (a citation style, bibliography files, concordance files, a
// metadata file), each written to the defaults as it changes; Done is the only way out. Each
// path shows whether the file can be read. Main thread.
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// One path of an option: label, path field, Browse, status symbol, Clear.
class VTOstrelFilePathRowView : public QWidget {
    Q_OBJECT
  public:
    VTOstrelFilePathRowView(const QString& label, bool showsLabel, const QString& path, QWidget* parent = nullptr);
    QString label() const { return m_label; }
    QLabel* labelField() const { return m_labelField; }
    QLineEdit* pathField() const { return m_pathField; }
    QLabel* statusImageView() const { return m_statusImageView; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* clearButton() const { return m_clear; }
    // The status shown: the symbol's name ("" for none).
    QString statusSymbol() const { return m_statusSymbol; }
    void setStatus(const QString& symbol, const QColor& tint, const QString& description, const QString& toolTip);

    std::function<void(VTOstrelFilePathRowView*)> onBrowse;
    std::function<void(VTOstrelFilePathRowView*, const QString& text, bool prompt)> onCommit;
    std::function<void(VTOstrelFilePathRowView*)> onClear;

  private:
    QString m_label;
    QLabel* m_labelField = nullptr;
    QLineEdit* m_pathField = nullptr;
    QLabel* m_statusImageView = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_clear = nullptr;
    QString m_statusSymbol;
};

class VTOstrelOptionsSheetController : public QObject {
    Q_OBJECT
  public:
    struct Option {
        QString defaultsKey;
        QString labelKey;
    };
    struct Group {
        QString titleKey;
        QList<Option> options;
    };
    struct PathOption {
        QString defaultsKey;
        QString labelKey;
        QStringList allowedFileTypes;
        bool isRepeatable = false;
    };
    static const QList<Group>& optionGroups();
    static const QList<PathOption>& pathOptions();

    // Shows a new sheet on the window (the active window when none); the controller lives until
    // Done.
    static VTOstrelOptionsSheetController* presentFrom(QWidget* window);
    // The sheet on screen now, if any (the newest).
    static VTOstrelOptionsSheetController* current();

    QDialog* panel() const { return m_panel; }
    QCheckBox* checkboxForKey(const QString& key) const;
    QList<VTOstrelFilePathRowView*> pathRows(const QString& key) const { return m_pathRows.value(key); }
    QPushButton* addButton(const QString& key) const { return m_addButtons.value(key); }

    void optionChanged(QCheckBox* box);
    void addPathRow(const QString& key);
    void done();
    // The open panel of Browse (tests replace it): the chosen path, or "" when cancelled.
    static void setOpenPanelForTesting(std::function<QString(const QStringList& types)> panel);

  private:
    VTOstrelOptionsSheetController() = default;
    void buildContent();
    void makePathRow(const PathOption& option, const QString& path, bool showsLabel);
    void commitPath(const PathOption& option, VTOstrelFilePathRowView* row, const QString& text, bool prompt);
    void browseForPath(const PathOption& option, VTOstrelFilePathRowView* row);
    void clearPath(const PathOption& option, VTOstrelFilePathRowView* row);
    void storePath(const PathOption& option, VTOstrelFilePathRowView* row);
    void saveRepeatablePaths(const QString& key);
    void refreshStatus(VTOstrelFilePathRowView* row);

    QPointer<QDialog> m_panel;
    QPointer<QCheckBox> m_wikiSanitizeButton;
    QPointer<QCheckBox> m_emojiAutocorrectButton;
    QHash<QString, QList<VTOstrelFilePathRowView*>> m_pathRows;
    QHash<QString, QVBoxLayout*> m_repeatablePathStacks;
    QHash<QString, QVBoxLayout*> m_optionStacks;
    QHash<QString, QPushButton*> m_addButtons;
    QHash<QString, QCheckBox*> m_checkboxes;
    bool m_isClosing = false;
};
