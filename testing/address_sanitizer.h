// Whether this build runs under AddressSanitizer (QV_SANITIZE). Its shadow
// memory needs far more address space than a test's limit on it allows.
#pragma once

namespace qv::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace qv::testing
