/*
 * Turns type names into views that outlive the caller's text, then builds elements from them and
 * prints them. The assignment in elementOfType runs the SPTypeName constructor, so an element
 * holds a lasting view and not the argument's own memory.
 */
#include "Screenplay/SPElement.h"

#include <mutex>
#include <set>

SPTypeName::SPTypeName(sptext::View name) {
    using namespace sptype;
    for (sptext::View known : {kSceneHeading, kAction, kCharacter, kDialogue, kParenthetical,
                               kTransition, kSectionHeading, kSynopsis, kComment, kBoneyard,
                               kPageBreak, kLyrics, kGeneral}) {
        if (name == known) {
            // Keeps the constant's view, since the buffer behind the argument may be gone later.
            m_name = known;
            return;
        }
    }
    if (name.empty()) return;
    static std::mutex mutex;
    static std::set<sptext::String, std::less<>> others;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = others.find(name);
    if (it == others.end()) it = others.emplace(name).first;
    // Set nodes never move and nothing is erased, so this view stays valid after the lock is
    // released.
    m_name = *it;
}

SPElementRef SPElement::elementOfType(sptext::View type, sptext::View text) {
    auto element = std::make_shared<SPElement>();
    element->elementType = type;
    element->elementText = sptext::String(text);
    return element;
}

sptext::String SPElement::description() const {
    sptext::String out(elementType.view());
    // At most one suffix is printed: a centered element of depth 2 shows only "(centered)".
    if (isCentered)
        out += u" (centered)";
    else if (isDualDialogue)
        out += u" (dual dialogue)";
    else if (sectionDepth != 0)
        out += u" (" + sptext::u(std::to_string(sectionDepth)) + u"d)";
    out += u": ";
    out += elementText;
    return out;
}
