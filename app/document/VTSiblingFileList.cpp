/*
 * Lists a folder's documents in file-browser order and steps from one to its neighbour. Both
 * listings take the visible entries, filter them by lower-case extension and sort them by name
 * with a per-thread ICU collator. Review mode also admits packages, which are folders, provided
 * they hold a text member to preview. siblingInURLs works on a list the caller passes in and
 * matches by resolved path, so it finds a file even when the two URLs are spelled differently.
 */
#include "app/document/VTSiblingFileList.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include "app/document/VTPathUtilities.h"
#include "platform/core/Log.h"
#include "platform/core/UserDefaults.h"

namespace {

struct CollatorCloser {
    void operator()(UCollator* c) const { ucol_close(c); }
};

// One collator per thread: ICU collators must not be shared between threads without care.
UCollator* collator() {
    // The collator is made on a thread's first comparison and kept, so a later change of the
    // default locale does not affect that thread.
    thread_local std::unique_ptr<UCollator, CollatorCloser> c = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C locale maps to en_US_POSIX, whose collation is code-point order: use the root
        // collation there, as a file browser would.
        const char* locale = uloc_getDefault();
        if (!locale || QByteArray(locale).startsWith("en_US_POSIX")) locale = "";
        UCollator* made = ucol_open(locale, &status);
        if (U_FAILURE(status) || !made) {
            // ICU calls return at once when the status passed in already holds an error, so it is
            // reset before the retry. If the root collator fails too, the result is null and the
            // comparison falls back to QString.
            status = U_ZERO_ERROR;
            made = ucol_open("", &status);
        }
        if (made) {
            status = U_ZERO_ERROR;
            ucol_setAttribute(made, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
            if (U_FAILURE(status)) DDLogWarn(QStringLiteral("Numeric collation is not available"));
        }
        return std::unique_ptr<UCollator, CollatorCloser>(made);
    }();
    return c.get();
}

QString comparablePath(const QUrl& url) {
    const QString standard = VTPath::standardizingPath(VTPath::pathOfURL(url));
    const QString real = VTPath::resolvingSymlinksInPath(standard);
    // An empty result from link resolution falls back to the standardised path, so unresolved URLs
    // do not all compare equal.
    return real.isEmpty() ? standard : real;
}

void sortByName(QList<QUrl>& urls) {
    std::stable_sort(urls.begin(), urls.end(), [](const QUrl& a, const QUrl& b) {
        return VTSiblingFileList::localizedStandardCompare(
                   VTPath::lastPathComponent(VTPath::pathOfURL(a)), VTPath::lastPathComponent(VTPath::pathOfURL(b))) < 0;
    });
}

// The folder's direct entries without hidden ones; nothing when it cannot be listed.
QFileInfoList visibleEntries(const QUrl& folder) {
    const QString path = VTPath::pathOfURL(folder);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir() || !info.isReadable()) return {};
    // Leaving out QDir::Hidden is what excludes hidden entries. Sorting is skipped because the
    // callers sort the filtered list themselves.
    return QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::NoSort);
}

}  // namespace

int VTSiblingFileList::localizedStandardCompare(const QString& a, const QString& b) {
    if (UCollator* c = collator()) {
        const UCollationResult r =
            ucol_strcoll(c, reinterpret_cast<const UChar*>(a.utf16()), int32_t(a.size()),
                         reinterpret_cast<const UChar*>(b.utf16()), int32_t(b.size()));
        if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
    } else {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        if (folded != 0) return folded < 0 ? -1 : 1;
    }
    // Numeric collation ignores leading zeros, so "file02" and "file2" tie above. The exact
    // comparison then puts "file02" first, and 0 is returned just for identical strings.
    const int exact = a.compare(b);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

QSet<QString> VTSiblingFileList::navigationExtensionsIncludingExtension(const QString& extension) {
    QSet<QString> set{"md",  "markdown",      "mdown", "mmdown", "mmd",  "mkdn",
                      "mkd", "multimarkdown", "txt",   "text",   "wiki", "taskpaper"};
    QString wikiExtension =
        platform::UserDefaults::standardUserDefaults().stringForKey("wikiLinkDefaultExtension");
    // The setting may be written as ".MD" or "md"; both end up as "md". The extension parameter
    // gets no such treatment and must come without its dot.
    if (wikiExtension.startsWith('.')) wikiExtension.remove(0, 1);
    if (!wikiExtension.isEmpty()) set.insert(wikiExtension.toLower());
    if (!extension.isEmpty()) set.insert(extension.toLower());
    return set;
}

QList<QUrl> VTSiblingFileList::documentURLsInDirectoryAtURL(const QUrl& folder,
                                                            const QString& currentExtension) {
    const QSet<QString> extensions = navigationExtensionsIncludingExtension(currentExtension);
    QList<QUrl> out;
    for (const QFileInfo& entry : visibleEntries(folder)) {
        if (entry.isDir()) continue;  // folders, and packages, which are folders here
        // suffix() is the part after the last dot, so "a.md.txt" counts as "txt". A name without a
        // dot gives an empty suffix, which is never put in the set.
        if (extensions.contains(entry.suffix().toLower()))
            out << QUrl::fromLocalFile(entry.absoluteFilePath());
    }
    sortByName(out);
    return out;
}

QSet<QString> VTSiblingFileList::reviewExtensions() {
    QSet<QString> set = navigationExtensionsIncludingExtension(QString());
    set.unite(QSet<QString>{"opml", "bike", "treeoutline", "docx"});
    return set;
}

QSet<QString> VTSiblingFileList::reviewPackageExtensions() {
    return {"textbundle", "biked"};
}

// Judges by the name alone: the path may be missing or be a plain file, so callers that need a
// folder check that themselves.
bool VTSiblingFileList::isReviewPackageURL(const QUrl& url) {
    return url.isLocalFile() &&
           reviewPackageExtensions().contains(VTPath::pathExtension(url.toLocalFile()).toLower());
}

QUrl VTSiblingFileList::previewURLForReviewItemAtURL(const QUrl& url) {
    if (!isReviewPackageURL(url)) return url;
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isDir()) return url;
    QList<QUrl> members;
    // Hidden members are included here, unlike in the folder listings. The dot in the prefix
    // matters: "Text.md" matches, "texture.png" does not.
    for (const QFileInfo& entry :
         QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        if (entry.fileName().toLower().startsWith(QLatin1String("text.")))
            members << QUrl::fromLocalFile(entry.absoluteFilePath());
    if (members.isEmpty()) return QUrl();
    // With several matches the sort decides: "text.html" comes before "text.md" and is the one
    // returned.
    sortByName(members);
    return members.first();
}

QList<QUrl> VTSiblingFileList::reviewableURLsInDirectoryAtURL(const QUrl& folder) {
    const QSet<QString> extensions = reviewExtensions();
    QList<QUrl> out;
    for (const QFileInfo& entry : visibleEntries(folder)) {
        // A lock file such as "~$report.docx" carries a reviewable extension and would otherwise
        // be listed as a document.
        if (entry.fileName().startsWith(QLatin1String("~$"))) continue;
        const QUrl url = QUrl::fromLocalFile(entry.absoluteFilePath());
        if (entry.isDir()) {
            if (!isReviewPackageURL(url)) continue;
            const QUrl preview = previewURLForReviewItemAtURL(url);
            // The package's own URL is listed, not the member's, so the preview has to be looked
            // up again when it is shown.
            if (!preview.isEmpty() && QFileInfo::exists(preview.toLocalFile())) out << url;
        } else if (extensions.contains(entry.suffix().toLower())) {
            out << url;
        }
    }
    sortByName(out);
    return out;
}

QUrl VTSiblingFileList::siblingInURLs(const QList<QUrl>& urls, const QUrl& url, qint64 offset) {
    if (url.isEmpty() || urls.isEmpty()) return QUrl();
    const QString wanted = comparablePath(url);
    qsizetype found = -1;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        if (comparablePath(urls[i]) == wanted) {
            found = i;
            break;
        }
    }
    if (found < 0 || offset == 0) return QUrl();
    const qint64 target = qint64(found) + offset;
    // There is no wrapping: in a list of three, offset 1 from index 2 gives target 3 and an empty
    // URL, while offset -2 gives index 0.
    if (target < 0 || target >= urls.size()) return QUrl();
    return urls.at(target);
}
