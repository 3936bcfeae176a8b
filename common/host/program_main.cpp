// The executable of one program: the host runner around its entry.
#include "common/host/runner.h"

namespace MODE13_PROGRAM_NAMESPACE {
void Program();
}

int main(int argc, char** argv) {
    return host::RunProgram(MODE13_PROGRAM_NAME, argc, argv, MODE13_PROGRAM_NAMESPACE::Program);
}
