#pragma once
// One share request: the first shared item, walked attachment by attachment and type by type
// until one loaded item makes a hand-off; the hand-off URL then goes to the running Vantry,
// else to a Vantry started for it. The request finishes exactly once: done, or cancelled
// with an error.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>

#include "share_extension/VTShareHandoff.h"

// One attachment: the types it offers and how to load an item for one of them (the item, or
// an error text).
struct VTShareAttachment {
    QStringList registeredTypes;
    std::function<QVariant(const QString& type, QString* error)> load;
};

struct VTShareInputItem {
    QList<VTShareAttachment> attachments;
    QString contentText;  // the item's own text, used when it has no attachments
};

// Where a hand-off goes. Each call answers whether it worked, with an error text when not.
class VTShareHost {
  public:
    virtual ~VTShareHost() = default;
    // Opens the URL (with a text handed over beside it, or a null string) in the running
    // Vantry.
    virtual bool openURL(const QUrl& url, const QString& text, QString* error) = 0;
    // The same through a Vantry started for it.
    virtual bool openURLInContainingApplication(const QUrl& url, const QString& text,
                                                QString* error) = 0;
    // One log line (already tagged).
    virtual void log(const QString& line) = 0;
};

class VTShareRequest {
  public:
    static constexpr const char* kLogTag = "[Vantry Share]";
    // The platform's "user cancelled" and "feature unsupported" error codes.
    static constexpr int kUserCancelledError = 3072;
    static constexpr int kFeatureUnsupportedError = 3328;
    static constexpr const char* kOpenFailedMessage =
        "Vantry could not be opened from the share extension.";

    explicit VTShareRequest(VTShareHost& host) : m_host(host) {}

    // Stores the items; processes them unless processing already started.
    void beginRequest(const QList<VTShareInputItem>& inputItems);

    bool didProcessRequest() const { return m_didProcessRequest; }
    bool isFinished() const { return m_finishCount > 0; }
    int finishCount() const { return m_finishCount; }
    int errorCode() const { return m_errorCode; }  // 0 when it finished without error
    QString errorMessage() const { return m_errorMessage; }
    // 0 done, 1 nothing usable (cancelled), 2 Vantry could not be reached.
    int exitStatus() const;

    // The controller's own file resolution (for the path that is sent).
    static std::optional<QUrl> fileURLFromLoadedItem(const QVariant& item);
    static std::optional<QString> resolvedFilePathFromURL(const QUrl& url);

  private:
    void processInputItems();
    void loadFromAttachment(int index);
    bool deliverLoadedItem(const QVariant& item, const QString& type);
    void openFileInVantry(const QString& path);
    void openTextInVantry(const QString& text);
    void openVantryURL(const QUrl& url, const QString& text);
    void finishSuccessfully();
    void finishWithError(int code, const QString& message);
    void log(const QString& text);

    VTShareHost& m_host;
    QList<VTShareInputItem> m_items;
    bool m_didProcessRequest = false;
    int m_finishCount = 0;
    int m_errorCode = 0;
    QString m_errorMessage;
};
