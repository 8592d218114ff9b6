// Finding and loading the program's modules: shared objects opened on first
// use (dlopen) so that a process loads the libraries behind a format, or Qt's
// drawing, only when it meets a file that needs them.
#pragma once

#include <string>

namespace imaging {

// The running program's folder, ending in "/"; empty when it cannot be told.
std::string ExecutableFolder();

// The symbol `symbol` of the module file `file`, opened once for the process:
// looked for beside the executable (a build or a portable copy), where an
// install put it relative to the executable (wherever the install was moved),
// where it was meant to go, and, for a program of the build tree that made
// it (the window, a test), in that tree. Null with `error` saying why when it
// cannot be had.
void* ModuleSymbol(const std::string& file, const char* symbol, std::string& error);

}  // namespace imaging
