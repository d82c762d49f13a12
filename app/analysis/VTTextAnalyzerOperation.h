#pragma once
// One background statistics job: hands the document's text to its main statistics store,
// which counts, reports, computes readability and reports again, all on the job's worker
// thread. The job itself reports nothing. Cancelling it (also through its queue) stops the
// store's analysis at its next check.
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "platform/core/OperationQueue.h"

class QObject;
class VTStatsStore;

inline const QString kUpdateWithStringOperationTypeKey = QStringLiteral("kUpdateWithStringOperationTypeKey");

// Made with std::make_shared (the queues hold operations by shared pointer): the store's
// analyzer watches the job through a weak reference, so it never outlives what it asks.
class VTTextAnalyzerOperation : public platform::Operation,
                                public std::enable_shared_from_this<VTTextAnalyzerOperation> {
  public:
    VTTextAnalyzerOperation(const QString& opType, std::shared_ptr<VTStatsStore> statStore,
                            const QString& string, const QVariantMap& dictionary,
                            const QString& criticType, QObject* delegate);

    // Cancels the store's analysis, lets go of the delegate, then cancels the job.
    void cancel();
    QString description() const;

    std::shared_ptr<VTStatsStore> statStore() const { return m_statStore; }
    QString opType() const { return m_opType; }
    QString string() const { return m_string; }
    QString criticType() const { return m_criticType; }
    QVariantMap dictionary() const { return m_dictionary; }
    QObject* delegate() const { return m_delegate.data(); }

  protected:
    void main() override;

  private:
    std::shared_ptr<VTStatsStore> m_statStore;
    QString m_opType;
    QPointer<QObject> m_delegate;
    QString m_criticType;
    QString m_string;
    QVariantMap m_dictionary;
};
