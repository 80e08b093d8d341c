// A stand-in restart library for tests: built under the real libraries' names
// into a test folder, it records how it was called so that the tests can check
// the caller's argument forms. ProbeRecord() returns the last call as
// "<name>|<result slot>|<address>|<port>|<user>|<password>[|<login>|<restart>]"
// with texts in quotes and null pointers as "null". An address "fail" makes it
// return the error text "Probe failure.".
#include <cstdlib>
#include <cstring>
#include <string>

#define PROBE_EXPORT_FN extern "C" __attribute__((visibility("default")))

namespace {

std::string g_record = "not called";

#if PROBE_EXPORT
std::string Show(const char* text) { return text != nullptr ? "'" + std::string(text) + "'" : "null"; }

void Record(char** result, const char* address, int port, const char* user, const char* password,
            const std::string& tail) {
  g_record = std::string(PROBE_NAME) + "|" + (result != nullptr && *result == nullptr ? "empty" : "bad") +
             "|" + Show(address) + "|" + std::to_string(port) + "|" + Show(user) + "|" + Show(password) + tail;
  if (result != nullptr && address != nullptr && std::strcmp(address, "fail") == 0) {
    *result = strdup("Probe failure.");
  }
}
#endif

}  // namespace

PROBE_EXPORT_FN const char* ProbeRecord() { return g_record.c_str(); }

#if PROBE_EXPORT
#if PROBE_GENERIC
PROBE_EXPORT_FN void RestartRouter(char** result, const char* address, int port, const char* user,
                                   const char* password, const char* login, const char* restart) {
  Record(result, address, port, user, password, "|" + Show(login) + "|" + Show(restart));
}
#else
PROBE_EXPORT_FN void RestartRouter(char** result, const char* address, int port, const char* user,
                                   const char* password) {
  Record(result, address, port, user, password, "");
}
#endif
#endif
