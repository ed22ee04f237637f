// SanitizerBuild: VELLORA_UNDER_ASAN is defined when the code is compiled with
// AddressSanitizer (by gcc or clang), whose shadow memory reserves terabytes of
// address space, so that address-space limits cannot be used there.
#ifndef SANITIZER_BUILD_H
#define SANITIZER_BUILD_H

#if defined(__SANITIZE_ADDRESS__)
#define VELLORA_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLORA_UNDER_ASAN 1
#endif
#endif

#endif
