#pragma once
// The text view's spelling seam. Qt's text view checks no spelling; a host may install a
// provider, whose marks the view shows (marks on code are dropped while the code-spelling
// exclusion is on). None is installed by default.
#include <QList>
#include <QString>

#include "MarkdownEditing/TextRange.h"

namespace MarkdownEditing {

struct SpellingMark {
    enum State : int { clear = 0, spelling = 1, grammar = 2 };
    TextRange range;
    int state = spelling;
    friend bool operator==(const SpellingMark&, const SpellingMark&) = default;
};

class SpellingProvider {
  public:
    virtual ~SpellingProvider() = default;
    // The marks for the whole text; grammar marks only when asked for.
    virtual QList<SpellingMark> check(const QString& text, bool grammar) = 0;
};

}  // namespace MarkdownEditing
