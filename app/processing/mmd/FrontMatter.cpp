/*
 * Takes a fenced block at the very start of a text as metadata and reports where the body after it
 * begins. The scan looks for the first closing fence, and only the lines before it are decoded, as
 * YAML or else as plain header lines. Both outputs are written only on success, so after false the
 * caller's values are untouched and the text can be read on as body.
 */
#include "app/processing/mmd/FrontMatter.h"

#include <QSet>

#include "app/processing/Metadata.h"
#include "app/processing/MultiMarkdownMetadata.h"
#include "app/processing/mmd/LineSyntax.h"

namespace mmd::detail {
namespace {

bool isFrontMatterFence(std::string_view line, bool closing) {
    const std::string_view t = lines::trim(line);
    // The untrimmed line is tested because the comparison below works on the trimmed one, where an
    // indent no longer shows.
    if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
    return t == "---" || (closing && t == "...");
}

}  // namespace

bool readFrontMatter(std::string_view text, QList<std::pair<QString, QString>>* entries,
                     size_t* bodyStart) {
    size_t eol = text.find('\n');
    if (eol == std::string_view::npos || !isFrontMatterFence(text.substr(0, eol), false))
        return false;
    const size_t yamlStart = eol + 1;
    size_t pos = yamlStart;
    while (pos < text.size()) {
        eol = text.find('\n', pos);
        const size_t end = eol == std::string_view::npos ? text.size() : eol;
        if (isFrontMatterFence(text.substr(pos, end - pos), true)) {
            const std::string_view yaml = text.substr(yamlStart, pos - yamlStart);
            const QString body = QString::fromUtf8(yaml.data(), qsizetype(yaml.size()));
            QList<std::pair<QString, QString>> read;
            const auto decoded = MultiMarkdown::yamlFrontMatterEntries(body);
            if (decoded && !decoded->isEmpty()) {
                QSet<QString> seen;
                for (const auto& [key, value] : *decoded) {
                    const QString k = mmd::normalizedKey(key);
                    // The first of several keys that normalise alike wins, and a key that
                    // normalises to nothing is dropped.
                    if (k.isEmpty() || seen.contains(k)) continue;
                    seen.insert(k);
                    read.append({k, value});
                }
            } else {
                // Not YAML that decodes, but MultiMarkdown's own header lines will do.
                read = mmd::metadataEntries(body);
                // The first closing fence decides: no later one is tried.
                if (read.isEmpty()) return false;
            }
            *entries = std::move(read);
            *bodyStart = eol == std::string_view::npos ? text.size() : eol + 1;
            return true;
        }
        if (eol == std::string_view::npos) break;
        pos = eol + 1;
    }
    return false;
}

}  // namespace mmd::detail
