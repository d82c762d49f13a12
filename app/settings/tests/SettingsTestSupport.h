#pragma once
#include <QList>
#include <QStringList>
#include <memory>

#include "app/document/VTAccessPrompter.h"

// Records every alert and answers from a script (default: the first button); choices are
// ticked as `tick` says.
class RecordingPrompter : public VTAccessPrompter {
  public:
    struct Shown {
        VTAlertRequest request;
        QStringList choices;  // unused
    };
    QList<Shown> alerts;
    QList<int> answers;  // button indexes, consumed in order
    bool tickSuppression = false;  // the alert's check box
    VTOpenPanelResult panelResult;
    QList<VTOpenPanelRequest> panels;

    VTOpenPanelResult runOpenPanel(const VTOpenPanelRequest& request) override {
        panels << request;
        return panelResult;
    }
    int runAlert(const VTAlertRequest& request, QWidget*) override {
        alerts << Shown{request, {}};
        return kAlertFirstButtonReturn + (answers.isEmpty() ? 0 : answers.takeFirst());
    }
    int runAlertWithSuppression(const VTAlertRequest& request, QWidget*, bool* suppressed) override {
        alerts << Shown{request, {}};
        if (suppressed) *suppressed = tickSuppression;
        return kAlertFirstButtonReturn + (answers.isEmpty() ? 0 : answers.takeFirst());
    }
    QStringList titles() const {
        QStringList out;
        for (const Shown& s : alerts) out << s.request.messageText;
        return out;
    }
};

inline std::shared_ptr<RecordingPrompter> installRecordingPrompter() {
    auto prompter = std::make_shared<RecordingPrompter>();
    VTSetSharedAccessPrompter(prompter);
    return prompter;
}
