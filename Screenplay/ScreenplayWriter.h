#pragma once
// Writes a script back as Fountain text: a title page of key and value lines, and a body in
// which every element takes the form the parsers read back as its type.
#include "Screenplay/SPElement.h"

class SPScript;

class ScreenplayWriter {
  public:
    // The title page and the body, trimmed of line breaks at both ends.
    static sptext::String documentFromScript(const SPScript& script);
    static sptext::String titlePageFromScript(const SPScript& script);
    static sptext::String bodyFromScript(const SPScript& script);
};
