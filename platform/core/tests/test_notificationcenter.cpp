// Named notifications delivered to observers on the main thread.
#include <QObject>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Dispatch.h"
#include "platform/core/NotificationCenter.h"
#include "tests/support/TestSupport.h"

using namespace platform;
using namespace std::chrono_literals;
using testsupport::spin;
using testsupport::waitUntil;

// Observers run in the order they were added. A null or missing sender filter accepts any sender,
// and an empty name accepts any notification, so "Other" reaches only the last observer.
TEST(NotificationCenter, DeliversByNameAndSenderFilter) {
    NotificationCenter center;
    QObject senderA, senderB;
    QStringList log;
    center.addObserver("Changed", [&](const Notification& n) {
        log << "any:" + n.userInfo.value("v").toString();
    });
    center.addObserver("Changed", &senderA, [&](const Notification& n) {
        EXPECT_EQ(n.sender, &senderA);
        log << "fromA:" + n.userInfo.value("v").toString();
    });
    center.addObserver(QString(), [&](const Notification& n) { log << "all:" + n.name; });

    center.post("Changed", &senderA, {{"v", "1"}});  // synchronous on the main thread
    EXPECT_EQ(log, (QStringList{"any:1", "fromA:1", "all:Changed"}));
    log.clear();
    center.post("Changed", &senderB, {{"v", "2"}});
    center.post("Other");
    EXPECT_EQ(log, (QStringList{"any:2", "all:Changed", "all:Other"}));
}

TEST(NotificationCenter, RemovedObserversAreNotCalledEvenDuringAPost) {
    NotificationCenter center;
    int first = 0, second = 0, added = 0;
    // Captured by reference and set after the first observer is registered, so the callback sees
    // the real token by the time something is posted.
    NotificationCenter::Token secondToken = 0;
    const NotificationCenter::Token firstToken = center.addObserver("N", [&](const Notification&) {
        ++first;
        center.removeObserver(secondToken);
        center.addObserver("N", [&](const Notification&) { ++added; });
    });
    secondToken = center.addObserver("N", [&](const Notification&) { ++second; });
    EXPECT_NE(firstToken, secondToken);

    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);  // removed by the first observer before its turn
    EXPECT_EQ(added, 0);   // added during the post: from the next one on

    // Without this the next post would add yet another observer. With it, the one added during the
    // first post is the only one left, so added ends at 1.
    center.removeObserver(firstToken);
    center.removeObserver(firstToken);  // twice is harmless
    center.post("N");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenter, PostsFromWorkersArriveQueuedOnTheMainThread) {
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::atomic<int> calls{0};
    std::atomic<bool> allOnMain{true};
    std::set<int> seen;  // touched on the main thread only
    const auto token = center.addObserver("FromWorker", [&](const Notification& n) {
        if (!isMainThread()) allOnMain = false;
        seen.insert(n.userInfo.value("n").toInt());
        ++calls;
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            // Gives each post its own number: 0 to 24 from the first worker, 100 to 124 from the
            // second, and so on, which makes 100 distinct values.
            for (int i = 0; i < 25; ++i) center.post("FromWorker", nullptr, {{"n", t * 100 + i}});
        });
    for (auto& w : workers) w.join();
    // Still zero after the join, because the main thread has not yet processed its queue;
    // waitUntil below lets it do so.
    EXPECT_EQ(calls, 0);  // nothing ran on the workers
    ASSERT_TRUE(waitUntil([&] { return calls == 100; }, 60s));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(seen.size(), 100u);  // every user-info arrived intact
    // The default center outlives this test, while the callback refers to local variables, so it
    // must be removed before they go.
    center.removeObserver(token);
}

TEST(NotificationCenter, QueuedPostsToADestroyedCenterAreDropped) {
    auto center = std::make_unique<NotificationCenter>();
    int calls = 0;
    center->addObserver("N", [&](const Notification&) { ++calls; });
    // Joining first makes sure the post is already queued when the center is destroyed.
    std::thread([&] { center->post("N"); }).join();
    center.reset();
    // Gives the main thread time to process the queue, so a post that was wrongly kept would get
    // its chance to run.
    spin(30ms);
    EXPECT_EQ(calls, 0);
}
