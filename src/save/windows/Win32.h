// SPDX-License-Identifier: Apache-2.0
// The Win32 API as the Windows save includes it: the lean header, and no
// min/max macros to break std::min and std::max.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
