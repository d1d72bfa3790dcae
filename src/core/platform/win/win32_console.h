#pragma once

// Makes standard output and standard error of this GUI program visible: in the
// console of the shell that started it, or, with no such console, in a new
// one when a debugger is attached. Started from a shortcut, nothing happens.
// Call before anything is written.
void attachWin32Console();
