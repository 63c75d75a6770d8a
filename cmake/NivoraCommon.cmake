# SPDX-License-Identifier: MIT
# One interface target carries the language standard, warnings and Qt defines.
# Every library, executable and test links it.

option(NIVORA_WERROR "Treat compiler warnings as errors" OFF)
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "")
  set(NIVORA_WERROR ON CACHE BOOL "Treat compiler warnings as errors" FORCE)
endif()
option(NIVORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(nivora_common INTERFACE)
target_compile_features(nivora_common INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(nivora_common INTERFACE -Wall -Wextra -Wpedantic)
if(NIVORA_WERROR)
  target_compile_options(nivora_common INTERFACE -Werror)
endif()
target_compile_definitions(nivora_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH)
if(NIVORA_SANITIZE)
  target_compile_options(nivora_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(nivora_common INTERFACE -fsanitize=address,undefined)
endif()

# The distribution's hardening for every binary, the root helper first:
# fortified libc calls, stack protector and stack-clash probes, control-flow
# protection, position-independent executables, and full RELRO (the
# relocations bound at start, the table made read-only). Sanitizer and fuzz
# builds go without: their run-time checks cover the same ground.
if(NOT NIVORA_SANITIZE AND NOT NIVORA_FUZZ)
  target_compile_options(nivora_common INTERFACE
    -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
    target_compile_options(nivora_common INTERFACE -fcf-protection)
  endif()
  target_link_options(nivora_common INTERFACE -Wl,-z,relro -Wl,-z,now)
endif()
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
