// Whether this build runs under AddressSanitizer, which reserves vast address space
// (no address-space limit can hold it), checks the stack itself and slows code down
// several times over. gcc says so by a macro, clang by a feature test.
#ifndef SANITIZER_BUILD_H
#define SANITIZER_BUILD_H

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizerBuild = true;
#else
constexpr bool addressSanitizerBuild = false;
#endif
#else
constexpr bool addressSanitizerBuild = false;
#endif

#endif
