#pragma once
// The user's rules: one ordered list per run of the application, stored in one file.
//
// Readers and editors:
//   - A run takes snapshot() once at its start and reads only that: an immutable list that
//     later edits never change, so runs on processing threads need no lock.
//   - Editors (the rules window, the migration, hotkey and drop handling) change a copy and
//     publish it with setRules(), updateRules() or addRule(), all under the set's lock, then
//     call save(). Identifiers are given when rules are loaded and saved, never in a run.
//
// The file (app/Tessary/README.md): $XDG_DATA_HOME/Vantry/VTTessaryRules.dat, a keyed archive
// of the rule set (VTTessaryArchive). Every successful save posts "tessaryRulesChanged" on the
// default notification centre.
//   - Missing: the set starts empty; the first save creates it.
//   - Damaged (does not decode, larger than 64 MiB): moved aside as
//     "VTTessaryRules.dat.damaged-<UTC time>", logged once and kept for takeLoadProblem(); the
//     set starts empty. When it cannot be moved, saving is refused.
//   - Present but unreadable: never written over; saving is refused and logged.
//   - Trust: save() stores the SHA-256 of what it wrote under the user default
//     "tessaryRulesDigest". A file whose digest differs (put there from outside) loads as not
//     approved, and stays so, also through saves, until approve().
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/Tessary/VTTessaryRule.h"

namespace platform {
class UserDefaults;
}

inline constexpr const char* kVTTessaryRulesChangedNotification = "tessaryRulesChanged";
inline constexpr const char* kVTTessaryRulesFileName = "VTTessaryRules.dat";
inline constexpr const char* kVTTessaryRulesDigestKey = "tessaryRulesDigest";
inline constexpr qint64 kVTTessaryMaxRulesFileSize = qint64(64) * 1024 * 1024;

// What a run reads: the rules in order, and whether the file they came from is approved
// (program actions of rules that are not wait for the user's approval).
struct VTTessaryRuleSetSnapshot {
    QList<VTTessaryRule> rules;
    bool approved = true;
    quint64 generation = 0;  // grows with every published change

    // The first rule with this identifier; nothing for "".
    const VTTessaryRule* ruleWithID(const QString& ruleID) const;
};
using VTTessaryRuleSnapshotRef = std::shared_ptr<const VTTessaryRuleSetSnapshot>;

// Why the rules file was not used.
struct VTTessaryRulesFileProblem {
    QString path;
    QString movedTo;  // where the damaged file is now ("" when it could not be moved)
    QString reason;
};

class VTTessaryRuleSet {
  public:
    // The one shared set, loaded from the default file on first use (from any thread).
    static VTTessaryRuleSet& sharedRuleSet();
    // The default file's path; creates its folder when missing.
    static QString defaultRulesFilePath();

    // A set stored at the path (read at once), with its digest in these defaults.
    VTTessaryRuleSet(const QString& filePath, platform::UserDefaults& defaults);
    VTTessaryRuleSet(const VTTessaryRuleSet&) = delete;
    VTTessaryRuleSet& operator=(const VTTessaryRuleSet&) = delete;

    QString rulesFilePath() const { return m_path; }

    VTTessaryRuleSnapshotRef snapshot() const;
    // A copy of the current rules, for editing.
    QList<VTTessaryRule> rules() const { return snapshot()->rules; }
    // Publishes a changed list.
    void setRules(const QList<VTTessaryRule>& rules);
    // Edits the current list under the lock and publishes the result. The edit must not call
    // save().
    void updateRules(const std::function<void(QList<VTTessaryRule>&)>& edit);
    // Appends a rule (giving it an identifier when it has none).
    void addRule(const VTTessaryRule& rule);
    std::optional<VTTessaryRule> ruleWithID(const QString& ruleID) const;

    // Gives every rule an identifier, writes the file atomically and posts
    // "tessaryRulesChanged". False (logged, nothing posted, the file as it was) on failure.
    // Saves write one at a time, each the rules published when it began; readers and editors
    // do not wait for the file, only for taking the rules and recording the write.
    bool save();
    // Replaces the rules with the file's when it can be read and decoded (see above).
    void load();

    // Whether an enabled rule of the phase (none: "Preprocess") whose condition holds for the
    // file has an action of the type. The condition sees only the file name, path, extension,
    // kind, phase and text (none: ""); a rule without a condition holds.
    bool hasMatchingRulesForPhase(const QString& phase, quint64 actionType, const QString& path,
                                  const std::optional<QString>& text = std::nullopt) const;

    bool isApproved() const;
    // The user accepts the rules as they are: the file's digest is stored.
    void approve();
    // The problem met when loading, once; nothing afterwards or when there was none.
    std::optional<VTTessaryRulesFileProblem> takeLoadProblem();
    // True while saving is refused (the file could not be read, or a damaged one not moved).
    bool isWriteBlocked() const;

    // Called by save(), on its thread and outside the set's lock, once the file's bytes are made
    // and before they are written: tests hold a save in progress there. Set it while no save
    // runs.
    void setBeforeWriteHook(std::function<void()> hook);

  private:
    // Reads the file into the set; true when identifiers were given that the file lacks.
    bool readFileLocked();
    // save() without its notice.
    bool writeFile();
    void publishLocked(QList<VTTessaryRule> rules);
    void moveAsideLocked(const QString& reason);
    void storeDigestLocked();

    const QString m_path;
    platform::UserDefaults& m_defaults;
    // Saves and loads take m_fileLock, one at a time, before m_lock; m_lock guards the rest
    // and is never held while the file is encoded or written.
    std::mutex m_fileLock;
    std::function<void()> m_beforeWrite;  // under m_fileLock
    mutable std::recursive_mutex m_lock;
    VTTessaryRuleSnapshotRef m_snapshot;
    bool m_approved = true;
    bool m_writeBlocked = false;
    QString m_writeBlockedReason;
    QByteArray m_fileDigest;  // hex SHA-256 of the file as last read or written
    std::optional<VTTessaryRulesFileProblem> m_problem;
};
