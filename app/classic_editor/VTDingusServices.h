#pragma once
// Puts the Dingus behind the shell's menu items: one bench for the whole run, made on first use.
struct AppServices;
class VTDingusController;

void VTInstallDingusServices(AppServices& services);
// The run's bench, made on first call.
VTDingusController& VTSharedDingusController();
