#pragma once
// The process-wide terminating flag: raised when the application is asked to quit, so document
// and preview handlers stop reacting to events.
void VTSetApplicationTerminating(bool terminating);
bool VTApplicationIsTerminating();
