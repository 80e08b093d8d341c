#include "service/router_file.h"

#include <algorithm>

#include "components/des_encrypt.h"
#include "components/record_line.h"
#include "components/text_utils.h"
#include "platform/atomic_file.h"
#include "service/data_file.h"

namespace qv {

std::vector<std::string> ParseRouterFile(std::string_view text, std::string_view key) {
  std::vector<std::string> routers;
  for (const std::string& line : SplitDataFileLines(text)) {
    std::string plain = TDESEncrypt::DecryptString(line, key);
    if (!plain.empty()) routers.push_back(std::move(plain));
  }
  return routers;
}

bool CheckRouterFileKey(std::string_view key, std::string* error) {
  if (key.size() == kRouterFileKeyBytes) return true;
  if (error) {
    *error = "[Service] RouterFileKey must be exactly 8 characters (8 bytes); it has " +
             std::to_string(key.size()) + " bytes";
  }
  return false;
}

bool RouterFileText(const std::vector<std::string>& routers, std::string_view key, std::string* text,
                    std::string* error) {
  if (!CheckRouterFileKey(key, error)) return false;
  std::string out;
  for (std::size_t i = 0; i < routers.size(); ++i) {
    const std::string cipher = TDESEncrypt::EncryptString(Trim(routers[i]), key);
    if (cipher.empty()) {
      if (error) *error = "router model " + std::to_string(i) + " is blank and cannot be enciphered";
      return false;
    }
    out += cipher;
    out += "\r\n";
  }
  *text = std::move(out);
  return true;
}

bool LoadRouterFile(const std::string& path, std::string_view key,
                    std::vector<std::string>* routers, std::string* error) {
  std::string text;
  switch (ReadDataFile(path, &text, error)) {
    case DataFileRead::kMissing: return true;
    case DataFileRead::kFailed: return false;
    case DataFileRead::kRead: break;
  }
  *routers = ParseRouterFile(text, key);
  return true;
}

bool SaveRouterFile(const std::string& path, const std::vector<std::string>& routers,
                    std::string_view key, std::string* error) {
  std::string text;
  return RouterFileText(routers, key, &text, error) && WriteFileAtomically(path, text, error, 0644);
}

void SortRouters(std::vector<std::string>* routers) {
  std::stable_sort(routers->begin(), routers->end(), [](const std::string& a, const std::string& b) {
    return CompareTextIgnoreCase(a, b) < 0;
  });
}

int FindRouterModel(const std::vector<std::string>& routers, std::string_view model) {
  for (std::size_t i = 0; i < routers.size(); ++i) {
    if (SameTextIgnoreCase(ExtractField(routers[i], 2), model)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace qv
