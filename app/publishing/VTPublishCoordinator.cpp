/*
 * Publishes one document: builds a temporary bundle file, measures it, hands it to the share
 * client and saves the returned record in the registry. Refusals before the upload (no account, no
 * bundle, too large) go straight to the completion while publish is still running. Once the client
 * is called, its final answer goes through the finish lambda, which deletes the bundle, reacts to
 * account errors and completes the record. The bundle writer is a process-wide function guarded by
 * a mutex, and the coordinator itself must be owned by a shared_ptr.
 */
#include "app/publishing/VTPublishCoordinator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUuid>

#include "app/document/MarkdownDocument.h"
#include "app/export/VTTextPackGenerator.h"
#include "app/publishing/VTShareAccount.h"
#include "platform/core/StandardFolders.h"

namespace {

QMutex g_generatorMutex;
// Empty until setGenerator is called; an empty function means the export engine below is used, so
// setting an empty one brings that default back.
VTDocumentBundleBuilder::Generator g_generator;

bool exportEngineGenerator(MarkdownDocument& document, const QString& outputPath, const QString& baseDir,
                           const VTPublishOptions& options, VTShareError* error) {
    VTTextPackGenerator::Options packOptions;
    packOptions.includeHighlights = options.includeHighlights;
    packOptions.readingStyle = options.readingStyleValue();
    VTError failure;
    if (VTTextPackGenerator::generateTextBundleFromDocument(document, outputPath, true, baseDir,
                                                             QStringLiteral("original"), packOptions, &failure))
        return true;
    // The export failure keeps its own domain and code, and publish passes it on unchanged.
    if (error) *error = VTShareError{failure.domain, failure.code, failure.message, {}};
    return false;
}

}  // namespace

VTPublishBundleBuilding::~VTPublishBundleBuilding() = default;

VTDocumentBundleBuilder::VTDocumentBundleBuilder(MarkdownDocument* document) : m_document(document) {}

void VTDocumentBundleBuilder::setGenerator(Generator generator) {
    QMutexLocker lock(&g_generatorMutex);
    g_generator = std::move(generator);
}

std::optional<QString> VTDocumentBundleBuilder::buildBundleForOptions(const VTPublishOptions& options,
                                                                      VTShareError* error) {
    // The QPointer turns null once the document is destroyed. No error is set here, so publish
    // falls back to its general code 1 message.
    if (!m_document) return std::nullopt;
    // The random UUID gives each build its own file, so two publishes running at once can't
    // overwrite or delete each other's bundle.
    const QString output = QDir(platform::privateTempFolder())
                               .filePath(QStringLiteral("vantry-share-%1.textpack")
                                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    const QUrl fileURL = m_document->fileURL();
    // A document without a local file has no folder to resolve relative paths against and passes
    // an empty base directory.
    const QString baseDir = fileURL.isLocalFile() ? QFileInfo(fileURL.toLocalFile()).absolutePath() : QString();
    Generator generator;
    {
        // Copy the function under the lock and run it after the lock is released, so a long export
        // doesn't block setGenerator.
        QMutexLocker lock(&g_generatorMutex);
        generator = g_generator ? g_generator : Generator(exportEngineGenerator);
    }
    // The publish options travel with this one export; the document's own settings stay.
    if (!generator(*m_document, output, baseDir, options, error)) {
        // A failed export may leave a partial file, and nobody else learns its path to delete it.
        QFile::remove(output);
        return std::nullopt;
    }
    return output;
}

VTPublishCoordinator::VTPublishCoordinator(std::shared_ptr<VTSharePublishing> client, VTPublishRegistry& registry,
                                           VTShareAccount& account, std::shared_ptr<VTPublishBundleBuilding> builder,
                                           qint64 maximumBundleBytes)
    : m_client(std::move(client)), m_registry(registry), m_account(account), m_builder(std::move(builder)),
      m_maximumBundleBytes(maximumBundleBytes) {}

void VTPublishCoordinator::publish(const VTPublishOptions& options, const QString& existingPrivateID,
                                   const QString& documentPath, Completion completion) {
    if (!m_account.isConnected()) {
        completion(std::nullopt, errorWithCode(2, QStringLiteral("Connect a Vantry Share account before publishing.")));
        return;
    }
    VTShareError buildError;
    const std::optional<QString> bundle = m_builder->buildBundleForOptions(options, &buildError);
    if (!bundle) {
        completion(std::nullopt, buildError ? buildError
                                            : errorWithCode(1, QStringLiteral("Vantry could not build the document bundle.")));
        return;
    }
    const qint64 size = QFileInfo(*bundle).size();
    // A bundle of exactly the maximum still passes. With the default 52428800 bytes, a 55050240
    // byte bundle is refused as "52.5 MB, over the 50 MB".
    if (size > m_maximumBundleBytes) {
        QFile::remove(*bundle);
        completion(std::nullopt,
                   errorWithCode(7, QStringLiteral("This document bundles to %1 MB, over the %2 MB publish limit.")
                                        .arg(double(size) / 1048576.0, 0, 'f', 1)
                                        .arg(double(m_maximumBundleBytes) / 1048576.0, 0, 'f', 0)));
        return;
    }
    // May stay empty although a private id was given, when the registry has no such record; the
    // update is still tried.
    std::optional<VTPublishRecord> existing;
    if (!existingPrivateID.isEmpty()) existing = m_registry.recordForPrivateID(existingPrivateID);

    // Held by the callbacks so the coordinator lives until the server answers. shared_from_this
    // throws if no shared_ptr owns this object.
    auto self = shared_from_this();
    // std::function copies its lambda, so the flag is shared by pointer: whichever copy of finish
    // runs first removes the file.
    auto deleted = std::make_shared<bool>(false);
    auto finish = [self, bundle = *bundle, deleted, options, documentPath, existing,
                   completion](std::optional<VTPublishRecord> record, VTShareError error) {
        if (!*deleted) {
            *deleted = true;
            QFile::remove(bundle);
        }
        if (!record) {
            // With either of these codes the account is disconnected before the completion runs,
            // so the caller already sees it as disconnected.
            if (error.is(kVTShareAPIErrorDomain, 2) || error.is(kVTShareAPIErrorDomain, 3)) self->m_account.disconnect();
            completion(std::nullopt, error);
            return;
        }
        // The server's title wins unless it is empty. For the path, the caller's comes first, then
        // the one in the earlier record; with neither, the server's record is left as it came.
        VTPublishRecord saved = *record;
        if (saved.title.isEmpty() && !options.title.isEmpty()) saved.title = options.title;
        if (!documentPath.isEmpty())
            saved.documentPath = documentPath;
        else if (existing && existing->documentPath && !existing->documentPath->isEmpty())
            saved.documentPath = existing->documentPath;
        if (!self->m_registry.saveRecord(saved)) {
            // The document is online; only this computer's note of it is missing.
            completion(saved, errorWithCode(kRecordNotSavedCode,
                                            QStringLiteral("Vantry could not add it to this computer's list of "
                                                           "published documents: %1")
                                                .arg(self->m_registry.lastWriteFailure())));
            return;
        }
        completion(saved, {});
    };
    if (!existingPrivateID.isEmpty()) {
        // The hash kept from the last publish goes along as the update's match condition; it is
        // empty when no local record was found.
        const QString ifMatch = existing ? existing->contentHash : QString();
        m_client->updateDocument(existingPrivateID, *bundle, options, ifMatch,
                                 [self, existingPrivateID, bundle = *bundle, options, finish](
                                     std::optional<VTPublishRecord> record, VTShareError error) {
                                     // finish must not run for this first answer, since it would
                                     // delete the bundle that createDocument is about to upload.
                                     // The earlier record was copied into finish, so its document
                                     // path survives the removal here.
                                     if (!record && error.is(kVTShareAPIErrorDomain, 8)) {
                                         self->m_registry.removeRecordWithPrivateID(existingPrivateID);
                                         self->m_client->createDocument(bundle, options, finish);
                                         return;
                                     }
                                     finish(std::move(record), std::move(error));
                                 });
        return;
    }
    m_client->createDocument(*bundle, options, finish);
}
