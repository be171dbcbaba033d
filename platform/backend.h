// The small interface that the terminal, desktop and headless backends implement, and the one in use.
#pragma once

struct Backend {
    virtual ~Backend() = default;
    // The window model changed: redraw when convenient. Called with or without the model lock.
    virtual void Changed() = 0;
    // False when no one can see or work the dialogs (no terminal and no test driver): message
    // boxes are then written to standard error, and a dialog that needs a user ends the process.
    virtual bool Interactive() = 0;
};

// The backend in use; the headless one until another is selected.
Backend& CurrentBackend();
void SelectBackend(Backend* backend);

// The headless backend, driven by a test (driven) or by no one (undriven: no terminal).
Backend* HeadlessBackend(bool driven);
