// Small text rules shared by both programs. Texts are UTF-8 bytes in
// std::string; case rules decode them first.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Removes leading and trailing bytes whose codes are 32 or less.
std::string Trim(std::string_view text);
// The same, as a view into `text`.
std::string_view TrimView(std::string_view text);

// Equality without regard to case (Unicode case folding of the decoded texts).
// When either text is not valid UTF-8 (bytes of another code page), the two
// are compared byte by byte with only ASCII letters folded, so different
// bytes are never equal.
bool SameTextIgnoreCase(std::string_view a, std::string_view b);

// Ordering without regard to case: <0, 0 or >0, by the locale-aware comparison
// of the case-folded texts; by bytes, as above, when either is not UTF-8.
int CompareTextIgnoreCase(std::string_view a, std::string_view b);

}  // namespace qv
