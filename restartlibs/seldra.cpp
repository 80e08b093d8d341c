// Seldra: Mercury MR804.
//
// Sends: GET /userRpm/SysRebootRpm.htm?Reboot=%D6%D8%C6%F4%C2%B7%D3%C9%C6%F7
// under basic authentication, with http://address:port/userRpm/SysRebootRpm.htm
// as referrer.
//
// Why: Mercury's routers of this generation run the same web firmware as the
// classic TP-LINK routers (the same /userRpm/ pages, basic authentication, the
// referrer check), in Chinese. The reboot form's button carries its label as
// value, and that firmware checks it: the label is "重启路由器" ("restart
// router"), sent URL-encoded in the page's GB2312 encoding.
// Assumption: no public description of the MR804's own pages was found; the
// path, the referrer check and the label are those of the Chinese firmware of
// the same family.
#include "restartlibs/restart_entry.h"

QV_RESTART_EXPORT void RestartRouter(char** result, const char* address, int port,
                                     const char* userName, const char* password) {
  qv::restartlibs::RunRestart(result, [&]() -> std::string {
    const qv::restartlibs::RouterHttp device(address, port, userName, password);
    return device.Get("/userRpm/SysRebootRpm.htm?Reboot=%D6%D8%C6%F4%C2%B7%D3%C9%C6%F7",
                      "/userRpm/SysRebootRpm.htm");
  });
}
