/*
 * Stores one cover design and converts it to and from a map of plain values. Setters wrap their
 * change in the willChange and changed signals, while loading a saved cover writes the fields
 * directly. Chosen images are kept twice, as pixels for drawing and as a file bookmark for saving,
 * and the two must change together. Drawing uses one path for the preview and the export,
 * differing only in size. The list of font families is sorted once and shared by all drafts.
 */
#include "app/epub_docx/VTCoverDraft.h"

#include <QFontDatabase>

#include <unicode/coll.h>
#include <unicode/locid.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "app/document/VASandboxFileAccess.h"
#include "app/epub_docx/VTCoverDrawing.h"

// These strings are written into saved covers, so renaming one would make existing saved values
// unreadable.
QString rawValue(VTCoverStyle style) {
    return style == VTCoverStyle::logo ? QStringLiteral("logo") : QStringLiteral("fullImage");
}

QString rawValue(VTCoverFill fill) {
    return fill == VTCoverFill::solid ? QStringLiteral("solid") : QStringLiteral("gradient");
}

QString rawValue(VTCoverBackgroundMode mode) {
    switch (mode) {
        case VTCoverBackgroundMode::tile: return QStringLiteral("tile");
        case VTCoverBackgroundMode::fill: return QStringLiteral("fill");
        case VTCoverBackgroundMode::stretch: return QStringLiteral("stretch");
    }
    // Reached only for a value outside the enum; the result is a null string.
    return {};
}

// Parses by comparing with rawValue, so writing and reading share one spelling. The match is
// case-sensitive: "logo" is found, "Logo" gives nothing.
std::optional<VTCoverStyle> coverStyleFromRaw(const QString& raw) {
    for (VTCoverStyle v : {VTCoverStyle::logo, VTCoverStyle::fullImage})
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}

std::optional<VTCoverFill> coverFillFromRaw(const QString& raw) {
    for (VTCoverFill v : {VTCoverFill::solid, VTCoverFill::gradient})
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}

std::optional<VTCoverBackgroundMode> coverBackgroundModeFromRaw(const QString& raw) {
    for (VTCoverBackgroundMode v : {VTCoverBackgroundMode::tile, VTCoverBackgroundMode::fill, VTCoverBackgroundMode::stretch})
        if (rawValue(v) == raw) return v;
    return std::nullopt;
}

namespace {

// Accepts numeric variants only. Bool and text are left out, so a component saved as "0.5" in
// quotes is refused instead of converted.
bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return true;
        default:
            return false;
    }
}

// All or nothing: a missing key yields an invalid variant, which is not a number, so one absent
// component rejects the whole colour.
std::optional<QColor> colourFrom(const QVariantMap& saved, const char* r, const char* g, const char* b) {
    const QVariant vr = saved.value(QLatin1String(r)), vg = saved.value(QLatin1String(g)), vb = saved.value(QLatin1String(b));
    if (!isNumber(vr) || !isNumber(vg) || !isNumber(vb)) return std::nullopt;
    return QColor::fromRgbF(float(vr.toDouble()), float(vg.toDouble()), float(vb.toDouble()), 1.0f);
}

// sRGB components, or the fallback's when the colour cannot give them.
QColor srgb(const QColor& c, const QColor& fallback) {
    const QColor rgb = c.toRgb();
    if (!rgb.isValid()) return fallback;
    // Alpha is forced to 1, in line with the saved map, which has no alpha entry; drawing and
    // saving therefore use the same opaque colour.
    return QColor::fromRgbF(rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0f);
}

}  // namespace

VTCoverDraft::VTCoverDraft(const QString& title, const QString& author, const std::optional<QVariantMap>& savedCover, QObject* parent)
    : QObject(parent), m_title(title), m_author(author) {
    // No slot can be connected yet, so the saved values are applied without signals.
    if (savedCover) applySavedCover(*savedCover);
}

// Emits both signals even if the value is unchanged. Directly connected slots run inside the
// setter, and changed comes after the assignment so that they read the new value. The do/while
// makes the macro a single statement, usable after a case label.
#define VT_DRAFT_SET(field, value) \
    do {                           \
        Q_EMIT willChange();         \
        field = value;             \
        Q_EMIT changed();         \
    } while (0)

void VTCoverDraft::setStyle(VTCoverStyle v) { VT_DRAFT_SET(m_style, v); }
void VTCoverDraft::setColor(const QColor& v) { VT_DRAFT_SET(m_color, v); }
void VTCoverDraft::setFill(VTCoverFill v) { VT_DRAFT_SET(m_fill, v); }
void VTCoverDraft::setGradientColor(const QColor& v) { VT_DRAFT_SET(m_gradientColor, v); }
void VTCoverDraft::setBackgroundMode(VTCoverBackgroundMode v) { VT_DRAFT_SET(m_backgroundMode, v); }
void VTCoverDraft::setFontFamily(const QString& v) { VT_DRAFT_SET(m_fontFamily, v); }

// Replaces only the pixels; setChosenImage and removeChosenImage update the matching bookmark.
void VTCoverDraft::setImageField(ImagePair pair, const QImage& image) {
    switch (pair) {
        case ImagePair::logo: VT_DRAFT_SET(m_logo, image); break;
        case ImagePair::background: VT_DRAFT_SET(m_backgroundImage, image); break;
        case ImagePair::fullImage: VT_DRAFT_SET(m_fullImage, image); break;
    }
}

#undef VT_DRAFT_SET

std::optional<QByteArray> VTCoverDraft::bookmark(ImagePair pair) const {
    switch (pair) {
        case ImagePair::logo: return m_logoBookmark;
        case ImagePair::background: return m_backgroundBookmark;
        case ImagePair::fullImage: return m_fullImageBookmark;
    }
    return std::nullopt;
}

QImage VTCoverDraft::image(ImagePair pair) const {
    switch (pair) {
        case ImagePair::logo: return m_logo;
        case ImagePair::background: return m_backgroundImage;
        case ImagePair::fullImage: return m_fullImage;
    }
    return {};
}

// Reads each entry on its own: a missing key, a wrong type or an unknown name keeps the field's
// present value, so a partly readable cover still loads. Colour, fill and the automatic flag must
// be read before the gradient colour, which may be derived from them.
void VTCoverDraft::applySavedCover(const QVariantMap& saved) {
    auto text = [&](const char* key) -> std::optional<QString> {
        const QVariant v = saved.value(QLatin1String(key));
        if (v.typeId() != QMetaType::QString) return std::nullopt;
        return v.toString();
    };
    if (const auto s = text("style")) {
        if (const auto v = coverStyleFromRaw(*s)) m_style = *v;
    }
    if (const auto s = text("backgroundMode")) {
        if (const auto v = coverBackgroundModeFromRaw(*s)) m_backgroundMode = *v;
    }
    if (const auto c = colourFrom(saved, "red", "green", "blue")) m_color = *c;
    if (const auto s = text("fontFamily")) {
        // A family that is not installed here is ignored. An empty name is accepted because it
        // stands for the system font in the builder's list.
        if (s->isEmpty() || isInstalledFontFamily(*s)) m_fontFamily = *s;
    }
    if (const auto s = text("fill")) {
        if (const auto v = coverFillFromRaw(*s)) m_fill = *v;
    }
    // The flag may arrive as a bool or as a number, where anything but 0 counts as true.
    const QVariant automatic = saved.value(QStringLiteral("gradientAutomatic"));
    if (automatic.typeId() == QMetaType::Bool) m_gradientColorIsAutomatic = automatic.toBool();
    else if (isNumber(automatic)) m_gradientColorIsAutomatic = automatic.toDouble() != 0;
    // Saved components win. Without them the lower colour is derived from the main one, but only
    // for a gradient in automatic mode.
    if (const auto c = colourFrom(saved, "gradientRed", "gradientGreen", "gradientBlue")) m_gradientColor = *c;
    else if (m_fill == VTCoverFill::gradient && m_gradientColorIsAutomatic) m_gradientColor = automaticGradientColor(m_color);

    const struct {
        const char* key;
        QImage* image;
        std::optional<QByteArray>* bookmark;
    } pairs[] = {{"logoBookmark", &m_logo, &m_logoBookmark},
                 {"backgroundBookmark", &m_backgroundImage, &m_backgroundBookmark},
                 {"fullImageBookmark", &m_fullImage, &m_fullImageBookmark}};
    for (const auto& p : pairs) {
        const QVariant v = saved.value(QLatin1String(p.key));
        // A cover without this key leaves the image and bookmark as they are.
        if (v.typeId() != QMetaType::QByteArray) continue;
        // A bookmark that no longer leads to a readable image clears both fields, so the next save
        // leaves that entry out.
        if (const auto resolved = resolveImageBookmark(v.toByteArray())) {
            *p.image = resolved->first;
            *p.bookmark = resolved->second;
        } else {
            *p.image = QImage();
            p.bookmark->reset();
        }
    }
}

// Writes the entries applySavedCover reads. The lower colour is saved even for a solid fill, so
// switching back to a gradient after loading restores it. Images appear only as bookmarks, and a
// pair without one adds no key.
QVariantMap VTCoverDraft::savedCoverDictionary() const {
    const QColor c = srgb(m_color, initialColor());
    const QColor g = srgb(m_gradientColor, initialGradientColor());
    QVariantMap saved;
    saved.insert(QStringLiteral("style"), rawValue(m_style));
    saved.insert(QStringLiteral("backgroundMode"), rawValue(m_backgroundMode));
    saved.insert(QStringLiteral("red"), double(c.redF()));
    saved.insert(QStringLiteral("green"), double(c.greenF()));
    saved.insert(QStringLiteral("blue"), double(c.blueF()));
    saved.insert(QStringLiteral("fontFamily"), m_fontFamily);
    saved.insert(QStringLiteral("fill"), rawValue(m_fill));
    saved.insert(QStringLiteral("gradientRed"), double(g.redF()));
    saved.insert(QStringLiteral("gradientGreen"), double(g.greenF()));
    saved.insert(QStringLiteral("gradientBlue"), double(g.blueF()));
    saved.insert(QStringLiteral("gradientAutomatic"), m_gradientColorIsAutomatic);
    if (m_logoBookmark) saved.insert(QStringLiteral("logoBookmark"), *m_logoBookmark);
    if (m_backgroundBookmark) saved.insert(QStringLiteral("backgroundBookmark"), *m_backgroundBookmark);
    if (m_fullImageBookmark) saved.insert(QStringLiteral("fullImageBookmark"), *m_fullImageBookmark);
    return saved;
}

// Stores the pixels, which emits the signals, and then the bookmark without a signal of its own;
// the builder's refresh reads images but not bookmarks.
void VTCoverDraft::setChosenImage(ImagePair pair, const QImage& image, const QUrl& fileURL) {
    setImageField(pair, image);
    // If no bookmark can be made, the empty result still replaces the old one, so the previous
    // file's bookmark is not left beside the new image.
    const std::optional<QByteArray> bytes = makeImageBookmark(fileURL);
    switch (pair) {
        case ImagePair::logo: m_logoBookmark = bytes; break;
        case ImagePair::background: m_backgroundBookmark = bytes; break;
        case ImagePair::fullImage: m_fullImageBookmark = bytes; break;
    }
}

void VTCoverDraft::removeChosenImage(ImagePair pair) {
    setImageField(pair, QImage());
    switch (pair) {
        case ImagePair::logo: m_logoBookmark.reset(); break;
        case ImagePair::background: m_backgroundBookmark.reset(); break;
        case ImagePair::fullImage: m_fullImageBookmark.reset(); break;
    }
}

// The common path of preview and export. An empty bottom colour tells the renderer that the fill
// is solid.
QImage VTCoverDraft::drawn(double width, double height) const {
    // A chosen full cover is returned at its own size, ignoring width and height. With the
    // full-cover style but no image yet, the generated design is drawn instead.
    if (m_style == VTCoverStyle::fullImage && !m_fullImage.isNull()) return m_fullImage;
    std::optional<QColor> bottom;
    if (m_fill == VTCoverFill::gradient) bottom = srgb(m_gradientColor, initialGradientColor());
    return VTCoverRenderer::renderCoverImage(m_title, m_author, srgb(m_color, initialColor()), bottom, width, height, m_logo,
                                             m_backgroundImage, m_backgroundMode, m_fontFamily);
}

QImage VTCoverDraft::previewImage() const {
    // 320×512 has the same 5:8 shape as the export, which is exactly five times larger, and as the
    // 180×288 preview label.
    return drawn(320, 512);
}

QImage VTCoverDraft::exportImage() const {
    return drawn(1600, 2560);
}

// Derives a darker lower colour with the same hue: brightness falls to 55% but not below 0.08, and
// saturation is at least 0.15. A colour with saturation 0.8 and brightness 0.5 keeps 0.8 and drops
// to 0.275.
QColor VTCoverDraft::automaticGradientColor(const QColor& colour) {
    const QColor rgb = srgb(colour, initialColor());
    float h = 0, s = 0, v = 0, a = 0;
    rgb.getHsvF(&h, &s, &v, &a);
    // Qt reports hue -1 for greys. Setting it to 0 together with the saturation floor gives them a
    // slight red tint: white becomes about (0.55, 0.47, 0.47).
    if (h < 0) h = 0;  // achromatic
    const float saturation = std::min(std::max(s, 0.15f), 1.0f);
    const float brightness = std::max(v * 0.55f, 0.08f);
    const QColor derived = QColor::fromHsvF(h, saturation, brightness, 1.0f).toRgb();
    if (!derived.isValid()) return colour;
    return QColor::fromRgbF(derived.redF(), derived.greenF(), derived.blueF(), 1.0f);
}

// Builds the list on the first call and returns the same one afterwards, so fonts installed while
// the program runs do not appear. call_once also covers first calls from several threads.
const QStringList& VTCoverDraft::installedFontFamilies() {
    static std::once_flag once;
    static QStringList families;
    std::call_once(once, [] {
        families = QFontDatabase::families();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_SUCCESS(status) && collator) {
            // The order of file browsers: case and accents second, digits by value.
            collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
            // At secondary strength names that differ only in case compare as equal, and
            // stable_sort then keeps them in the order QFontDatabase gave.
            collator->setStrength(icu::Collator::SECONDARY);
            std::stable_sort(families.begin(), families.end(), [&](const QString& a, const QString& b) {
                // A fresh code for each comparison, because ICU functions do nothing when handed a
                // status that already holds a failure.
                UErrorCode e = U_ZERO_ERROR;
                return collator->compare(reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                                         reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()), e) == UCOL_LESS;
            });
        } else {
            // Without a collator the order is plain and case-insensitive, with digits compared as
            // characters: "Font 10" comes before "Font 2".
            std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
                return QString::compare(a, b, Qt::CaseInsensitive) < 0;
            });
        }
    });
    return families;
}

// Compares the full name case-sensitively, against the cached list.
bool VTCoverDraft::isInstalledFontFamily(const QString& name) {
    return installedFontFamilies().contains(name);
}

// Turns a bookmark back into an image and the bookmark bytes to keep. It gives nothing if the
// bookmark cannot be resolved or the file does not load as an image.
std::optional<std::pair<QImage, QByteArray>> VTCoverDraft::resolveImageBookmark(const QByteArray& bytes) {
    bool stale = false;
    VTError error;
    const QUrl url = VASandboxFileAccess::resolveBookmarkData(bytes, 1280, &stale, &error);
    if (url.isEmpty()) return std::nullopt;
    auto provider = VASandboxFileAccess::bookmarkProvider();
    // Access has to be open while the file is loaded and a new bookmark is made. The result is
    // remembered because only a successful start may be matched by a stop.
    const bool started = provider && provider->startAccessingSecurityScopedResource(url);
    const QImage image = VTCoverDrawing::loadImage(url.toLocalFile());
    std::optional<std::pair<QImage, QByteArray>> result;
    if (!image.isNull()) {
        QByteArray kept = bytes;
        if (stale) {
            // A stale bookmark still resolved, so it is swapped for a fresh one where possible; if
            // that fails, the old bytes are kept.
            if (const auto fresh = makeImageBookmark(url)) kept = *fresh;
        }
        result = std::make_pair(image, kept);
    }
    if (started) provider->stopAccessingSecurityScopedResource(url);
    return result;
}

// Returns nothing without a provider or for a URL that is not a local file; the image can then
// still be used in this draft but is not saved.
std::optional<QByteArray> VTCoverDraft::makeImageBookmark(const QUrl& fileURL) {
    auto provider = VASandboxFileAccess::bookmarkProvider();
    if (!provider || !fileURL.isLocalFile()) return std::nullopt;
    const bool started = provider->startAccessingSecurityScopedResource(fileURL);
    VTResult<QByteArray> made = provider->createBookmarkData(fileURL, true);
    // Second attempt with the flag turned off, made only when the first one fails; the caller is
    // not told which of the two succeeded.
    if (!made) made = provider->createBookmarkData(fileURL, false);
    // Access is closed before the result is checked, so the failure path releases it as well.
    if (started) provider->stopAccessingSecurityScopedResource(fileURL);
    if (!made) return std::nullopt;
    return made.value;
}
