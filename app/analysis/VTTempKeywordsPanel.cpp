/*
 * Builds a panel with a keyword field, five rows of a kind checkbox and its count button, and the
 * update and clear buttons, and passes clicks on to VTDocumentProofing. The other direction goes
 * through the setters, which find the row widgets by the object names given in the constructor.
 * Those names contain the tag, so names and tags have to change together.
 */
#include "app/analysis/VTTempKeywordsPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/analysis/VTDocumentProofing.h"

VTTempKeywordsPanel::VTTempKeywordsPanel(VTDocumentProofing* proofing, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tempKeywordsPanel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    m_field = new QPlainTextEdit(this);
    m_field->setObjectName(QStringLiteral("tempWordField"));
    m_field->setPlaceholderText(QStringLiteral("Keywords, one per line"));
    m_field->document()->setDocumentMargin(5);
    layout->addWidget(m_field, 2);

    auto* kinds = new QGridLayout;
    // The position here sets the checkbox tag, i + 1, and picks the count button's tag from the
    // array below: "Highlights" at index 2 gets checkbox 3 and button 204, "Keywords" at index 3
    // gets checkbox 4 and button 203.
    const QStringList names = {"Avoid", "Alternates", "Highlights", "Keywords", "Passive"};
    // Count buttons by kind checkbox: avoid 201, alternate 202, highlight 204, temporary 203,
    // passive 205.
    const int countTags[5] = {201, 202, 204, 203, 205};
    // The panel does not own the proofing object; each handler holds this QPointer and does
    // nothing once the object is gone or if none was given.
    QPointer<VTDocumentProofing> target(proofing);
    for (int i = 0; i < 5; ++i) {
        auto* check = new QCheckBox(names[i], this);
        check->setProperty("tag", i + 1);
        check->setObjectName(QStringLiteral("kindCheckbox%1").arg(i + 1));
        // `clicked` comes from the user only, while `toggled` would also fire on setChecked; so
        // setKindChecked can update a box without calling toggleHighlights back.
        connect(check, &QCheckBox::clicked, this, [target, i](bool on) {
            if (target) target->toggleHighlights(i + 1, on);
        });
        kinds->addWidget(check, i, 0);
        auto* count = new QPushButton(QString(), this);
        count->setProperty("tag", countTags[i]);
        count->setObjectName(QStringLiteral("countButton%1").arg(countTags[i]));
        // A click on a count leaves the keyboard focus where it was, for instance in the keyword
        // field.
        count->setFocusPolicy(Qt::NoFocus);
        count->setFlat(true);
        count->setMinimumWidth(36);
        // Copied for the handler, because the array is local to the constructor. The modifier
        // keys, in contrast, are read at the moment of the click.
        const int tag = countTags[i];
        connect(count, &QPushButton::clicked, this, [target, tag] {
            if (target) target->scrollToHighlight(tag, QString(), QApplication::keyboardModifiers());
        });
        kinds->addWidget(count, i, 1);
    }
    layout->addLayout(kinds, 1);

    auto* buttons = new QVBoxLayout;
    m_apply = new QPushButton(QStringLiteral("Update"), this);
    m_apply->setObjectName(QStringLiteral("keywordsUpdateButton"));
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    connect(m_apply, &QPushButton::clicked, this, [target] {
        if (target) target->endKeywordEditing();
    });
    connect(m_clear, &QPushButton::clicked, this, [target] {
        if (target) target->clearTempWords();
    });
    buttons->addWidget(m_apply);
    buttons->addWidget(m_clear);
    m_matches = new QLabel(this);
    m_matches->setObjectName(QStringLiteral("customMatchesCount"));
    m_matches->setToolTip(QStringLiteral("Matches of the keywords in the preview"));
    m_matches->setAlignment(Qt::AlignCenter);
    buttons->addWidget(m_matches);
    buttons->addStretch();
    layout->addLayout(buttons);
}

// Tags run from 1 to 5; any other gives null, which setKindChecked ignores.
QCheckBox* VTTempKeywordsPanel::kindCheckbox(int tag) const {
    return findChild<QCheckBox*>(QStringLiteral("kindCheckbox%1").arg(tag));
}

// Takes the button tags 201 to 205, not the checkbox tags; setCountText ignores a tag without a
// button.
QPushButton* VTTempKeywordsPanel::countButton(int tag) const {
    return findChild<QPushButton*>(QStringLiteral("countButton%1").arg(tag));
}

void VTTempKeywordsPanel::setKindChecked(int tag, bool on) {
    if (QCheckBox* box = kindCheckbox(tag)) box->setChecked(on);
}

void VTTempKeywordsPanel::setCountText(int tag, const QString& text) {
    if (QPushButton* button = countButton(tag)) button->setText(text);
}

void VTTempKeywordsPanel::setCustomMatchesCount(const QString& count) {
    m_matches->setText(count);
}
