/*
 * Keeps track of long imports so that their progress can be shown and they can be cancelled. An
 * import counts as running while somebody holds its shared pointer: start registers it, and its
 * destructor takes it out again. Workers report progress from any thread, and changes reach
 * listeners as a queued signal on the application's thread that carries only the document.
 */
#include "app/document/VTLongImport.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMetaObject>
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/core/Log.h"

namespace {

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

// Weak pointers keep the registry from prolonging an import's life. Access it only under
// registryLock.
std::vector<std::weak_ptr<VTLongImport>>& registry() {
    static std::vector<std::weak_ptr<VTLongImport>> imports;
    return imports;
}

// Posted to the main thread; dropped when the program has no application object.
void post(const MarkdownDocument* document) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [document] { Q_EMIT VTLongImportSignals::shared().changed(document); },
        Qt::QueuedConnection);
}

void cancelOnQuitOnce() {
    static std::once_flag once;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The flag is used up only when an application object exists, so an import started before that
    // does not prevent a later one from making the connection.
    std::call_once(once, [app] {
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { VTLongImport::cancelAll(); });
    });
}

}  // namespace

namespace {
// Each thread has its own value, starting at null; a worker needs its own Scope before current()
// finds the import there.
thread_local VTLongImport* tCurrentImport = nullptr;
}  // namespace

VTLongImport* VTLongImport::current() { return tCurrentImport; }

// The scope shares ownership, so current() stays valid inside it. Scopes nest: with A outside and
// B inside, B is current until its scope ends, then A again. They must end in reverse order on the
// thread that made them.
VTLongImport::Scope::Scope(std::shared_ptr<VTLongImport> import)
    : m_import(std::move(import)), m_previous(tCurrentImport) {
    tCurrentImport = m_import.get();
}

VTLongImport::Scope::~Scope() { tCurrentImport = m_previous; }

VTLongImportSignals& VTLongImportSignals::shared() {
    static VTLongImportSignals* signals = new VTLongImportSignals;
    return *signals;
}

VTLongImport::VTLongImport(const MarkdownDocument* document, const QString& what, const QString& unit)
    : m_document(document), m_what(what), m_unit(unit) {}

// The caller must keep the returned pointer, since dropping the last one ends the import.
std::shared_ptr<VTLongImport> VTLongImport::start(const MarkdownDocument* document,
                                                  const QString& what, const QString& unit) {
    cancelOnQuitOnce();
    std::shared_ptr<VTLongImport> import(new VTLongImport(document, what, unit));
    {
        std::lock_guard<std::mutex> guard(registryLock());
        auto& list = registry();
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
                   list.end());
        list.push_back(import);
    }
    post(document);
    return import;
}

VTLongImport::~VTLongImport() {
    {
        std::lock_guard<std::mutex> guard(registryLock());
        auto& list = registry();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const auto& w) {
                                      const auto alive = w.lock();
                                      return !alive || alive.get() == this;
                                  }),
                   list.end());
    }
    // Sent after the entry is removed, so a listener asking runningFor no longer finds this
    // import.
    post(m_document);
}

void VTLongImport::cancel() {
    // Only the first call logs and announces. It sets a flag and does not wait for the work to
    // end.
    if (m_cancelled.exchange(true)) return;
    DDLogInfo(QStringLiteral("%1 cancelled").arg(m_what));
    announce();
}

void VTLongImport::setProgress(int done, int total) {
    m_total = std::max(total, 0);
    // Workers report in any order: the count never goes back.
    const int value = std::clamp(done, 0, std::max(total, 0));
    // After 7 of 10, a late report of 3 changes nothing, and 12 is cut to 10. A failed exchange
    // reloads the seen value, so the loop ends once this count is stored or a higher one is there.
    int seen = m_done.load();
    while (value > seen && !m_done.compare_exchange_weak(seen, value)) {
    }
    announce();
}

void VTLongImport::announce() {
    // Reports are merged: a hundred progress calls before the main loop gets round to it make one
    // signal.
    if (m_announcePending.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        m_announcePending = false;
        return;
    }
    // The import may be gone when the report runs: the report carries the document only.
    const std::weak_ptr<VTLongImport> self = weak_from_this();
    const MarkdownDocument* document = m_document;
    QMetaObject::invokeMethod(
        app,
        [self, document] {
            // Cleared before the signal goes out, so a change made while listeners run queues a
            // fresh report and is not lost.
            if (const auto alive = self.lock()) alive->m_announcePending = false;
            Q_EMIT VTLongImportSignals::shared().changed(document);
        },
        Qt::QueuedConnection);
}

QString VTLongImport::progressText() const {
    if (isCancelled()) return QStringLiteral("%1: cancelling…").arg(m_what);
    const int all = total();
    if (all <= 0) return m_what;
    // Numbers are grouped the English way whatever the user's locale: "Import", "page", 1200 and
    // 3400 give "Import: page 1,200 of 3,400".
    const QLocale english(QLocale::English);
    return QStringLiteral("%1: %2 %3 of %4")
        .arg(m_what, m_unit, english.toString(done()), english.toString(all));
}

std::shared_ptr<VTLongImport> VTLongImport::runningFor(const MarkdownDocument* document) {
    std::lock_guard<std::mutex> guard(registryLock());
    const auto& list = registry();
    // Searched from the back, so the import started last wins when a document has several.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto alive = it->lock(); alive && alive->m_document == document) return alive;
    return nullptr;
}

int VTLongImport::runningCount() {
    std::lock_guard<std::mutex> guard(registryLock());
    return int(std::count_if(registry().begin(), registry().end(),
                             [](const auto& w) { return !w.expired(); }));
}

void VTLongImport::cancelAll() {
    // Declared outside the locked block so that these references are released after the lock. If
    // one is the last, the destructor takes the same lock, which is not recursive.
    std::vector<std::shared_ptr<VTLongImport>> running;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        for (const auto& w : registry())
            if (auto alive = w.lock()) running.push_back(std::move(alive));
    }
    for (const auto& import : running) import->cancel();
}
