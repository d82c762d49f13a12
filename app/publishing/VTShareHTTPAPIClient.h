#pragma once
// The client side of the publishing service's HTTP interface: authenticated requests against
// the connected account's API base, multipart uploads from a file, Link-header pagination,
// downloads, collections, folders and Micro.blog posts. Completions run on the thread the
// client lives on (the main thread in the application).
#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/publishing/VTPublishOptions.h"
#include "app/publishing/VTPublishRegistry.h"
#include "app/publishing/VTShareError.h"

class VTShareAccount;
class QNetworkReply;

// A request that can be withdrawn.
class VTShareTask {
  public:
    virtual ~VTShareTask();
    virtual void cancel() = 0;
};

class VTSharePublishing {
  public:
    using RecordCompletion = std::function<void(std::optional<VTPublishRecord>, VTShareError)>;
    using RecordsCompletion = std::function<void(std::optional<QList<VTPublishRecord>>, VTShareError)>;
    using CollectionsCompletion = std::function<void(std::optional<QList<VTShareCollection>>, VTShareError)>;
    using FoldersCompletion = std::function<void(std::optional<QStringList>, VTShareError)>;
    using PathCompletion = std::function<void(std::optional<QString>, VTShareError)>;
    using URLCompletion = std::function<void(QUrl, VTShareError)>;
    using ErrorCompletion = std::function<void(VTShareError)>;

    virtual ~VTSharePublishing();
    virtual void createDocument(const QString& bundlePath, const VTPublishOptions& options,
                                RecordCompletion completion) = 0;
    virtual void updateDocument(const QString& privateID, const QString& bundlePath,
                                const VTPublishOptions& options, const QString& ifMatch,
                                RecordCompletion completion) = 0;
    virtual void listDocuments(RecordsCompletion completion) = 0;
    // Default: the full list, no task.
    virtual std::shared_ptr<VTShareTask> listDocumentsWithQuery(const QString& query, RecordsCompletion completion);
    virtual void listCollections(CollectionsCompletion completion) = 0;
    virtual void listFolders(FoldersCompletion completion) = 0;
    virtual void createFolder(const QString& path, PathCompletion completion) = 0;
    virtual void postToMicroblog(const QString& privateID, const QString& format, URLCompletion completion) = 0;
    // Default: "Vantry Share import is unavailable."
    virtual void downloadTextPack(const QString& privateID, const QString& destinationPath,
                                  ErrorCompletion completion);
};

namespace VTShareAPIErrors {
QJsonObject parsedBody(const QByteArray& body);
// None for 200-299.
VTShareError errorForStatusCode(int status, const QByteArray& body);
}  // namespace VTShareAPIErrors

class VTShareMultipartBody {
  public:
    VTShareMultipartBody();
    explicit VTShareMultipartBody(QString boundary) : m_boundary(std::move(boundary)) {}
    QString boundary() const { return m_boundary; }
    const QByteArray& data() const { return m_data; }
    QString contentTypeHeaderValue() const {
        return QStringLiteral("multipart/form-data; boundary=%1").arg(m_boundary);
    }
    void appendString(const QString& text) { m_data += text.toUtf8(); }
    void addFieldNamed(const QString& name, const QString& value);
    bool addFileNamed(const QString& name, const QString& filePath, const QString& contentType, VTShareError* error);
    // The body plus the closing line, written atomically to the private temp folder.
    std::optional<QString> writeToTemporaryFile(VTShareError* error) const;

  private:
    QString m_boundary;
    QByteArray m_data;
};

namespace VTShareLinkHeaderParser {
QUrl nextURLFromHeaderValue(const QString& header, const QUrl& responseURL);
}

class VTShareHTTPAPIClient : public QObject,
                             public VTSharePublishing,
                             public std::enable_shared_from_this<VTShareHTTPAPIClient> {
    Q_OBJECT
  public:
    struct TransportOptions {
        // Plain HTTP to 127.0.0.1 (a local test server); the application never sets it.
        bool allowPlainHTTPToLoopback = false;
        // The TLS configuration to use (tests trust their own certificate only).
        std::optional<QSslConfiguration> sslConfiguration;
    };

    static std::shared_ptr<VTShareHTTPAPIClient> create(VTShareAccount& account);
    static std::shared_ptr<VTShareHTTPAPIClient> create(VTShareAccount& account, TransportOptions options);
    // What clients made by create(account) use (tests set it once for their fake service).
    static void setDefaultTransportOptions(const TransportOptions& options);

    VTShareAccount& account() const { return m_account; }

    void createDocument(const QString& bundlePath, const VTPublishOptions& options, RecordCompletion completion) override;
    void updateDocument(const QString& privateID, const QString& bundlePath, const VTPublishOptions& options,
                        const QString& ifMatch, RecordCompletion completion) override;
    void listDocuments(RecordsCompletion completion) override;
    std::shared_ptr<VTShareTask> listDocumentsWithQuery(const QString& query, RecordsCompletion completion) override;
    void listCollections(CollectionsCompletion completion) override;
    void listFolders(FoldersCompletion completion) override;
    void createFolder(const QString& path, PathCompletion completion) override;
    void postToMicroblog(const QString& privateID, const QString& format, URLCompletion completion) override;
    void downloadTextPack(const QString& privateID, const QString& destinationPath,
                          ErrorCompletion completion) override;

    // The request for a path below the API base (segments percent-encoded one by one).
    QNetworkRequest requestWithPath(const QStringList& segments,
                                    const QList<QPair<QString, QString>>& queryItems = {},
                                    const QString& ifMatch = QString()) const;

    static void appendDocumentFields(VTShareMultipartBody& body, const VTPublishOptions& options, bool isUpdate,
                                     const QString& existingStoredPath);
    static std::optional<VTPublishRecord> recordFromResponseData(const QByteArray& data,
                                                                 const std::optional<VTPublishRecord>& existing);
    static std::optional<VTPublishRecord> recordFromListEntry(const QJsonValue& entry,
                                                              const std::optional<VTPublishRecord>& existing);
    static QList<VTPublishRecord> recordsFromListResponseData(const QByteArray& data, VTPublishRegistry& registry);
    static QList<VTShareCollection> collectionsFromResponseData(const QByteArray& data);
    static std::optional<QDateTime> dateFromUpdatedAtField(const QJsonValue& value);
    bool isAllowedPaginationURL(const QUrl& url) const;
    // A private id fit to be one path segment.
    static bool isAcceptablePrivateID(const QString& privateID);

    static constexpr int kMaximumPages = 200;
    // The most of one answer that is read (the service's answers are JSON of a few kilobytes).
    static constexpr qint64 kMaxResponseBytes = qint64(16) * 1024 * 1024;

  private:
    VTShareHTTPAPIClient(VTShareAccount& account, TransportOptions options);
    struct Response {
        int status = 0;  // 0: no HTTP status (a transport failure)
        QByteArray body;
        QUrl url;
        QByteArray linkHeader;
        VTShareError transportError;
    };
    using ResponseHandler = std::function<void(const Response&)>;
    // Starts the request (a body file is uploaded when given) and calls the handler once.
    // An answer over `maxBytes` is cut off as an error.
    QNetworkReply* send(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                        const QString& bodyFilePath, ResponseHandler handler, qint64 maxBytes = kMaxResponseBytes);
    bool baseIsUsable(VTShareError* error) const;
    void sendDocument(const QByteArray& method, const QStringList& path, const QString& bundlePath,
                      const VTPublishOptions& options, const std::optional<VTPublishRecord>& existing,
                      const QString& ifMatch, RecordCompletion completion);
    void fetchDocumentsAtURL(const QUrl& url, std::shared_ptr<QList<VTPublishRecord>> accumulated, int pageCount,
                             bool searchMode, RecordsCompletion completion, std::shared_ptr<struct VTSharePageTask> task);

    VTShareAccount& m_account;
    TransportOptions m_options;
    QNetworkAccessManager m_manager;
};
