#pragma once
// Our stand-in for the system's Quick Look view: a file the program cannot render is shown
// where the web view was. Images (QImageReader), PDF (QtPdf) and text (read-only, the first
// megabyte) are shown; anything else, or a file that is not what it claims to be, shows its
// name and a button that opens it with the desktop's default application. The kind is
// decided by the file's contents, never by its extension alone.
#include <QString>
#include <QWidget>
#include <functional>

class VTQuickLookView : public QWidget {
    Q_OBJECT
  public:
    enum class Kind { Image, PDF, Text, Other };

    // Text read at most; the rest of a longer file is left out (and said so).
    static constexpr qint64 kTextLimit = 1024 * 1024;
    // Images whose pixels would need more memory are not decoded.
    static constexpr int kImageAllocationLimitMB = 256;

    explicit VTQuickLookView(const QString& path, QWidget* parent = nullptr);

    QString path() const { return m_path; }
    Kind kind() const { return m_kind; }
    // Opens the file with the desktop's default application (the button of the fallback).
    // Default: the document services' workspace call.
    using Opener = std::function<bool(const QString& path)>;
    static void setOpenerForTesting(Opener opener);
    void openInDefaultApplication();

    static Kind kindForFile(const QString& path);

  private:
    bool showImage();
    bool showPDF();
    bool showText();
    void showOther();

    QString m_path;
    Kind m_kind = Kind::Other;
};
