#pragma once
// Puts the Dingus behind the shell's menu items: one bench for the whole run, made on first use.
struct AppServices;
class QString;
class VTDingusController;

void VTInstallDingusServices(AppServices& services);
// The run's bench, made on first call.
VTDingusController& VTSharedDingusController();
// Whether the bench's processor pop-up has an item of that name (any case).
bool VTDingusKnowsProcessor(const QString& name);
