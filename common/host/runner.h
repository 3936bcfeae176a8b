// Runs one program of this PC from the host command line: options, scripted input,
// the PC, the host (window or headless) and the exit status.
#pragma once

#include <string>

namespace host {

using ProgramEntry = void (*)();

int RunProgram(const std::string& name, int argc, const char* const* argv, ProgramEntry program);

// Runs the program on a powered-on PC until it ends; the exit status.
int RunOnPc(ProgramEntry program);

}  // namespace host
