#pragma once
// Pasteboards, in place of the platform's: the general one (the system clipboard), the find
// one (one string shared by the windows of this process) and named ones, which Linux lacks.
//
// A named pasteboard is one file shared by the processes of one user, in the private folder
// "$XDG_RUNTIME_DIR/vantry-pasteboards" (mode 0700, owned by the user; when the runtime folder
// is missing or unsafe, the "pasteboards" folder inside our private temporary folder). The
// file is named after the pasteboard and always replaced whole (written to a temporary file
// and renamed), so a reader sees the old contents or the new, never a mix:
//
//   vantry-pasteboard 1
//   change-count 7
//   file-url file:///home/me/notes.md      (optional; percent-encoded, so on one line)
//   text-length 11
//                                          (an empty line ends the header)
//   hello world                            (exactly text-length bytes of UTF-8)
//
// Every write adds one to the change count, so a reader polls the count (read from the header
// alone) and reads the text only when it moved. Texts over 16 MiB are refused both ways.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace platform {

class GeneralPasteboard : public QObject {
    Q_OBJECT
  public:
    static GeneralPasteboard& shared();

    // Grows by one with every change of the clipboard, ours or another program's.
    qint64 changeCount() const { return m_changeCount; }

    struct Contents {
        QString text;
        QString html;
        QByteArray rtf;
        QList<QUrl> fileURLs;
    };
    // Replaces the clipboard with every representation that is not empty.
    void setContents(const Contents& contents);
    void clearContents();

    void setString(const QString& text);
    QString string() const;
    void setHTML(const QString& html);
    QString html() const;
    void setRTF(const QByteArray& rtf);
    QByteArray rtf() const;
    void setFileURLs(const QList<QUrl>& urls);
    // Only file URLs; other URLs on the clipboard are left out.
    QList<QUrl> fileURLs() const;

  private:
    GeneralPasteboard();
    qint64 m_changeCount = 0;
};

// One string for "find" shared by every window of the process (thread-safe).
namespace FindPasteboard {
QString string();
void setString(const QString& text);
qint64 changeCount();
}  // namespace FindPasteboard

class NamedPasteboard {
  public:
    static constexpr qint64 kMaxTextBytes = qint64(16) * 1024 * 1024;
    static constexpr int kFormatVersion = 1;

    struct Contents {
        qint64 changeCount = 0;
        QString text;
        QUrl fileURL;  // empty when none was given
    };

    // Names are letters, digits, ".", "-" and "_", not starting with "."; any other name
    // gives a pasteboard that is not valid (it reads nothing and refuses writes).
    explicit NamedPasteboard(const QString& name);

    QString name() const { return m_name; }
    bool isValid() const { return m_valid; }
    // The private folder of named pasteboards (created when missing); "" when no safe folder
    // can be had.
    static QString folderPath();
    QString filePath() const;

    // 0 when the pasteboard was never written (or its file cannot be understood).
    qint64 changeCount() const;
    // Nothing when the pasteboard is empty, damaged or holds a text over the limit (logged).
    std::optional<Contents> read() const;
    // The text, or a null string.
    QString string() const;
    // Replaces the contents, adding one to the change count. False, with the reason logged,
    // for a text over the limit or a file that cannot be written.
    bool write(const QString& text, const QUrl& fileURL = QUrl());
    // Empties the text and URL (the count still grows).
    bool clearContents();

  private:
    QString m_name;
    bool m_valid = false;
};

}  // namespace platform
