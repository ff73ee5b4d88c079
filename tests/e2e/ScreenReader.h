// What a screen reader reads of the window, asked from another process as a
// reader asks.
#pragma once

#include "Driver.h"

namespace e2e {

void ScreenReaderReadsEveryControl(Context& ctx, Checks& checks);

} // namespace e2e
