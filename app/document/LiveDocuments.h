#pragma once
// How many documents exist in the process, for the caches shared by all of them: what a closed
// document leaves in them may go only once no other document is rendering from them.

namespace vtdocument {

int liveDocumentCount();

}  // namespace vtdocument
