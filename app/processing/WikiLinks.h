#pragma once
// Wiki links ("[[Note]]", "[[Note|shown text]]", "[[#Heading]]") to the documents of the same
// folder: conversion to Markdown links before processing, the backlink scan of a folder, and
// the missing-file spans taken out again for exports.
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <memory>
#include <optional>

namespace VTNSString {

// How the wiki-link code reaches a folder; in the application this is the folder-access
// manager, which may ask the user once per folder.
class VTWikiLinkFolderAccess {
  public:
    virtual ~VTWikiLinkFolderAccess() = default;
    // A URL of the folder that may be read (a file or missing path stands for its folder), or
    // an empty URL when it cannot be reached.
    virtual QUrl URLByEnsuringAccessToDirectoryAtPath(const QString& path, bool promptIfNeeded) = 0;
    // Gives back every URL received above.
    virtual void stopAccessForURL(const QUrl& url) = 0;
};

// Installs the folder access used from now on; null goes back to the application's manager.
void setWikiLinkFolderAccess(std::shared_ptr<VTWikiLinkFolderAccess> access);

// "md", "markdown", "mdown", "mmdown", "mmd", "mkdn", "txt", "text", "wiki".
const QStringList& VTWikiLinkExtensions();
// The same followed by "taskpaper".
const QStringList& VTBacklinkExtensions();

// Wiki links outside code as "[text](./File.md)" links to the folder's files; heading links as
// "[&#35;Heading](#heading)"; a link whose file is missing as a span the preview offers to
// create. The default extension (null or empty: the "wikiLinkDefaultExtension" setting, else
// "md") names the files of links written without one.
QString stringByConvertingWikiLinksToLocalLinksWithDefaultExtension(const QString& text,
                                                                    const QString& defaultExtension,
                                                                    const QString& directory);

// Target file name -> list of records {"file": linking document relative to the folder,
// "linkText": text between the brackets, "targetFile": target file name}, from the documents
// of the folder and of its direct subfolders. Empty when the folder cannot be reached.
QVariantMap scanBacklinksInDirectory(const QString& directory, const QString& defaultExtension);

// The missing-file spans unwrapped to their text. A null HTML gives a null string.
QString removeMissingFileSpans(const QString& html);

// The file of the folder a link target names: a base name with an extension of its own
// ("archive.tar") by its name ignoring case; otherwise by the match key of the name without
// extension, first with the given extension, then with any wiki-link extension.
std::optional<QString> VTResolveWikiLinkTarget(const QString& baseName, const QString& extension,
                                               const QString& directory);

// Whether the position lies in code: an open fence, indented code, or an odd number of
// backticks before it on its line.
bool VTPositionIsInsideCode(const QString& text, qsizetype position);

// Quotes and apostrophes as entities ("&quot;", "&ldquo;", "&rdquo;", "&apos;").
QString VTEscapeWikiLinkText(const QString& text);

// The form link targets and file names are compared in: typographic quotes and dashes made
// plain, accents removed, blanks, "_", "-" and tabs dropped, lower case.
QString VTWikiLinkMatchKey(const QString& name);

}  // namespace VTNSString
