// Varnel: D-Link DI-504.
//
// Sends: GET /cgi-bin/dial?rc=@&A=H&M=0&T=2000&rd=status under basic
// authentication, with no referrer.
//
// Why: the DI-series routers' web firmware runs its commands through
// /cgi-bin/dial; A=H is the restart command, T the delay in milliseconds
// before it, and rd the page shown afterwards. This request is publicly
// documented for the DI-524 of the same series (a security advisory showing
// that it restarts the router from any page, so the firmware checks no
// referrer). Its login is HTTP basic authentication.
// Assumption: the DI-504 shares the series' /cgi-bin/dial command interface;
// no description of the DI-504's own pages was found.
#include "restartlibs/restart_entry.h"

QV_RESTART_EXPORT void RestartRouter(char** result, const char* address, int port,
                                     const char* userName, const char* password) {
  qv::restartlibs::RunRestart(result, [&]() -> std::string {
    const qv::restartlibs::RouterHttp device(address, port, userName, password);
    return device.Get("/cgi-bin/dial?rc=@&A=H&M=0&T=2000&rd=status", {});
  });
}
