#pragma once
// Markdown image references for image files dropped into the editor, one line per image, with
// paths relative to the edited document where both lie on the same volume. Only names are
// looked at: no file is read, copied or tested for existence.
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace MarkdownEditing::ImageDrop {

// "![name](destination)" lines joined by "\n", in drop order; none when no URL is an image.
std::optional<QString> markdown(const QList<QUrl>& files, const std::optional<QUrl>& document);
// An image by its name's extension: ".svg" in any case, or a type under "image/".
bool isImage(const QUrl& file);
// The path from a folder to a file by path components ("../pics/x.png"); the file's name
// when the two are the same.
QString relativePath(const QUrl& folder, const QUrl& file);
// False only when both device numbers can be read and differ.
bool isSameVolume(const QUrl& a, const QUrl& b);
// The path as a link destination: between "<" and ">" when it holds a space, a tab, "(", ")"
// or "<". Characters no destination can hold are percent-encoded: line breaks always, "<" and
// ">" between the brackets.
QString linkDestination(const QString& path);
// The alternative text of an image file: its name without the extension, backslashes doubled
// and "]" escaped.
QString altText(const QUrl& file);

}  // namespace MarkdownEditing::ImageDrop
