#pragma once
// The font of views that show text in columns (source, logs, settings text, code). A family
// name such as "Menlo" or "DejaVu Sans Mono" may be missing on a given machine, and the
// system's fixed font is whatever the platform theme says, which is not always fixed-pitch:
// so the family is the system's fixed font when it really is fixed-pitch, else the first
// installed family that fontconfig reports as fixed-pitch (the common ones first). Main thread.
#include <QFont>
#include <QString>

namespace platform {

// The chosen family, decided once.
QString fixedPitchFamily();
// That family at the size (points; the system font's size when not above zero).
QFont fixedPitchFont(qreal pointSize = 0);

}  // namespace platform
