// The fixed-pitch font of the source and settings views: an installed family whose face is
// fixed-pitch on this machine, at the size asked for.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <gtest/gtest.h>

#include "platform/ui/FixedPitchFont.h"

TEST(FixedPitchFont, ResolvesToAnInstalledFixedPitchFace) {
    const QString family = platform::fixedPitchFamily();
    EXPECT_TRUE(QFontDatabase::families().contains(family)) << family.toStdString();
    const QFont font = platform::fixedPitchFont(13);
    const QFontInfo info(font);
    EXPECT_TRUE(info.fixedPitch()) << info.family().toStdString();
    EXPECT_EQ(info.family(), family);
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 13);
    const QFontMetricsF metrics(font);
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("WWWW")));
}
