// The compile of a Scrivener project: the selected binder documents converted four at a time
// and joined in binder order into one Markdown text, with its output file and assets folder
// in the Watchers cache folder.
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThreadStorage>
#include <mutex>

#include "app/document/VTPathUtilities.h"
#include "app/importers/ImporterFiles.h"
#include "app/importers/Scrivener/ScrivenerProjectFiles.h"
#include "app/processing/Metadata.h"
#include "app/web_import/HTMLToMarkdownConverter.h"
#include "app/importers/Scrivener/ScrivenerImporter.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/MarkdownLiterals.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RTFReader.h"
#include "platform/core/Regex.h"
#include "platform/core/StandardFolders.h"
#include "platform/core/UserDefaults.h"

namespace {

const char* yesNo(bool b) { return b ? "1" : "0"; }
QString orNil(const QString& s) { return s.isNull() ? QStringLiteral("(nil)") : s; }

// The heading of a folder or document title; deep binders stop at Markdown's six levels. The
// title is the project's text, shown as written on one line.
QString headingFor(const QString& title, unsigned depth) {
    // A record without a depth reads as 0 and still gets a level 1 heading; depth 3 gives "###"
    // and depth 9 is held at "######".
    const int level = int(std::clamp<unsigned>(depth, 1, 6));
    // Both values go in with one arg() call, so a title that itself contains "%2" is not taken for
    // a placeholder. simplified() turns line breaks into spaces, because a break would end the
    // heading and leave the rest of the title as body text.
    return QStringLiteral("%1 %2\n\n")
        .arg(QString(level, QLatin1Char('#')), platform::markdown::escapedText(title.simplified()));
}

// Decides for folders and documents alike whether a title becomes a heading. An empty title and
// the exact title "Yes" give none, even with headers on. convertSection also uses the answer to
// choose what remains of a document that is missing or fails to convert.
bool headingDue(bool useHeaders, const QString& title) {
    return useHeaders && !title.isEmpty() && title != QLatin1String("Yes");
}

// Footnote labels of a section carry its position, so labels of different sections never
// meet and stay the same from one compile to the next.
QString numberFootnoteLabels(const QString& text, qsizetype position) {
    // Matches references and definition lines alike, as both contain the bracketed label. At
    // position 3, "[^fn2]" becomes "[^fn3_2]" and "[^inline1]" becomes "[^inline3_1]". Labels of
    // another form, such as "[^4]", stay as they are.
    static const platform::Regex label(QStringLiteral("\\[\\^(fn|inline)(\\d+)\\]"));
    return label.replaceAll(text, [&](const platform::RegexMatch& m) {
        return QStringLiteral("[^%1%2_%3]").arg(m.captured(text, 1)).arg(position).arg(m.captured(text, 2));
    });
}

// Converts the metadata document apart from the queued sections, going straight from the RTF
// reader to the HTML converter without the Scrivener markup steps. It gives nullopt when the file
// can't be read, its UTF-16 is malformed or the reader rejects it; the compile then goes on as if
// there were no title page.
std::optional<QString> titlePageMarkdown(const QString& rtfPath, const QString& projectPath) {
    const std::optional<QByteArray> bytes = scrivener_files::readRegularFile(rtfPath, projectPath);
    if (!bytes) return std::nullopt;
    QByteArray rtf = *bytes;
    // UTF-16 sources become UTF-8 first; everything else is read as it stands.
    if (rtf.size() >= 2 && ((uchar(rtf[0]) == 0xFE && uchar(rtf[1]) == 0xFF) ||
                            (uchar(rtf[0]) == 0xFF && uchar(rtf[1]) == 0xFE))) {
        // The byte order mark picks the decoder: FE FF is big-endian, FF FE little-endian. mid(2)
        // then drops the mark so that the RTF starts at its first real character.
        QStringDecoder d(uchar(rtf[0]) == 0xFE ? QStringConverter::Utf16BE : QStringConverter::Utf16LE);
        const QString text = d.decode(rtf.mid(2));
        // Asked only after the result has become a QString, since decode() does its work during
        // that conversion.
        if (d.hasError()) return std::nullopt;
        rtf = text.toUtf8();
    }
    const platform::RTFReadResult read = platform::RTFReader::readRTF(rtf);
    if (!read.ok) return std::nullopt;
    QString body = read.html;
    const qsizetype open = body.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
    if (open >= 0) {
        const qsizetype gt = body.indexOf(QLatin1Char('>'), open);
        const qsizetype close = body.indexOf(QLatin1String("</body>"), 0, Qt::CaseInsensitive);
        // Keeps what lies between the tags. For "<body>x</body>" gt is 5 and close is 7, so one
        // character is taken from position 6. With an empty body or no closing tag the whole page
        // goes to the converter.
        if (gt >= 0 && close > gt + 1) body = body.mid(gt + 1, close - gt - 1);
    }
    HTMLToMarkdownConverter converter;
    QString markdown = converter.markdownFromHTML(body);
    // Blank lines between paragraphs are removed so that the "key: value" lines stand directly
    // under each other; a blank line would end a MultiMarkdown metadata block early. The caller
    // adds the one blank line that closes it.
    static const platform::Regex blankRuns(QStringLiteral("\n{2,}"));
    return blankRuns.replaceAll(markdown, QStringLiteral("\n"));
}

}  // namespace

// The state of one compile, living on the stack of markdownForScrivenerProjectAtPath and shared by
// reference with the queued sections. The paths and `files` are set before the first section is
// queued and then only read. `results` and `footnotes` have one slot per record, so the order in
// which workers finish doesn't affect the joined text.
struct ScrivenerImporter::CompileRun {
    QString projectPath;
    QString assetsDir;
    QString baseURL;
    QList<QVariantMap> files;
    std::mutex resultsLock;
    QStringList results;
    // Guarded by resultsLock, like `results`. It is raised after a section's text and notes have
    // been stored.
    qsizetype finished = 0;
    std::mutex footnoteLock;
    QList<QStringList> footnotes;  // per record, joined in record order
};

ScrivenerImporter::ScrivenerImporter()
    : m_compileQueue(std::make_unique<platform::OperationQueue>(QStringLiteral("Scrivener compile"))) {
    m_compileQueue->setMaxConcurrentOperationCount(4);
}

// Defined here and not in the header, where OperationQueue is only declared: the unique_ptr needs
// the complete type to delete it.
ScrivenerImporter::~ScrivenerImporter() = default;

// The guard is kept as a QPointer, which turns null when the QObject is destroyed. The posted
// progress and finish calls test it before they touch the raw delegate pointer.
void ScrivenerImporter::setDelegate(ScrivenerImporterDelegate* delegate, QObject* guard) {
    m_delegate = delegate;
    m_delegateGuard = guard;
}

// The generation is raised before the queue is cancelled, so an operation that starts in between
// already sees a foreign number and returns at once. A conversion that is under way is not
// interrupted; convertSection compares the number only on entry.
void ScrivenerImporter::cancelPendingImport() {
    ++m_compileGeneration;
    m_compileQueue->cancelAllOperations();
}

// Calls the delegate directly and not through the main queue, so the failure has been delivered by
// the time the compile returns "".
void ScrivenerImporter::reportFailure(const VTError& error) {
    if (m_delegate && m_delegate->implementsFailure()) m_delegate->scrivenerImporterDidFail(this, error);
}

// Prepares all project data on the calling thread, queues one conversion per document, waits, then
// joins, writes and returns the text. The workers read members such as `comments` without a lock,
// so whatever fills those members has to stay ahead of the loop that queues the sections. A
// stopped compile returns "" before the output file is written.
QString ScrivenerImporter::markdownForScrivenerProjectAtPath(const QString& projectPath,
                                                             bool useHeaders,
                                                             const QString& destinationPath,
                                                             QString* assetPath) {
    // 1.
    uuidToTitleMap.clear();
    // The anchor tables are emptied together. Suffixes remembered from the last compile would
    // otherwise skip names that the emptied usedAnchors no longer holds.
    uuidToAnchorMap.clear();
    usedAnchors.clear();
    nextAnchorSuffix.clear();
    // 2.
    const QString scrivx = scrivxPathForProject(projectPath);
    if (scrivx.isEmpty()) {
        reportFailure(VTError(QString::fromLatin1(kProjectErrorDomain), 1, QStringLiteral("No .scrivx found")));
        return QStringLiteral("");
    }
    // 3.
    documentUUID = stableAssetDirectoryIDForProjectPath(projectPath);
    // Only the last extension goes: "My.Novel.scriv" gives "My.Novel".
    documentName = QFileInfo(projectPath).completeBaseName();
    // The output file and the assets folder share this base. With destination "/out/book.md" both
    // go to "/out", under names that begin with the document id; the text is then copied to
    // "book.md".
    const QString base = !destinationPath.isEmpty()
                             ? QFileInfo(destinationPath).absolutePath()
                             : QDir(platform::cacheFolder()).filePath(QStringLiteral("Watchers"));
    CompileRun run;
    run.projectPath = projectPath;
    run.baseURL = QFileInfo(projectPath).absolutePath();
    run.assetsDir = QDir(base).filePath(
        QStringLiteral("%1-%2-assets").arg(documentUUID, urlSafeString(documentName)));
    if (assetPath) *assetPath = run.assetsDir;
    // A failure here is logged but doesn't end the compile, so the text can still be produced.
    if (!QDir().mkpath(run.assetsDir))
        DDLogError(QStringLiteral("Failed to create assets directory: %1").arg(run.assetsDir));
    // 4.
    comments = collectComments(projectPath);
    // Kept as a whole beside `metadata`, because the metadata block is built from these settings
    // after the sections have been joined.
    const QVariantMap compileMeta = compileSettingsMetadataForProjectPath(projectPath);
    metadata.clear();
    for (auto it = compileMeta.begin(); it != compileMeta.end(); ++it) {
        if (it.key() == QLatin1String("_mmdmetadata")) continue;
        // Lists, maps and other non-string values are left out, and so are empty strings.
        if (it.value().typeId() == QMetaType::QString && !it.value().toString().isEmpty())
            metadata.insert(it.key(), it.value().toString());
    }
    const QMap<QString, QString> properties = getMetadata(scrivx);
    // Runs after the compile settings so that the project's properties win: a key present in both
    // ends up with the property's value.
    for (auto it = properties.begin(); it != properties.end(); ++it) metadata.insert(it.key(), it.value());
    // 5.
    cancelPendingImport();
    // Read after cancelPendingImport has raised the number. Read before it, the value would be out
    // of date and each section queued below would return without converting.
    const quint64 generation = m_compileGeneration.load();
    m_stopped = false;
    // 6.
    run.files = rtfFileListForScrivx(scrivx, projectPath, useHeaders, selectedUUIDs);
    m_compileQueue->setMaxConcurrentOperationCount(4);
    // 7.
    std::optional<QString> titlePage;
    if (!run.files.isEmpty()) {
        const QVariantMap first = run.files.first();
        // A first document titled "metadata", in upper or lower case, is the title page. It leaves
        // the list before the result slots are counted, so it gets no heading and section
        // positions start after it. `first` is a copy and therefore stays valid after
        // removeFirst().
        if (!first.contains(QStringLiteral("isFolder")) &&
            first.value(QStringLiteral("title")).toString().compare(QLatin1String("metadata"),
                                                                    Qt::CaseInsensitive) == 0) {
            run.files.removeFirst();
            titlePage = titlePageMarkdown(first.value(QStringLiteral("path")).toString(), projectPath);
        }
    }
    // Both lists get their full size before a worker starts, since workers write by index and
    // never append. A slot that is never written adds nothing to the joined text.
    run.results = QStringList(run.files.size(), QStringLiteral(""));
    run.footnotes = QList<QStringList>(run.files.size());
    // 8.
    DDLogDebug(QStringLiteral("[Scrivener Debug] Starting processing of %1 files, useHeaders=%2")
                   .arg(run.files.size())
                   .arg(yesNo(useHeaders)));
    // 9.
    for (qsizetype i = 0; i < run.files.size(); ++i) {
        const QVariantMap& record = run.files[i];
        const QString title = record.value(QStringLiteral("title")).toString();
        const bool isFolder = record.value(QStringLiteral("isFolder")).toBool();
        DDLogDebug(QStringLiteral("[Scrivener Debug] Processing item %1: title='%2', isFolder=%3")
                       .arg(i)
                       .arg(orNil(title), yesNo(isFolder)));
        if (isFolder) {
            // Folders are handled on this thread, but documents queued earlier in the loop may
            // already be storing results in the same list, hence the lock.
            std::lock_guard lock(run.resultsLock);
            if (headingDue(useHeaders, title)) {
                run.results[i] = headingFor(title, record.value(QStringLiteral("depth")).toUInt());
                DDLogDebug(QStringLiteral("[Scrivener Debug] Adding folder headline: '%1'").arg(run.results[i]));
            } else {
                run.results[i] = QStringLiteral("");
                DDLogDebug(QStringLiteral("[Scrivener Debug] Not adding folder headline (useHeaders=%1, "
                                          "title length=%2, isYes=%3)")
                               .arg(yesNo(useHeaders))
                               .arg(title.size())
                               .arg(yesNo(title == QLatin1String("Yes"))));
            }
            continue;
        }
        // The record is copied into the operation, while `run` is captured by reference. No path
        // may therefore leave this function between here and the wait below, or workers would use
        // a destroyed CompileRun.
        m_compileQueue->addOperation([this, &run, generation, record, i, useHeaders] {
            convertSection(run, generation, record, i, useHeaders);
        });
    }
    // 10.
    m_compileQueue->waitUntilAllOperationsAreFinished();
    // Tested after the wait, when no worker can set the flag any more. A stop is neither reported
    // as a failure nor announced as a finish.
    if (m_stopped) {
        DDLogInfo(QStringLiteral("Scrivener compile of %1 stopped").arg(projectPath));
        return QStringLiteral("");
    }
    // 11.
    // The project's metadata is its title page's (and below, its compile settings'); the
    // sections' words never add to it.
    QString sections;
    {
        std::lock_guard lock(run.resultsLock);
        for (const QString& r : run.results) sections += r;
    }
    {
        std::lock_guard lock(run.footnoteLock);
        QStringList all;
        for (const QStringList& notes : run.footnotes) all << notes;
        // Notes of all sections follow the last section in record order, with a blank line between
        // them. Their labels already carry the section's position, so they can stand together
        // here.
        if (!all.isEmpty()) sections += all.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n");
    }
    QString text;
    if (titlePage) text += titlePage->trimmed() + QStringLiteral("\n\n");
    text += MultiMarkdown::withFirstLineAsText(sections);
    // 12.
    const platform::UserDefaults& defaults = platform::UserDefaults::standardUserDefaults();
    const QVariant compileMetadataSetting = defaults.objectForKey(QStringLiteral("scrivenerCompileMetadata"));
    // An unset preference counts as on; only a stored false turns the block off. A title page, or
    // metadata already at the head of the text, takes precedence over the compile settings.
    if (!titlePage && !(compileMetadataSetting.isValid() && !compileMetadataSetting.toBool()) &&
        !MultiMarkdown::hasMetadata(text)) {
        const QString block = mmdMetadataBlockFromCompileSettings(compileMeta);
        if (!block.isEmpty()) text.prepend(block);
    }
    // 13.
    const QString output = QDir(base).filePath(QStringLiteral("%1-%2.md").arg(documentUUID, documentName));
    VTError writeError;
    QDir().mkpath(base);
    if (!importers::writeFileAtomically(output, text.toUtf8(), &writeError)) {
        reportFailure(writeError);
        return QStringLiteral("");
    }
    // 14.
    if (!destinationPath.isEmpty() && QFileInfo(destinationPath).absoluteFilePath() != QFileInfo(output).absoluteFilePath()) {
        // Reached only when the two paths differ. If they were equal, this would delete the file
        // just written and leave nothing to copy. The removal is needed because QFile::copy does
        // not overwrite an existing file.
        if (QFileInfo::exists(destinationPath) && !QFile::remove(destinationPath))
            DDLogError(QStringLiteral("Failed to remove existing file at destination: %1").arg(destinationPath));
        DDLogInfo(QStringLiteral("Copying markdown from %1 to destination %2").arg(output, destinationPath));
        if (!QFile::copy(output, destinationPath)) {
            DDLogError(QStringLiteral("Failed to copy Markdown to destination URL %1: %2")
                           .arg(destinationPath, QStringLiteral("copy failed")));
            reportFailure(VTError(QString::fromLatin1(kProjectErrorDomain), 2,
                                  QStringLiteral("Could not copy the compiled Markdown to %1").arg(destinationPath)));
            return QStringLiteral("");
        }
        DDLogInfo(QStringLiteral("Successfully copied markdown to destination %1").arg(destinationPath));
    }
    // 15.
    static const platform::Regex escapedSpan(
        QStringLiteral("&lt;span class=\"vtscriv_annotation[^&]*&gt;([^&]*)&lt;/span&gt;"));
    // Turns annotation spans whose brackets were escaped back into tags: "&lt;span
    // class="vtscriv_annotation"&gt;see below&lt;/span&gt;" becomes a real span with the class
    // "vtscriv_annotation inline". A span whose text contains "&" doesn't match. The change is
    // made in the returned text, after the file has been written.
    const QString returned =
        escapedSpan.replaceAll(text, QStringLiteral("<span class=\"vtscriv_annotation inline\">$1</span>"));
    // 16.
    if (!suppressFinishDelegate && m_delegate && m_delegate->implementsFinish()) {
        DDLogInfo(QStringLiteral("Calling delegate method asynchronously, markdown length: %1").arg(returned.size()));
        QPointer<QObject> guard = m_delegateGuard;
        ScrivenerImporterDelegate* delegate = m_delegate;
        // Without a destination the delegate is told the path of the file in the cache folder.
        const QString destination = destinationPath.isEmpty() ? output : destinationPath;
        // The values are copied because this function has returned by the time the call may run.
        // The guard covers the delegate alone, so the importer has to be kept until its posted
        // calls have run.
        platform::dispatchMainAsync([guard, delegate, self = this, returned, destination] {
            if (!guard) return;
            DDLogInfo(QStringLiteral("Actually calling delegate method now on main queue"));
            delegate->scrivenerImporterDidFinish(self, returned, destination);
        });
    } else if (suppressFinishDelegate) {
        DDLogInfo(QStringLiteral("Skipping didFinishWithMarkdown delegate (caller handles refresh)"));
    } else if (m_delegate) {
        DDLogWarn(QStringLiteral("Delegate does not respond to didFinishWithMarkdown selector"));
    }
    // 17.
    return returned;
}

// Runs on a worker of the compile queue and stores its outcome in the slot of its own index. It
// returns at once if the compile has been cancelled or stopped. Later early returns leave either
// the bare heading or an empty slot.
void ScrivenerImporter::convertSection(CompileRun& run, quint64 generation, const QVariantMap& record,
                                       qsizetype index, bool useHeaders) {
    // 1.
    if (generation != m_compileGeneration.load() || m_stopped) return;
    // 2.
    const QString path = record.value(QStringLiteral("path")).toString();
    const QString title = record.value(QStringLiteral("title")).toString();
    const unsigned depth = record.value(QStringLiteral("depth")).toUInt();
    const bool due = headingDue(useHeaders, title);
    // Worked out before the file is looked at, because a document that is missing or can't be
    // converted still shows its heading. When none is due the string is null and adds nothing in
    // front of the section.
    const QString heading = due ? headingFor(title, depth) : QString();
    DDLogDebug(QStringLiteral("[Scrivener Debug] Processing document idx=%1, title='%2', path='%3', "
                              "useHeaders=%4, shouldIncludeForHeader=%5")
                   .arg(index)
                   .arg(orNil(title), orNil(path), yesNo(useHeaders), yesNo(due)));
    // 3. Only regular files inside the project are read: a FIFO in its place would block the
    // compile, a link out of the project would compile someone else's file.
    if (!scrivener_files::isRegularFile(path, run.projectPath)) {
        DDLogDebug(QStringLiteral("[Scrivener Debug] File doesn't exist or path is nil. rtfPath='%1', exists=%2")
                       .arg(orNil(path), yesNo(QFileInfo::exists(path))));
        if (due) {
            DDLogDebug(QStringLiteral("[Scrivener Debug] Adding header for missing file: '%1'").arg(heading));
            std::lock_guard lock(run.resultsLock);
            run.results[index] = heading;
        } else {
            DDLogDebug(QStringLiteral("[Scrivener Debug] Not adding header for missing file (shouldIncludeForHeader=NO)"));
        }
        return;
    }
    // 4.
    setScrivenerImageDebugContext(title, path);
    // The assets folder is passed as the cache folder too, so embedded pictures are written
    // straight into it. The diagnostic context set just before is per thread and the queue may
    // reuse this thread, so it is cleared before the result is examined.
    const std::optional<ConversionResult> converted = convertRTFAtPath(
        path, run.assetsDir, run.assetsDir, true, &record, run.projectPath, run.baseURL);
    clearScrivenerImageDebugContext();
    if (!converted) {
        if (due) {
            std::lock_guard lock(run.resultsLock);
            run.results[index] = heading;
        }
        return;
    }
    // 5.
    QString section = converted->markdown;
    QStringList notes = converted->footnotes;
    // Sections at depth 0 or 1 keep the heading levels they were converted with.
    if (depth > 1) section = adjustMarkdownHeadings(section, depth);
    // 6.
    if (!due) {
        // Without a heading, a section with nothing but style rules is dropped entirely. For "p.p1
        // {margin: 0}" followed by "span.s1 {color: red}" both lines are removed, nothing is left
        // and the slot stays empty. The pattern needs multiline mode so that "^" and "$" match at
        // each line. An empty section is dropped by the same test.
        const QString t = section.trimmed();
        static const platform::Regex styleLine(
            QStringLiteral("^(p\\.[^\\s]+|span\\.[^\\s]+|li\\.[^\\s]+|ol\\.[^\\s]+|ul\\.[^\\s]+|td\\.[^\\s]+|"
                           "table\\.[^\\s]+) \\{.*\\}$"),
            platform::RegexMultiline);
        if (t.startsWith(QLatin1String("p.p1 ")) || t.startsWith(QLatin1String("span.s1 ")) ||
            t.startsWith(QLatin1String("li.li1 ")) ||
            styleLine.replaceAll(section, QStringLiteral("")).trimmed().isEmpty())
            return;
    }
    // 7.
    static const platform::Regex commentField(QStringLiteral(
        "\\{\\\\field\\{\\\\\\*\\\\fldinst\\{HYPERLINK \"scrivcmt://([^\"]+)\"\\}\\}\\{\\\\fldrslt ([^}]+)\\}\\}"));
    // Handles comment links that are still raw RTF fields in the Markdown. The captures are
    // positions in the old text; `section` is assigned only after the last callback has returned,
    // so reading from it inside the callback is valid.
    section = commentField.replaceAll(section, [&](const platform::RegexMatch& m) {
        const QString id = m.captured(section, 1);
        const QString commented = m.captured(section, 2);
        const QVariant entry = comments.value(id);
        // A link to an unknown comment keeps its words and loses the field around them.
        if (!entry.isValid()) return commented;
        const QVariantMap map = entry.toMap();
        // A footnote with number 3 and text "See below" on the word "ship" gives "ship[^3]" here
        // and "[^3]: See below" among the notes. Without a number the comment's identifier is the
        // label. Reference and definition use the same escaped label, or they would not match.
        if (map.value(QStringLiteral("isFootnote")).toBool()) {
            const QString number = map.value(QStringLiteral("number")).toString();
            const QString label = platform::markdown::escapedText(number.isEmpty() ? id : number);
            notes << QStringLiteral("[^%1]: %2").arg(
                label, platform::markdown::escapedText(map.value(QStringLiteral("text")).toString()));
            return QStringLiteral("%1[^%2]").arg(commented, label);
        }
        // Other comments follow the commented words as an annotation span. Both values are
        // inserted in one call, so a "%2" in the commented words stays as text.
        return QStringLiteral("%1<span class=\"vtscriv_annotation\">%2</span>")
            .arg(commented, platform::markdown::escapedText(map.value(QStringLiteral("text")).toString()));
    });
    // Labels the converter numbered per file become unique within the compile.
    section = numberFootnoteLabels(section, index + 1);
    // The notes need the same position as the section's text, or references would lose their
    // definitions. The third record has index 2 and position 3 in both.
    for (QString& note : notes) note = numberFootnoteLabels(note, index + 1);
    // 8.
    DDLogDebug(QStringLiteral("[Scrivener Debug] Before creating sectionOutput: finalMarkdown length=%1, "
                              "shouldIncludeForHeader=%2, title='%3'")
                   .arg(section.size())
                   .arg(yesNo(due), orNil(title)));
    const QString output = heading + section + QStringLiteral("\n\n");
    DDLogDebug(QStringLiteral("[Scrivener Debug] Final sectionOutput length=%1, content preview: '%2'")
                   .arg(output.size())
                   .arg(output.left(200)));
    qsizetype finished = 0, total = 0;
    {
        std::lock_guard lock(run.resultsLock);
        run.results[index] = output;
        DDLogDebug(QStringLiteral("[Scrivener Debug] Set results[%1] with length=%2").arg(index).arg(output.size()));
    }
    // 9.
    {
        std::lock_guard lock(run.footnoteLock);
        run.footnotes[index] = notes;
    }
    // 10.
    {
        std::lock_guard lock(run.resultsLock);
        // Counted under the lock so that two workers finishing together get different numbers. The
        // callback below runs outside it and therefore doesn't hold up workers that want to store
        // a result; it can be entered from several workers at once.
        finished = ++run.finished;
        total = run.files.size();
    }
    // A false answer stops sections that have not begun, as they test the flag on entry.
    // Conversions already running go on to their end.
    if (m_sectionProgress && !m_sectionProgress(int(finished), int(total))) m_stopped = true;
    if (m_delegate && m_delegate->implementsProgress() && total > 0) {
        QPointer<QObject> guard = m_delegateGuard;
        ScrivenerImporterDelegate* delegate = m_delegate;
        const float fraction = float(finished) / float(total);
        // Posted like the finish call: the guard is tested on the main thread just before the
        // delegate is used.
        platform::dispatchMainAsync([guard, delegate, self = this, fraction] {
            if (guard) delegate->scrivenerImporterDidUpdateProgress(self, fraction);
        });
    }
}

// ---- Image diagnostics ----

namespace {
struct ImageDebugContext {
    QString docTitle;
    QString rtfPath;
};
// One context per thread, since several conversions run at the same time and each must log its own
// document's title and path.
thread_local ImageDebugContext tImageDebug;
}  // namespace

bool ScrivenerImporter::scrivenerImageDebugEnabled() {
    const QVariant v = platform::UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("scrivenerImageDebug"));
    // Logging is on unless the preference has been set to false.
    return !v.isValid() || v.toBool();
}

void ScrivenerImporter::setScrivenerImageDebugContext(const QString& docTitle, const QString& rtfPath) {
    tImageDebug.docTitle = docTitle.isEmpty() ? QString() : docTitle;
    tImageDebug.rtfPath = rtfPath.isEmpty() ? QString() : rtfPath;
}

void ScrivenerImporter::clearScrivenerImageDebugContext() { tImageDebug = {}; }
QString ScrivenerImporter::scrivenerImageDebugDocTitle() { return tImageDebug.docTitle; }
QString ScrivenerImporter::scrivenerImageDebugRTFPath() { return tImageDebug.rtfPath; }

QString ScrivenerImporter::scrivenerImageStageLine(const QString& stage, const QString& text,
                                                   const QString& note) {
    static const platform::Regex images(QStringLiteral("!\\[[^\\]]*\\]"));
    static const platform::Regex imgTags(QStringLiteral("<img[^>]+src="));
    // Counts image links with one closing bracket too many, as in "![alt]](a.png)".
    static const platform::Regex broken(QStringLiteral("!\\[[^\\]]*\\]\\]\\("));
    QString snippet;
    if (text.isEmpty()) {
        snippet = QStringLiteral("(empty)");
    } else {
        // Looks for the most telling place to quote: a Markdown image first, then an HTML image,
        // then the two Scrivener words. Each later search runs only if those before it found
        // nothing.
        qsizetype at = text.indexOf(QLatin1String("!["));
        if (at < 0) at = text.indexOf(QLatin1String("<img"), 0, Qt::CaseInsensitive);
        if (at < 0) at = text.indexOf(QLatin1String("SCRImageLink"));
        if (at < 0) at = text.indexOf(QLatin1String("resources"), 0, Qt::CaseInsensitive);
        if (at >= 0) {
            // The quote begins up to 120 characters ahead of the find. A find at 500 shows
            // characters 380 to 779, one at 50 starts at 0, and mid() shortens the quote at the
            // end of the text.
            const qsizetype start = std::max<qsizetype>(0, at - 120);
            snippet = text.mid(start, 400);
        } else {
            snippet = text.size() > 400 ? text.left(400) + QStringLiteral("...") : text;
        }
    }
    const QString title = tImageDebug.docTitle.isEmpty() ? QStringLiteral("?") : tImageDebug.docTitle;
    const QString rtf = tImageDebug.rtfPath.isEmpty() ? QStringLiteral("?") : QFileInfo(tImageDebug.rtfPath).fileName();
    const bool empty = text.isEmpty();
    // Note and snippet are inserted last and in one call, so a "%1" in the quoted document text is
    // not replaced by a later value.
    return QStringLiteral("[Scrivener Image] %1 | doc=%2 | rtf=%3 | len=%4 | ![=%5 | <img=%6 | broken=%7 | %8 | snippet: %9")
        .arg(stage, title, rtf)
        .arg(text.size())
        .arg(empty ? 0 : images.countMatches(text))
        .arg(empty ? 0 : imgTags.countMatches(text))
        .arg(empty ? 0 : broken.countMatches(text))
        .arg(note, snippet);
}

void ScrivenerImporter::logScrivenerImageStage(const QString& stage, const QString& text, const QString& note) {
    // Tested first, so that the searches and counts over the whole text are not made when logging
    // is off.
    if (!scrivenerImageDebugEnabled()) return;
    DDLogInfo(scrivenerImageStageLine(stage, text, note));
}
