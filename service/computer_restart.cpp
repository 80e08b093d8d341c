/*
 * Reads the version word from the layer, picks the kind of system from it, and makes the single
 * request that the header describes.
 */
#include "service/computer_restart.h"

namespace qv {

void RestartComputer(ShutdownLayer& layer, bool powerOff) {
  const std::uint32_t version = layer.GetVersion();
  const std::uint32_t flags = powerOff ? (kEwxPowerOff | kEwxForce) : (kEwxReboot | kEwxForce);
  // A clear top bit means the NT family. With the top bit set, a low byte below 4 (for example 3)
  // is the older kind.
  const bool nt_family = (version & 0x80000000u) == 0;
  const bool older_kind = !nt_family && (version & 0xFFu) < 4;
  if (nt_family) {
    layer.EnableShutdownPrivilege();
    layer.ExitWindowsEx(flags, 0);
  } else if (older_kind) {
    layer.ExitWindowsEx(kEwxLogOff, 0xFFFFFFFFu);
  } else {
    layer.ExitWindowsEx(flags, 0);
  }
}

}  // namespace qv
