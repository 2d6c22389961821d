// A short buzz of the device, where the platform offers one: in the browser
// through navigator.vibrate (phones with a vibration motor; elsewhere the
// call does nothing). Desktop and headless builds have no motor and do
// nothing. Called on the main thread.
#pragma once

namespace Haptics {
// Asks for one vibration of `milliseconds`; returns whether the platform
// took the request (false where there is nothing to vibrate).
bool Vibrate(int milliseconds);
}  // namespace Haptics
