// Gemlor: the generic restart library, for any device whose web interface
// restarts it when a page is requested. It asks for the login path first (so
// that devices which want a visit to their login page before anything else are
// satisfied), then for the restart path with the login page as referrer, as a
// browser following a link from that page would. Both answers must be 2xx or
// 3xx. A missing path means the device's start page "/".
#include "restartlibs/restart_entry.h"

QV_RESTART_EXPORT void RestartRouter(char** result, const char* address, int port,
                                     const char* userName, const char* password,
                                     const char* loginLink, const char* restartLink) {
  qv::restartlibs::RunRestart(result, [&]() -> std::string {
    const qv::restartlibs::RouterHttp device(address, port, userName, password);
    const std::string login = loginLink != nullptr ? loginLink : "";
    const std::string restart = restartLink != nullptr ? restartLink : "";
    std::string error = device.Get(login, {});
    if (!error.empty()) return error;
    return device.Get(restart, login.empty() ? "/" : login);
  });
}
