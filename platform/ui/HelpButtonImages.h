#pragma once
// The help button images by name ("HelpButton", "HelpButtonHighlight", "HelpButtonLarge",
// "HelpButtonLargeHighlight"): a round "?" mark, drawn rather than shipped, 10 points a side
// (30 for the large ones), darker when highlighted. Any other name gives a null icon.
#include <QIcon>
#include <QString>

namespace platform {

QIcon helpButtonImage(const QString& name);

}  // namespace platform
