#pragma once
// One block of a screenplay (a scene heading, an action, a cue, a speech...) and one entry of
// its title page. Elements are shared by reference and compared by identity, never by content:
// the paginator hands back the script's own element objects.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Screenplay/SPText.h"

// The element type names. Compared by exact, case-sensitive equality everywhere.
namespace sptype {
inline constexpr sptext::View kSceneHeading = u"Scene Heading";
inline constexpr sptext::View kAction = u"Action";
inline constexpr sptext::View kCharacter = u"Character";
inline constexpr sptext::View kDialogue = u"Dialogue";
inline constexpr sptext::View kParenthetical = u"Parenthetical";
inline constexpr sptext::View kTransition = u"Transition";
inline constexpr sptext::View kSectionHeading = u"Section Heading";
inline constexpr sptext::View kSynopsis = u"Synopsis";
inline constexpr sptext::View kComment = u"Comment";
inline constexpr sptext::View kBoneyard = u"Boneyard";
inline constexpr sptext::View kPageBreak = u"Page Break";
inline constexpr sptext::View kLyrics = u"Lyrics";
inline constexpr sptext::View kGeneral = u"General";
}  // namespace sptype

// An element type name. The names of the vocabulary above are constants; any other name is
// kept once in a process-wide table. Either way an element's type costs no allocation.
class SPTypeName {
  public:
    SPTypeName() = default;
    SPTypeName(sptext::View name);  // implicit: a type is given as text everywhere
    operator sptext::View() const { return m_name; }
    sptext::View view() const { return m_name; }
    bool operator==(sptext::View other) const { return m_name == other; }

  private:
    sptext::View m_name;
};

class SPElement;
using SPElementRef = std::shared_ptr<SPElement>;
using SPElementList = std::vector<SPElementRef>;

class SPElement {
  public:
    SPTypeName elementType;
    sptext::String elementText;
    bool isCentered = false;
    std::optional<sptext::String> sceneNumber;
    bool isDualDialogue = false;
    std::uint64_t sectionDepth = 0;

    static SPElementRef elementOfType(sptext::View type, sptext::View text);

    bool isType(sptext::View type) const { return elementType == type; }
    // One line for logs: "Section Heading (2d): Act One", "Action (centered): THE END".
    sptext::String description() const;
};

struct SPTitlePageEntry {
    // Lower case; "author" is always stored as "authors".
    sptext::String key;
    std::vector<sptext::String> values;
};
using SPTitlePage = std::vector<SPTitlePageEntry>;
