// The document's own deck operations: the deck mode object of app/reading does the work.
#include "app/document/MarkdownDocument.h"
#include "app/reading/VTDeckMode.h"

void MarkdownDocument::vt_exitDeck() {
    VTDeckMode::forDocument(this)->exitDeck();
}

void MarkdownDocument::toggleDeck() {
    VTDeckMode::forDocument(this)->toggleDeck();
}
