#pragma once
// The application's door into PDFScribe: one blocking call that converts a PDF into a Markdown
// file and an "assets" folder beside it, with plain out-parameters instead of exceptions.
#include <functional>
#include <optional>
#include <string>

namespace PDFScribe {

struct ConversionError {
    // "PDFScribe" for the module's own errors, "FileSystem" for the file system's.
    std::string domain;
    int code = 0;
    // A readable sentence for the user.
    std::string message;
};

class PDFToMarkdownConverter {
  public:
    // Converts the PDF at `path` into `destinationPath` (replaced when present). Returns the
    // Markdown (possibly empty), or none with `error` filled. `assetPath` receives the assets
    // folder on success. Either out-parameter may be null. Safe to call from any thread.
    // `pages` hears of each page read (done, total) and stops the conversion by answering
    // false; a stopped conversion fails with code `cancelledCode`.
    std::optional<std::string> markdownFromPDFAtPath(
        const std::string& path, const std::string& destinationPath, std::string* assetPath,
        ConversionError* error, const std::function<bool(int done, int total)>& pages = {}) const;

    static constexpr int cancelledCode = 5;

    static constexpr const char* passwordProtectedMessage = "This PDF is password-protected.";
};

}  // namespace PDFScribe
