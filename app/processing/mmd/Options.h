#pragma once
// The extension flags of one conversion, read once into plain switches.
#include <QList>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "app/processing/mmd/MarkdownToString.h"

namespace mmd::detail {

struct LinkReferenceTable;

enum class CriticMode { Off, Markup, Accept, Reject };

struct Options {
    bool compatibility = false;
    bool smart = false;
    bool notes = false;
    bool labels = false;    // heading ids
    bool metadata = false;  // a leading "key: value" block is metadata
    bool tables = false;
    bool figures = false;      // an image alone in its paragraph becomes a figure
    bool processHTML = false;  // markdown="1" blocks
    bool randomFootnotes = false;
    bool snippet = false;
    bool complete = false;
    bool filterHTML = false;  // raw HTML left out (style blocks too with filterStyles)
    bool filterStyles = false;
    bool obfuscate = false;        // e-mail addresses written as character references
    bool headingSections = false;  // each heading opens a <section>
    bool noStrong = false;
    bool noEmphasis = false;
    CriticMode critic = CriticMode::Off;

    // Set when a part of a text is converted on its own (the segment cache): the metadata read
    // from the text's first part, which a later part takes instead of reading a header of its
    // own; the ids its headings get in the whole text, in order, where those differ from the
    // ones it would give them alone; and whether the document-wide state (heading ids,
    // cross-references) is recorded. `linkReferences` holds the link definitions of the whole
    // text, which win over the part's own.
    const QList<std::pair<QString, QString>>* inheritedMetadata = nullptr;
    const std::vector<std::string>* presetIds = nullptr;
    const LinkReferenceTable* linkReferences = nullptr;
    bool recordShared = false;
    // Footnote numbers and ids written as marks the segment cache renumbers once the parts
    // are put together: \xff, the part's own number, \xfe (bytes no UTF-8 text holds).
    bool markFootnotes = false;
    // The address and title of each entry of `linkReferences` without attributes written as
    // marks the segment cache fills in once the parts are put together: \xfd, the entry's
    // index among those handed, then \xfc for the escaped address or \xfb for the title
    // attribute. A part then stands for any values of the definitions it names.
    bool markReferences = false;

    static Options fromExtensions(unsigned long ext) {
        Options o;
        o.compatibility = ext & EXT_COMPATIBILITY;
        o.smart = ext & EXT_SMART;
        // Compatibility mode is plain Markdown: none of MultiMarkdown's additions.
        o.notes = (ext & EXT_NOTES) && !o.compatibility;
        o.labels = !(ext & EXT_NO_LABELS) && !o.compatibility;
        o.metadata = !(ext & EXT_NO_METADATA) && !o.compatibility;
        o.tables = !o.compatibility;
        o.figures = !o.compatibility;
        o.processHTML = ext & EXT_PROCESS_HTML;
        o.randomFootnotes = ext & EXT_RANDOM_FOOT;
        o.snippet = ext & EXT_SNIPPET;
        o.filterHTML = ext & EXT_FILTER_HTML;
        o.filterStyles = ext & EXT_FILTER_STYLES;
        o.obfuscate = ext & EXT_OBFUSCATE;
        o.headingSections = ext & EXT_HEADINGSECTION;
        o.noStrong = ext & EXT_NO_STRONG;
        o.noEmphasis = ext & EXT_NO_EMPH;
        o.complete = (ext & EXT_COMPLETE) && !o.snippet;
        const bool accept = ext & EXT_CRITIC_ACCEPT;
        const bool reject = ext & EXT_CRITIC_REJECT;
        // Asking for both versions at once shows the marks: neither version is more right.
        if (accept && !reject)
            o.critic = CriticMode::Accept;
        else if (reject && !accept)
            o.critic = CriticMode::Reject;
        else if (accept || (ext & EXT_CRITIC))
            o.critic = CriticMode::Markup;
        return o;
    }
};

}  // namespace mmd::detail
