#pragma once
// The pattern parser of Fountain screenplays: seventeen regular-expression rewrites wrap every
// block of the body in a pseudo-tag named after its element type, and the tagged blocks are
// read back as elements. Slower and stricter than the line parser; chosen only on request.
//
// Two readings of our own where the rewrites leave a choice: a "#" opens a section only at the
// start of a line (so a scene number such as "#12#" stays with its heading), and the
// extension of a cue and its dual-dialogue caret must stand on the cue's own line (so a cue
// followed by a parenthetical reads as cue, parenthetical and speech, as the line parser reads
// it).
//
// The rewrites run on a work budget proportional to the length of the text; a text that would
// need more (hostile input that makes the patterns backtrack) is logged and gives an empty
// result instead of a hang.
#include <string>

#include "Screenplay/SPElement.h"

class ScreenplayParser {
  public:
    // The title-page block of the text, or the empty text.
    static sptext::String titlePageOfString(sptext::View text);
    // The text without its title-page block, between blank lines.
    static sptext::String bodyOfString(sptext::View text);
    static SPTitlePage parseTitlePageOfString(sptext::View text);
    static SPElementList parseBodyOfString(sptext::View text);
    // The same for a file read as UTF-8; an unreadable file gives an empty result.
    static SPTitlePage parseTitlePageOfFile(const std::string& path);
    static SPElementList parseBodyOfFile(const std::string& path);
};
