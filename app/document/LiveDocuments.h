#pragma once
// How many documents exist in the process, for the caches shared by all of them: what a closed
// document leaves in them may go only once no other document is rendering from them. And the
// wait at exit for what closed documents still release.
#include <QStringList>

namespace vtdocument {

int liveDocumentCount();
// Waits, at most timeoutMs, for the threads that release closed documents' queues (each
// waits for its running operation); true when none is left. Called once the loop has quit,
// so that no operation still runs while the process tears down.
bool waitForReleasedQueues(int timeoutMs);
// Forgets the main thread's last page scan (it holds on to that page's text).
void forgetCachedPageScans();
// The 52 defaults keys a document follows.
QStringList observedDefaultsKeys();

}  // namespace vtdocument
