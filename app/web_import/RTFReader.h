#pragma once
// The RTF reader lives in the platform layer; the importers keep their short names.
#include "platform/core/RTFReader.h"

using platform::RTFReadResult;
using platform::RTFReader;
