#pragma once

// Keyboard layouts of Windows: the layout of the window that receives the keys. Windows only.

#include <windows.h>

#include <memory>

#include "typer/layout.h"

namespace velotrand::typer {

// The lookups of `layout` with Caps Lock as `capsLock`: VkKeyScanExW to find a key,
// ToUnicodeEx on a key state of its own (never the thread's) to see what it types.
std::unique_ptr<Layout> WindowsLayout(HKL layout, bool capsLock);

// The layout of the thread of the foreground window: the one its keys are read with.
HKL ForegroundLayout();

// Whether Caps Lock is on now.
bool CapsLockOn();

}  // namespace velotrand::typer
