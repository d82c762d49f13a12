#pragma once
// The task checkbox write-back lives with the render pipeline, which stamps the checkboxes and
// records the files they may write; this name stays for a caller that still includes it here.
#include "app/pipeline/VTTaskCheckboxWriteBack.h"
