/*
 * Turns a Duver project folder into one DuverCompileResult through a single static call, and
 * declares the walk, path, link, heading and number helpers as free functions that tests can call
 * directly. One DuverWalkContext is passed by reference through the walk and into
 * DuverHeadingLine, which raises its counters and sets its overflow flag. A heading's number
 * therefore depends on the counted headings made earlier with the same context, so headings have
 * to be made in reading order. The walk hands back text pieces, and DuverJoinPieces takes those
 * together with the separators.
 */
#pragma once
// A Duver writing project (a folder with ".duver/project.json" and the Markdown documents its
// node tree names) compiled into one Markdown text. Synchronous; all state lives in one call.
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

// Read failure first: renderDuverDocument swaps the text for a message on 1 and 2. A project
// refused with 2 leaves title unset too, even when its JSON has one.
struct DuverCompileResult {
    std::optional<QString> markdown;  // none when failure is not 0
    std::optional<QString> title;
    QStringList readPaths;  // the project file first, then every document read
    int failure = 0;        // 1 the project is unreadable, 2 not a Duver project
};

struct DuverTextPiece {
    QString text;
    bool document = false;
};

struct DuverWalkContext {
    QString projectPath;
    QVariantMap nodes;
    QVariantMap compileSettings;
    QString missingFileFormat;
    QString headingOverflowNote;
    QStringList readPaths;
    QSet<QString> stack;
    // Set by DuverHeadingLine when it clamps a level above 6 and not cleared there, so one deep
    // heading marks the whole context.
    bool overflowed = false;
    bool headingOverflowIsError = false;
    std::optional<QString> firstDocumentText;
    qint64 mode = 0;
    bool hasTopFolders = false;
    bool documentTitlesSet = false;
    bool documentTitles = false;
    // DuverHeadingLine knows "none", "roman" and "words"; another value gives decimal digits.
    QString numbering = QStringLiteral("none");
    // Compared whole with "it", "fr", "de", "es" and "pt", so a tag such as "de-AT" has to be cut
    // to "de" before headings are made.
    QString language = QStringLiteral("en");
    std::optional<QString> projectSeparator;
    QSet<QString> excludeStatuses;
    // Raised before the label is built, so 0 means none yet and the first part is 1.
    qint64 partCount = 0;
    qint64 chapterCount = 0;
    bool useEnglishArabicNumbers = false;
};

class DuverCompiler {
  public:
    // The missing-file format holds one "%@" for the document's project-relative path.
    static DuverCompileResult compileProjectAtPath(const QString& projectPath,
                                                   const QString& missingFileFormat,
                                                   const QString& headingOverflowNote);
};

bool DuverIsSafeName(const QVariant& name);
QVariantMap DuverNodeCompileSettings(const QVariantMap& node);
bool DuverNodeIsIncluded(const QVariant& node, const DuverWalkContext& context);
std::optional<QStringList> DuverPathToNode(const DuverWalkContext& context, const QVariantList& ids,
                                           const QStringList& names, const QString& target);
bool DuverFolderContainsDocument(const QVariantMap& folder, const DuverWalkContext& context,
                                 QSet<QString>& visited);
bool DuverFolderHasNestedContent(const QVariantMap& folder, const DuverWalkContext& context);
std::optional<QString> DuverResolveNodePath(const QString& projectPath, const QStringList& folderNames,
                                            const QString& nodeName);
QList<DuverTextPiece> DuverWalkNodes(DuverWalkContext& context, const QVariantList& ids,
                                     const QStringList& folderNames, int depth, bool topLevel,
                                     bool insidePart);
QString DuverJoinPieces(const QList<DuverTextPiece>& pieces, const QString& folderSeparator,
                        const std::optional<QString>& projectSeparator);
QString DuverRewriteLinkDestination(const QString& destination, const QString& documentPath,
                                    const QString& projectPath);
std::optional<QString> DuverProjectRelativeURL(const QString& url, const QString& documentPath,
                                               const QString& projectPath);
QString DuverTrimmed(const QString& s);
QString DuverRewriteLinks(const QString& text, const QString& documentPath, const QString& projectPath);

QString DuverHeadingLine(DuverWalkContext& context, int level, const QString& text, bool isPart,
                         bool isChapter, bool counts);
QString DuverRomanNumeral(qint64 n);
QString DuverEnglishNumberWords(qint64 n);
QString DuverItalianNumberWords(qint64 n);
QString DuverGermanNumberWords(qint64 n);
QString DuverSpanishNumberWords(qint64 n);
QString DuverPortugueseNumberWords(qint64 n);
// Words end at 99 here; from 100 on it returns digits.
QString DuverFrenchNumberWords(qint64 n);
QString DuverJoinWords(const QString& a, const QString& b, const QString& separator);
