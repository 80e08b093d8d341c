// Pirsel: any router running DD-WRT.
//
// Sends: POST /applyuser.cgi with the form
//   submit_button=Management&action=Reboot&commit=1
// under basic authentication, with http://address:port/Management.asp as
// referrer.
//
// Why: DD-WRT's "Reboot Router" button on Administration > Management posts
// that page's form with action "Reboot" to applyuser.cgi; submit_button names
// the page the form came from, and commit=1 is what the page's own script
// sends. DD-WRT's httpd checks basic authentication on every request and
// refuses posts whose referrer is not one of its own pages.
#include "restartlibs/restart_entry.h"

QV_RESTART_EXPORT void RestartRouter(char** result, const char* address, int port,
                                     const char* userName, const char* password) {
  qv::restartlibs::RunRestart(result, [&]() -> std::string {
    const qv::restartlibs::RouterHttp device(address, port, userName, password);
    return device.Post("/applyuser.cgi", "submit_button=Management&action=Reboot&commit=1",
                       "/Management.asp");
  });
}
