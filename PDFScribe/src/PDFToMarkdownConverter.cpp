/*
 * Offers the conversion as one blocking call that returns the finished Markdown as a string. It
 * creates the target and assets folders, runs PDFMarkdownConverter on a separate thread, and then
 * reads the written file back. Exceptions from the converter are turned into a ConversionError for
 * the caller.
 */
#include "PDFScribe/PDFToMarkdownConverter.h"

#include "PDFScribe/PDFMarkdownConverter.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace PDFScribe {
namespace {

ConversionError fileSystemError(const std::error_code& ec, const std::string& what) {
    return {"FileSystem", ec.value(), what.empty() ? ec.message() : what};
}

}  // namespace

std::optional<std::string> PDFToMarkdownConverter::markdownFromPDFAtPath(
    const std::string& path, const std::string& destinationPath, std::string* assetPath,
    ConversionError* error, const std::function<bool(int done, int total)>& pages) const {
    const fs::path destination(destinationPath);
    const fs::path folder = destination.parent_path();
    const fs::path assets = folder / "assets";

    // The conversion runs on its own thread and this one waits for it, as the app expects of
    // a blocking call on a background queue.
    std::optional<ConversionError> failure;
    // The thread writes failure and the caller reads it only after join(), so it needs no lock.
    std::thread task([&] {
        std::error_code ec;
        if (!folder.empty()) {
            fs::create_directories(folder, ec);
            if (ec) {
                failure = fileSystemError(ec, "The folder “" + folder.string() + "” could not be created: " + ec.message());
                return;
            }
        }
        // A folder that already exists is no error, so repeated conversions can share one assets
        // folder.
        fs::create_directories(assets, ec);
        if (ec) {
            failure = fileSystemError(ec, "The folder “" + assets.string() + "” could not be created: " + ec.message());
            return;
        }
        ProcessingOptions options;
        options.disableCache = true;
        // An exception that left the thread's function would end the process, so each one is
        // caught here and recorded. Cancelling through pages also arrives this way, as a
        // PDFConversionError with its own kind.
        try {
            PDFMarkdownConverter converter(path, destination.string(), assets.string(), options);
            converter.setPageProgress(pages);
            converter.convert();
        } catch (const PDFConversionError& e) {
            // The module's text names a command-line option the app does not have.
            const bool locked = e.kind() == PDFConversionError::Kind::passwordRequired ||
                                e.kind() == PDFConversionError::Kind::incorrectPassword;
            failure = ConversionError{"PDFScribe", static_cast<int>(e.kind()),
                                      locked ? passwordProtectedMessage : e.description()};
        } catch (const fs::filesystem_error& e) {
            failure = fileSystemError(e.code(), "The Markdown file could not be written: " + e.code().message());
        } catch (const std::exception& e) {
            failure = ConversionError{"PDFScribe", 0, std::string("Conversion failed: ") + e.what()};
        }
    });
    task.join();

    // On failure assetPath is left unchanged, and error is filled only if the caller passed one.
    if (failure) {
        if (error) *error = *failure;
        return std::nullopt;
    }
    if (assetPath) *assetPath = assets.string();
    std::ifstream in(destination, std::ios::binary);
    std::ostringstream text;
    // An empty file sets the failure flag on text, not on in, so it is returned as an empty string
    // and not as an error.
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        if (error) *error = ConversionError{"FileSystem", EIO, "The Markdown file could not be read back."};
        return std::nullopt;
    }
    return text.str();
}

}  // namespace PDFScribe
