#include "service/data_file.h"

#include <filesystem>
#include <fstream>

#include "components/text_utils.h"

namespace qv {

std::vector<std::string> SplitDataFileLines(std::string_view text) {
  const std::size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    std::string line = Trim(text.substr(start, stop - start));
    if (!line.empty()) lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

DataFileRead ReadDataFile(const std::string& path, std::string* content, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return DataFileRead::kMissing;
  if (ec || status.type() != fs::file_type::regular) {
    if (error) *error = "cannot read " + path + ": not a readable file";
    return DataFileRead::kFailed;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return DataFileRead::kFailed;
  }
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) {
    if (error) *error = "cannot read " + path;
    return DataFileRead::kFailed;
  }
  *content = std::move(text);
  return DataFileRead::kRead;
}

}  // namespace qv
