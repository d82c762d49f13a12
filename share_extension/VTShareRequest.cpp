/*
 * Takes one share from its input items to an exit status. processInputItems chooses between the
 * attachments and the text of the first item; what is loaded goes to deliverLoadedItem, which lets
 * VTShareHandoff classify it and sends the matching URL through the host. Everything runs
 * synchronously, so a call to beginRequest returns only after the loading and sending are done.
 * The outcome is left in the error code and the finish count, which are set by the two finish
 * methods.
 */
#include "share_extension/VTShareRequest.h"

void VTShareRequest::log(const QString& text) {
    m_host.log(QStringLiteral("%1 %2").arg(QLatin1String(kLogTag), text));
}

// 2 stands for a request that is unfinished or that neither way of opening could deliver, 0 for
// one that was handed over, 1 for the other errors, such as a cancelled share.
int VTShareRequest::exitStatus() const {
    if (!isFinished() || m_errorCode == kFeatureUnsupportedError) return 2;
    return m_errorCode == 0 ? 0 : 1;
}

void VTShareRequest::beginRequest(const QList<VTShareInputItem>& inputItems) {
    m_items = inputItems;
    processInputItems();
}

void VTShareRequest::processInputItems() {
    // The flag is set before any loading or sending starts, so a further call stops here and the
    // same share is not handed over twice.
    if (m_didProcessRequest) return;
    if (m_items.isEmpty()) {
        log(QStringLiteral("No input items"));
        finishWithError(kUserCancelledError, QString());
        return;
    }
    const VTShareInputItem& item = m_items.first();
    // Only the first item is looked at, and its attachments take precedence: if none of them is
    // usable the share is cancelled, without falling back to contentText.
    if (!item.attachments.isEmpty()) {
        m_didProcessRequest = true;
        loadFromAttachment(0);
        return;
    }
    if (!item.contentText.isEmpty()) {
        m_didProcessRequest = true;
        // Every path ends: a text that gives no hand-off is a cancelled share.
        if (!deliverLoadedItem(item.contentText, QLatin1String(VTShareHandoff::kPlainTextType))) {
            log(QStringLiteral("Exhausted attachments without a usable payload"));
            finishWithError(kUserCancelledError, QString());
        }
        return;
    }
    log(QStringLiteral("No attachments or text"));
    finishWithError(kUserCancelledError, QString());
}

// Goes through the attachments in order and through each one's types in preferred order, stopping
// at the first item delivered. m_items must not be empty, which processInputItems has checked.
void VTShareRequest::loadFromAttachment(int index) {
    const QList<VTShareAttachment>& attachments = m_items.first().attachments;
    for (int p = index; p < attachments.size(); ++p) {
        const VTShareAttachment& attachment = attachments[p];
        const QStringList types =
            VTShareHandoff::preferredTypeIdentifiersForRegisteredTypes(attachment.registeredTypes);
        log(QStringLiteral("Provider %1 types: (%2)").arg(p).arg(types.join(QStringLiteral(", "))));
        for (const QString& type : types) {
            QString error;
            // Without a load function the item is an invalid QVariant; it is classified as None,
            // and the loop moves on.
            const QVariant item = attachment.load ? attachment.load(type, &error) : QVariant();
            if (deliverLoadedItem(item, type)) return;
            // A failed load is only logged. The next type or attachment may still give something
            // usable.
            if (!error.isEmpty()) log(QStringLiteral("Failed %1: %2").arg(type, error));
        }
    }
    log(QStringLiteral("Exhausted attachments without a usable payload"));
    finishWithError(kUserCancelledError, QString());
}

// True means that the request has been finished, not that Vantry accepted it: when opening fails,
// openVantryURL has already recorded the error and no other type is tried. False leaves the
// request open for the next candidate.
bool VTShareRequest::deliverLoadedItem(const QVariant& item, const QString& type) {
    const VTShareHandoffResult result = VTShareHandoff::handoffForItem(item, type);
    if (result.action == VTShareHandoffResult::WebPage && result.vantryURL.isValid()) {
        log(QStringLiteral("Markdownifying URL: %1").arg(result.webURL));
        openVantryURL(result.vantryURL, QString());
        return true;
    }
    if (result.action == VTShareHandoffResult::File) {
        QString path;
        // The path is worked out from the item again; if that names no local file, the one found
        // by the classification is used.
        if (const auto url = fileURLFromLoadedItem(item); url && url->isLocalFile())
            path = resolvedFilePathFromURL(*url).value_or(QString());
        if (path.isEmpty()) path = result.filePath;
        if (!path.isEmpty()) {
            log(QStringLiteral("Loaded file via %1: %2").arg(type, path));
            openFileInVantry(path);
            return true;
        }
    }
    if (result.action == VTShareHandoffResult::Text && !result.text.isEmpty()) {
        log(QStringLiteral("Loaded text via %1").arg(type));
        openTextInVantry(result.text);
        return true;
    }
    return false;
}

// Unlike the file check in VTShareHandoff, this also returns web addresses and URLs of any scheme,
// so the caller has to test isLocalFile() before treating the result as a path.
std::optional<QUrl> VTShareRequest::fileURLFromLoadedItem(const QVariant& item) {
    auto fromText = [](const QString& text) -> std::optional<QUrl> {
        const QString lower = text.left(8).toLower();
        if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")) ||
            text.startsWith(QLatin1String("file://"))) {
            const QUrl url(text, QUrl::StrictMode);
            if (url.isValid()) return url;
            return std::nullopt;
        }
        if (text.startsWith(u'/')) return QUrl::fromLocalFile(text);
        return std::nullopt;
    };
    switch (item.typeId()) {
    case QMetaType::QUrl:
        return item.toUrl();
    case QMetaType::QString:
        return fromText(item.toString());
    case QMetaType::QByteArray: {
        // No bookmark data here: the data's UTF-8 text.
        const auto text = VTShareHandoff::stringFromLoadedItem(item);
        if (text && !text->isEmpty()) return fromText(*text);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> VTShareRequest::resolvedFilePathFromURL(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    return VTShareHandoff::filePathFromURL(url);
}

void VTShareRequest::openFileInVantry(const QString& path) {
    const QUrl url = VTShareHandoff::vantryOpenURLForFilePath(path);
    log(QStringLiteral("Opening file URL: %1").arg(url.toString(QUrl::FullyEncoded)));
    openVantryURL(url, QString());
}

void VTShareRequest::openTextInVantry(const QString& text) {
    // The text travels with the request; the clipboard is left alone.
    log(QStringLiteral("Opening paste preview"));
    openVantryURL(VTShareHandoff::vantryPasteURL(), text);
}

void VTShareRequest::openVantryURL(const QUrl& url, const QString& text) {
    if (!url.isValid()) {
        finishSuccessfully();
        return;
    }
    QString error;
    // The running instance is tried first because it needs no start. The second way may start the
    // program and can block until it listens or the wait runs out.
    if (m_host.openURL(url, text, &error)) {
        log(QStringLiteral("extensionContext openURL succeeded"));
        finishSuccessfully();
        return;
    }
    log(QStringLiteral("extensionContext openURL failed, trying host app fallback"));
    // Clears the first attempt's reason, so that the message logged below belongs to the fallback.
    error.clear();
    if (m_host.openURLInContainingApplication(url, text, &error)) {
        log(QStringLiteral("Host app fallback succeeded"));
        finishSuccessfully();
        return;
    }
    log(QStringLiteral("Host app fallback failed: %1").arg(error));
    // This code is the one exitStatus turns into 2. The exact reason goes to the log, while the
    // request keeps a fixed message.
    finishWithError(kFeatureUnsupportedError, QLatin1String(kOpenFailedMessage));
}

// Counting, where a flag would do for "finished", also shows when one request is finished more
// than once.
void VTShareRequest::finishSuccessfully() {
    ++m_finishCount;
    m_errorCode = 0;
}

// code must not be 0, since exitStatus reads 0 as success.
void VTShareRequest::finishWithError(int code, const QString& message) {
    ++m_finishCount;
    m_errorCode = code;
    m_errorMessage = message;
}
