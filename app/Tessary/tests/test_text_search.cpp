// The fast searches of the text criterion agree with Qt's own on random texts.
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "app/Tessary/VTTessaryTextSearch.h"

namespace {

QString randomText(QRandomGenerator& rng, int size, const QString& alphabet) {
    QString s;
    for (int i = 0; i < size; ++i) s += alphabet[int(rng.bounded(alphabet.size()))];
    return s;
}

}  // namespace

TEST(TessaryTextSearch, AgreesWithQtOnRandomTexts) {
    QRandomGenerator rng(29);
    const QString alphabet = QString::fromUtf8("abAB é\n") + QChar(0x0100) + QChar(0x0001);
    for (int round = 0; round < 300; ++round) {
        const QString text = randomText(rng, int(rng.bounded(200)), alphabet);
        const VTTessaryTextIndex index(text);
        for (int q = 0; q < 20; ++q) {
            QString needle;
            if (q % 2 && text.size() > 4) {
                const int at = int(rng.bounded(text.size() - 3));
                needle = text.mid(at, 1 + int(rng.bounded(text.size() - at)));
            } else {
                needle = randomText(rng, 1 + int(rng.bounded(5)), alphabet);
            }
            const bool expected = text.contains(needle);
            ASSERT_EQ(VTTessaryContains(text, needle), expected) << round << " " << q;
            ASSERT_EQ(index.contains(needle), expected) << round << " " << q;
        }
    }
}

TEST(TessaryTextSearch, EdgesOfTheScan) {
    // A match across two units (odd byte offset) is no match.
    const QString text = QString(QChar(0x6100)) + QChar(0x0062);  // bytes 00 61 62 00
    EXPECT_FALSE(VTTessaryContains(text, QString(QChar(0x6261))));
    EXPECT_TRUE(VTTessaryContains("abc", ""));
    EXPECT_FALSE(VTTessaryContains("ab", "abc"));
    // Needles at every place of a long text, past the vector blocks and in the tail.
    QString longText(1000, u'x');
    for (int at : {0, 7, 8, 15, 500, 990, 997}) {
        QString t = longText;
        t.replace(at, 3, "abc");
        EXPECT_TRUE(VTTessaryContains(t, "abc")) << at;
        EXPECT_TRUE(VTTessaryTextIndex(t).contains("abc")) << at;
    }
    EXPECT_FALSE(VTTessaryTextIndex(longText).contains("xxy"));
    EXPECT_TRUE(VTTessaryTextIndex(longText).contains(QString(400, u'x')));  // the pair is everywhere
}

TEST(TessaryTextSearch, FoldingKeepsLengthsAndFoldsAllPlanes) {
    const QString text = QString::fromUtf8("ÀbC Straße ΣΑΣ ") + QString::fromUcs4(U"\U00010400");
    const QString folded = VTTessaryFoldCase(text);
    EXPECT_EQ(folded.size(), text.size());
    EXPECT_EQ(folded, QString::fromUtf8("àbc straße σασ ") + QString::fromUcs4(U"\U00010428"));
    EXPECT_EQ(VTTessaryFoldCase("PLAIN ascii"), "plain ascii");
}
