#pragma once
// YAML front matter read as the metadata header, as current MultiMarkdown releases read it: a
// first line "---", YAML lines, and a closing line "---" or "...". The block is taken only when
// its lines decode as a YAML mapping or read as MultiMarkdown "key: value" lines; anything else
// (a rule, a heading underline) stays in the text.
#include <QList>
#include <QString>
#include <string_view>
#include <utility>

namespace mmd::detail {

// True when the text starts with front matter; sets the entries (normalised key, value; in
// order) and where the body starts.
bool readFrontMatter(std::string_view text, QList<std::pair<QString, QString>>* entries,
                     size_t* bodyStart);

}  // namespace mmd::detail
