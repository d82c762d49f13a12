#pragma once
// Puts the publishing client into the application shell: the Publish submenu at the end of
// launch and the URL command "login".
struct AppServices;

void VTInstallPublishingServices(AppServices& services);
