#pragma once
// The debug log window: one read-only monospaced text view that keeps only the last 500
// characters written to it, and a command that copies them. One shared instance per process,
// made on first use; closing the window keeps it and its text.
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/document/VTSharedTextFields.h"

class QWidget;

class VTDebugLogViewer : public QObject {
    Q_OBJECT
  public:
    static constexpr qsizetype kMaxLogLength = 500;

    // Any thread; the window is made on the main thread.
    static VTDebugLogViewer* sharedLogViewer();
    static QString nibName() { return QStringLiteral("VTDebugLogViewer"); }

    void showWindow();
    void close();
    void copyLog();
    // Appends a line break and the text, then keeps the last 500 characters; a null text
    // changes nothing.
    void writeLog(const QString& text);

    QWidget* window() const { return m_window; }
    VTMonoTextField* logField() const { return m_logField; }
    QString text() const;

  private:
    VTDebugLogViewer();
    QPointer<QWidget> m_window;
    QPointer<VTMonoTextField> m_logField;
};
