#pragma once
// Small helpers shared by the include passes.
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

#include <cerrno>
#include <sys/stat.h>

#include "app/document/FileContentsHash.h"
#include "app/document/VTPathUtilities.h"

namespace includes {

inline bool existsAtPath(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}
// A symbolic link whose chain of links leads back into itself: it names an entry, yet no
// file can be reached through it.
inline bool isLinkLoop(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
    return ::stat(name.constData(), &st) != 0 && errno == ELOOP;
}
inline bool isFolder(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}
inline bool isFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

using VTPath::pathOfURL;

// The folder of a path ("" for "").
inline QString folderOf(const QString& path) {
    return path.isEmpty() ? QString() : VTPath::deletingLastPathComponent(path);
}

inline QString percentDecoded(const QString& text) {
    return VTPath::removingPercentEncoding(text).value_or(text);
}

// The path percent-encoded as a URL path, with "~" as "%7E" as well.
QString urlPathForm(const QString& path);

// The target of an include as written, decoded and trimmed; nothing when it cannot be one
// (empty, longer than 512 characters, a URL, a variable, a wiki link or a metadata line).
std::optional<QString> filteredIncludeTarget(const QString& raw);

// A "/" or "~" target made absolute, anything else placed below the base folder.
QString resolvedIncludeTarget(const QString& target, const QString& base);

// Whether the HTML holds a Mermaid code block: a pre start tag, then (after white space) a code
// start tag that names "mermaid" as a word, letters in any case. The pattern is tried only at
// each "<pre", on the text up to where its match would have to end.
bool holdsMermaidCodeBlock(const QString& html);

// The first "<!--" at or after `from` that white space and "vantry:" in any case may follow, as
// the include marker comments' pattern reads them ("<!--\s*vantry:"), or -1: every place that
// pattern matches at is one of these.
qsizetype VTNextMarkerCommentStart(QStringView text, qsizetype from);

// For each of the ascending positions of the text, whether it lies where the page has running
// text: outside every tag (its attribute values too), comment, declaration and processing
// instruction, and outside the content of the elements that hold no running text (scripts,
// styles, text areas, titles, frames' fallbacks, templates, preformatted text and code). With
// `markdown`, a backtick code span counts as code as well, and a tag left open counts only
// while one of its attribute values is. An include is one only at such a place.
QList<bool> atPageText(QStringView text, const QList<qsizetype>& positions, bool markdown);

// Lower-cased extension sets.
bool isTextExtension(const QString& extension);
bool isTableExtension(const QString& extension);
bool isOutlineExtension(const QString& extension);

// Which of the literals the include pass looks for a text holds, found in one pass over it
// instead of one search for each: held code ("VTCODEBLOCK-"), a raw include's "<<{", a link's
// "](", a reference's "]:" and an image's "![". The text is held with the answers, so a text
// sharing its buffer is that very text.
// With pageTriggers (the HTML pass over a page), also, in the same pass, whether a raw include
// may open there ("<<{", "&lt;&lt;{" or "«{", as written and in any case), and, in one more,
// which of the tags and words the pass's gates ask for it holds in any case: these answers are
// what the searches they stand for give (containsIgnoringCase and the like). A page that holds
// the last text so read (the render's body, read just before its page) is read only outside it
// and where the two meet.
class VTIncludeLiterals {
  public:
    explicit VTIncludeLiterals(const QString& text, bool pageTriggers = false);
    bool isFor(const QString& text) const {
        return text.constData() == m_text.constData() && text.size() == m_text.size();
    }
    bool codeBlock = false, rawOpening = false, linkOpening = false, referenceColon = false,
         imageOpening = false;
    bool pageTriggers = false;
    bool rawAsWritten = false, rawAnyCase = false;
    bool preTag = false, vantry = false, imageTag = false, sourceSet = false;

  private:
    bool literalAt(QStringView view, qsizetype i);
    // The answers of the places [from, to) of the text.
    void findWithPageWords(QStringView view, qsizetype from, qsizetype to);
    bool findAroundPart(QStringView view, const VTIncludeLiterals& part);
    QString m_text;
};

// Forgets the last page read for its words (VTIncludeLiterals keeps it for the next page): a
// closed document's page, tens of megabytes for a large one, would stay until another render.
void forgetLastPageRead();

// Local images that the text references (img src, srcset, Markdown images), resolved against
// the folder; existing files are appended to the list unless present. `mayHoldImageTag`, when
// given, is what containsIgnoringCase(text, "<img") answers, found out before.
void collectImagePathsFromContent(const QString& text, const QString& basePath,
                                  QStringList& filesToInclude,
                                  std::optional<bool> mayHoldImageTag = std::nullopt,
                                  const VTIncludeLiterals* literals = nullptr);

}  // namespace includes
