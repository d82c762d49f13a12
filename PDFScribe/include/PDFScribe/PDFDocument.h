#pragma once
// An opened PDF: the file's bytes with one poppler document over them. Poppler documents are
// not safe for concurrent use, so every worker takes its own `reopened()` copy (sharing the
// bytes, not the parser).
#include "PDFScribe/Models.h"

#include <cstdint>
#include <memory>
#include <string>

namespace PDFScribe {

class PDFPage;

class PDFDocument {
  public:
    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    // Null when the file is missing, unreadable or not a PDF.
    static std::unique_ptr<PDFDocument> open(const std::string& path);

    bool isLocked() const;
    // True when the password opens the document (user or owner password).
    bool unlock(const std::string& password);
    int pageCount() const;
    // Null for an index the document cannot deliver.
    std::unique_ptr<PDFPage> page(int index);
    // A second, independent document over the same bytes, unlocked the same way.
    std::unique_ptr<PDFDocument> reopened() const;

    struct Impl;
    Impl& impl() { return *m_impl; }

  private:
    explicit PDFDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// One page of a PDFDocument; valid while its document lives.
class PDFPage {
  public:
    ~PDFPage();
    PDFPage(const PDFPage&) = delete;
    PDFPage& operator=(const PDFPage&) = delete;

    int index() const;
    // The media box; its origin is the origin of page space.
    Rect mediaBox() const;

    struct Impl;
    Impl& impl() { return *m_impl; }
    explicit PDFPage(std::unique_ptr<Impl> impl);

  private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace PDFScribe
