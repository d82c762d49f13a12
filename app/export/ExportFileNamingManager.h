#pragma once
// Proposes export file names from the naming template and settles what happens when the chosen
// target already exists: replace it, take a free numbered name, or ask.
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class ExportFileNamingManager {
  public:
    static constexpr const char* kTemplateKey = "ExportFileNamingTemplate";
    static constexpr const char* kConflictResolutionKey = "ExportFileConflictResolution";
    static constexpr const char* kDefaultTemplate = "%filename.%extension";

    enum Resolution : qint64 { UseTarget = 0, UniqueName = 1, AskUser = 2 };

    static ExportFileNamingManager& sharedManager();

    QString fileNamingTemplate() const { return m_template; }
    void setFileNamingTemplate(const QString& value) { m_template = value; }
    qint64 conflictResolution() const { return m_conflictResolution; }
    void setConflictResolution(qint64 mode) { m_conflictResolution = mode; }

    void loadPreferences();
    void savePreferences();

    // An invalid date means now.
    QString generateFileNameWithOriginalName(const QString& originalName, const QString& extension,
                                             const QDateTime& date = QDateTime()) const;
    QString processTemplate(const QString& templ, const QString& originalName,
                            const QString& extension, const QDateTime& date) const;

    // Nothing (an empty URL) means the user cancelled.
    QUrl resolveFileConflict(const QUrl& url);
    QUrl resolveFileConflict(const QUrl& url, qint64 resolution);
    static QUrl generateUniqueFileName(const QUrl& url);
    QUrl askUserForResolution(const QUrl& url);

    // A generated name made safe as one file name inside a folder: separators and NUL become
    // "-", and a name that is empty or only dots becomes "Untitled" (plus the extension).
    static QString safeFileName(const QString& name, const QString& extension);

    // Tests answer the question themselves: 0 Overwrite, 1 Rename, 2 Cancel. Unset: the shared
    // access prompter's alert.
    void setQuestionHandler(std::function<int(const QString& fileName)> handler) {
        m_questionHandler = std::move(handler);
    }

  private:
    ExportFileNamingManager();
    QString m_template;
    qint64 m_conflictResolution = 0;
    std::function<int(const QString&)> m_questionHandler;
};
