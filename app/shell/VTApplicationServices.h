#pragma once
// What the running application installs before its AppController is made: windows that fit
// their screen, the processor front end, the importers and proofing, and each feature's share
// of the application's services.
// The program and the tests that drive the whole application make it the same way.
#include "app/preview/AppServices.h"

void VTInstallApplicationServices(AppServices& services);
