#pragma once
// The text as cmark is given it: valid UTF-8 with "\n" line ends, the metadata header taken
// out, CriticMarkup resolved and MultiMarkdown's block syntax that cmark does not know rewritten
// into forms it does. One forward pass per step, each linear in the text.
#include <QList>
#include <QString>
#include <string>
#include <string_view>
#include <utility>

#include "app/processing/mmd/Options.h"

namespace mmd::detail {

// Marks an explicit heading id ("# Title [id]") inside the heading text: the id follows in hex
// between two of these, so that no Markdown character of the id reaches the inline parser.
inline constexpr char kLabelMark = '\x1f';

struct PreparedSource {
    std::string body;                             // handed to cmark
    QList<std::pair<QString, QString>> metadata;  // normalised key, value; in header order
    bool hasMetadata = false;
};

PreparedSource prepareSource(std::string_view source, const Options& options);

// Invalid sequences, NUL and the label mark become U+FFFD; "\r\n" and "\r" become "\n".
void appendSanitizedUtf8(std::string& out, std::string_view in);

}  // namespace mmd::detail
