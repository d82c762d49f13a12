#pragma once
// The texts the document puts into its page that need nothing of the document itself: the
// error page and why a source cannot be read, a rendered page without the previous render's
// edit markers, a bundled script as a script literal.
#include <QString>
#include <optional>

namespace VTDocumentPageText {

// The error page itself (texts as given; the title and headline are escaped).
QString errorPageHTML(const QString& title, const QString& headline, const QString& subhead,
                      const QString& subhead2, const QString& suggestion,
                      const QString& suggestion2, const QString& css, bool dark);
// Why a document's file cannot be read at all, when that is plain from the file system.
// NotAFile: something other than a regular file is at the path (a folder, a pipe).
// Unreadable: a regular file whose read fails (the disk's error, a system file that gives no text).
enum class OpenFailure { None, Missing, Denied, NotText, NotAFile, Unreadable };
OpenFailure openFailureOf(const QString& path);
// The HTML without the first-change markers and the empty paragraphs they leave.
QString removeDiffPoint(const QString& html);
// The bundled script of that name escaped for a script string; none when it cannot be read.
std::optional<QString> stringWithJavaScriptFile(const QString& resourceName);

}  // namespace VTDocumentPageText
