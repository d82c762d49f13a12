#pragma once
// One cover design of the cover builder and the saved cover that carries it from one use of
// the builder to the next. Chosen image files are remembered through bookmarks; on Linux a
// bookmark is the file's absolute path in UTF-8 (through VASandboxFileAccess's provider), which
// resolves while the file exists and holds an image and is never stale.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>

#include "app/epub_docx/VTCoverRenderer.h"

enum class VTCoverStyle { logo, fullImage };
enum class VTCoverFill { solid, gradient };

QString rawValue(VTCoverStyle style);
QString rawValue(VTCoverFill fill);
QString rawValue(VTCoverBackgroundMode mode);
std::optional<VTCoverStyle> coverStyleFromRaw(const QString& raw);
std::optional<VTCoverFill> coverFillFromRaw(const QString& raw);
std::optional<VTCoverBackgroundMode> coverBackgroundModeFromRaw(const QString& raw);

class VTCoverDraft : public QObject {
    Q_OBJECT
  public:
    enum class ImagePair { logo, background, fullImage };

    VTCoverDraft(const QString& title, const QString& author, const std::optional<QVariantMap>& savedCover = std::nullopt,
                 QObject* parent = nullptr);

    const QString& title() const { return m_title; }
    const QString& author() const { return m_author; }

    // Observed fields: each setter announces the change before making it.
    VTCoverStyle style() const { return m_style; }
    void setStyle(VTCoverStyle v);
    QColor color() const { return m_color; }
    void setColor(const QColor& v);
    VTCoverFill fill() const { return m_fill; }
    void setFill(VTCoverFill v);
    QColor gradientColor() const { return m_gradientColor; }
    void setGradientColor(const QColor& v);
    QImage logo() const { return m_logo; }
    QImage backgroundImage() const { return m_backgroundImage; }
    QImage fullImage() const { return m_fullImage; }
    VTCoverBackgroundMode backgroundMode() const { return m_backgroundMode; }
    void setBackgroundMode(VTCoverBackgroundMode v);
    QString fontFamily() const { return m_fontFamily; }
    void setFontFamily(const QString& v);

    // Not observed.
    bool gradientColorIsAutomatic() const { return m_gradientColorIsAutomatic; }
    void setGradientColorIsAutomatic(bool v) { m_gradientColorIsAutomatic = v; }
    std::optional<QByteArray> bookmark(ImagePair pair) const;
    QImage image(ImagePair pair) const;

    void applySavedCover(const QVariantMap& saved);
    QVariantMap savedCoverDictionary() const;
    void setChosenImage(ImagePair pair, const QImage& image, const QUrl& fileURL);
    void removeChosenImage(ImagePair pair);

    QImage previewImage() const;  // 320 x 512, or the full image itself
    QImage exportImage() const;   // 1600 x 2560, or the full image itself

    static QColor automaticGradientColor(const QColor& colour);
    static const QStringList& installedFontFamilies();
    static bool isInstalledFontFamily(const QString& name);

    // The image and the bookmark a saved bookmark stands for; nothing when it no longer does.
    static std::optional<std::pair<QImage, QByteArray>> resolveImageBookmark(const QByteArray& bytes);
    static std::optional<QByteArray> makeImageBookmark(const QUrl& fileURL);

    static QColor initialColor() { return QColor::fromRgbF(0.18f, 0.25f, 0.45f); }
    static QColor initialGradientColor() { return QColor::fromRgbF(0.10f, 0.14f, 0.25f); }

  Q_SIGNALS:
    void willChange();
    void changed();

  private:
    QImage drawn(double width, double height) const;
    void setImageField(ImagePair pair, const QImage& image);

    QString m_title;
    QString m_author;
    VTCoverStyle m_style = VTCoverStyle::logo;
    QColor m_color = initialColor();
    VTCoverFill m_fill = VTCoverFill::solid;
    QColor m_gradientColor = initialGradientColor();
    bool m_gradientColorIsAutomatic = true;
    QImage m_logo;
    QImage m_backgroundImage;
    VTCoverBackgroundMode m_backgroundMode = VTCoverBackgroundMode::fill;
    QString m_fontFamily;
    QImage m_fullImage;
    std::optional<QByteArray> m_logoBookmark;
    std::optional<QByteArray> m_backgroundBookmark;
    std::optional<QByteArray> m_fullImageBookmark;
};
