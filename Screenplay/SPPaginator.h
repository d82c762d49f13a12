#pragma once
// Lays a script's elements out on pages the way screenplays are typeset: Courier 12 pt, a
// column width and blank lines before each element by type, a scene heading kept with what
// follows it, and speeches that are moved whole to the next page or split there, with "(MORE)"
// under the first part and the speaker's cue repeated above the rest.
#include <memory>
#include <vector>

#include "Screenplay/SPLineMeasurer.h"
#include "Screenplay/SPScript.h"

class SPPaginator {
  public:
    std::shared_ptr<SPScript> script;
    // One list of elements a page. The script's own element objects, together with elements
    // made here ("Page Break" markers, "(MORE)" cues, repeated cues, the parts of a split
    // speech).
    std::vector<SPElementList> pages;

    // Without a measurer, Courier 12 pt (SPCourierMeasurer).
    explicit SPPaginator(std::shared_ptr<SPScript> script,
                         std::shared_ptr<SPLineMeasurer> measurer = nullptr);

    // Lays out US Letter pages (612 × 792 points).
    void paginate();
    // Lays out pages of the given size (only the height counts), replacing earlier pages.
    void paginateForSize(double width, double height);
    // Paginates first when there are no pages yet.
    std::size_t numberOfPages();
    // Page `index` (0 the first), paginating first when there are no pages yet; an empty list
    // past the last page.
    SPElementList pageAtIndex(std::size_t index);

    // Left margin, blank lines before, and column width (points) by element type.
    static std::int64_t leftMarginForElement(const SPElement& element);
    static std::int64_t spaceBeforeForElement(const SPElement& element);
    static std::int64_t widthForElement(const SPElement& element);
    // Lines of the text in the column times the line height; 0 for the empty text.
    static std::int64_t heightForString(sptext::View text, SPLineMeasurer& measurer,
                                        std::int64_t maxWidth, std::int64_t lineHeight);

  private:
    std::shared_ptr<SPLineMeasurer> m_measurer;
};
