#pragma once
// The "EPUB Cover" window: edits one cover design with a live preview and hands the finished
// cover back once, as the path of a PNG file in the temporary folder and the saved cover.
// The same class renders a saved cover to a PNG without showing anything.
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/epub_docx/VTCoverDraft.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

// The view of one design: preview on the left, controls on the right, buttons at the bottom.
class VTCoverBuilderView : public QWidget {
    Q_OBJECT
  public:
    VTCoverBuilderView(VTCoverDraft* draft, std::function<void(const QImage&)> onUse, std::function<void()> onCancel,
                       QWidget* parent = nullptr);
    VTCoverDraft* draft() const { return m_draft; }
    // Brings every control in line with the design (after each change of an observed field).
    void refresh();

  private:
    struct ImageRow {
        QLabel* thumbnail = nullptr;
        QPushButton* choose = nullptr;
        QPushButton* remove = nullptr;
    };
    ImageRow makeImageRow(QWidget* parent, VTCoverDraft::ImagePair pair, const QString& chooseTitle, const QString& removeTitle);
    void chooseImage(VTCoverDraft::ImagePair pair);
    void pickColor(bool bottom);

    VTCoverDraft* m_draft;
    std::function<void(const QImage&)> m_onUse;
    std::function<void()> m_onCancel;
    QLabel* m_preview = nullptr;
    QButtonGroup* m_styleGroup = nullptr;
    QButtonGroup* m_fillGroup = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QWidget* m_designControls = nullptr;
    QWidget* m_fullCoverControls = nullptr;
    QComboBox* m_font = nullptr;
    QLabel* m_colorLabel = nullptr;
    QPushButton* m_colorWell = nullptr;
    QWidget* m_bottomRow = nullptr;
    QPushButton* m_bottomWell = nullptr;
    QLabel* m_help = nullptr;
    ImageRow m_logoRow, m_backgroundRow, m_fullRow;
    QList<QAbstractButton*> m_modeButtons;
};

class VTCoverBuilderController : public QObject {
    Q_OBJECT
  public:
    using Completion = std::function<void(const std::optional<QString>& coverPath, const std::optional<QVariantMap>& savedCover)>;

    // Opens a builder window (not modal) and returns at once; the completion comes later,
    // exactly once, on the main thread. With a parent window the builder stays above it.
    static void presentWithTitle(const QString& title, const QString& author, const std::optional<QVariantMap>& savedCover,
                                 QWidget* relativeTo, Completion completion);
    // The design of a saved cover written as a new PNG; nothing when it cannot be written.
    static std::optional<QString> renderedCoverPathWithTitle(const QString& title, const QString& author,
                                                             const std::optional<QVariantMap>& savedCover);

    static VTCoverBuilderController* activeController();
    QWidget* window() const { return m_window; }
    bool didFinish() const { return m_didFinish; }
    void finishWithCoverPath(const std::optional<QString>& path, const std::optional<QVariantMap>& savedCover);
    void windowWillClose();

    // Seams: how an image file and a colour are picked (defaults: QFileDialog, QColorDialog).
    using ImageFileChooser = std::function<void(QWidget* parent, std::function<void(const QString& path)> chosen)>;
    using ColorChooser = std::function<std::optional<QColor>(const QColor& initial, QWidget* parent)>;
    static void setImageFileChooser(ImageFileChooser chooser);
    static void setColorChooser(ColorChooser chooser);
    static ImageFileChooser imageFileChooser();
    static ColorChooser colorChooser();

  private:
    VTCoverBuilderController() = default;
    QPointer<QWidget> m_window;
    Completion m_completion;
    bool m_didFinish = false;
};
