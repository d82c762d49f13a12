#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C in the terminal that started Vantry, a closed
// terminal) quit the application the ordinary way, so the quit steps run and the next launch
// does not take the run for a crash. Call once, after the application object exists.
void VTInstallQuitOnTerminationSignals();
// Whether such a signal came: a quit asked for before the main event loop ran (or inside a
// loop of a dialog before it) is lost when that loop starts, so main() asks it again there.
bool VTQuitWasRequested();
