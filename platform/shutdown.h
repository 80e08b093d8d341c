// Restarting or turning off this computer. The service module receives the
// layer by injection; only main makes the real one from the configured
// commands of [Shutdown]. The real layer has no commands of its own: whoever
// makes it names all three, so a test only ever runs the harmless ones it
// names.
//
// All calls return at once and report nothing: a request only starts the
// system's shutdown, and a refused one leaves the process running as before.
// Called on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

// Request flags, combinable.
constexpr std::uint32_t kEwxLogOff = 0;
constexpr std::uint32_t kEwxReboot = 2;
constexpr std::uint32_t kEwxForce = 4;
constexpr std::uint32_t kEwxPowerOff = 8;

class ShutdownLayer {
 public:
  virtual ~ShutdownLayer() = default;

  // The system version word: top bit clear for the NT family; with the top bit
  // set, a low byte of 4 or more is the 9x family and anything lower the
  // older kind. Linux answers as the NT family.
  virtual std::uint32_t GetVersion() = 0;

  // Enables the right to shut the machine down for this process, when it can.
  virtual void EnableShutdownPrivilege() = 0;

  // Starts a power-off (kEwxPowerOff), a reboot (kEwxReboot) or, with neither,
  // a log-off. Does not wait for it.
  virtual void ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) = 0;
};

// The commands the real layer runs, each split on blanks and run without a
// shell. An empty command does nothing. There are deliberately no defaults.
struct ShutdownCommands {
  std::string reboot;
  std::string power_off;
  std::string log_off;
};

// The real layer: raises CAP_SYS_BOOT when permitted, and runs the reboot,
// power-off or log-off command of `commands`.
std::unique_ptr<ShutdownLayer> MakeLinuxShutdown(ShutdownCommands commands);

}  // namespace qv
