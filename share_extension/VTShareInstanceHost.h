#pragma once
// The share program's way into Vantry on this system: the running instance's socket; without
// one, the `vantry` beside this program is started and the request sent once it listens.
#include <QString>

#include "share_extension/VTShareRequest.h"

class VTShareInstanceHost : public VTShareHost {
  public:
    static constexpr int kStartWaitMs = 10000;

    // `vantryExecutable` empty: the `vantry` in this program's folder.
    explicit VTShareInstanceHost(QString vantryExecutable = QString());

    bool openURL(const QUrl& url, const QString& text, QString* error) override;
    bool openURLInContainingApplication(const QUrl& url, const QString& text, QString* error) override;
    void log(const QString& line) override;

    // The folder this program was started from ("" when unknown).
    static QString ownFolder();

  private:
    bool send(const QUrl& url, const QString& text, QString* error, bool* noInstance);
    QString m_vantry;
};
