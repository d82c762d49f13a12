/*
 * Opens a PDF from memory with poppler, hands out its pages, and offers the same pages through
 * qpdf on demand. open reads the whole file into a shared buffer, and both libraries read from
 * that buffer, so it must outlive them. A document that needs a password opens in a locked state
 * with no pages until unlock succeeds. The password is then kept for reopened, which builds a
 * separate poppler document over the same bytes, and for qpdfPage.
 */
#include "DocumentImpl.h"

#include <poppler-global.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

namespace PDFScribe {
namespace {

// poppler takes the length as an int, so larger input is refused rather than cut. It reads from
// the given bytes without copying them, so the caller must keep them alive as long as the
// document.
std::unique_ptr<poppler::document> loadPoppler(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
}

// One empty page, with a correct cross-reference table.
std::string blankPagePDF() {
    const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (int i = 0; i < 3; ++i) {
        // The cross-reference table needs the byte position of each object, taken just before it
        // is written. The first is 9, the length of the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        std::string digits = std::to_string(offset);
        // Each entry must be exactly 20 bytes, so the offset is padded to ten digits: 9 becomes
        // "0000000009". The space before the newline is part of that length.
        out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
    }
    out += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Poppler reports damaged objects on standard error; the module stays quiet unless asked.
// Poppler also sets up process-wide state the first time it draws a page (the colour
// profiles every graphics state shares) without a lock: two workers drawing their first pages
// at once could both set it and free it twice. One blank page drawn here, before any worker
// exists, settles it for the rest of the run.
void preparePoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
        // Declared before the document so that it is destroyed after it.
        const std::string bytes = blankPagePDF();
        if (std::unique_ptr<poppler::document> doc = loadPoppler(bytes))
            if (std::unique_ptr<poppler::page> page{doc->create_page(0)}) (void)page->text_list();
    });
}

}  // namespace

PDFDocument::PDFDocument(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PDFDocument::~PDFDocument() = default;

std::unique_ptr<PDFDocument> PDFDocument::open(const std::string& path) {
    preparePoppler();
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (!in && !in.eof()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->bytes = std::make_shared<const std::string>(buffer.str());
    impl->document = loadPoppler(*impl->bytes);
    if (!impl->document) return nullptr;
    return std::unique_ptr<PDFDocument>(new PDFDocument(std::move(impl)));
}

bool PDFDocument::isLocked() const { return m_impl->document->is_locked(); }

// The one password is tried as both owner and user password. It is stored only on success.
bool PDFDocument::unlock(const std::string& password) {
    // poppler's unlock answers "still locked".
    if (m_impl->document->unlock(password, password)) return false;
    m_impl->password = password;
    return true;
}

// Reports 0 while locked, which also makes page() return null for every index until the document
// is unlocked.
int PDFDocument::pageCount() const {
    return m_impl->document->is_locked() ? 0 : m_impl->document->pages();
}

std::unique_ptr<PDFPage> PDFDocument::page(int index) {
    if (index < 0 || index >= pageCount()) return nullptr;
    auto impl = std::make_unique<PDFPage::Impl>();
    impl->page.reset(m_impl->document->create_page(index));
    if (!impl->page) return nullptr;
    // A plain pointer without ownership: the page must not be used after its document is
    // destroyed.
    impl->owner = m_impl.get();
    impl->index = index;
    return std::make_unique<PDFPage>(std::move(impl));
}

// Shares the bytes instead of reading the file again, but has its own poppler state. The copy is
// unlocked with the stored password; without one it may come back locked.
std::unique_ptr<PDFDocument> PDFDocument::reopened() const {
    auto impl = std::make_unique<Impl>();
    impl->bytes = m_impl->bytes;
    impl->document = loadPoppler(*impl->bytes);
    if (!impl->document) return nullptr;
    auto copy = std::unique_ptr<PDFDocument>(new PDFDocument(std::move(impl)));
    if (copy->isLocked() && !m_impl->password.empty()) copy->unlock(m_impl->password);
    return copy;
}

// Parses with qpdf on the first call and keeps the outcome, so a failure is not tried again and
// gives null from then on. The password is read at that first call. The returned pointer refers
// into qpdfPages and stays owned by this object.
QPDFPageObjectHelper* PDFDocument::Impl::qpdfPage(int index) {
    if (!qpdfTried) {
        qpdfTried = true;
        try {
            auto q = std::make_unique<QPDF>();
            q->setSuppressWarnings(true);
            q->setAttemptRecovery(true);
            q->processMemoryFile("pdf", bytes->data(), bytes->size(),
                                 password.empty() ? nullptr : password.c_str());
            qpdfPages = QPDFPageDocumentHelper(*q).getAllPages();
            // Moving the unique_ptr leaves the QPDF object where it is, so the page helpers
            // collected above remain valid.
            qpdf = std::move(q);
        } catch (const std::exception&) {
            qpdf.reset();
            qpdfPages.clear();
        }
    }
    if (!qpdf || index < 0 || index >= static_cast<int>(qpdfPages.size())) return nullptr;
    return &qpdfPages[static_cast<std::size_t>(index)];
}

PDFPage::PDFPage(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
PDFPage::~PDFPage() = default;

int PDFPage::index() const { return m_impl->index; }

// Keeps only the size and puts the origin at zero: a box from (10, 20) to (110, 220) becomes 0, 0,
// 100, 200.
Rect PDFPage::mediaBox() const {
    const poppler::rectf r = m_impl->page->page_rect(poppler::media_box);
    return {0, 0, r.width(), r.height()};
}

}  // namespace PDFScribe
