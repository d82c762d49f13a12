// Covers by pixel colours and sizes: the default cover, chosen covers, the renderer, the
// design and its saved form.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/epub_docx/VTCoverDraft.h"
#include "app/epub_docx/VTCoverRenderer.h"
#include "app/epub_docx/VTEPUBGenerator.h"
#include "tests/support/TestSupport.h"

namespace {

// Compares channel by channel, with the tolerance inclusive and counted in steps of 0 to 255.
// Alpha is not compared. The slack is there because JPEG coding, smoothing and scaling shift
// colours by a few steps.
bool near(const QColor& a, const QColor& b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

std::string describe(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// Multiplies the three channels and returns an opaque colour, whatever alpha came in. The factors
// used here are below 1, so each channel stays within 0 to 1.
QColor scaled(const QColor& c, double f) {
    return QColor::fromRgbF(float(c.redF() * f), float(c.greenF() * f), float(c.blueF() * f));
}

// Hands the path back so that the file can be made inside an initialiser. A failed save is
// recorded as a test failure but does not stop the test. The folder must already exist.
QString savePNG(const QString& path, const QImage& image) {
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

}  // namespace

TEST(EPUBCovers, DefaultCoverColourComesFromTheTitle) {
    const QColor a = VTEPUBGenerator::randomBookCoverColor("A Title");
    // The colour must depend on the title alone. If two calls differed, the preview and the
    // exported cover of one book would not match.
    EXPECT_EQ(a, VTEPUBGenerator::randomBookCoverColor("A Title"));
    float h, s, v;
    a.getHsvF(&h, &s, &v);
    // Saturation and value lie in half-open ranges. With a value below 0.5 and the gradient's
    // strongest factor of 0.8, no background channel goes beyond about 0.4, which keeps white text
    // readable.
    EXPECT_GE(s, 0.4f);
    EXPECT_LT(s, 0.70f);
    EXPECT_GE(v, 0.3f);
    EXPECT_LT(v, 0.50f);

    const QString out = testsupport::scratchDir("oebps");
    VTEPUBError error;
    // The result is the path relative to the output folder, as the book refers to it, while the
    // file itself lands under that folder.
    EXPECT_EQ(VTEPUBGenerator::generateDefaultCoverImage("A Title", "Me", out, &error), QStringLiteral("images/cover.jpg"));
    QImageReader reader(out + "/images/cover.jpg");
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage cover = reader.read();
    // A fatal check, because the pixel positions below only mean something at this size.
    ASSERT_EQ(cover.size(), QSize(1600, 2560));
    // The gradient runs from 30 % of the colour at the lower right to 80 % at the upper left.
    EXPECT_TRUE(near(cover.pixelColor(3, 3), scaled(a, 0.8), 14)) << describe(cover.pixelColor(3, 3));
    // Three pixels in from each corner the gradient has almost reached its end value. A channel of
    // 100 in the base colour should read about 80 at the upper left and about 30 here.
    EXPECT_TRUE(near(cover.pixelColor(1596, 2556), scaled(a, 0.3), 14)) << describe(cover.pixelColor(1596, 2556));
    // The title is white in its rectangle; the preview is the same drawing at a quarter.
    int white = 0;
    // Samples every second pixel in both directions, 640 by 200 points. The background's lightness
    // stays near 102 at most, so a sample above 230 can only come from the lettering.
    for (int x = 160; x < 1440; x += 2)
        for (int y = 952; y < 1352; y += 2) white += cover.pixelColor(x, y).lightness() > 230;
    // A low bar on purpose: glyph shapes and widths depend on the fonts installed, so only the
    // presence of white text is checked.
    EXPECT_GT(white, 200);
    const QImage preview = VTEPUBGenerator::generateDefaultCoverImageForPreview("A Title", "Me");
    EXPECT_EQ(preview.size(), QSize(400, 640));
    // At a quarter of the size, preview pixel 1 stands for cover pixels 4 to 7, close enough to 3
    // for the gradient to match within the tolerance.
    EXPECT_TRUE(near(preview.pixelColor(1, 1), cover.pixelColor(3, 3), 16));
}

TEST(EPUBCovers, ChosenCoverBecomesJPEG) {
    const QString dir = testsupport::scratchDir("in");
    // JPEG has no alpha channel, and Qt's transparent colour has black in its channels. Unless the
    // picture is laid on white first, the saved cover would come out black.
    QImage transparent(40, 64, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    const QString png = savePNG(dir + "/t.png", transparent);
    const QString out = testsupport::scratchDir("oebps");
    VTEPUBError error;
    EXPECT_EQ(VTEPUBGenerator::processCoverImage(png, out, &error), QStringLiteral("images/cover.jpg"));
    const QImage jpeg(out + "/images/cover.jpg", "JPEG");
    // A chosen picture keeps its own size and is not brought to the 1600 x 2560 of the default
    // cover.
    ASSERT_EQ(jpeg.size(), QSize(40, 64));
    EXPECT_TRUE(near(jpeg.pixelColor(5, 5), Qt::white, 4));
    // Without an output folder the call fails and says so through the error code, unlike the empty
    // source path below.
    EXPECT_EQ(VTEPUBGenerator::processCoverImage(png, QString(), &error), std::nullopt);
    EXPECT_EQ(error.code, 3);
    // Cleared because the code 3 from the call above would otherwise make the isNull check below
    // fail.
    error = {};
    // An empty source path means that no cover was chosen: there is no result, but there is no
    // error either, so callers must look at both.
    EXPECT_EQ(VTEPUBGenerator::processCoverImage(QString(), out, &error), std::nullopt);
    EXPECT_TRUE(error.isNull());
}

TEST(CoverRenderer, TextColoursFollowTheBackground) {
    // White main colour: dark grey title and author.
    const QImage light = VTCoverRenderer::renderCoverImage("Light", "Author", Qt::white, std::nullopt, 320, 512, {}, {},
                                                           VTCoverBackgroundMode::fill, QString());
    ASSERT_EQ(light.size(), QSize(320, 512));
    // Smoothed glyph edges mix text and background, so the text colour is found as the extreme
    // pixel inside a stroke. The search starts from white, so an area without text gives white and
    // the check fails. QRect's right and bottom are inclusive, hence the <= in the loops.
    auto darkest = [](const QImage& img, const QRect& r) {
        QColor best = Qt::white;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (img.pixelColor(x, y).lightness() < best.lightness()) best = img.pixelColor(x, y);
        return best;
    };
    // The mirror image of the search above, for light text on a dark ground. It starts from black,
    // so missing text gives black.
    auto lightest = [](const QImage& img, const QRect& r) {
        QColor best = Qt::black;
        for (int x = r.left(); x <= r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (img.pixelColor(x, y).lightness() > best.lightness()) best = img.pixelColor(x, y);
        return best;
    };
    // Title hangs from the top margin (0.08 H = 41), author stands on the bottom margin.
    const QRect titleArea(29, 41, 262, 60), authorArea(29, 440, 262, 30);
    // 0.12 is about 31 of 255 and the author's 0.28 about 71. With a tolerance of 10 the two greys
    // cannot pass for each other.
    EXPECT_TRUE(near(darkest(light, titleArea), QColor::fromRgbF(0.12f, 0.12f, 0.12f), 10)) << describe(darkest(light, titleArea));
    EXPECT_TRUE(near(darkest(light, authorArea), QColor::fromRgbF(0.28f, 0.28f, 0.28f), 10)) << describe(darkest(light, authorArea));

    // A dark gradient: white title, 0.9 grey author; the fill runs from top to bottom colour.
    const QImage dark = VTCoverRenderer::renderCoverImage("Dark", "Author", QColor(0, 0, 80), QColor(0, 0, 0), 320, 512, {}, {},
                                                          VTCoverBackgroundMode::fill, QString());
    // Column 2 lies in the left margin, clear of the text, and rows 0 and 511 are the first and
    // last of the canvas, so both ends of the gradient are read directly.
    EXPECT_TRUE(near(dark.pixelColor(2, 0), QColor(0, 0, 80), 3));
    EXPECT_TRUE(near(dark.pixelColor(2, 511), QColor(0, 0, 0), 3));
    EXPECT_TRUE(near(lightest(dark, titleArea), Qt::white, 6)) << describe(lightest(dark, titleArea));
    // 0.9 is about 230 of 255. Pure white is 25 steps away, so an author line drawn in the title's
    // white would fail.
    EXPECT_TRUE(near(lightest(dark, authorArea), QColor::fromRgbF(0.9f, 0.9f, 0.9f), 8)) << describe(lightest(dark, authorArea));
}

TEST(CoverRenderer, BackgroundModesAndLogo) {
    QImage photo(100, 50, QImage::Format_RGB32);
    // Two halves in different colours show where the photo lands and how far it is scaled. The
    // blank title and empty author used below put no ink over it, and the green main colour would
    // show up wherever the photo failed to cover.
    photo.fill(Qt::red);
    for (int x = 50; x < 100; ++x)
        for (int y = 0; y < 50; ++y) photo.setPixelColor(x, y, Qt::blue);
    // Stretch: left half red, right half blue over the whole canvas.
    const QImage stretched = VTCoverRenderer::renderCoverImage(" ", "", Qt::green, std::nullopt, 320, 512, {}, photo,
                                                               VTCoverBackgroundMode::stretch, QString());
    EXPECT_TRUE(near(stretched.pixelColor(5, 300), Qt::red, 30));
    EXPECT_TRUE(near(stretched.pixelColor(315, 300), Qt::blue, 30));
    // Tile in the preview: tiles one fifth of the image, 20 x 10, starting at the bottom left.
    const QImage tiled = VTCoverRenderer::renderCoverImage(" ", "", Qt::green, std::nullopt, 320, 512, {}, photo,
                                                           VTCoverBackgroundMode::tile, QString());
    // Each tile is red for 10 pixels and blue for the next 10, so x 5 is red, 15 is blue and 25 is
    // red again in the second tile. Row 508 lies within the lowest row of tiles, which covers rows
    // 502 to 511.
    EXPECT_TRUE(near(tiled.pixelColor(5, 508), Qt::red, 30));
    EXPECT_TRUE(near(tiled.pixelColor(15, 508), Qt::blue, 30));
    EXPECT_TRUE(near(tiled.pixelColor(25, 508), Qt::red, 30));
    // Fill: scaled to cover the height (10.24 x), centred, so the middle column is the seam.
    const QImage filled = VTCoverRenderer::renderCoverImage(" ", "", Qt::green, std::nullopt, 320, 512, {}, photo,
                                                            VTCoverBackgroundMode::fill, QString());
    // The scaled photo is 1024 wide, so 352 pixels are cut off on each side. Canvas x 100 is photo
    // column (100 + 352) / 10.24, about 44 and red; x 220 gives about 56 and blue.
    EXPECT_TRUE(near(filled.pixelColor(100, 300), Qt::red, 30));
    EXPECT_TRUE(near(filled.pixelColor(220, 300), Qt::blue, 30));
    // A small logo is scaled up to the column's width, centred between the text blocks.
    QImage logo(10, 10, QImage::Format_RGB32);
    logo.fill(Qt::magenta);
    const QImage withLogo = VTCoverRenderer::renderCoverImage("T", "", Qt::black, std::nullopt, 320, 512, logo, {},
                                                              VTCoverBackgroundMode::fill, QString());
    EXPECT_TRUE(near(withLogo.pixelColor(160, 300), Qt::magenta, 10));
    // The text column runs from x 29 to 291. Pixel 31 is just inside its left edge and pixel 20 is
    // in the margin, so together they pin the logo's width.
    EXPECT_TRUE(near(withLogo.pixelColor(31, 300), Qt::magenta, 10));
    EXPECT_TRUE(near(withLogo.pixelColor(20, 300), Qt::black, 10));
}

TEST(CoverRenderer, MedianBrightnessAndFontSizeSearch) {
    QImage canvas(100, 100, QImage::Format_ARGB32);
    canvas.fill(Qt::black);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x) canvas.setPixelColor(x, y, Qt::white);
    // The rectangle is measured from the bottom: the top 40 rows are y 60 ... 100.
    EXPECT_DOUBLE_EQ(VTCoverRenderer::medianCoverLuminance(canvas, QRectF(0, 60, 100, 40), 0.5), 1.0);
    // The lower 60 rows are black throughout. Since the fallback passed in is 0.5, results of 1.0
    // and 0.0 must have been measured.
    EXPECT_DOUBLE_EQ(VTCoverRenderer::medianCoverLuminance(canvas, QRectF(0, 0, 100, 60), 0.5), 0.0);
    // A rectangle without width holds no pixels, so there is no median and the last argument comes
    // back unchanged.
    EXPECT_DOUBLE_EQ(VTCoverRenderer::medianCoverLuminance(canvas, QRectF(0, 0, 0, 3), 0.5), 0.5);
    // With green and blue at zero, what is left of the weighted sum is the weight of red.
    EXPECT_NEAR(VTCoverRenderer::coverColorLuminance(QColor::fromRgbF(1, 0, 0)), 0.2126, 1e-6);

    QImage device(1600, 2560, QImage::Format_ARGB32_Premultiplied);
    // 2835 dots per metre is 72 dots per inch, so one point equals one pixel and the font sizes do
    // not depend on the screen of the machine running the test.
    device.setDotsPerMeterX(2835);
    device.setDotsPerMeterY(2835);
    // Far too long for its box at any size tried, so the search has to run down to its end.
    const QString longTitle = QString("Word ").repeated(300);
    const auto fit = VTCoverRenderer::fitText(longTitle, QString(), true, 128, 71.68, 665.6, 1312, device);
    // 128 down by 7.68 until at or below 71.68: the last size tried.
    EXPECT_NEAR(fit.size, 128 - 8 * 7.68, 1e-9);
    const auto author = VTCoverRenderer::fitText(QString("Name ").repeated(400), QString(), false, 64, 40.96, 307.2, 1312, device);
    // Five steps give 44, still above 40.96, and the sixth gives 40.
    EXPECT_NEAR(author.size, 40, 1e-9);  // steps of 4 points
}

TEST(CoverRenderer, WritesDistinctPNGFiles) {
    const QImage image = VTCoverRenderer::renderCoverImage("T", "A", Qt::blue, std::nullopt, 16, 25.6, {}, {}, VTCoverBackgroundMode::fill, {});
    // The height of 25.6 becomes 26 rows: a fraction is not simply cut off.
    EXPECT_EQ(image.size(), QSize(16, 26));
    const auto a = VTCoverRenderer::writeCoverPNG(image), b = VTCoverRenderer::writeCoverPNG(image);
    // Fatal, because both results are dereferenced below.
    ASSERT_TRUE(a && b);
    // Two writes of the same picture must not share a file, or a later cover would replace one
    // still in use.
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(QFileInfo(*a).fileName().contains(QRegularExpression("^Vantry-EPUB-Cover-[0-9a-f-]{36}\\.png$")));
    EXPECT_EQ(QImageReader(*a).format(), QByteArray("png"));
}

TEST(CoverDraft, AutomaticGradientAndSavedCover) {
    const QColor g = VTCoverDraft::automaticGradientColor(QColor::fromRgbF(0.18f, 0.25f, 0.45f));
    // The automatic second colour is 0.55 of the main one in each channel: 0.18 becomes 0.099,
    // 0.25 becomes 0.1375 and 0.45 becomes 0.2475.
    EXPECT_NEAR(g.redF(), 0.099, 0.003);
    EXPECT_NEAR(g.greenF(), 0.1375, 0.003);
    EXPECT_NEAR(g.blueF(), 0.2475, 0.003);

    VTCoverDraft initial("T", "A");
    const QVariantMap saved = initial.savedCoverDictionary();
    // With no picture chosen the dictionary has 11 entries. Picture entries are added only when
    // there is one to save.
    EXPECT_EQ(saved.size(), 11);
    EXPECT_EQ(saved.value("style"), QVariant(QStringLiteral("logo")));
    EXPECT_EQ(saved.value("backgroundMode"), QVariant(QStringLiteral("fill")));
    EXPECT_EQ(saved.value("fill"), QVariant(QStringLiteral("solid")));
    EXPECT_NEAR(saved.value("red").toDouble(), 0.18, 1e-3);
    // The type is checked and not just the value, because QVariant would also turn a number into a
    // truth value.
    EXPECT_EQ(saved.value("gradientAutomatic").typeId(), QMetaType::Bool);

    const QString dir = testsupport::scratchDir("pics");
    QImage pic(8, 8, QImage::Format_RGB32);
    pic.fill(Qt::cyan);
    const QString logoPath = savePNG(dir + "/logo.png", pic);
    // Entries are judged one by one: an unusable one falls back to its initial value and leaves
    // the good ones in force. The mixture below has wrong case, an unknown font, text for a
    // number, a missing file and something that is not a path in bytes.
    VTCoverDraft draft("T", "A",
                       QVariantMap{{"style", "fullImage"},
                                   {"backgroundMode", "Tile"},  // wrong case: ignored
                                   {"red", 1.0},
                                   {"green", 0.0},
                                   {"blue", 0},
                                   {"fontFamily", "No Such Font Family"},
                                   {"fill", "gradient"},
                                   {"gradientAutomatic", 1},
                                   {"gradientRed", "x"},
                                   {"logoBookmark", QFile::encodeName(logoPath)},
                                   {"backgroundBookmark", QFile::encodeName(dir + "/gone.png")},
                                   {"fullImageBookmark", "not bytes"}});
    EXPECT_EQ(draft.style(), VTCoverStyle::fullImage);
    EXPECT_EQ(draft.backgroundMode(), VTCoverBackgroundMode::fill);
    // Whole numbers count as well as fractions: blue was given as the integer 0.
    EXPECT_EQ(draft.color(), QColor::fromRgbF(1, 0, 0));
    EXPECT_EQ(draft.fontFamily(), QString());
    EXPECT_EQ(draft.fill(), VTCoverFill::gradient);
    // The gradient's own red was text, so the second colour is derived from the loaded main colour
    // and not from the initial one.
    EXPECT_EQ(draft.gradientColor(), VTCoverDraft::automaticGradientColor(QColor::fromRgbF(1, 0, 0)));
    EXPECT_FALSE(draft.logo().isNull());
    // The file is gone, so the background is simply empty; loading the design goes on.
    EXPECT_TRUE(draft.backgroundImage().isNull());
    const QVariantMap again = draft.savedCoverDictionary();
    // The 11 fixed entries plus the logo. The two pictures that could not be loaded are not
    // written back.
    EXPECT_EQ(again.size(), 12);
    EXPECT_EQ(again.value("logoBookmark").toByteArray(), QFile::encodeName(logoPath));
    // No full image chosen: the drawn cover, at export size.
    EXPECT_EQ(draft.exportImage().size(), QSize(1600, 2560));
    EXPECT_EQ(draft.previewImage().size(), QSize(320, 512));
    draft.setChosenImage(VTCoverDraft::ImagePair::fullImage, pic, QUrl::fromLocalFile(logoPath));
    // Once a full image is set, it is exported as it is, 8 x 8 here, without scaling to the export
    // size.
    EXPECT_EQ(draft.exportImage(), pic);

    // A damaged saved cover gives the initial design.
    VTCoverDraft damaged("T", "A", QVariantMap{{"style", 3}, {"red", "1"}, {"fill", QVariantList{}}});
    // Comparing the saved forms compares all the stored settings at once.
    EXPECT_EQ(damaged.savedCoverDictionary(), initial.savedCoverDictionary());
}

TEST(CoverDraft, FontFamiliesSortedNaturally) {
    const QStringList& families = VTCoverDraft::installedFontFamilies();
    // The sorted list must neither drop nor add a family.
    EXPECT_EQ(families.size(), QFontDatabase::families().size());
    // Names that start with a plain letter come in alphabetical order, whatever their case.
    QStringList plain;
    // Only first letters are compared, in lower case. Names starting with digits, signs or letters
    // outside ASCII are left out, since the test makes no claim about their place.
    for (const QString& f : families)
        if (!f.isEmpty() && f.at(0).isLetter() && f.at(0).unicode() < 128) plain << f.left(1).toLower();
    QStringList sorted = plain;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(plain, sorted);
    // A machine without fonts has no first family to ask for.
    if (!families.isEmpty()) {
        EXPECT_TRUE(VTCoverDraft::isInstalledFontFamily(families.first()));
    }
    EXPECT_FALSE(VTCoverDraft::isInstalledFontFamily("No Such Font Family"));
}
