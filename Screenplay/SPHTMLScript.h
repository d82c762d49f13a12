#pragma once
// Renders a script as the HTML fragment of the screenplay preview: a title block, a paragraph
// a element with a class by type, section headings with anchors, hidden sidebar markers for
// notes and synopses, side-by-side columns for dual dialogue, and page-break paragraphs where
// the paginator starts a new Letter page.
//
// All text from the script is HTML-escaped before any markup is made of it (note markers,
// emphasis), so a script can never bring live markup or script into the page.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "Screenplay/SPScript.h"

class SPHTMLScript {
  public:
    struct Font {
        std::string family;
        double pointSize = 0;
    };

    std::shared_ptr<SPScript> script;
    Font font{"Courier", 13};  // kept for callers; the output does not use it
    std::optional<sptext::String> bodyText;  // cached after the first build

    explicit SPHTMLScript(std::shared_ptr<SPScript> script);

    // "<article>\n<section>\n", the body (built once), "</section>\n</article>\n".
    sptext::String html();
    sptext::String bodyForScript();
    sptext::String cssText() const { return sptext::String(); }
    // Where the breaks of a Letter pagination go: before which script element, how many (a
    // page that holds only the continuation of a split speech gets its break before the next
    // element of the script), and how many at the very end. Pages that a forced break ends
    // need none here: the "Page Break" element writes its own.
    struct PageBreaks {
        std::unordered_map<const SPElement*, int> before;
        int atEnd = 0;
    };
    PageBreaks paginatorPageBreaks() const;
    // Every element of a Letter pagination in page order, the paginator's own page-break
    // markers left out: each with the page breaks before it and whether it is the script's.
    struct PaginatedFlow {
        struct Item {
            SPElementRef element;
            int breaksBefore = 0;
            bool own = true;
        };
        std::vector<Item> items;
        std::unordered_map<const SPElement*, std::size_t> position;  // the script's, in items
        int atEnd = 0;
    };
    PaginatedFlow paginatedFlow() const;
    // The elements that begin pages 2 and later of a Letter pagination.
    std::unordered_set<const SPElement*> elementsStartingPaginatorPages() const;

    void appendScreenplayElement(const SPElement& element, sptext::String& body) const;
    static void appendFountainPageBreak(sptext::String& body, std::int64_t& pageNumber);

    static sptext::String fountainSectionAnchorIdForText(sptext::View text, std::uint64_t index);
    // The hidden marker that carries a note's text (attribute-escaped) to the sidebar.
    static sptext::String fountainNoteSidebarMarkerForText(sptext::View text);
    // The text HTML-escaped, every note ("[[...]]" on one line) replaced by its marker.
    static sptext::String stringByReplacingFountainNotesWithSidebarMarkers(sptext::View text);
    // Fountain emphasis (bold, italics, underline and their mixes) as HTML.
    static sptext::String processMarkdown(sptext::View text);
    static sptext::String htmlEscapedString(sptext::View text);
    static sptext::String htmlAttributeEscapedString(sptext::View text);
    static sptext::String htmlClassForType(sptext::View type);
};
