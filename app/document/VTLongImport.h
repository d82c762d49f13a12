#pragma once
// A long import that one document waits for (a PDF's conversion, say): how far it is, for the
// window's status bar, and a cancel flag its worker reads between steps. The window's Cancel
// (and Esc) cancels it; quitting cancels every import still running, so that the program ends
// without waiting for one. Any thread, unless noted.
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class MarkdownDocument;

class VTLongImport : public std::enable_shared_from_this<VTLongImport> {
  public:
    // A running import of `document` (identity only: never dereferenced here); it counts as
    // running until the last reference to it is gone. `unit` names a step ("page").
    static std::shared_ptr<VTLongImport> start(const MarkdownDocument* document, const QString& what,
                                               const QString& unit = QStringLiteral("page"));
    ~VTLongImport();
    VTLongImport(const VTLongImport&) = delete;
    VTLongImport& operator=(const VTLongImport&) = delete;

    const MarkdownDocument* document() const { return m_document; }
    QString what() const { return m_what; }
    bool isCancelled() const { return m_cancelled.load(); }
    void cancel();
    // The steps done of the total; the status line says them ("Converting: page 3 of 40").
    void setProgress(int done, int total);
    int done() const { return m_done.load(); }
    int total() const { return m_total.load(); }
    QString progressText() const;

    // The import the calling thread works for, set by a Scope around the work (a converter
    // deep below the render reads it to report and to stop); null outside one.
    static VTLongImport* current();
    class Scope {
      public:
        explicit Scope(std::shared_ptr<VTLongImport> import);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        std::shared_ptr<VTLongImport> m_import;
        VTLongImport* m_previous;
    };

    // The newest running import of the document, or none.
    static std::shared_ptr<VTLongImport> runningFor(const MarkdownDocument* document);
    static int runningCount();
    static void cancelAll();

  private:
    VTLongImport(const MarkdownDocument* document, const QString& what, const QString& unit);
    void announce();

    const MarkdownDocument* m_document;
    const QString m_what;
    const QString m_unit;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_done{0};
    std::atomic<int> m_total{0};
    std::atomic<bool> m_announcePending{false};
};

// Tells the main thread that an import of a document began, moved on or ended (coalesced: one
// report for a run of progress steps).
class VTLongImportSignals : public QObject {
    Q_OBJECT
  public:
    static VTLongImportSignals& shared();
  Q_SIGNALS:
    void changed(const MarkdownDocument* document);
};
