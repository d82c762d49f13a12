#pragma once
// What the first-change markers keep of one document between its renders: the page text of
// the wrapper its last render kept. Made behind the document's renders once its window is idle
// after a render shows, so that the next edit's markers remake only the changed stretch; it
// goes with the document.
class MarkdownDocument;
class VTKeptWrapperPageText;

namespace VTKeptPageText {

// The document's (made on first use; any thread).
VTKeptWrapperPageText& of(MarkdownDocument& document);

// Main thread: brings the document's page text up to the wrapper its last render kept, on the
// document's processing queue (after the renders waiting there, at the lowest priority). What
// it makes is the same the next render would make; a render that comes first finds it done or
// does the rest itself. Then, for a large text, it lets go of the update's scratch space, of
// the room past the page text and of the space the renders made page texts in (see
// VTReleaseIdlePageTextScratch), and has the heaps' free pages go back (see
// platform::releaseFreeHeapMemorySoon).
void bringUpToDateWhenIdle(MarkdownDocument& document);

}  // namespace VTKeptPageText
