#pragma once
// The cover picture of the EPUB export panel: shows an image loaded from a path and takes an
// image file dropped from the file manager (the first path of the drag). It knows nothing of
// EPUB; its owner decides through optional callbacks.
#include <QLabel>
#include <QString>
#include <QStringList>
#include <functional>

class QMimeData;

class VTCoverImageWell : public QLabel {
    Q_OBJECT
  public:
    explicit VTCoverImageWell(QWidget* parent = nullptr);

    // Shows the file's picture and remembers the path; false (and nothing changes) when it is
    // not an image.
    bool setImageFromPath(const QString& path);
    QString imagePath() const { return m_imagePath; }

    std::function<void(const QString&)> imageDroppedHandler;
    std::function<bool(const QString&)> validateImageHandler;
    std::function<void()> dragEnteredHandler;
    std::function<void()> dragExitedHandler;
    std::function<bool()> prepareForDragHandler;
    std::function<void()> concludeDragHandler;

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The first file path of a drag that carries file names; empty otherwise.
    static QString firstPath(const QMimeData* data);
    bool acceptable(const QString& path) const;

    QString m_imagePath;
};
