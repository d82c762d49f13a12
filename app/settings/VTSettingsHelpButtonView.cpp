#include "app/settings/VTSettingsHelpButtonView.h"

#include <QHBoxLayout>

#include "app/navigation/VTHelpButton.h"
#include "app/settings/VTSettingsCatalog.h"

VTSettingsHelpButtonView::VTSettingsHelpButtonView(const QString& helpTarget, QWidget* parent)
    : QWidget(parent), m_button(new VTHelpButton(QRect(0, 0, 16, 16), this)), m_target(helpTarget) {
    m_button->setProperty("identifier", helpTarget);  // the button names the page it opens
    m_button->setObjectName(helpTarget);
    m_button->setToolTip(VTLocalizedSettingsString(QStringLiteral("help.button.tooltip")));
    // Pinned to the view's edges: the button fills the 16 × 16 view whatever its own frame.
    m_button->setFixedSize(16, 16);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    setFixedSize(16, 16);
}
