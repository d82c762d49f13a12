/*
 * Shows a file as an image, a PDF or text, or else as its name with a button that opens it
 * elsewhere. The constructor asks kindForFile for a kind judged from the contents, then tries the
 * matching show method. Each of these checks the file again while loading it and adds its widget
 * to the layout only on success, so a failure leaves the layout empty for showOther. m_kind is set
 * by the method that succeeded, and so tells what is on screen rather than what was first guessed.
 */
#include "app/preview/VTQuickLookView.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "app/document/VTDocumentServices.h"
#include "platform/core/Log.h"

#ifdef VANTRY_HAVE_QTPDF
#include <QPdfDocument>
#include <QPdfView>
#endif

namespace {

// One opener shared by all views, empty until a test sets it; openInDefaultApplication takes the
// empty state as "use the document services".
VTQuickLookView::Opener& opener() {
    static VTQuickLookView::Opener o;
    return o;
}

// A file that cannot be opened and an empty one both give an empty array, which kindForFile turns
// into Kind::Other.
QByteArray headOf(const QString& path, qint64 bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.read(bytes);
}

bool looksLikePDF(const QByteArray& head) {
    // The header may follow a little junk, as readers allow.
    const qsizetype at = head.indexOf("%PDF-");
    // The whole head is searched, but a header counts only if it starts within the first 1024
    // bytes: offset 1023 passes, 1024 does not.
    return at >= 0 && at < 1024;
}

// Valid UTF-8 without NUL bytes (a cut multi-byte character at the very end is allowed).
bool looksLikeText(const QByteArray& data, bool truncated) {
    // UTF-16 text with Latin letters has NUL bytes and is therefore refused here.
    if (data.contains('\0')) return false;
    QByteArray checked = data;
    if (truncated) {
        // Drop a character cut by the read limit.
        int back = 0;
        // Steps back over continuation bytes (10xxxxxx) to the lead byte. Data ending in E2 82, a
        // cut euro sign, gives back = 1, finds E2 and chops 2 bytes. A complete character at the
        // end is chopped as well, which costs nothing: only this copy is checked, not shown.
        while (back < 4 && back < checked.size() &&
               (uchar(checked.at(checked.size() - 1 - back)) & 0xC0) == 0x80)
            ++back;
        if (back < checked.size() && (uchar(checked.at(checked.size() - 1 - back)) & 0xC0) == 0xC0)
            checked.chop(back + 1);
    }
    // The decoded string is thrown away; the conversion runs for the error state it leaves in the
    // decoder.
    QStringDecoder decoder(QStringDecoder::Utf8);
    (void)QString(decoder(checked));
    return !decoder.hasError();
}

}  // namespace

void VTQuickLookView::setOpenerForTesting(Opener o) {
    opener() = std::move(o);
}

VTQuickLookView::VTQuickLookView(const QString& path, QWidget* parent)
    : QWidget(parent), m_path(path) {
    setObjectName(QStringLiteral("VTQuickLookView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    switch (kindForFile(path)) {
        case Kind::PDF:
            if (showPDF()) return;
            break;
        case Kind::Image:
            if (showImage()) return;
            break;
        case Kind::Text:
            if (showText()) return;
            break;
        case Kind::Other:
            break;
    }
    showOther();
}

// The order of the tests matters: an SVG is valid text too, so images must be tried before text or
// it would show as its source.
VTQuickLookView::Kind VTQuickLookView::kindForFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) return Kind::Other;
    const QByteArray head = headOf(path, 4096);
    if (head.isEmpty()) return Kind::Other;
    if (looksLikePDF(head)) return Kind::PDF;
    QImageReader reader(path);
    // With this the name's extension is ignored: PNG data named notes.txt is still an image.
    reader.setDecideFormatFromContent(true);
    if (reader.canRead()) return Kind::Image;
    if (looksLikeText(head, info.size() > head.size())) return Kind::Text;
    return Kind::Other;
}

bool VTQuickLookView::showImage() {
    // This limit is static in QImageReader, so it holds for every reader in the process from here
    // on, not just this one.
    QImageReader::setAllocationLimit(kImageAllocationLimitMB);
    QImageReader reader(m_path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Some formats cannot tell their size before decoding; it is then invalid, no scaling is set
    // and the allocation limit alone bounds the image. Otherwise 8000 x 2000 becomes 4096 x 1024.
    // The bound is square, so a rotation by the auto transform keeps within it.
    const QSize size = reader.size();
    // Very large images are decoded at a size a window can show.
    if (size.isValid() && (size.width() > 4096 || size.height() > 4096))
        reader.setScaledSize(size.scaled(4096, 4096, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) {
        DDLogWarn(QStringLiteral("[QuickLook] Unreadable image %1: %2").arg(m_path, reader.errorString()));
        return false;
    }
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap::fromImage(image));
    auto* scroll = new QScrollArea(this);
    scroll->setAlignment(Qt::AlignCenter);
    // The scroll area takes ownership of the parentless label and sizes it from its size hint at
    // this call, so the pixmap has to be set before.
    scroll->setWidget(label);
    layout()->addWidget(scroll);
    m_kind = Kind::Image;
    return true;
}

bool VTQuickLookView::showPDF() {
#ifdef VANTRY_HAVE_QTPDF
    auto* document = new QPdfDocument(this);
    // A damaged or password-protected PDF ends here, and the constructor falls back to showOther.
    if (document->load(m_path) != QPdfDocument::Error::None || document->pageCount() < 1) {
        DDLogWarn(QStringLiteral("[QuickLook] Unreadable PDF %1").arg(m_path));
        delete document;
        return false;
    }
    auto* view = new QPdfView(this);
    view->setDocument(document);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    layout()->addWidget(view);
    m_kind = Kind::PDF;
    return true;
#else
    // Built without QtPdf, a PDF is still recognised but shown by name and button.
    return false;
#endif
}

bool VTQuickLookView::showText() {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = file.read(kTextLimit);
    // Asked after the read, so a file of exactly 1,048,576 bytes counts as whole and one byte more
    // as truncated.
    const bool truncated = !file.atEnd();
    // kindForFile saw only the first 4096 bytes; a NUL at byte 5000 is first found here.
    if (!looksLikeText(data, truncated)) return false;
    QString text = QString::fromUtf8(data);
    if (truncated) text += QStringLiteral("\n\n… (only the first megabyte is shown)");
    auto* view = new QPlainTextEdit(this);
    view->setReadOnly(true);
    view->setPlainText(text);
    layout()->addWidget(view);
    m_kind = Kind::Text;
    return true;
}

void VTQuickLookView::showOther() {
    // The cast relies on the constructor having installed a QVBoxLayout; the stretches before and
    // after centre the name and button vertically.
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->addStretch(1);
    auto* name = new QLabel(QFileInfo(m_path).fileName(), this);
    name->setObjectName(QStringLiteral("fileName"));
    // Keeps a file name that contains markup from being rendered as rich text.
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    QFont font = name->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    name->setFont(font);
    box->addWidget(name);
    auto* button = new QPushButton(QStringLiteral("Open in default application"), this);
    button->setObjectName(QStringLiteral("openInDefaultApplication"));
    connect(button, &QPushButton::clicked, this, &VTQuickLookView::openInDefaultApplication);
    box->addWidget(button, 0, Qt::AlignHCenter);
    box->addStretch(1);
    m_kind = Kind::Other;
}

void VTQuickLookView::openInDefaultApplication() {
    // A set opener replaces the default entirely: its result is ignored and the services are not
    // tried after it.
    if (opener()) {
        opener()(m_path);
        return;
    }
    if (!VTDocumentServices::current()->openFileWithDefaultApplication(m_path))
        DDLogWarn(QStringLiteral("[QuickLook] No application opened %1").arg(m_path));
}
