#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl-C in the terminal that started Vantry, a closed
// terminal) quit the application the ordinary way, so the quit steps run and the next launch
// does not take the run for a crash. Call once, after the application object exists.
void VTInstallQuitOnTerminationSignals();
