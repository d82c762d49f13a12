/*
 * Gives a test one live action cell with its own rule set, defaults and scratch folder. A test
 * builds a Row, passes an action to show, finds controls through ref or control and works them,
 * then compares param with the updates the delegate kept. The cell holds pointers to the set and
 * the delegate, so both must outlive it.
 */
#pragma once
// An action row on its own, over a rule set of the test's, with a delegate that records what
// the row reports.
#include <QList>
#include <QPair>
#include <QVariant>
#include <memory>

#include "app/Tessary/VTTessaryActionCellView.h"
#include "app/Tessary/VTTessaryRuleSet.h"
#include "platform/core/UserDefaults.h"
#include "tests/support/TestSupport.h"

namespace tessarytest {

// Updates and heights stay in the order of the calls, so a test can check which key was reported
// first.
struct RecordingDelegate : VTTessaryActionCellViewDelegate {
    QList<QPair<QString, QVariant>> updates;
    QList<double> heights;
    int popupRequests = 0;
    bool actionCellDidRequestEditPopup(VTTessaryActionCellView*, QWidget*) override {
        ++popupRequests;
        return true;
    }
    void actionCellViewDidUpdateParameter(VTTessaryActionCellView*, const QString& key, const QVariant& value) override {
        updates << qMakePair(key, value);
    }
    void actionCellViewDidUpdateHeight(VTTessaryActionCellView*, double height, int) override { heights << height; }
    QStringList keys() const {
        QStringList k;
        for (const auto& u : updates) k << u.first;
        return k;
    }
};

// Members are initialised top down: the folder comes first because the defaults and the set build
// their paths from it. The cell stands last, so it is destroyed while the set and delegate still
// exist.
struct Row {
    QString dir = testsupport::scratchDir("row");
    platform::UserDefaults defaults{dir + "/defaults.plist"};
    VTTessaryRuleSet set{dir + "/VTTessaryRules.dat", defaults};
    RecordingDelegate delegate;
    VTTessaryActionCellView cell;

    explicit Row(const QString& phase = QStringLiteral("Process")) {
        cell.setRuleSet(&set);
        cell.setDelegate(&delegate);
        cell.setPhase(phase);
        // Empty choices keep the machine's own styles, shortcuts and services out of the fields.
        cell.setChoices(std::make_shared<VTTessaryActionChoices>());
    }
    void show(const VTTessaryAction& action) { cell.updateFieldsForAction(action); }
    QVariant param(const char* key) const { return cell.action().parameter(QString::fromLatin1(key)); }
    template <typename T>
    T* ref(const char* name) const {
        return qobject_cast<T*>(cell.fieldRef(QString::fromLatin1(name)));
    }
    template <typename T>
    T* control(const QString& name) const {
        // Name and widget type must both match, otherwise the search goes on and may end in
        // nullptr.
        for (QWidget* w : cell.controls())
            if (w->objectName() == name)
                if (auto* t = qobject_cast<T*>(w)) return t;
        return nullptr;
    }
};

}  // namespace tessarytest
