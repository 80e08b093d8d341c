// Restarting or turning off this computer for a due computer task.
#pragma once

#include "platform/shutdown.h"

namespace qv {

// Makes exactly one shutdown request through `layer`: a forced power-off when
// `powerOff`, else a forced reboot; on the NT family after enabling the
// shutdown right, on the 9x family without it, and on the older kind a log-off
// whatever `powerOff` says. Examines no result and reports nothing.
void RestartComputer(ShutdownLayer& layer, bool powerOff);

}  // namespace qv
