// The handler only notes the signal; the host looks at the note between PC calls.
#include "common/host/signals.h"

#include <csignal>
#include <initializer_list>

namespace host {

namespace {

volatile std::sig_atomic_t stop_signal = 0;

extern "C" void NoteSignal(int signal) {
    if (stop_signal == 0) stop_signal = signal;
}

}  // namespace

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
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

}  // namespace host
