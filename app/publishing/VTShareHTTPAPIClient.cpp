/*
 * Talks to the publishing service over HTTP and turns its answers into records, collections,
 * folder paths or errors. A public call checks its arguments and the account's base address,
 * builds a request with the account's credentials and hands it to send, which watches time and
 * size and calls a handler with either a status and body or a transport error. The handler maps
 * the status through errorForStatusCode before it reads the body. Uploads go through a multipart
 * file on disk, and listings follow the Link header from page to page with one shared task and one
 * shared list. Checks that fail before sending call the completion at once, before the method
 * returns.
 */
#include "app/publishing/VTShareHTTPAPIClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkReply>
#include "platform/core/SaveFile.h"
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include "app/publishing/VTDocumentPublishing.h"
#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareLibraryPath.h"
#include "platform/core/StandardFolders.h"

namespace {

const QString kUnexpected = QStringLiteral("Vantry Share returned an unexpected response (%1).");

// The callers pass 0 when the status was a success but the body held nothing usable, so "(0)" in
// the message means a bad body and not an HTTP status.
VTShareError unexpected(int status) {
    return VTShareAPIError(1, kUnexpected.arg(status));
}

// Guards the default options, which can be set on one thread while a client is created on another.
QMutex g_optionsMutex;
VTShareHTTPAPIClient::TransportOptions g_defaultOptions;

// Compares with this one literal host: the name localhost and the IPv6 loopback address do not
// count.
bool isLoopback(const QUrl& url) {
    return url.host() == u"127.0.0.1";
}

// A failure of the connection (or its proxy) after the status line came: what was read is only
// the start of the answer. HTTP error statuses report errors of their own, above this range.
bool answerWasCut(QNetworkReply::NetworkError error) {
    // Relies on the order of Qt's error numbers: RemoteHostClosedError (2) and the proxy errors
    // (from 101) lie below ContentAccessDenied (201) and mean a cut answer, while
    // ContentNotFoundError (203) comes with a complete one.
    return error != QNetworkReply::NoError && int(error) < int(QNetworkReply::ContentAccessDenied);
}

}  // namespace

// One task covers a whole listing: reply is replaced with each page, and cancelled stays set, so
// that a cancel which falls between two pages still stops the next one.
struct VTSharePageTask : VTShareTask {
    QPointer<QNetworkReply> reply;
    bool cancelled = false;
    void cancel() override {
        cancelled = true;
        // The QPointer becomes null once a finished reply is deleted, so cancelling late does
        // nothing here. Aborting a running reply ends in send's finished handler, which reports
        // the cancellation.
        if (reply) reply->abort();
    }
};

VTShareTask::~VTShareTask() = default;
VTSharePublishing::~VTSharePublishing() = default;

// For implementations without a search: the query is ignored, the full list is delivered, and the
// null result means there is no task to cancel.
std::shared_ptr<VTShareTask> VTSharePublishing::listDocumentsWithQuery(const QString&, RecordsCompletion completion) {
    listDocuments(std::move(completion));
    return nullptr;
}

// For implementations without downloads: fails at once and writes nothing.
void VTSharePublishing::downloadTextPack(const QString&, const QString&, ErrorCompletion completion) {
    if (completion) completion(VTShareAPIError(1, QStringLiteral("Vantry Share import is unavailable.")));
}

// ---- Status mapping

QJsonObject VTShareAPIErrors::parsedBody(const QByteArray& body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A body that is not a JSON object, such as an HTML error page, gives an empty object. Callers
    // then find each field undefined and need no separate parse check.
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Gives a null error for 200 to 299, so callers can test the result as a bool. The other statuses
// become the client's own codes, which do not follow the HTTP numbers: 401 gives 2, 409 gives 4,
// 422 gives 5, 404 gives 8 and those from 500 up give 6.
VTShareError VTShareAPIErrors::errorForStatusCode(int status, const QByteArray& body) {
    if (status >= 200 && status <= 299) return {};
    const QJsonObject o = parsedBody(body);
    const QJsonValue e = o.value(QLatin1String("error"));
    // An "error" field of another type counts as absent, so the texts below never contain
    // half-converted JSON.
    const QString code = e.isString() ? e.toString() : QString();
    switch (status) {
    case 400:
        // Code 3 tells a missing device key from the other bad requests, which get 1; the message
        // is the same for both.
        return VTShareAPIError(code == u"device_key_required" ? 3 : 1,
                               QStringLiteral("Vantry's connection to Vantry Share is incomplete. Reconnect the account."));
    case 401:
        return VTShareAPIError(2, QStringLiteral("Vantry Share rejected this computer's credentials. Reconnect the account."));
    case 404:
        return VTShareAPIError(8, QStringLiteral("That published copy is no longer on Vantry Share. Vantry will "
                                                 "publish it as a new document."));
    // A conflict also carries what the service says of the newer copy. Both details are optional,
    // so readers of userInfo must expect either key to be missing.
    case 409: {
        VTShareError error =
            VTShareAPIError(4, QStringLiteral("The published copy changed since Vantry last uploaded it."));
        const QJsonValue hash = o.value(QLatin1String("content_hash"));
        const QJsonValue label = o.value(QLatin1String("updated_by_device_label"));
        if (hash.isString()) error.userInfo.insert(QString::fromLatin1(kVTShareContentHashKey), hash.toString());
        if (label.isString()) error.userInfo.insert(QString::fromLatin1(kVTShareDeviceLabelKey), label.toString());
        return error;
    }
    case 422:
        return VTShareAPIError(5, code.isEmpty()
                                      ? QStringLiteral("Vantry Share could not accept this document.")
                                      : QStringLiteral("Vantry Share could not accept this document: %1").arg(code));
    default:
        break;
    }
    if (status >= 500) return VTShareAPIError(6, QStringLiteral("Vantry Share is not responding correctly. Try again later."));
    // Takes what is left, such as 429, and also 302: redirects are not followed, so one arrives
    // here as an answer.
    return unexpected(status);
}

// ---- Multipart body

VTShareMultipartBody::VTShareMultipartBody()
    : m_boundary(QStringLiteral("VantryShare-%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())) {}

// A part is the boundary line, its header, an empty line and the value, each ended by CR LF as
// multipart requires. The name goes between the quotes as it stands, so it must contain no quote
// or line break.
void VTShareMultipartBody::addFieldNamed(const QString& name, const QString& value) {
    appendString(QStringLiteral("--%1\r\n").arg(m_boundary));
    appendString(QStringLiteral("Content-Disposition: form-data; name=\"%1\"\r\n").arg(name));
    appendString(QStringLiteral("\r\n"));
    appendString(value + QStringLiteral("\r\n"));
}

// The file is read completely before the first byte is appended, so a failure leaves the body as
// it was, without a half-written part.
bool VTShareMultipartBody::addFileNamed(const QString& name, const QString& filePath, const QString& contentType,
                                        VTShareError* error) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = VTShareAPIError(1, QStringLiteral("Vantry could not read the document bundle: %1").arg(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll returns what it got even when reading fails midway, so the file's error state is the
    // way to tell a short read from a short file.
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = VTShareAPIError(1, QStringLiteral("Vantry could not read the document bundle: %1").arg(file.errorString()));
        return false;
    }
    appendString(QStringLiteral("--%1\r\n").arg(m_boundary));
    // Sends the last component of the path alone; the folders of this computer stay out of the
    // request.
    appendString(QStringLiteral("Content-Disposition: form-data; name=\"%1\"; filename=\"%2\"\r\n")
                     .arg(name, QFileInfo(filePath).fileName()));
    appendString(QStringLiteral("Content-Type: %1\r\n").arg(contentType));
    appendString(QStringLiteral("\r\n"));
    m_data += bytes;
    appendString(QStringLiteral("\r\n"));
    return true;
}

// The closing boundary goes into the file and not into m_data, so the body itself stays open for
// more parts. The name has a fresh UUID, so uploads at the same time do not share a file. The
// caller owns the file and must delete it.
std::optional<QString> VTShareMultipartBody::writeToTemporaryFile(VTShareError* error) const {
    const QString path = QDir(platform::privateTempFolder())
                             .filePath(QStringLiteral("vantry-share-%1.body")
                                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    platform::SaveFile file(path);
    const QByteArray closing = QStringLiteral("--%1--\r\n").arg(m_boundary).toUtf8();
    // The steps run in this order and stop at the first failure. A write that takes fewer bytes
    // than given counts as a failure too, so a path is returned just for a complete, committed
    // file.
    if (!file.open(QIODevice::WriteOnly) || file.write(m_data) != m_data.size() ||
        file.write(closing) != closing.size() || !file.commit()) {
        if (error) *error = VTShareAPIError(1, QStringLiteral("Vantry could not write the upload: %1").arg(file.errorString()));
        return std::nullopt;
    }
    return path;
}

// ---- Link header

QUrl VTShareLinkHeaderParser::nextURLFromHeaderValue(const QString& header, const QUrl& responseURL) {
    // Returns the target of the first usable entry marked as next, or an empty URL, which the
    // listing takes as the last page. It does not judge the host; isAllowedPaginationURL does that
    // before the URL is requested.
    if (header.isEmpty() || responseURL.isEmpty()) return QUrl();
    for (const QString& raw : header.split(u',')) {
        const QString part = raw.trimmed();
        const qsizetype open = part.indexOf(u'<');
        const qsizetype close = part.indexOf(u'>');
        // Needs at least one character between the brackets: for "<>" the positions are 0 and 1,
        // the difference is 1 and the entry is skipped. A closing bracket before the opening one
        // gives a negative difference and is skipped too.
        if (open < 0 || close < 0 || close - open < 2) continue;
        const QString target = part.mid(open + 1, close - open - 1);
        const QString parameters = part.mid(close + 1);
        if (!parameters.contains(QLatin1String("rel=\"next\"")) && !parameters.contains(QLatin1String("rel=next")))
            continue;
        QUrl url(target);
        if (!url.isValid()) continue;
        // A target without a scheme is relative to the page just read: "/documents?page=2" keeps
        // that page's scheme and host.
        if (url.scheme().isEmpty()) url = responseURL.resolved(url);
        if (url.isValid() && !url.isEmpty()) return url;
    }
    return QUrl();
}

// ---- Client

VTShareHTTPAPIClient::VTShareHTTPAPIClient(VTShareAccount& account, TransportOptions options)
    : m_account(account), m_options(std::move(options)) {
    // Requests carrying the token never follow a redirect.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The finished handler in send reads the reply and then deletes it itself, so the manager must
    // not do so as well.
    m_manager.setAutoDeleteReplies(false);
}

std::shared_ptr<VTShareHTTPAPIClient> VTShareHTTPAPIClient::create(VTShareAccount& account) {
    TransportOptions options;
    {
        // Held for the copy alone; the client works on its own options from then on.
        QMutexLocker lock(&g_optionsMutex);
        options = g_defaultOptions;
    }
    return create(account, std::move(options));
}

std::shared_ptr<VTShareHTTPAPIClient> VTShareHTTPAPIClient::create(VTShareAccount& account, TransportOptions options) {
    // The last reference may be dropped inside a handler that one of this client's replies is
    // calling. Deleting at once would destroy the network manager under that running signal, so
    // the deletion waits for the event loop.
    return std::shared_ptr<VTShareHTTPAPIClient>(new VTShareHTTPAPIClient(account, std::move(options)),
                                                 [](VTShareHTTPAPIClient* c) { c->deleteLater(); });
}

// Affects clients created afterwards with create(account); existing ones keep the options they
// were given.
void VTShareHTTPAPIClient::setDefaultTransportOptions(const TransportOptions& options) {
    QMutexLocker lock(&g_optionsMutex);
    g_defaultOptions = options;
}

// The id becomes one segment of a request path. Percent-encoding leaves dots as they are, so "."
// and ".." must be refused here, or the path could come to mean another resource.
bool VTShareHTTPAPIClient::isAcceptablePrivateID(const QString& id) {
    if (id.isEmpty() || id == u"." || id == u"..") return false;
    for (QChar c : id)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) return false;
    return true;
}

// Must pass before a request is built, since requests carry the token. An account without a login
// has an empty base and fails here as well. Plain http needs both the transport option and the
// loopback host.
bool VTShareHTTPAPIClient::baseIsUsable(VTShareError* error) const {
    const QUrl base = m_account.apiBase();
    const QString scheme = base.scheme().toLower();
    const bool ok = base.isValid() && !base.host().isEmpty() &&
                    (scheme == u"https" || (scheme == u"http" && m_options.allowPlainHTTPToLoopback && isLoopback(base)));
    if (!ok && error) *error = VTShareAPIError(1, QStringLiteral("Vantry Share's address is not a secure address."));
    return ok;
}

QNetworkRequest VTShareHTTPAPIClient::requestWithPath(const QStringList& segments,
                                                      const QList<QPair<QString, QString>>& queryItems,
                                                      const QString& ifMatch) const {
    QUrl url = m_account.apiBase();
    QString path = url.path(QUrl::FullyEncoded);
    // With the slash ensured, the base path "/api" and the segments "documents" and "a b" give
    // "/api/documents/a%20b", whether or not the base ended in a slash.
    if (!path.endsWith(u'/')) path += u'/';
    QStringList encoded;
    for (const QString& s : segments) encoded << QString::fromLatin1(QUrl::toPercentEncoding(s));
    // The segments are encoded already; StrictMode takes the text as encoded, so "%20" does not
    // turn into "%2520".
    url.setPath(path + encoded.join(u'/'), QUrl::StrictMode);
    // Names and values are encoded before they are joined, so a search for "a&b" is sent as
    // "q=a%26b" and cannot start a second parameter.
    if (!queryItems.isEmpty()) {
        QStringList pairs;
        for (const auto& item : queryItems)
            pairs << QString::fromLatin1(QUrl::toPercentEncoding(item.first)) + u'=' +
                         QString::fromLatin1(QUrl::toPercentEncoding(item.second));
        url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    }
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(m_account.apiToken()).toUtf8());
    request.setRawHeader("X-Device-Key", m_account.deviceKey().toUtf8());
    // With the header the service can refuse the change if its copy is no longer the expected one,
    // which comes back as the 409 conflict. An empty value sends the request without that
    // condition.
    if (!ifMatch.isEmpty()) request.setRawHeader("If-Match", ifMatch.toUtf8());
    return request;
}

// Takes the body from bodyFilePath if given, else from body. The handler runs from the reply's
// finished signal with either transportError set or a status filled in, so handlers test
// transportError first. The reply returned is for cancelling; it is deleted here once finished.
QNetworkReply* VTShareHTTPAPIClient::send(QNetworkRequest request, const QByteArray& method, const QByteArray& body,
                                          const QString& bodyFilePath, ResponseHandler handler, qint64 maxBytes) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (m_options.sslConfiguration) request.setSslConfiguration(*m_options.sslConfiguration);
    QNetworkReply* reply = nullptr;
    QFile* upload = nullptr;
    if (!bodyFilePath.isEmpty()) {
        upload = new QFile(bodyFilePath);
        upload->open(QIODevice::ReadOnly);
        // The file is streamed from disk while sending, so its length is stated up front.
        request.setHeader(QNetworkRequest::ContentLengthHeader, upload->size());
        reply = m_manager.sendCustomRequest(request, method, upload);
        // The reply reads from the file until it ends, so it becomes the file's parent and deletes
        // it along with itself.
        upload->setParent(reply);
    } else if (!body.isEmpty() || method == "POST" || method == "PATCH") {
        // POST and PATCH take this way even with an empty body, so that they go out with a body of
        // length zero.
        reply = m_manager.sendCustomRequest(request, method, body);
    } else {
        reply = m_manager.sendCustomRequest(request, method);
    }
    // Aborting makes Qt report a cancelled operation, the same as a cancel by the user. The flag,
    // shared by the two lambdas, lets the finished handler tell a time-out from a cancel.
    auto timedOut = std::make_shared<bool>(false);
    // A child of the reply, so it cannot fire after the reply is gone.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = true;
        reply->abort();
    });
    // The time-out is the time without progress: a large bundle on a slow line takes as long as
    // it takes, while a connection that stalls ends after the time-out.
    const int timeoutMs = VTPublishingServices::requestTimeoutMs();
    timer->start(timeoutMs);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, [timer, timeoutMs](qint64 sent, qint64) {
        // Restarts the full time-out. A signal with nothing sent is no progress and leaves the
        // timer running.
        if (sent > 0) timer->start(timeoutMs);
    });
    // The service's answers are small: one past the bound is cut off, not held in memory whole.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, tooLarge, timer, timeoutMs, maxBytes](qint64 received, qint64 total) {
        if (received > 0) timer->start(timeoutMs);
        // Checks the bytes received and the length announced: with a bound of 1000, an answer
        // announcing 5000 is aborted at its first 10 bytes. An unknown length is -1, so then the
        // received count alone decides. The flag keeps a later signal from aborting twice.
        if (*tooLarge || (received <= maxBytes && total <= maxBytes)) return;
        *tooLarge = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [reply, timedOut, tooLarge, maxBytes, handler = std::move(handler)] {
        Response response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        response.url = reply->url();
        // Tested first, because an answer cut for its size has a valid status and would otherwise
        // be taken for a cancelled or an incomplete one.
        if (*tooLarge) {
            VTShareError& e = response.transportError;
            e.domain = QString::fromLatin1(kVTShareNetworkErrorDomain);
            e.code = int(QNetworkReply::UnknownContentError);
            e.message = QStringLiteral("The answer of Vantry Share was larger than %1 MB; it was not read.")
                            .arg(maxBytes / (1024 * 1024));
        } else if (status.isValid() && !*timedOut && !answerWasCut(reply->error())) {
            // Statuses such as 404 come this way too, although Qt reports them as errors: the body
            // is needed for errorForStatusCode to choose the message.
            response.status = status.toInt();
            response.body = reply->readAll();
            response.linkHeader = reply->rawHeader("Link");
        } else {
            VTShareError& e = response.transportError;
            e.domain = QString::fromLatin1(kVTShareNetworkErrorDomain);
            // The time-out is tested before the cancellation because its abort also sets
            // OperationCanceledError. A status that is present at this point means the answer
            // began but broke off.
            if (*timedOut) {
                e.code = int(QNetworkReply::TimeoutError);
                e.message = QStringLiteral("The request to Vantry Share timed out.");
            } else if (reply->error() == QNetworkReply::OperationCanceledError) {
                e.code = kVTShareNetworkCancelled;
                e.message = QStringLiteral("The request was cancelled.");
            } else if (status.isValid()) {
                e.code = int(reply->error());
                e.message = QStringLiteral("The connection to Vantry Share ended before its answer was complete.");
            } else {
                e.code = int(reply->error());
                e.message = reply->errorString();
            }
        }
        // Everything needed is in response by now. The reply is inside its own signal, so it is
        // deleted later and not at once; the handler comes last and may start the next request.
        reply->deleteLater();
        handler(response);
    });
    return reply;
}

// Builds the form fields that creating and updating share. An empty title and an unset date are
// left out and not sent as empty values.
void VTShareHTTPAPIClient::appendDocumentFields(VTShareMultipartBody& body, const VTPublishOptions& options,
                                                bool isUpdate, const QString& existingStoredPath) {
    body.addFieldNamed(QStringLiteral("document[visibility]"), options.visibilityParameterValue());
    if (!options.title.isEmpty()) body.addFieldNamed(QStringLiteral("document[title]"), options.title);
    body.addFieldNamed(QStringLiteral("document[allow_remix]"),
                       options.allowRemix ? QStringLiteral("true") : QStringLiteral("false"));
    body.addFieldNamed(QStringLiteral("document[reading_style]"), options.readingStyleParameterValue());
    // The numeric id wins over the slug, so at most one of the two is sent.
    if (options.collectionID)
        body.addFieldNamed(QStringLiteral("document[collection_id]"), QString::number(*options.collectionID));
    else if (!options.collectionSlug.isEmpty())
        body.addFieldNamed(QStringLiteral("document[collection_slug]"), options.collectionSlug);
    // Converted to UTC first, because the Z at the end is fixed text: 14:30 at two hours ahead of
    // UTC goes out as 12:30:00Z.
    if (options.publishedAt)
        body.addFieldNamed(QStringLiteral("document[published_at]"),
                           options.publishedAt->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    // The options decide from the stored path whether the field is sent. When it is sent without a
    // path set, it goes out as an empty string.
    if (options.sendsLibraryPathParameterForUpdate(isUpdate, existingStoredPath))
        body.addFieldNamed(QStringLiteral("document[library_path]"), options.libraryPath.value_or(QString()));
}

// Uses the parser of the collections, so dates in records and collections are read alike.
std::optional<QDateTime> VTShareHTTPAPIClient::dateFromUpdatedAtField(const QJsonValue& value) {
    return VTShareCollection::dateFromField(value);
}

namespace {

// Merges an answer into a record that may already hold values: a field that is missing or of an
// unexpected type generally leaves the old value. listEntry selects what applies to entries of a
// listing alone: the snippet, the update time and a stricter reading of allow_remix.
void applyCommonFields(VTPublishRecord& r, const QJsonObject& o, bool listEntry) {
    auto str = [&o](const char* key) { return o.value(QLatin1String(key)); };
    if (str("id").isString()) r.publicID = str("id").toString();
    if (str("url").isString()) r.url = QUrl(str("url").toString());
    if (str("content_hash").isString()) r.contentHash = str("content_hash").toString();
    if (str("visibility").isString()) r.visibility = str("visibility").toString();
    if (str("title").isString()) r.title = str("title").toString();
    // The flag may come as a number or a bool, so 1 and true both allow remixing. A listing
    // ignores other types; a single answer also takes a non-empty string as true.
    const QJsonValue remix = str("allow_remix");
    if (listEntry) {
        if (remix.isDouble()) r.allowRemix = remix.toDouble() != 0;
        else if (remix.isBool()) r.allowRemix = remix.toBool();
    } else if (!remix.isUndefined() && !remix.isNull()) {
        r.allowRemix = remix.isBool() ? remix.toBool() : (remix.isDouble() ? remix.toDouble() != 0 : !remix.toString().isEmpty());
    }
    // Three cases: a string sets the field, an explicit null clears it, and an absent key leaves
    // it. So "library_path": null removes a known path, while an answer without that key keeps it.
    auto stringOrNull = [&o](const char* key, std::optional<QString>& field) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString()) field = v.toString();
        else if (v.isNull()) field.reset();
    };
    stringOrNull("reading_style", r.readingStyle);
    if (listEntry) stringOrNull("snippet", r.snippet);
    if (str("collection_ids").isArray()) r.collectionIDs = str("collection_ids").toArray();
    if (str("collections").isArray()) r.collections = str("collections").toArray();
    stringOrNull("library_path", r.libraryPath);
    const QJsonValue microblog = str("microblog_post_url");
    if (microblog.isString()) r.microblogPostURL = QUrl(microblog.toString());
    else if (microblog.isNull()) r.microblogPostURL = QUrl();
    const QJsonValue microblogAt = str("microblog_published_at");
    // Unlike the URL above, a null here does not clear the earlier date.
    if (!microblogAt.isUndefined() && !microblogAt.isNull()) {
        r.microblogPublishedAt = VTShareHTTPAPIClient::dateFromUpdatedAtField(microblogAt);
    }
    if (listEntry) {
        // Replaces the date just when the service's value can be read; otherwise the known one
        // stays.
        if (auto d = VTShareHTTPAPIClient::dateFromUpdatedAtField(str("updated_at"))) r.lastPublishedAt = d;
    }
}

}  // namespace

// Reads the answer to an upload. Without a non-empty private_id there is no record, since later
// updates address the document by it. Fields the answer leaves out keep their values from
// existing.
std::optional<VTPublishRecord> VTShareHTTPAPIClient::recordFromResponseData(const QByteArray& data,
                                                                            const std::optional<VTPublishRecord>& existing) {
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(QLatin1String("private_id"));
    if (!id.isString() || id.toString().isEmpty()) return std::nullopt;
    VTPublishRecord r = existing.value_or(VTPublishRecord());
    r.privateID = id.toString();
    applyCommonFields(r, o, false);
    // The time of this computer, taken when the answer is read; the answer's own updated_at is
    // used for listings alone.
    r.lastPublishedAt = QDateTime::currentDateTimeUtc();
    return r;
}

std::optional<VTPublishRecord> VTShareHTTPAPIClient::recordFromListEntry(const QJsonValue& entry,
                                                                         const std::optional<VTPublishRecord>& existing) {
    if (!entry.isObject()) return std::nullopt;
    const QJsonObject o = entry.toObject();
    VTPublishRecord r = existing.value_or(VTPublishRecord());
    // An entry without an id keeps the one of existing; if there is none either, the entry is
    // dropped.
    if (o.value(QLatin1String("private_id")).isString()) r.privateID = o.value(QLatin1String("private_id")).toString();
    if (r.privateID.isEmpty()) return std::nullopt;
    applyCommonFields(r, o, true);
    return r;
}

// Reads one page. Entries are laid over the registry's record of the same id, so what is known
// locally survives when the listing omits it. A body that is not an array gives an empty list and
// not an error, and unusable entries are skipped.
QList<VTPublishRecord> VTShareHTTPAPIClient::recordsFromListResponseData(const QByteArray& data,
                                                                         VTPublishRegistry& registry) {
    QList<VTPublishRecord> records;
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isArray()) return records;
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) continue;
        const QJsonValue id = v.toObject().value(QLatin1String("private_id"));
        std::optional<VTPublishRecord> existing;
        if (id.isString()) existing = registry.recordForPrivateID(id.toString());
        if (auto r = recordFromListEntry(v, existing)) records << *r;
    }
    VTSortRecordsNewestFirst(records);
    return records;
}

// Entries that cannot be read are skipped one by one, so a single bad one does not lose the rest;
// a body that is not an array gives an empty list.
QList<VTShareCollection> VTShareHTTPAPIClient::collectionsFromResponseData(const QByteArray& data) {
    QList<VTShareCollection> collections;
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (!doc.isArray()) return collections;
    for (const QJsonValue& v : doc.array())
        if (auto c = VTShareCollection::collectionWithDictionary(v)) collections << *c;
    return collections;
}

// The next URL comes from a response header and will be requested with the token, so its scheme
// and host are checked first. The host must equal, ignoring case, an allowed host or the host of
// the account's base; a subdomain of one does not match.
bool VTShareHTTPAPIClient::isAllowedPaginationURL(const QUrl& url) const {
    const QString scheme = url.scheme().toLower();
    const bool plainLoopback = scheme == u"http" && m_options.allowPlainHTTPToLoopback && isLoopback(url);
    if (scheme != u"https" && !plainLoopback) return false;
    const QString host = url.host();
    if (host.isEmpty()) return false;
    for (const QString& allowed : VTShareAccount::allowedAPIHosts())
        if (host.compare(allowed, Qt::CaseInsensitive) == 0) return true;
    return host.compare(m_account.apiBase().host(), Qt::CaseInsensitive) == 0;
}

// The shared way of creating and updating: check the base, build the fields, add the bundle, write
// the body file, send. Each step can end with the completion and an error, and nothing reaches the
// network before the body file is complete.
void VTShareHTTPAPIClient::sendDocument(const QByteArray& method, const QStringList& path, const QString& bundlePath,
                                        const VTPublishOptions& options, const std::optional<VTPublishRecord>& existing,
                                        const QString& ifMatch, RecordCompletion completion) {
    VTShareError error;
    if (!baseIsUsable(&error)) {
        completion(std::nullopt, error);
        return;
    }
    VTShareMultipartBody body;
    // PATCH marks an update. The path stored for the existing record goes along, so that the
    // options can compare it with the one now chosen.
    appendDocumentFields(body, options, method == "PATCH",
                         existing && existing->libraryPath ? *existing->libraryPath : QString());
    if (!body.addFileNamed(QStringLiteral("file"), bundlePath, QStringLiteral("application/zip"), &error)) {
        completion(std::nullopt, error);
        return;
    }
    const std::optional<QString> file = body.writeToTemporaryFile(&error);
    if (!file) {
        completion(std::nullopt, error);
        return;
    }
    QNetworkRequest request = requestWithPath(path, {}, ifMatch);
    // The header names the boundary of this very body; without it the service could not split the
    // parts.
    request.setRawHeader("Content-Type", body.contentTypeHeaderValue().toUtf8());
    // Captured by the handler to keep the client alive until the answer has come, even if the
    // caller lets go of it.
    auto self = shared_from_this();
    send(request, method, {}, *file, [self, file = *file, existing, completion](const Response& response) {
        // Done before the outcome is looked at, so that the body file goes after a failed upload
        // as well as after a good one.
        QFile::remove(file);
        if (response.transportError) return completion(std::nullopt, response.transportError);
        if (VTShareError e = VTShareAPIErrors::errorForStatusCode(response.status, response.body))
            return completion(std::nullopt, e);
        if (auto r = recordFromResponseData(response.body, existing)) return completion(r, {});
        // The service reported success but sent no usable record; without a private id the caller
        // has nothing to store, so this counts as an error.
        completion(std::nullopt, unexpected(0));
    });
}

void VTShareHTTPAPIClient::createDocument(const QString& bundlePath, const VTPublishOptions& options,
                                          RecordCompletion completion) {
    sendDocument("POST", {QStringLiteral("documents")}, bundlePath, options, std::nullopt, QString(),
                 std::move(completion));
}

void VTShareHTTPAPIClient::updateDocument(const QString& privateID, const QString& bundlePath,
                                          const VTPublishOptions& options, const QString& ifMatch,
                                          RecordCompletion completion) {
    // Refused here, before the registry is asked or a body file is written.
    if (!isAcceptablePrivateID(privateID)) {
        completion(std::nullopt, VTShareAPIError(1, QStringLiteral("Missing document identifier.")));
        return;
    }
    // The known record is the base for the answer: fields that the service leaves out stay as they
    // were. An id the registry does not know gives no base, and the upload goes on.
    const std::optional<VTPublishRecord> existing = VTPublishRegistry::sharedRegistry().recordForPrivateID(privateID);
    sendDocument("PATCH", {QStringLiteral("documents"), privateID}, bundlePath, options, existing, ifMatch,
                 std::move(completion));
}

void VTShareHTTPAPIClient::listDocuments(RecordsCompletion completion) {
    listDocumentsWithQuery(QString(), std::move(completion));
}

// The task returned cancels the listing on whichever page it is. When the base is not usable, the
// completion has already run by the time the task is returned.
std::shared_ptr<VTShareTask> VTShareHTTPAPIClient::listDocumentsWithQuery(const QString& query,
                                                                          RecordsCompletion completion) {
    auto task = std::make_shared<VTSharePageTask>();
    VTShareError error;
    if (!baseIsUsable(&error)) {
        completion(std::nullopt, error);
        return task;
    }
    // A query of spaces alone counts as none and gives the plain listing without parameters.
    const QString trimmed = query.trimmed();
    const bool search = !trimmed.isEmpty();
    QList<QPair<QString, QString>> items;
    if (search)
        items = {{QStringLiteral("q"), trimmed}, {QStringLiteral("limit"), QStringLiteral("50")},
                 {QStringLiteral("page"), QStringLiteral("1")}};
    const QUrl first = requestWithPath({QStringLiteral("documents")}, items).url();
    fetchDocumentsAtURL(first, std::make_shared<QList<VTPublishRecord>>(), 1, search, std::move(completion), task);
    return task;
}

// Fetches one page, adds its records to accumulated and calls itself for the next until no next
// link is left. The completion gets all pages or an error, never a part of them. The URL is
// complete already, so the credentials are set here and not by requestWithPath.
void VTShareHTTPAPIClient::fetchDocumentsAtURL(const QUrl& url, std::shared_ptr<QList<VTPublishRecord>> accumulated,
                                               int pageCount, bool searchMode, RecordsCompletion completion,
                                               std::shared_ptr<VTSharePageTask> task) {
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QStringLiteral("Bearer %1").arg(m_account.apiToken()).toUtf8());
    request.setRawHeader("X-Device-Key", m_account.deviceKey().toUtf8());
    // The handler does not keep the client alive: once it is gone, a further page cannot be
    // requested and the listing ends with an error.
    std::weak_ptr<VTShareHTTPAPIClient> weak = weak_from_this();
    // Points the task at the page now loading, so that a cancel aborts this request and not one
    // that has finished.
    task->reply = send(request, "GET", {}, QString(),
                       [weak, accumulated, pageCount, searchMode, completion, task](const Response& response) {
        if (response.transportError) return completion(std::nullopt, response.transportError);
        if (VTShareError e = VTShareAPIErrors::errorForStatusCode(response.status, response.body))
            return completion(std::nullopt, e);
        accumulated->append(recordsFromListResponseData(response.body, VTPublishRegistry::sharedRegistry()));
        const QUrl next = VTShareLinkHeaderParser::nextURLFromHeaderValue(QString::fromUtf8(response.linkHeader),
                                                                          response.url);
        if (!next.isEmpty()) {
            auto self = weak.lock();
            if (!self || !self->isAllowedPaginationURL(next))
                return completion(std::nullopt, VTShareAPIError(1, QStringLiteral("Vantry Share returned an invalid pagination URL.")));
            // Ends a listing whose links go in a circle. Reaching the maximum is allowed; it fails
            // when the last permitted page still names another.
            if (pageCount >= kMaximumPages)
                return completion(std::nullopt, VTShareAPIError(1, QStringLiteral("Vantry Share pagination exceeded 200 pages.")));
            // A cancel made when this page's reply had already finished had nothing to abort, so
            // the flag is checked before the next request starts.
            if (task->cancelled) {
                VTShareError cancelled{QString::fromLatin1(kVTShareNetworkErrorDomain), kVTShareNetworkCancelled,
                                       QStringLiteral("The request was cancelled."), {}};
                return completion(std::nullopt, cancelled);
            }
            self->fetchDocumentsAtURL(next, accumulated, pageCount + 1, searchMode, completion, task);
            return;
        }
        QList<VTPublishRecord> records = *accumulated;
        // The pages were sorted one by one, so a full listing is sorted again as a whole. A search
        // keeps its pages in the order they came.
        if (!searchMode) VTSortRecordsNewestFirst(records);
        completion(records, {});
    });
}

void VTShareHTTPAPIClient::listCollections(CollectionsCompletion completion) {
    // Without a completion nobody could receive the result, so no request is made.
    if (!completion) return;
    VTShareError error;
    if (!baseIsUsable(&error)) return completion(std::nullopt, error);
    auto self = shared_from_this();
    send(requestWithPath({QStringLiteral("collections")}), "GET", {}, QString(), [self, completion](const Response& r) {
        if (r.transportError) return completion(std::nullopt, r.transportError);
        if (VTShareError e = VTShareAPIErrors::errorForStatusCode(r.status, r.body)) return completion(std::nullopt, e);
        completion(collectionsFromResponseData(r.body), {});
    });
}

void VTShareHTTPAPIClient::listFolders(FoldersCompletion completion) {
    if (!completion) return;
    VTShareError error;
    if (!baseIsUsable(&error)) return completion(std::nullopt, error);
    auto self = shared_from_this();
    send(requestWithPath({QStringLiteral("folders")}), "GET", {}, QString(), [self, completion](const Response& r) {
        if (r.transportError) return completion(std::nullopt, r.transportError);
        if (VTShareError e = VTShareAPIErrors::errorForStatusCode(r.status, r.body)) return completion(std::nullopt, e);
        // The body is parsed by VTShareLibraryPath, which also checks the paths that createFolder
        // sends.
        completion(VTShareLibraryPath::pathsFromResponseData(r.body), {});
    });
}

void VTShareHTTPAPIClient::createFolder(const QString& path, PathCompletion completion) {
    if (!completion) return;
    // A bad path fails without a request, with the code 5 that the service's own refusal (422)
    // gets, so callers handle both alike.
    if (!VTShareLibraryPath::isValidFolderPath(path))
        return completion(std::nullopt, VTShareAPIError(5, QStringLiteral("Invalid folder path.")));
    VTShareError error;
    if (!baseIsUsable(&error)) return completion(std::nullopt, error);
    QNetworkRequest request = requestWithPath({QStringLiteral("folders")});
    request.setRawHeader("Content-Type", "application/json");
    QJsonObject folder{{QStringLiteral("path"), path}};
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("folder"), folder}}).toJson(QJsonDocument::Compact);
    auto self = shared_from_this();
    send(request, "POST", body, QString(), [self, path, completion](const Response& r) {
        if (r.transportError) return completion(std::nullopt, r.transportError);
        if (VTShareError e = VTShareAPIErrors::errorForStatusCode(r.status, r.body)) return completion(std::nullopt, e);
        const QJsonValue created = VTShareAPIErrors::parsedBody(r.body).value(QLatin1String("path"));
        // The service's form of the path wins if it sends one; otherwise the requested path is
        // taken as created.
        completion(created.isString() && !created.toString().isEmpty() ? created.toString() : path, {});
    });
}

void VTShareHTTPAPIClient::postToMicroblog(const QString& privateID, const QString& format, URLCompletion completion) {
    if (!completion) return;
    if (!isAcceptablePrivateID(privateID))
        return completion(QUrl(), VTShareAPIError(1, QStringLiteral("Missing document identifier.")));
    VTShareError error;
    if (!baseIsUsable(&error)) return completion(QUrl(), error);
    QNetworkRequest request = requestWithPath({QStringLiteral("documents"), privateID, QStringLiteral("microblog")});
    request.setRawHeader("Content-Type", "application/json");
    QJsonObject body;
    // Without a format the key is left out and the body is an empty JSON object.
    if (!format.isEmpty()) body.insert(QStringLiteral("format"), format);
    auto self = shared_from_this();
    send(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), QString(),
         [self, completion](const Response& r) {
             if (r.transportError) return completion(QUrl(), r.transportError);
             if (VTShareError e = VTShareAPIErrors::errorForStatusCode(r.status, r.body)) return completion(QUrl(), e);
             const QJsonValue url = VTShareAPIErrors::parsedBody(r.body).value(QLatin1String("microblog_url"));
             // An answer without the link is still a success: the completion gets an empty URL and
             // no error, so callers must test the two separately.
             completion(url.isString() ? QUrl(url.toString()) : QUrl(), {});
         });
}

// The API path is built with a control character in place of the id, split at the slashes, and
// only then given the real id, so the id stays within one segment. The marker cannot occur in an
// id, as isAcceptablePrivateID refuses control characters.
void VTShareHTTPAPIClient::downloadTextPack(const QString& privateID, const QString& destinationPath,
                                            ErrorCompletion completion) {
    if (!completion) return;
    if (!isAcceptablePrivateID(privateID) || destinationPath.isEmpty())
        return completion(VTShareAPIError(1, QStringLiteral("Missing document identifier or path.")));
    VTShareError error;
    if (!baseIsUsable(&error)) return completion(error);
    auto self = shared_from_this();
    // The API path of the TextPack, one segment at a time.
    const QStringList segments = VTPublishedLibraryOpener::textPackAPIPathForPrivateID(QStringLiteral("\x01"))
                                     .split(u'/')
                                     .replaceInStrings(QStringLiteral("\x01"), privateID);
    // A copy may be as large as a bundle this computer may publish.
    send(requestWithPath(segments), "GET", {}, QString(), [self, destinationPath, completion](const Response& r) {
        if (r.transportError) return completion(r.transportError);
        if (VTShareError e = VTShareAPIErrors::errorForStatusCode(r.status, r.body)) return completion(e);
        // A success status with no content is an error, so that no empty document is saved.
        if (r.body.isEmpty()) return completion(unexpected(0));
        // A TextPack is a zip archive; anything else (a proxy's page, say) is not taken as one.
        if (!r.body.startsWith(QByteArrayView("PK\x03\x04", 4)))
            return completion(VTShareAPIError(1, QStringLiteral("Vantry Share did not send a TextPack.")));
        // The destination is opened after the checks above, so a refused answer does not touch a
        // file already there.
        platform::SaveFile file(destinationPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(r.body) != r.body.size() || !file.commit())
            return completion(VTShareAPIError(1, QStringLiteral("Vantry could not save the document: %1").arg(file.errorString())));
        completion({});
    }, std::max(kMaxResponseBytes, VTDocumentPublishing::maximumBundleBytes()));
}
