// Hooks that run when the process ends through ExitProcess (the terminal backend restores the terminal).
#pragma once

// Registers a hook; callable from any thread. Hooks run in registration order, once, on the thread
// that ends the process.
void AddProcessEndHook(void (*hook)());
