#pragma once
// Where Word reference styles live besides the built-in ones in the resources' "wordstyles"
// folder. On Linux there is no sandbox: the one folder is
// $XDG_DATA_HOME/Vantry/Custom Word Styles, which is written to, shown and searched.
// A style's name is its file name without the extension "xml" (any case).
#include <QSet>
#include <QString>
#include <QStringList>

class VTCustomWordStylePaths {
  public:
    VTCustomWordStylePaths() = delete;

    // The custom styles folder.
    static QString documentedDirectory();
    static QString writableDirectory();
    // The folder to show in the file manager; "" when there is none.
    static QString revealDirectory();
    // The folders searched, in order.
    static QStringList searchDirectories();

    // Adds a folder when it is not empty and not yet listed.
    static void addDirectory(const QString& directory, QStringList& orderedSet);
    // Names of the style files below the folder, subfolders included.
    static void collectStyleNamesInDirectory(const QString& directory, QSet<QString>& names);
    static QSet<QString> styleNamesInDirectories(const QStringList& directories);
    // The path, without its extension, of the first style file of that name, found by the same
    // walk as the names; "" when none.
    static QString stylePathForName(const QString& name, const QStringList& directories);

    // What the export's style list shows: the built-in and custom names, sorted without regard
    // to case, each once.
    static QStringList availableStyleNames();
    // The reference style path (without extension) for a listed name: built-in first, then the
    // custom folders; "" when none.
    static QString referenceStylePathForName(const QString& name);
    // Creates the custom styles folder; false when it cannot be made.
    static bool createWritableDirectory();
};
