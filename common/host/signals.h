// SIGINT, SIGTERM and SIGHUP end a run at the next PC call, through the run's normal
// end, so that every output is finished and valid; the exit status is then 128 plus
// the signal's number, as a shell reports a process that a signal ended.
#pragma once

namespace host {

// From here on the three signals are caught, but for those that were ignored when the
// program started, which stay ignored.
void CatchStopSignals();
// The signal that asked the run to stop, or 0.
int StopSignal();
// Whether an exit status is that of a run one of the three signals stopped.
bool IsStopStatus(int status);

}  // namespace host
