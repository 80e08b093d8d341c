// Kortim: KingNet KN-S1060S.
//
// Sends: POST /goform/formReboot with the form submit-url=%2Freboot.asp under
// basic authentication, with http://address:port/reboot.asp as referrer.
//
// Assumption: no public description of this model's web interface was found.
// KingNet's small routers of this class are built on the Realtek router SDK,
// whose web server (boa with "goform" handlers) restarts the device when the
// reboot page (reboot.asp) posts its form to /goform/formReboot; submit-url
// names the page to show afterwards. The login is HTTP basic authentication.
// Should a device of this model answer differently, this is the one request
// to change.
#include "restartlibs/restart_entry.h"

QV_RESTART_EXPORT void RestartRouter(char** result, const char* address, int port,
                                     const char* userName, const char* password) {
  qv::restartlibs::RunRestart(result, [&]() -> std::string {
    const qv::restartlibs::RouterHttp device(address, port, userName, password);
    return device.Post("/goform/formReboot", "submit-url=%2Freboot.asp", "/reboot.asp");
  });
}
