/*
 * Holds the current rules as an immutable snapshot, replaces it whole on every edit, and moves it
 * to and from the rules file. Readers take the snapshot pointer under m_lock and then work without
 * a lock; editors go through publishLocked(), which swaps in a new one. load() and save() also
 * take m_fileLock, and take it before m_lock. The digest of the file's bytes links the two:
 * reading compares it with the stored one to decide approval, and writing or approve() stores it.
 * At program start the file also registers callbacks through which the source readers and document
 * views query the shared set.
 */
#include "app/Tessary/VTTessaryRuleSet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "platform/core/SaveFile.h"

#include "app/Tessary/VTTessaryArchive.h"
#include "app/Tessary/VTTessaryFilter.h"
#include "app/Tessary/VTTessaryLog.h"
#include "app/document/VTDocumentViewCoordinator.h"
#include "app/pipeline/PipelineSourceServices.h"
#include "platform/core/BoundedRead.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/StartupNotices.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/SharedInstance.h"

namespace {

QByteArray digestOf(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}  // namespace

// The pointer leads into this snapshot's own list, so it is valid only while the caller keeps the
// snapshot alive.
const VTTessaryRule* VTTessaryRuleSetSnapshot::ruleWithID(const QString& ruleID) const {
    if (ruleID.isEmpty()) return nullptr;
    for (const VTTessaryRule& rule : rules)
        if (rule.ruleID == ruleID) return &rule;
    return nullptr;
}

VTTessaryRuleSet& VTTessaryRuleSet::sharedRuleSet() {
    // Lives for the whole run; made once, by whichever thread asks first.
    return platform::sharedInstance<VTTessaryRuleSet>([] {
        auto* set = new VTTessaryRuleSet(defaultRulesFilePath(), platform::UserDefaults::standardUserDefaults());
        // The user hears of a damaged rules file once, with where it was kept.
        if (const std::optional<VTTessaryRulesFileProblem> problem = set->takeLoadProblem()) {
            // An empty movedTo means the file is still in its place, whether it was unreadable or
            // a damaged one could not be moved, and saving is then refused.
            if (!problem->movedTo.isEmpty())
                platform::postStartupNotice(
                    {QStringLiteral("Rules Were Reset"),
                     QStringLiteral("The rules file %1 was damaged (%2), so Vantry started with no rules. The damaged "
                                    "file is kept as %3.")
                         .arg(problem->path, problem->reason, problem->movedTo)});
            else
                platform::postStartupNotice(
                    {QStringLiteral("Rules Could Not Be Read"),
                     QStringLiteral("The rules file %1 could not be used (%2). Vantry runs no rules and leaves the file "
                                    "as it is; changes to the rules will not be saved.")
                         .arg(problem->path, problem->reason)});
        }
        return set;
    });
}

namespace {

// The source readers ask the shared rule set whether a rule claims a file, and the documents'
// views list its rules, from the program's start.
const bool g_sourceReadersAskTheRules = [] {
    // Built during static initialisation, before main(). The shared set is looked up inside the
    // callbacks, when they are called, not while they are being set up here.
    VTPipelineSourceServices services;
    services.hasMatchingRulesForPhase = [](const QString& phase, int actionType,
                                           const QString& path,
                                           const std::optional<QString>& text) {
        return VTTessaryRuleSet::sharedRuleSet().hasMatchingRulesForPhase(
            phase, quint64(actionType), path, text);
    };
    VTPipelineSourceServices::installDefaults(services);
    // The documents' views list the shared rules (their rule overrides and menus).
    VTDocumentViewDefaults views;
    views.tessaryRules = [] {
        QList<VTDocumentViewEnvironment::TessaryRule> out;
        for (const VTTessaryRule& rule : VTTessaryRuleSet::sharedRuleSet().snapshot()->rules)
            out.append({rule.ruleID, rule.name, rule.enabled, rule.phase,
                        VTTessaryRule::predicateTreeContainsManuallyEnabledCriterion(
                            rule.userPredicate)});
        return out;
    };
    VTDocumentViewCoordinator::installDefaults(views);
    return true;
}();

}  // namespace

QString VTTessaryRuleSet::defaultRulesFilePath() {
    const QString folder = platform::supportFolder();
    QDir().mkpath(folder);
    return folder + u'/' + QString::fromLatin1(kVTTessaryRulesFileName);
}

VTTessaryRuleSet::VTTessaryRuleSet(const QString& filePath, platform::UserDefaults& defaults)
    : m_path(filePath), m_defaults(defaults) {
    // Gives snapshot() something to return when load() publishes nothing, as with a missing or
    // unreadable file. This empty snapshot has generation 0, so the first published one gets 1.
    m_snapshot = std::make_shared<VTTessaryRuleSetSnapshot>();
    load();
}

VTTessaryRuleSnapshotRef VTTessaryRuleSet::snapshot() const {
    std::lock_guard guard(m_lock);
    return m_snapshot;
}

// The caller holds m_lock. A new snapshot is built and the old one left untouched, so runs that
// hold it are not disturbed. The approval is copied from m_approved, which must therefore be set
// before this is called.
void VTTessaryRuleSet::publishLocked(QList<VTTessaryRule> rules) {
    auto next = std::make_shared<VTTessaryRuleSetSnapshot>();
    next->rules = std::move(rules);
    next->approved = m_approved;
    next->generation = m_snapshot ? m_snapshot->generation + 1 : 1;
    m_snapshot = std::move(next);
}

// Replaces the whole list, including whatever another editor published since the caller took its
// copy. An edit that depends on the current rules belongs in updateRules().
void VTTessaryRuleSet::setRules(const QList<VTTessaryRule>& rules) {
    std::lock_guard guard(m_lock);
    publishLocked(rules);
}

// The edit runs on a copy with m_lock held, so no other change can slip in between reading and
// publishing. The lock is recursive, so the edit may call snapshot() on this thread. A save()
// there would take m_fileLock after m_lock, the reverse of the order used elsewhere, and could
// deadlock.
void VTTessaryRuleSet::updateRules(const std::function<void(QList<VTTessaryRule>&)>& edit) {
    std::lock_guard guard(m_lock);
    QList<VTTessaryRule> rules = m_snapshot->rules;
    edit(rules);
    publishLocked(std::move(rules));
}

void VTTessaryRuleSet::addRule(const VTTessaryRule& rule) {
    updateRules([&](QList<VTTessaryRule>& rules) {
        rules << rule;
        // The identifier goes to the copy in the list; the caller's rule stays without one.
        rules.last().ensureRuleID();
    });
}

std::optional<VTTessaryRule> VTTessaryRuleSet::ruleWithID(const QString& ruleID) const {
    const VTTessaryRuleSnapshotRef s = snapshot();
    if (const VTTessaryRule* rule = s->ruleWithID(ruleID)) return *rule;
    return std::nullopt;
}

bool VTTessaryRuleSet::isApproved() const {
    std::lock_guard guard(m_lock);
    return m_approved;
}

bool VTTessaryRuleSet::isWriteBlocked() const {
    std::lock_guard guard(m_lock);
    return m_writeBlocked;
}

std::optional<VTTessaryRulesFileProblem> VTTessaryRuleSet::takeLoadProblem() {
    std::lock_guard guard(m_lock);
    std::optional<VTTessaryRulesFileProblem> p = std::move(m_problem);
    // Moving from an optional leaves it engaged, so without the reset a second call would still
    // return a problem.
    m_problem.reset();
    return p;
}

void VTTessaryRuleSet::storeDigestLocked() {
    // Empty until a file has been read or written, when there is nothing to vouch for.
    if (m_fileDigest.isEmpty()) return;
    m_defaults.setObject(QString::fromLatin1(m_fileDigest), QString::fromLatin1(kVTTessaryRulesDigestKey));
    m_defaults.synchronize();
}

void VTTessaryRuleSet::approve() {
    std::lock_guard guard(m_lock);
    if (m_approved) return;
    m_approved = true;
    storeDigestLocked();
    // The rules are the same, but runs see the approval only through a new snapshot. One already
    // holding the older snapshot goes on with approved false.
    publishLocked(m_snapshot->rules);
}

void VTTessaryRuleSet::moveAsideLocked(const QString& reason) {
    const QString target = platform::damagedAsidePath(m_path);
    VTTessaryRulesFileProblem problem{m_path, QString(), reason};
    if (QFile::rename(m_path, target)) {
        problem.movedTo = target;
        VTTessarySystemLog(QStringLiteral("Tessary: the rules file %1 is damaged (%2); moved it to "
                                          "%3 and started with no rules")
                               .arg(m_path, reason, target));
    } else {
        m_writeBlocked = true;
        m_writeBlockedReason = QStringLiteral("the damaged file there could not be moved aside");
        VTTessarySystemLog(QStringLiteral("Tessary: the rules file %1 is damaged (%2) and could not "
                                          "be moved aside; it will not be written over")
                               .arg(m_path, reason));
    }
    m_problem = problem;
}

void VTTessaryRuleSet::setBeforeWriteHook(std::function<void()> hook) {
    // writeFile() calls the hook under this lock, so setting one waits for a save in progress.
    std::lock_guard writing(m_fileLock);
    m_beforeWrite = std::move(hook);
}

void VTTessaryRuleSet::load() {
    bool gaveIDs = false;
    {
        // This block releases both locks before save() runs, which takes m_fileLock again; that
        // mutex is not recursive.
        std::lock_guard reading(m_fileLock);
        std::lock_guard guard(m_lock);
        gaveIDs = readFileLocked();
    }
    // Identifiers given now must stay the same next time.
    if (gaveIDs) save();
}

bool VTTessaryRuleSet::readFileLocked() {
    const QFileInfo info(m_path);
    // exists() follows links and is false for a broken one. The second test keeps such a link from
    // passing as a missing file: it goes on to the unreadable case below, where writing is
    // blocked.
    if (!info.exists() && !info.isSymLink()) return false;
    if (info.isFile() && info.size() > kVTTessaryMaxRulesFileSize) {
        moveAsideLocked(QStringLiteral("it is larger than %1 bytes").arg(kVTTessaryMaxRulesFileSize));
        publishLocked({});
        return false;
    }
    QFile file(m_path);
    QByteArray bytes;
    bool readable = info.isFile() && file.open(QIODevice::ReadOnly);
    if (readable) {
        // One byte over the limit is enough to tell that a file grew after the size check. A file
        // of exactly 67108864 bytes is accepted; 67108865 bytes read means it is too large.
        bytes = platform::readAtMost(file, kVTTessaryMaxRulesFileSize + 1);
        readable = file.error() == QFileDevice::NoError;
    }
    if (!readable) {
        // Nothing is published here, so a failed reload keeps the rules that were loaded before.
        m_writeBlocked = true;
        m_writeBlockedReason = QStringLiteral("the file there could not be read");
        const QString reason = info.isFile() ? file.errorString() : QStringLiteral("not a file");
        VTTessarySystemLog(QStringLiteral("Tessary: cannot read the rules file %1 (%2); it will not "
                                          "be written over")
                               .arg(m_path, reason));
        m_problem = VTTessaryRulesFileProblem{m_path, QString(), reason};
        return false;
    }
    if (bytes.size() > kVTTessaryMaxRulesFileSize) {
        moveAsideLocked(QStringLiteral("it is larger than %1 bytes").arg(kVTTessaryMaxRulesFileSize));
        publishLocked({});
        return false;
    }
    auto decoded = VTTessaryArchive::decodeRules(bytes);
    if (!decoded) {
        moveAsideLocked(decoded.error.message);
        publishLocked({});
        return false;
    }
    // Only a file that was read and decoded lifts a block set by an earlier load.
    m_writeBlocked = false;
    m_fileDigest = digestOf(bytes);
    m_approved = m_defaults.stringForKey(QString::fromLatin1(kVTTessaryRulesDigestKey)) ==
                 QString::fromLatin1(m_fileDigest);
    if (!m_approved)
        VTTessarySystemLog(QStringLiteral("Tessary: the rules file %1 was changed outside Vantry; "
                                          "its programs wait for approval")
                               .arg(m_path));
    publishLocked(decoded.value->rules);
    return decoded.value->gaveIDs;
}

bool VTTessaryRuleSet::save() {
    if (!writeFile()) return false;
    // Posted with no lock held: observers may read the rules or save again.
    platform::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(kVTTessaryRulesChangedNotification));
    return true;
}

bool VTTessaryRuleSet::writeFile() {
    std::lock_guard writing(m_fileLock);
    VTTessaryRuleSnapshotRef toWrite;
    {
        std::lock_guard guard(m_lock);
        if (m_writeBlocked) {
            VTTessarySystemLog(QStringLiteral("Tessary: failed to write rules to %1: %2, so it is "
                                              "kept as it is")
                                   .arg(m_path, m_writeBlockedReason));
            return false;
        }
        bool missingIDs = false;
        // Identifiers are given under the lock and published, so the rules in memory and in the
        // file carry the same ones. When none is missing, the snapshot and its generation stay as
        // they are.
        for (const VTTessaryRule& rule : m_snapshot->rules) missingIDs = missingIDs || rule.ruleID.isEmpty();
        if (missingIDs) {
            QList<VTTessaryRule> rules = m_snapshot->rules;
            for (VTTessaryRule& rule : rules) rule.ensureRuleID();
            publishLocked(std::move(rules));
        }
        toWrite = m_snapshot;
    }
    // A large set takes long to encode and write: readers and editors go on meanwhile, and
    // what they publish is written by the next save.
    auto bytes = VTTessaryArchive::encodeRules(toWrite->rules);
    if (!bytes) {
        VTTessarySystemLog(QStringLiteral("Tessary: failed to archive rules: %1").arg(bytes.error.message));
        return false;
    }
    if (m_beforeWrite) m_beforeWrite();
    platform::SaveFile file(m_path);
    // A short write counts as a failure, and commit() is reached only when every byte was
    // accepted.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(*bytes.value) == bytes.value->size() && file.commit();
    if (!written) {
        file.cancelWriting();
        VTTessarySystemLog(QStringLiteral("Tessary: failed to write rules to %1").arg(m_path));
        return false;
    }
    const QByteArray digest = digestOf(*bytes.value);
    // m_approved is read now, not when the save began. If approve() ran during the write, it
    // stored the previous file's digest, and the store below replaces that with the new one.
    std::lock_guard guard(m_lock);
    m_fileDigest = digest;
    // A file that is not approved stays so: its digest is stored only once the user approves.
    if (m_approved) storeDigestLocked();
    return true;
}

bool VTTessaryRuleSet::hasMatchingRulesForPhase(const QString& phase, quint64 actionType,
                                                const QString& path,
                                                const std::optional<QString>& text) const {
    if (path.isEmpty()) return false;
    const QString target = phase.isEmpty() ? QStringLiteral("Preprocess") : phase;
    const VTTessaryRuleSnapshotRef s = snapshot();
    // Filled at the first rule that needs it and reused for the rest. Phase and action type are
    // tested first, so when no candidate rule has a condition, the file's kind is never detected.
    std::optional<VTTessaryFileInfo> facts;
    for (const VTTessaryRule& rule : s->rules) {
        if (!rule.enabled || !VTTessaryFilter::phaseMatchesTargetPhase(rule.phase, target)) continue;
        bool hasType = false;
        for (const VTTessaryAction& a : rule.actions) hasType = hasType || a.type() == actionType;
        if (!hasType) continue;
        if (rule.userPredicate) {
            if (!facts)
                facts = VTTessaryFileInfo::reduced(path, text.value_or(QStringLiteral("")), target,
                                                   VTTessaryFilter::detectFileKind(path));
            if (!VTTessaryFilter::fileInfoMatchesPredicate(*facts, rule.userPredicate)) continue;
        }
        return true;
    }
    return false;
}
