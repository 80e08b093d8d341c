#include "components/text_utils.h"

#include <QString>

namespace qv {
namespace {

QString Decode(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(begin, end - begin));
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
  return QString::compare(Decode(a), Decode(b), Qt::CaseInsensitive) == 0;
}

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
  return QString::localeAwareCompare(Decode(a).toCaseFolded(), Decode(b).toCaseFolded());
}

}  // namespace qv
