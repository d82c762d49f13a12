#pragma once
// What a layer above does to every new document as it is created (the render front end making
// the document the sender of its own renders), added from that layer's namespace-scope
// initialiser because the document cannot name it.
class MarkdownDocument;

namespace VTDocumentCreation {

// Adds a hook run, in the order added, by every MarkdownDocument constructor once its render
// anchor is made and before its queues are; the document is not yet fully constructed.
void addHook(void (*hook)(MarkdownDocument& document));
// Runs the hooks on the document (the constructor's call).
void runHooks(MarkdownDocument& document);

}  // namespace VTDocumentCreation
