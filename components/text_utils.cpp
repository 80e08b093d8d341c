/*
 * Implements trimming and case-insensitive comparison of byte strings held as UTF-8. Both
 * comparisons first check that each text is valid UTF-8. If both are, Qt decodes and compares
 * them. Otherwise CompareBytesFoldingAscii decides from the raw bytes, so invalid texts are never
 * compared through replacement characters.
 */
#include "components/text_utils.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>

namespace qv {
namespace {

QString Decode(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsUtf8(std::string_view text) {
  return QByteArrayView(text.data(), static_cast<qsizetype>(text.size())).isValidUtf8();
}

unsigned char FoldAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// Byte order with only ASCII letters folded. Decoding would turn every
// invalid byte into the same replacement character, so text that is not
// UTF-8 is never decoded.
int CompareBytesFoldingAscii(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = FoldAscii(a[i]);
    const unsigned char y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // A text that is a prefix of the other orders first: "ab" comes before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Bytes at or below 32 (space and the control codes) go from both ends. A text made only of such
// bytes gives an empty view.
std::string_view TrimView(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
  if (!IsUtf8(a) || !IsUtf8(b)) return CompareBytesFoldingAscii(a, b) == 0;
  return QString::compare(Decode(a), Decode(b), Qt::CaseInsensitive) == 0;
}

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
  if (!IsUtf8(a) || !IsUtf8(b)) return CompareBytesFoldingAscii(a, b);
  // Case is folded before the locale orders the texts, so "apple" and "APPLE" give 0.
  return QString::localeAwareCompare(Decode(a).toCaseFolded(), Decode(b).toCaseFolded());
}

}  // namespace qv
