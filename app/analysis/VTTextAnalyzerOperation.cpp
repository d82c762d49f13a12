#include "app/analysis/VTTextAnalyzerOperation.h"

#include <QObject>

#include "app/analysis/VTStatsStore.h"

VTTextAnalyzerOperation::VTTextAnalyzerOperation(const QString& opType,
                                                 std::shared_ptr<VTStatsStore> statStore,
                                                 const QString& string,
                                                 const QVariantMap& dictionary,
                                                 const QString& criticType, QObject* delegate)
    : m_statStore(std::move(statStore)),
      m_opType(opType),
      m_delegate(delegate),
      m_criticType(criticType),
      m_string(string),
      m_dictionary(dictionary) {}

void VTTextAnalyzerOperation::cancel() {
    if (m_statStore) m_statStore->cancelAnalysis();
    m_delegate.clear();
    platform::Operation::cancel();
}

void VTTextAnalyzerOperation::main() {
    if (isCancelled()) return;
    if (m_opType != kUpdateWithStringOperationTypeKey || m_string.isEmpty() || !m_statStore) return;
    // The queue's cancelAllOperations only sets our flag: the store's analyzer watches it.
    std::weak_ptr<VTTextAnalyzerOperation> self = weak_from_this();
    m_statStore->updateWithString(m_string, [self] {
        const auto job = self.lock();
        return job && job->isCancelled();
    });
    if (isCancelled()) {
        m_statStore->cancelAnalysis();
        return;
    }
    m_delegate.clear();
}

QString VTTextAnalyzerOperation::description() const {
    return QStringLiteral(
               "VTTextAnalyzerOperation description:\n<VTTextAnalyzerOperation: 0x%1> statStore: "
               "%2\nopType: %3\ndictionary: %4\ncriticType: %5\nstring: %6\ndelegate: %7\n"
               "isExecuting: %8\nisFinished: %9\n")
        .arg(quintptr(this), 0, 16)
        .arg(m_statStore ? m_statStore->description() : QStringLiteral("(null)"))
        .arg(m_opType)
        .arg(m_dictionary.isEmpty() ? QStringLiteral("(null)") : QStringLiteral("{...}"))
        .arg(m_criticType.isNull() ? QStringLiteral("(null)") : m_criticType)
        .arg(m_string.left(200))
        .arg(m_delegate ? QStringLiteral("<document>") : QStringLiteral("(null)"))
        .arg(int(isExecuting()))
        .arg(int(isFinished()));
}
