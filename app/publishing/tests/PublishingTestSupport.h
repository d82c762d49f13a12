/*
 * Replaces what the publishing code reaches outside itself, such as alerts, the keyring and the
 * scheme registration, with objects in memory that a test can script and inspect. Making an
 * Environment installs them in the process-wide services and reloads the shared account; connect()
 * then logs that account in against a given base URL. Because this state is shared by the whole
 * process, a test makes its Environment before it touches the account or a window.
 */
#pragma once
// Shared pieces of the publishing tests: a prompter that answers from a script and records
// every alert, a scheme runner in memory, and an account connected to a fake service.
#include <QList>
#include <QStringList>
#include <deque>
#include <memory>

#include "app/publishing/VTPublishingServices.h"
#include "app/publishing/VTShareAccount.h"
#include "app/publishing/VTShareHTTPAPIClient.h"
#include "app/publishing/VTShareLoginURL.h"
#include "platform/core/UserDefaults.h"
#include "platform/services/Keyring.h"

namespace pubtest {

class RecordingPrompter : public VTPublishingPrompter {
  public:
    VTPublishAlertAnswer runAlert(const VTPublishAlert& alert) override {
        alerts.append(alert);
        // The alert is recorded first, so one the script did not expect still shows in messages();
        // it gets a default-made answer instead of blocking the test.
        if (answers.empty()) return {};
        VTPublishAlertAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    void beep() override { ++beeps; }
    bool openURL(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    void copyToPasteboard(const QString& text) override { copied.append(text); }
    QString runSavePanel(const QString&, const QString& name, const QString&) override {
        savePanelNames.append(name);
        return savePanelAnswer;
    }
    void openDocument(const QString& path) override { openedDocuments.append(path); }

    // Answers are used up in the order they were added, one for each alert, so they must be queued
    // before the step that raises the alert.
    void answer(int button, int popup = 0, const QString& text = QString()) {
        answers.push_back({button, popup, text});
    }
    QStringList messages() const {
        QStringList list;
        for (const auto& a : alerts) list << a.message;
        return list;
    }

    QList<VTPublishAlert> alerts;
    std::deque<VTPublishAlertAnswer> answers;
    int beeps = 0;
    QList<QUrl> opened;
    QStringList copied, savePanelNames, openedDocuments;
    QString savePanelAnswer;
};

// Holds one handler whatever scheme is asked about; sets keeps each call in order, repeated ids
// included.
class MemorySchemeRunner : public VTSchemeHandlerRunner {
  public:
    bool applicationEntryInstalled() override { return installed; }
    QString defaultHandler(const QString&) override { return current; }
    void setDefaultHandler(const QString& id, const QString&) override {
        current = id;
        sets << id;
    }
    bool installed = true;
    QString current;
    QStringList sets;
};

struct Environment {
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    std::shared_ptr<MemorySchemeRunner> runner = std::make_shared<MemorySchemeRunner>();
    std::shared_ptr<platform::MemoryKeyring> keyring = std::make_shared<platform::MemoryKeyring>();

    Environment() {
        VTPublishingServices::setPrompter(prompter);
        VTPublishingServices::setSchemeRunner(runner);
        platform::setSharedKeyring(keyring);
        defaults().setObject(QStringLiteral("share.example"), QStringLiteral("VTShareServiceHost"));
        defaults().setDouble(2.0, QStringLiteral("VTShareRequestTimeout"));
        VTShareHTTPAPIClient::TransportOptions options;
        options.allowPlainHTTPToLoopback = true;
        VTShareHTTPAPIClient::setDefaultTransportOptions(options);
        // Has to follow setSharedKeyring(): the shared account outlives a single test and would
        // otherwise keep the credentials of the one before.
        VTShareAccount::sharedAccount().reloadCredentials();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standardUserDefaults(); }

    // Connects the shared account to a base URL (its host then allowed).
    static void connect(const QString& base, const QString& label = QStringLiteral("Desk")) {
        defaults().setObject(QVariantList{QUrl(base).host()}, QStringLiteral("VTShareAllowedAPIHosts"));
        VTShareLoginURL login;
        login.apiToken = QStringLiteral("tok-SECRET-1");
        login.deviceKey = QStringLiteral("dev-SECRET-2");
        login.apiBase = QUrl(base);
        login.label = label;
        VTShareAccount::sharedAccount().storeLogin(&login);
    }
};

}  // namespace pubtest
