// Built only by the test beside it, as a program is built: with the PC, the run-time
// library and the frame primitives, and nothing of the host. It must not compile.
#include "common/frame/frame.h"
#include "common/host/session.h"
