#pragma once
// Named notifications inside the application, in place of the Foundation notification
// centre. Observers are always called on the main thread: synchronously when the
// notification is posted there, queued when it is posted on another thread.
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

struct Notification {
    QString name;
    const void* sender = nullptr;  // identity only
    QVariantMap userInfo;
};

class NotificationCenter {
  public:
    using Token = std::uint64_t;  // 0 is never a valid token
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Observes notifications called name (every name when empty) from sender (any sender
    // when null). A QObject* converts to the sender pointer.
    Token addObserver(const QString& name, const void* sender, Callback callback);
    Token addObserver(const QString& name, Callback callback) {
        return addObserver(name, nullptr, std::move(callback));
    }
    // Once this returns on the main thread, the observer is not called again.
    void removeObserver(Token token);

    // A mark in the observers, and the removal of every observer added after it: the test
    // harness ends each test with them, so that no observer a test left behind is called in
    // the next one.
    Token observerMark() const;
    void removeObserversAddedAfter(Token mark);

    void post(const QString& name, const void* sender = nullptr,
              const QVariantMap& userInfo = QVariantMap());
    void post(const Notification& notification);

  private:
    struct State;
    std::shared_ptr<State> d;
};

}  // namespace platform
