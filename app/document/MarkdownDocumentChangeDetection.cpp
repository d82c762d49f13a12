// Deciding whether a watched file really changed: its modification date moved, or at an
// unchanged date its content hash differs from the one remembered.
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <mutex>

#include "app/document/MarkdownDocument.h"
#include "app/document/MarkdownDocumentState.h"
#include "app/document/VTDocumentWatch.h"
#include "app/document/VTFileAccess.h"
#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"

namespace {

// Zero is taken as "no hash", so it never counts as a difference in contents.
std::optional<quint64> hashOrNone(quint64 hash) {
    if (hash == 0) return std::nullopt;
    return hash;
}

}  // namespace

VTDocumentWatch::VTDocumentWatch(MarkdownDocument& document) : m_doc(document) {}

VTDocumentWatch::~VTDocumentWatch() = default;

// Gives the form of a path under which stamps are stored and looked up. If /a/x is a link to /b/y,
// both names give /b/y and share one stamp. The standardized path stands in when resolving yields
// nothing, and an empty path stays empty.
QString VTDocumentWatch::canonicalWatchPath(const QString& path) const {
    if (path.isEmpty()) return QString();
    const QString standardized = VTPath::standardizingPath(path);
    const QString resolved = VTPath::resolvingSymlinksInPath(standardized);
    return resolved.isEmpty() ? standardized : resolved;
}

QDateTime VTDocumentWatch::getFileModificationDate(const QString& path) const {
    if (path.isEmpty()) return QDateTime();
    // lstat describes a link itself, not its target, so callers that want the file's date pass a
    // canonical path.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QDateTime();
    // Cut to whole milliseconds: 12 s and 345678901 ns give 12345. Two writes within one
    // millisecond get equal dates, and then only the hash can tell them apart.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool VTDocumentWatch::fileIsChanged(const QString& path) {
    const QString cp = canonicalWatchPath(path);
    // A missing or inaccessible file is not reported as changed. Its old stamp stays, to be
    // compared when the file is back.
    if (cp.isEmpty() || !QFileInfo::exists(cp) || !VTFileAccess::isAccessible(cp)) return false;

    // Read before any hashing. A write between the two leaves the older date in the stamp, so the
    // next check sees the change.
    const QDateTime d = getFileModificationDate(cp);
    // The contents are hashed only where the answer needs them (an unchanged date with a
    // remembered hash) or a stamp recorded here keeps them: a save moves the date, and the
    // shown file's render hashes it as it reads it.
    std::optional<std::optional<quint64>> hash;
    const auto contentsHash = [&] {
        // The outer optional says whether hashing was tried, the inner one whether it gave a hash.
        // The file is therefore hashed at most once per call, even when that yields nothing.
        if (!hash) hash = hashOrNone(VTNSString::hashedContents(cp));
        return *hash;
    };
    std::optional<WatchStamp> stored;
    {
        // The stamp is copied out so that the lock is free again before the file is hashed.
        std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
        const auto it = m_timestamps.constFind(cp);
        if (it != m_timestamps.constEnd()) stored = *it;
    }

    bool changed = false;
    if (!stored) {
        changed = true;
    } else {
        const QDateTime& st = stored->time;
        // Any difference counts, so an older copy put back is a change too. An invalid date on
        // either side also counts as moved.
        const bool dateChanged = !d.isValid() || !st.isValid() || d != st;
        if (!dateChanged) {
            // Without a remembered hash there is nothing to compare, and an equal date alone means
            // unchanged.
            const std::optional<quint64> hn = stored->hash ? contentsHash() : std::nullopt;
            if (hn && *hn != *stored->hash) {
                changed = true;
                DDLogDebug(QStringLiteral("[WatchEvent] Content hash changed without mtime update: %1")
                               .arg(cp));
            }
        } else {
            changed = true;
            if (st.isValid()) {
                DDLogDebug(QStringLiteral("Date changed from %1 to %2, %3")
                               .arg(st.toLocalTime().toString(QStringLiteral("HH:mm")),
                                    d.toLocalTime().toString(QStringLiteral("HH:mm")), cp));
            }
        }
    }
    if (!changed) return false;

    // The primary file's stamp is recorded by the render that this change causes.
    const QString basePath = m_doc.baseURLPath();
    // Once stamped here, a file is reported once per change: the next call finds the same date and
    // hash and returns false. With an empty base path nothing is stamped and the answer stays
    // true.
    if (!basePath.isEmpty() && cp != basePath) updateTimestampForPath(cp, d, contentsHash());
    return true;
}

void VTDocumentWatch::updateTimestampForPath(const QString& path, const QDateTime& date,
                                              std::optional<quint64> hash) {
    // An invalid date leaves any earlier stamp in place instead of replacing it.
    if (!date.isValid()) return;
    const QString cp = canonicalWatchPath(path);
    if (cp.isEmpty()) return;
    // Callers may pass a raw zero; dropping it keeps the rule that a stored hash is never zero.
    if (hash && *hash == 0) hash.reset();
    std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
    m_timestamps.insert(cp, WatchStamp{date, hash});
}

void VTDocumentWatch::updateTimestampForPath(const QString& path) {
    const QString cp = canonicalWatchPath(path);
    if (cp.isEmpty()) return;
    const QDateTime date = getFileModificationDate(cp);
    if (!date.isValid()) return;
    updateTimestampForPath(cp, date, hashOrNone(VTNSString::hashedContents(cp)));
}

void VTDocumentWatch::updateTimestampForBaseURL() {
    const QString basePath = m_doc.baseURLPath();
    if (basePath.isEmpty()) return;
    // Read through the canonical path, as the change test does: when the document was opened
    // through a symbolic link, the link's own date would never match the file's.
    const QString cp = canonicalWatchPath(basePath);
    const QDateTime date = getFileModificationDate(cp);
    if (!date.isValid()) return;
    updateTimestampForPath(cp, date, hashOrNone(VTNSString::hashedContents(cp)));
}

// Compares dates only and never reads the contents, so a rewrite that keeps the date passes as
// unchanged. False also covers a file with no stamp or no readable date.
bool VTDocumentWatch::vt_watchModificationDateUnchanged(const QString& path) const {
    const QString cp = canonicalWatchPath(path);
    if (cp.isEmpty()) return false;
    QDateTime stamped;
    {
        std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
        const auto it = m_timestamps.constFind(cp);
        if (it == m_timestamps.constEnd()) return false;
        stamped = it->time;
    }
    if (!stamped.isValid()) return false;
    const QDateTime current = getFileModificationDate(cp);
    return current.isValid() && current == stamped;
}

std::optional<VTDocumentWatch::StampCheck> VTDocumentWatch::vt_checkStamp(
    const QString& path) const {
    // The same test as fileIsChanged's, so that what is handed on as changed is taken as such.
    const QString cp = canonicalWatchPath(path);
    if (cp.isEmpty() || !QFileInfo::exists(cp) || !VTFileAccess::isAccessible(cp))
        return std::nullopt;
    std::optional<WatchStamp> stored;
    {
        std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
        const auto it = m_timestamps.constFind(cp);
        // A file without a stamp gets no answer here, whereas fileIsChanged() calls it changed.
        if (it == m_timestamps.constEnd()) return std::nullopt;
        stored = *it;
    }
    // Hashed even when the date has moved, because the caller receives the current stamp along
    // with the verdict. Nothing is recorded.
    WatchStamp now{getFileModificationDate(cp), hashOrNone(VTNSString::hashedContents(cp))};
    const bool dateChanged =
        !now.time.isValid() || !stored->time.isValid() || now.time != stored->time;
    return StampCheck{now, dateChanged || (stored->hash && now.hash && *now.hash != *stored->hash)};
}

// Notes the file's state as a render reads it, tagged with that render's generation, for
// recordShownStampOfRender() to pick up. If the path is empty or has no date, the earlier note is
// cleared.
void VTDocumentWatch::recordRenderReadStamp(const QString& path, quint64 generation) {
    std::optional<ReadStamp> read;
    const QString cp = canonicalWatchPath(path);
    if (!cp.isEmpty()) {
        const QDateTime date = getFileModificationDate(cp);
        if (date.isValid())
            read = ReadStamp{
                cp, WatchStamp{date, hashOrNone(VTNSString::hashedContents(cp))}, generation};
    }
    std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
    m_renderReadStamp = read;
}

void VTDocumentWatch::recordShownStampOfRender() {
    std::optional<ReadStamp> read;
    {
        std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
        // The swap also empties the member, so one noted read serves at most one finished render.
        read.swap(m_renderReadStamp);
    }
    // A read noted for generation 7 is dropped when the finishing render is 8, and the file is
    // stamped as it is now. When they match, the stamp from the read is used, so a save made after
    // that read still shows up as a change.
    if (read && read->generation == m_doc.m_state->m_watchReloadGenerationForPendingFinish) {
        updateTimestampForPath(read->path, read->stamp.time, read->stamp.hash);
        m_shownStamp = read;
    } else {
        updateTimestampForBaseURL();
        // Without a matching read nobody knows which contents are shown, so primaryFileIsAsShown()
        // answers false from here on.
        m_shownStamp.reset();
    }
}

bool VTDocumentWatch::primaryFileIsAsShown() const {
    // True needs proof by both date and hash, so a shown stamp without a hash can only give false.
    if (!m_shownStamp || !m_shownStamp->stamp.hash) return false;
    const QString base = m_doc.baseURLPath();
    if (base.isEmpty()) return false;
    const QString cp = canonicalWatchPath(base);
    if (cp != m_shownStamp->path) return false;
    // A document shown from another file than the one watched (a fake base) is never judged
    // by the file the render read.
    const QString original = m_doc.originalFileLocation();
    if (!original.isEmpty() && canonicalWatchPath(original) != cp) return false;
    const QDateTime date = getFileModificationDate(cp);
    // A moved date settles the answer without reading the file, even if its contents are the same.
    if (!date.isValid() || date != m_shownStamp->stamp.time) return false;
    const std::optional<quint64> hash = hashOrNone(VTNSString::hashedContents(cp));
    return hash && *hash == *m_shownStamp->stamp.hash;
}

QHash<QString, WatchStamp> VTDocumentWatch::timestamps() const {
    std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
    return m_timestamps;
}

void VTDocumentWatch::removeAllTimestamps() {
    std::lock_guard<QRecursiveMutex> guard(m_doc.m_lock);
    // With the stamps gone, the next fileIsChanged() answers true for a file that exists and is
    // accessible.
    m_timestamps.clear();
}
