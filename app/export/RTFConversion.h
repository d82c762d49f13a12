#pragma once
// Rich text from HTML: RTF text for the pasteboard, and RTF, RTFD, ODT, DOC and DOCX files
// from a "web archive" (on this system the page's HTML after its export rendering, images as
// data URLs). RTF, RTFD and ODT are written by our own writers; DOC and DOCX have no such
// route and go through LibreOffice when it is installed.
//
// Converted files get unique names in the private temporary folder (mode 0700), so
// conversions may overlap; the caller moves the file into place or removes it.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

#include "platform/core/VTError.h"

class MarkdownDocument;

namespace NSString_RTF {

inline constexpr const char* kErrorDomain = "NSStringRTFErrorDomain";
enum ErrorCode {
    ConverterUnavailable = 1,  // no LibreOffice
    ConversionFailed = 2,      // the converter failed, timed out or wrote nothing
    UnsupportedFormat = 3,
    PageTooLarge = 4,
    WriteFailed = 5,
};

// RTF text of an HTML page; none for a page over 64 MB.
std::optional<QString> rtfFromHTML(const QString& html);

// The path of the converted file ("rtf", "rtfd" (a folder), "odt", "doc", "docx"; any case);
// none with the error when nothing was written.
std::optional<QString> rtfFromWebArchive(const QByteArray& archive, const QString& outputFormat,
                                         VTError* error);
std::optional<QString> docFromWebArchive(const QByteArray& archive, VTError* error);

// Logs at info level when debugMode is on.
void logger(const QString& message);

// The class list of the proofing page's body.
QString proofingClassList(bool avoidWordsHighlighted);
// The page in which a document in proofing mode goes to the converter.
QString proofingPage(const QString& locale, const QString& title, const QString& html,
                     const QString& classList);

// The LibreOffice program: "soffice" looked up in PATH.
QString officeConverterPath();
// The page is read as a Writer document, whatever its extension suggests.
inline constexpr const char* kOfficeHTMLImportFilter = "HTML (StarWriter)";
// The "--convert-to" value for a format: its extension and the export filter by name
// ("doc:MS Word 97"); other formats by extension alone.
QString officeConversionTarget(const QString& format);
// How long a LibreOffice conversion may take (120 s unless changed).
void setOfficeConversionTimeout(std::chrono::milliseconds timeout);

}  // namespace NSString_RTF
