#pragma once
// Index files: a list of file names, one a line (MultiMarkdown book projects, Leanpub's
// book.txt, converted GitBook summaries), merged into one text made of the listed files, each
// between a pair of include comments, with the headings of indented entries shifted down.
#include <QList>
#include <QString>

class MMDMerge {
  public:
    // One line of an index that names a file.
    struct Entry {
        QString name;   // the line trimmed, as written
        int level = 0;  // indentation units (a tab or four spaces) before it
        QString path;   // standardised path of the file the line names
    };

    // Files listed larger than this are left out of the merge.
    static constexpr qint64 kMaxMergedFileSize = 64LL * 1024 * 1024;

    // The lines that name files, in order: empty lines, "#" and "%%" lines and key lines such
    // as "frontmatter:" are skipped. Every name is placed below the base folder, also one that
    // starts with "/" or "~". The merge and the watch list both resolve names through this, so
    // every merged file is watched.
    static QList<Entry> entriesFromString(const QString& index, const QString& baseDirectory);

    // The listed files that exist and read as UTF-8, merged; "" when there are none.
    QString mergeFromString(const QString& index, const QString& baseDirectory) const;
};
