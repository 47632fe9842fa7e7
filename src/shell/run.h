#pragma once

namespace app_lib {

// Builds the shell and runs its event loop: single-instance guard, window-state
// persistence, native dialogs, the setup hook and the command dispatcher, then the main
// window on the embedded front end. Ends the process when the event loop ends: status 0,
// or 1 after a stopped start-up (its text is written on standard error). A second launch
// asks the running instance for its window and exits 0.
[[noreturn]] void run();

}  // namespace app_lib
