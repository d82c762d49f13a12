/*
 * Keeps a list of observers, matches each posted notification against it by name and sender, and
 * calls the matches on the main thread. The list, its mutex and the token counter sit in a State
 * behind a shared pointer, so that a delivery queued from another thread can refer to it weakly.
 * The mutex is not held while a callback runs, so callbacks may add and remove observers or post
 * again.
 */
#include "platform/core/NotificationCenter.h"

#include <mutex>
#include <vector>

#include "platform/core/Dispatch.h"

namespace platform {

struct NotificationCenter::State {
    struct Observer {
        Token token;
        QString name;
        const void* sender;
        // Shared so that a delivery in progress keeps the function alive even when the observer
        // removes itself during its own call.
        std::shared_ptr<Callback> callback;
    };
    std::mutex mutex;
    std::vector<Observer> observers;  // in order of registration
    // Only counts up, so a token is not given out twice and a higher token means a later observer;
    // observerMark() relies on this.
    Token nextToken = 1;

    bool isRegistered(Token token) {
        std::lock_guard lock(mutex);
        for (const Observer& o : observers)
            if (o.token == token) return true;
        return false;
    }

    // Main thread only. Observers added while delivering wait for the next notification;
    // observers removed while delivering are skipped.
    void deliver(const Notification& n) {
        // Matches are copied under the lock and called after it is released, as a callback calling
        // addObserver() would otherwise lock the same mutex twice.
        std::vector<std::pair<Token, std::shared_ptr<Callback>>> matching;
        {
            std::lock_guard lock(mutex);
            for (const Observer& o : observers)
                if ((o.name.isEmpty() || o.name == n.name) && (!o.sender || o.sender == n.sender))
                    matching.emplace_back(o.token, o.callback);
        }
        for (auto& [token, callback] : matching)
            if (isRegistered(token)) (*callback)(n);
    }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    // Not deleted, so destructors of static objects can still remove their observers while the
    // program exits.
    static NotificationCenter* center = new NotificationCenter;  // lives as long as the process
    return *center;
}

NotificationCenter::NotificationCenter() : d(std::make_shared<State>()) {}
NotificationCenter::~NotificationCenter() = default;

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, const void* sender,
                                                          Callback callback) {
    // An empty function would throw when called. The 0 returned instead matches no observer in
    // removeObserver().
    if (!callback) return 0;
    std::lock_guard lock(d->mutex);
    Token token = d->nextToken++;
    d->observers.push_back({token, name, sender, std::make_shared<Callback>(std::move(callback))});
    return token;
}

void NotificationCenter::removeObserver(Token token) {
    // Declared before the lock and so destroyed after it: objects captured by the callback may die
    // here, and a destructor of theirs that calls this centre would otherwise deadlock.
    std::shared_ptr<Callback> dropped;  // released outside the lock
    std::lock_guard lock(d->mutex);
    for (auto it = d->observers.begin(); it != d->observers.end(); ++it) {
        if (it->token == token) {
            dropped = std::move(it->callback);
            d->observers.erase(it);
            return;
        }
    }
}

NotificationCenter::Token NotificationCenter::observerMark() const {
    std::lock_guard lock(d->mutex);
    // With tokens 1 and 2 given out the mark is 3, which the next observer receives; hence the >=
    // in removeObserversAddedAfter().
    return d->nextToken;
}

void NotificationCenter::removeObserversAddedAfter(Token mark) {
    std::vector<std::shared_ptr<Callback>> dropped;  // released outside the lock
    std::lock_guard lock(d->mutex);
    for (auto it = d->observers.begin(); it != d->observers.end();) {
        if (it->token >= mark) {
            dropped.push_back(std::move(it->callback));
            it = d->observers.erase(it);
        } else {
            ++it;
        }
    }
}

void NotificationCenter::post(const QString& name, const void* sender,
                              const QVariantMap& userInfo) {
    post(Notification{name, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    if (isMainThread()) {
        d->deliver(notification);
        return;
    }
    // A centre destroyed before the queued delivery simply drops it.
    std::weak_ptr<State> weak = d;
    dispatchMainAsync([weak, notification] {
        if (auto state = weak.lock()) state->deliver(notification);
    });
}

}  // namespace platform
