#pragma once
// Internals of PDFDocument and PDFPage shared by the page processor and the asset extractor.
#include "PDFScribe/PDFDocument.h"

#include <poppler-document.h>
#include <poppler-page.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <string>
#include <vector>

namespace PDFScribe {

struct PDFDocument::Impl {
    std::shared_ptr<const std::string> bytes;
    std::unique_ptr<poppler::document> document;
    std::string password;

    // The object-level view of the same bytes, made on first use (image streams).
    bool qpdfTried = false;
    std::unique_ptr<QPDF> qpdf;
    std::vector<QPDFPageObjectHelper> qpdfPages;
    QPDFPageObjectHelper* qpdfPage(int index);
};

struct PDFPage::Impl {
    PDFDocument::Impl* owner = nullptr;
    std::unique_ptr<poppler::page> page;
    int index = 0;
};

}  // namespace PDFScribe
