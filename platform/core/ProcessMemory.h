#pragma once
// The process's own memory: how much of it is its own (not the shared libraries' pages), and
// handing the heap's free pages back to the system once large documents are gone.
#include <QtGlobal>

namespace platform {

// Bytes of anonymous memory the process holds in RAM (its heaps and stacks), from
// /proc/self/smaps_rollup; -1 where that cannot be read.
qint64 anonymousResidentBytes();

// Returns the allocator's free pages to the system. The allocator keeps what a large page
// freed for later use, so without this the process stays as large as its largest document.
void releaseFreeHeapMemory();

// From this many characters on, a text's work gives back what it leaves free or idle: a large
// render or save leaves hundreds of MB free in the heaps, which would stay with the process
// until its document closed. Smaller texts keep theirs, for the speed of their next save (it
// pays the pages handed back again as it fills them: some per cent of a 1 MB save).
inline constexpr qsizetype kLargeTextCharacters = 2 * 1024 * 1024;

// releaseFreeHeapMemory a moment after the last call (each call restarts the wait), on a
// worker, when the work that called it handled a large text (`characters` of it, see
// kLargeTextCharacters). Any thread.
void releaseFreeHeapMemorySoon(qsizetype characters);

// Makes the allocator give a thread's freed pages back as they are freed. By default it raises
// its thresholds after a large block is freed, and then keeps up to 64 MB free on top of each
// thread's heap, where releaseFreeHeapMemory cannot reach: after a large document the render
// threads' heaps stayed resident long after everything in them was freed. Once per process;
// large blocks still come from the heaps (as they do once the default thresholds have risen).
// Small freed blocks skip the allocator's fast bins, which could hold a heap's free space in place.
void keepHeapsTrimmed();

}  // namespace platform
