# Sanitizer and fuzzing builds, each in a build directory of its own. Both leave a build that
# sets neither option as it is.
#
#   VESK_SANITIZE  sanitizers for every target, a list: "address;undefined" or "thread"
#   VESK_FUZZ      also builds the libFuzzer programs of tests/fuzz (clang only); the code under
#                  test gets coverage instrumentation

set(VESK_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address;undefined or thread")
option(VESK_FUZZ "Build the libFuzzer programs (clang)" OFF)

if(VESK_SANITIZE)
    list(JOIN VESK_SANITIZE "," vesk_sanitizers)
    add_compile_options(-fsanitize=${vesk_sanitizers} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${vesk_sanitizers})
    if("undefined" IN_LIST VESK_SANITIZE)
        # Undefined behaviour stops the program at its first report instead of going on.
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

if(VESK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VESK_FUZZ needs clang++ (libFuzzer)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
