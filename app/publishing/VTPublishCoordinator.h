#pragma once
// One publish of one document: the account check, the TextPack bundle, the size limit, create
// or update (a vanished copy is published anew), the disconnect on rejected credentials, and
// the record saved in the registry.
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/publishing/VTShareHTTPAPIClient.h"

class MarkdownDocument;
class VTShareAccount;

class VTPublishBundleBuilding {
  public:
    virtual ~VTPublishBundleBuilding();
    // The bundle file's path, or nullopt (with the error set, or not).
    virtual std::optional<QString> buildBundleForOptions(const VTPublishOptions& options, VTShareError* error) = 0;
};

// The document as a TextPack in the private temp folder.
class VTDocumentBundleBuilder : public VTPublishBundleBuilding {
  public:
    using Generator = std::function<bool(MarkdownDocument& document, const QString& outputPath,
                                         const QString& baseDir, const VTPublishOptions& options, VTShareError* error)>;
    explicit VTDocumentBundleBuilder(MarkdownDocument* document);
    std::optional<QString> buildBundleForOptions(const VTPublishOptions& options, VTShareError* error) override;
    // The TextPack writer (default: the export engine's); tests put their own.
    static void setGenerator(Generator generator);

  private:
    QPointer<MarkdownDocument> m_document;
};

class VTPublishCoordinator : public std::enable_shared_from_this<VTPublishCoordinator> {
  public:
    using Completion = std::function<void(std::optional<VTPublishRecord>, VTShareError)>;
    static constexpr qint64 kDefaultMaximumBundleBytes = 52428800;

    VTPublishCoordinator(std::shared_ptr<VTSharePublishing> client, VTPublishRegistry& registry,
                         VTShareAccount& account, std::shared_ptr<VTPublishBundleBuilding> bundleBuilder,
                         qint64 maximumBundleBytes);

    static VTShareError errorWithCode(int code, const QString& message) { return VTShareAPIError(code, message); }
    // Published, but the registry could not be written: the completion has the record and this error.
    static constexpr int kRecordNotSavedCode = 9;
    // The completion is called exactly once.
    void publish(const VTPublishOptions& options, const QString& existingPrivateID, const QString& documentPath,
                 Completion completion);

  private:
    std::shared_ptr<VTSharePublishing> m_client;
    VTPublishRegistry& m_registry;
    VTShareAccount& m_account;
    std::shared_ptr<VTPublishBundleBuilding> m_builder;
    qint64 m_maximumBundleBytes;
};
