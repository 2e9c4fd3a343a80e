#pragma once
// The app's watcher copy of itself ("--display-watchdog <pid>"), started once
// per run before the app first changes something outside itself that a crash
// would leave behind (the X screen, the sound server's outputs, the keys and
// buttons the input relay holds down). Whoever changes such a thing first
// starts it; later calls do nothing. Any thread.

namespace tarnwick {

void startWatcherCopyOnce();

}  // namespace tarnwick
