#pragma once
// The temporary keywords panel of the bottom drawer: the keyword field (one word a line), the
// kind checkboxes (tags 1-5: avoid, alternate, highlight, temporary, passive), the count
// buttons that step through highlights (tags 201-205: avoid, alternate, custom, keywords,
// passive; they never take the keyboard focus), the number of matches of the typed keywords in
// the page, and the Apply and Clear buttons. The document's proofing object answers every
// control.
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class VTDocumentProofing;

class VTTempKeywordsPanel : public QWidget {
  public:
    VTTempKeywordsPanel(VTDocumentProofing* proofing, QWidget* parent = nullptr);

    QPlainTextEdit* keywordField() const { return m_field; }
    // The checkbox with the tag 1-5, the count button with the tag 201-205.
    QCheckBox* kindCheckbox(int tag) const;
    QPushButton* countButton(int tag) const;
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* clearButton() const { return m_clear; }
    void setKindChecked(int tag, bool on);
    void setCountText(int tag, const QString& text);
    // The typed keywords' matches in the page ("customMatchesCount").
    QLabel* customMatchesLabel() const { return m_matches; }
    void setCustomMatchesCount(const QString& count);

  private:
    QPlainTextEdit* m_field = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_clear = nullptr;
    QLabel* m_matches = nullptr;
};
