#include "app/settings/VTSettingsHelpButtonView.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "app/settings/VTSettingsCatalog.h"
#include "app/settings/VTSettingsEnvironment.h"
#include "platform/core/Log.h"

VTSettingsHelpButtonView::VTSettingsHelpButtonView(const QString& helpTarget, QWidget* parent)
    : QWidget(parent), m_button(new QToolButton(this)), m_target(helpTarget) {
    m_button->setObjectName(helpTarget);  // the button names the page it opens
    m_button->setText(QStringLiteral("?"));
    m_button->setAutoRaise(true);
    m_button->setToolTip(VTLocalizedSettingsString(QStringLiteral("help.button.tooltip")));
    m_button->setFixedSize(16, 16);
    m_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    setFixedSize(16, 16);
    connect(m_button, &QToolButton::clicked, this, &VTSettingsHelpButtonView::openHelp);
}

void VTSettingsHelpButtonView::openHelp() {
    if (const auto& show = VTSettingsEnv().showHelp)
        show(m_target, window());
    else
        DDLogInfo(QStringLiteral("[Help] The help window is not available in this build (%1)").arg(m_target));
}
