// Hovant: TP-LINK routers with the classic web interface (TL-R478/478+/488,
// TL-WR641G/642G, TL-WR841N/941N).
//
// Sends: GET /userRpm/SysRebootRpm.htm?Reboot=Reboot under basic
// authentication, with http://address:port/userRpm/SysRebootRpm.htm as
// referrer.
//
// Why: that is what the "Reboot" button of System Tools > Reboot submits. The
// page is a form whose button is named "Reboot" and whose value is the button
// label; English firmware labels it "Reboot". These firmwares answer requests
// without a referrer from their own pages with an error page, so the reboot
// page itself is sent as referrer. The login is HTTP basic authentication,
// checked on every request.
#include "restartlibs/restart_entry.h"

QV_RESTART_EXPORT void RestartRouter(char** result, const char* address, int port,
                                     const char* userName, const char* password) {
  qv::restartlibs::RunRestart(result, [&]() -> std::string {
    const qv::restartlibs::RouterHttp device(address, port, userName, password);
    return device.Get("/userRpm/SysRebootRpm.htm?Reboot=Reboot", "/userRpm/SysRebootRpm.htm");
  });
}
