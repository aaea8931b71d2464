// A process-wide switch of JavaScriptCore that only the environment reaches: set by the
// program for itself before GTK starts, and inherited by WebKit's helper processes.
#pragma once

namespace zav {

// Switches off JavaScriptCore's JIT compilers, which the one small page never needs: the
// web process then neither compiles nor keeps machine code for the page's scripts. Call
// before the program starts threads of its own and before GTK initialises: it changes the
// environment.
void apply_web_engine_environment();

}  // namespace zav
