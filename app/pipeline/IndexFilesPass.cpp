// Index files met by the Markdown pass: a MultiMarkdown merge list, Leanpub's book.txt or
// GitBook's summary.md becomes the text of the files it lists, each of them watched.
#include <QSet>

#include "app/document/MarkdownDocument.h"
#include "app/document/VASandboxFileAccess.h"
#include "app/document/VTFileAccess.h"
#include "app/document/VTIncludeState.h"
#include "app/pipeline/DocumentIncludes.h"
#include "app/pipeline/IncludeSupport.h"
#include "app/processing/IndexFileMerge.h"
#include "app/processing/TextScanning.h"
#include "platform/core/Log.h"
#include "platform/core/Regex.h"
#include "platform/core/UserDefaults.h"

using platform::Regex;

namespace {

QString firstLine(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (VTNSString::scanning::isLineTerminator(text.at(i).unicode())) return text.left(i);
    }
    return text;
}

// A GitBook summary reduced to the file names its list items link, each once.
QString gitBookSummaryAsIndex(const QString& text) {
    // The three replacements build on each other in this order: the title goes, "*
    // [Setup](guide.md#setup)" becomes "guide.md#setup", and with a newline after it the heading
    // pattern cuts that to "guide.md". Were the heading pattern run first, it would cut off the
    // closing parenthesis and the item would no longer match as a link.
    static const Regex kTitle(QStringLiteral("^# .*\n+"));
    static const Regex kLinkedItem(QStringLiteral("[*+-] \\[.*?\\]\\((.*?)\\).*"));
    static const Regex kHeading(QStringLiteral("#.*?\n"));
    QString converted = kTitle.replaceAll(text, QString());
    converted = kLinkedItem.replaceAll(converted, QStringLiteral("$1"));
    converted = kHeading.replaceAll(converted, QStringLiteral("\n"));
    QStringList kept;
    QSet<QString> seen;
    for (const QString& line : converted.split(QLatin1Char('\n'))) {
        const QString trimmed = VTNSString::scanning::trimmedBlanksAndNewlines(line);
        if (!trimmed.isEmpty()) {
            // Repeats are judged by the trimmed name, while the line that is kept retains its
            // indentation. Blank lines are not checked for repeats.
            if (seen.contains(trimmed)) continue;
            seen.insert(trimmed);
        }
        kept.append(line);
    }
    DDLogInfo(QStringLiteral("GitBook format converted"));
    return kept.join(QLatin1Char('\n'));
}

}  // namespace

std::optional<QString> VTDocumentIncludes::handleIndexFile(const QString& text,
                                                           const QString& base) {
    static const Regex kMergeLine(QStringLiteral("(?i:^(#\\s*merge|frontmatter:)\\s*$)"));
    auto& defaults = platform::UserDefaults::standardUserDefaults();
    const QString documentName = VTPath::lastPathComponent(baseURLPath()).toLower();
    // Taken from the name alone, so a summary.md that qualifies through its merge line is
    // converted and merged as a GitBook summary even with the setting off.
    const bool isSummary = documentName == QLatin1String("summary.md");
    const bool isIndex = kMergeLine.hasMatch(firstLine(text)) ||
                         (defaults.boolForKey(QStringLiteral("bookTxtIsLeanpub")) &&
                          documentName == QLatin1String("book.txt")) ||
                         (defaults.boolForKey(QStringLiteral("summaryMdIsGitBook")) && isSummary);
    if (!isIndex) return std::nullopt;
    DDLogInfo(QStringLiteral("Matched index file regex"));

    const QString index = isSummary ? gitBookSummaryAsIndex(text) : text;
    const QString mergeFlag = QString::fromLatin1(kMergeFlag);
    // The flag lets the merge run once for as long as the include state holds it; a later call
    // gets the index text back, not the merged files.
    if (VTIncludeState::of(m_document).fileLoadCountContains(mergeFlag)) return index;

    // The listed files are watched under the very paths the merge reads them from.
    for (const MMDMerge::Entry& entry : MMDMerge::entriesFromString(index, baseURLFolder()))
        m_document.addIncludedFile(entry.path);
    VTIncludeState::of(m_document).appendFileLoadCount(mergeFlag);

    const QStringList watched = m_document.includedFiles();
    if (watched.isEmpty()) return index;
    QVariantList items;
    for (const QString& path : watched) items.append(path);
    const QString folder = VASandboxFileAccess::getParentPath(items);
    if (folder.isEmpty()) return std::nullopt;
    // openAccess is tried only when the folder is not yet accessible and has no open bookmark. If
    // access still fails, the unmerged index is returned rather than no value.
    const bool accessible =
        VTFileAccess::isAccessible(folder) ||
        (!VTIncludeState::of(m_document).hasOpenSecurityBookmark(folder) && openAccess(folder));
    if (!accessible) {
        DDLogError(QStringLiteral("Unable to get permission to access %1").arg(folder));
        return index;
    }
    // A GitBook merge is final here, while the other kinds of index go on through
    // insertIncludedFiles, with base turned into a file URL.
    if (isSummary) return mmdMerge(index);
    return insertIncludedFiles(mmdMerge(index), QUrl::fromLocalFile(base), true);
}
