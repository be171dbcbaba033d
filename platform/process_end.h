// Hooks that run when the process ends through ExitProcess (the terminal backend restores the terminal).
#pragma once

// Registers a hook; callable from any thread. Hooks run in registration order, once, on the thread
// that ends the process.
void AddProcessEndHook(void (*hook)());

// Lets a function choose the code the process ends with, from the code ExitProcess was given: the
// unattended run reports its outcome this way, whichever thread ends the process. It runs once,
// on that thread, before the hooks.
void SetExitCodeSource(unsigned int (*source)(unsigned int requested));
