// The handler only notes the signal; the host looks at the note between PC calls.
#include "common/host/signals.h"

#include <csignal>

namespace host {

namespace {

volatile std::sig_atomic_t stop_signal = 0;
// SIGPIPE too: a reader that has gone (a pipe's, the display server's connection) fails
// the write that met it, and the run ends with its outputs finished, not unfinished.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void NoteSignal(int signal) {
    if (stop_signal == 0) stop_signal = signal;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : stop_signals) {
        // What started the run may have meant it to outlive the signal: nohup, or a
        // shell's background job, which ignores the terminal's SIGINT.
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

int StopSignal() {
    return stop_signal;
}

bool IsStopStatus(int status) {
    for (int signal : stop_signals)
        if (status == 128 + signal) return true;
    return false;
}

}  // namespace host
