// The platform's automation headers, in the order they must come: <windows.h> first, the
// rest after it. Every Windows file of the project includes them through here.
#pragma once

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <oaidl.h>
#include <oleauto.h>
#include <olectl.h>
#include <dispex.h>
// clang-format on

// The platform's headers define `interface` as a keyword of their own; the project's tables
// use it as a plain name.
#undef interface
