// The process set-up of the plain C++ modules' targets: they need nothing of the process.
#include "fuzz/FuzzEntry.h"

namespace fuzz {

void setUpProcess() {}

}  // namespace fuzz
