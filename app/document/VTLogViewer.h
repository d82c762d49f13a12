#pragma once
// The shared processing-log window: the rules engine writes one coloured line per step of a
// rule run. A plain window with one read-only scrolling text view and a Clear button; its text
// lives only in memory and starts empty at each launch.
#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

class VTLogViewer : public QObject {
    Q_OBJECT
  public:
    // The one instance, made on the main thread on first use (a caller on another thread waits
    // until it exists). Its window is built at once but not shown. Null without a QApplication.
    static VTLogViewer* sharedLogViewer();

    // Appends one line in the type's colour: 0 blue (run headers, neutral lines), 1 teal (start
    // of a phase), 2 green (success), 3 red (failure), any other value the text colour. With an
    // icon the line is "icon message". A line feed is added unless the text ends with one.
    // Callable from any thread: off the main thread the call is queued to it.
    void logMessage(const QString& message, unsigned type, const QString& icon = QString());

    // Brings the window forward (the shell's "show processor log" command).
    void showWindow();

    QWidget* window() const { return m_window; }
    QPlainTextEdit* logTextView() const { return m_logTextView; }

    static QColor colorForType(unsigned type, const QPalette& palette);

  public Q_SLOTS:
    // Empties the text view; callable from any thread.
    void clearLog();

  private:
    VTLogViewer();
    ~VTLogViewer() override;
    void loadWindow();

    QPointer<QWidget> m_window;
    QPointer<QPlainTextEdit> m_logTextView;
};
