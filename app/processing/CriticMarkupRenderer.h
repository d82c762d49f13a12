#pragma once
// CriticMarkup notation made HTML: additions "{++ ++}", deletions "{-- --}", substitutions
// "{~~ old ~> new ~~}", highlights "{== ==}" and comments "{>> <<}". The elements and classes
// are the ones the CriticMarkup style sheet, the page script and the reversal to notation
// know. Comment text placed in attributes is escaped. Safe to call from any thread.
#include <QString>

class CriticMarkupRenderer {
  public:
    // The text with every recognised construct replaced; other text is copied unchanged. A null
    // text gives "".
    static QString renderCriticMarkup(const QString& text);
};
