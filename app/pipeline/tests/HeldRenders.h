#pragma once
// A render held on its worker where it starts reading the document's file, until the test lets
// it go: what the window, the page and an export do while a save's render is under way, made
// certain instead of left to the machine's timing.
#include <QCoreApplication>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "app/pipeline/PipelineSourceServices.h"

namespace pipelinetest {

class HeldRenders {
  public:
    // Renders read freely until hold(); the services in force come back at the end.
    HeldRenders() : m_before(VTPipelineSourceServices::current()) {
        VTPipelineSourceServices held;
        held.startAccessingSecurityScopedResource = [gate = m_gate,
                                                     start = m_before.startAccessingSecurityScopedResource](
                                                        const QUrl& url) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                std::unique_lock lock(gate->mutex);
                if (gate->holding) {
                    gate->reached = true;
                    // Bounded, so that a failed test never leaves a worker waiting for good.
                    gate->changed.wait_for(lock, std::chrono::minutes(2), [&] { return !gate->holding; });
                }
            }
            return start(url);
        };
        VTPipelineSourceServices::install(held);
    }
    ~HeldRenders() {
        release();
        VTPipelineSourceServices::install(m_before);
    }
    HeldRenders(const HeldRenders&) = delete;
    HeldRenders& operator=(const HeldRenders&) = delete;

    // The next render stops where it reads the file.
    void hold() {
        std::lock_guard lock(m_gate->mutex);
        m_gate->holding = true;
        m_gate->reached = false;
    }
    // Whether a render has stopped there since hold().
    bool reached() const {
        std::lock_guard lock(m_gate->mutex);
        return m_gate->reached;
    }
    // Any thread (a timer's too).
    void release() { releaseGate(m_gate); }
    // What a timer can hold on to after the test's end.
    std::function<void()> releaser() const {
        return [gate = m_gate] { releaseGate(gate); };
    }

  private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false, reached = false;
    };
    static void releaseGate(const std::shared_ptr<Gate>& gate) {
        std::lock_guard lock(gate->mutex);
        gate->holding = false;
        gate->changed.notify_all();
    }
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    VTPipelineSourceServices m_before;
};

}  // namespace pipelinetest
