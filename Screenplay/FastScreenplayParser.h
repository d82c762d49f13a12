#pragma once
// The line parser of Fountain screenplays: one pass over the lines, each line classified by an
// ordered list of rules with a little state carried from line to line (blank lines seen, an
// open speech, an open boneyard). Every rule is a fixed number of scans of its line, so the
// parse is linear in the length of the text whatever it holds.
#include <string>

#include "Screenplay/SPElement.h"

class FastScreenplayParser {
  public:
    SPElementList elements;
    SPTitlePage titlePage;

    FastScreenplayParser() = default;
    // Parses the text.
    explicit FastScreenplayParser(sptext::View text);
    // Reads the file as UTF-8 and parses it; a file that cannot be read (or is not UTF-8) is
    // logged as "Couldn't read the file %@" and gives empty lists.
    static FastScreenplayParser fromFile(const std::string& path);

    // Appends the title page and the elements of the text to the lists.
    void parseContents(sptext::View text);

    // Whether the line closes a boneyard: it ends in "*/" and white space (the writer follows
    // the same rule).
    static bool endsWithBoneyardClose(sptext::View line);
};
