// Record lines: comma-separated fields in which a comma, backslash, carriage
// return, line feed and tab are written as \, \\ \r \n \t. Every data file line
// and every pipe message is such a line.
//
// Both functions work on single bytes (multi-byte text passes through
// untouched), keep no state and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The field in escaped form, ready to be placed between commas.
std::string EscapeField(std::string_view field);

// Appends the escaped form of `field` to `*out` (what EscapeField gives).
void AppendEscapedField(std::string_view field, std::string* out);

// Writes the escaped form of `field` at `out`, which has room for twice its
// size, and returns the end of what it wrote.
char* WriteEscapedField(std::string_view field, char* out);

// Where field `n` (counted from 1) of `line` stands, escapes and all: the
// bytes [begin, end). False when the line has fewer than n fields or n < 1.
bool FindField(std::string_view line, std::int32_t n, std::size_t* begin, std::size_t* end);

// Field `n` (counted from 1) of `line` with its escapes undone. A missing field,
// an empty one and any n < 1 all give the empty text. An escape of any other
// byte is dropped together with its backslash, as is a backslash that ends
// the line.
std::string ExtractField(std::string_view line, std::int32_t n);

// The number of fields of `line`: its separators plus one (an escaped comma
// is no separator).
int CountFields(std::string_view line);

// Everything after the separator that ends field t - 1 of `line`, unchanged
// (escapes and empty fields kept, nothing trimmed); empty when the line has
// fewer than t fields. Escaped commas are not separators. A task line's
// parameters are ParamTail(line, 11).
std::string ParamTail(std::string_view line, int t);

}  // namespace qv
