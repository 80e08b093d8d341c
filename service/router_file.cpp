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

std::string RouterFileText(const std::vector<std::string>& routers, std::string_view key) {
  std::string text;
  for (const std::string& line : routers) {
    text += TDESEncrypt::EncryptString(Trim(line), key);
    text += "\r\n";
  }
  return text;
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
  return WriteFileAtomically(path, RouterFileText(routers, key), error, 0644);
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
