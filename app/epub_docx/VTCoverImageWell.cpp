/*
 * Checks dragged files, shows the dropped one scaled to the label and reports each stage through
 * optional callbacks. A drag is tested on entry and again on drop, and imageDroppedHandler runs
 * only once the new picture and path are in place. Calling setImageFromPath directly runs none of
 * the callbacks.
 */
#include "app/epub_docx/VTCoverImageWell.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include "app/epub_docx/VTCoverDrawing.h"

VTCoverImageWell::VTCoverImageWell(QWidget* parent) : QLabel(parent) {
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    // The pixmap is already scaled in proportion; letting the label stretch it would distort it.
    setScaledContents(false);
}

bool VTCoverImageWell::setImageFromPath(const QString& path) {
    const QImage image = VTCoverDrawing::loadImage(path);
    if (image.isNull()) return false;
    // A label without a size yet shows the picture at its own size. Otherwise a 1600 x 2560 image
    // in a 200 x 200 label becomes 125 x 200.
    const QSize box = size().isEmpty() ? image.size() : size();
    setPixmap(QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_imagePath = path;
    return true;
}

QString VTCoverImageWell::firstPath(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

bool VTCoverImageWell::acceptable(const QString& path) const {
    if (path.isEmpty()) return false;
    // A validator replaces the decoding test, so a path it accepts may still fail to load;
    // dropEvent therefore checks the result of setImageFromPath too.
    if (validateImageHandler) return validateImageHandler(path);
    return !VTCoverDrawing::loadImage(path).isNull();
}

void VTCoverImageWell::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptable(firstPath(event->mimeData()))) {
        if (dragEnteredHandler) dragEnteredHandler();
        // Forces a copy even if the source proposes a move, so the source has no reason to remove
        // its file.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void VTCoverImageWell::dragLeaveEvent(QDragLeaveEvent* event) {
    if (dragExitedHandler) dragExitedHandler();
    event->accept();
}

void VTCoverImageWell::dropEvent(QDropEvent* event) {
    // Qt folds preparing, performing and concluding into one event.
    if (prepareForDragHandler && !prepareForDragHandler()) {
        event->ignore();
        if (dragExitedHandler) dragExitedHandler();
        return;
    }
    const QString path = firstPath(event->mimeData());
    if (acceptable(path) && setImageFromPath(path)) {
        if (imageDroppedHandler) imageDroppedHandler(path);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (concludeDragHandler) concludeDragHandler();
    } else {
        event->ignore();
    }
    // The end of every drag.
    if (dragExitedHandler) dragExitedHandler();
}
