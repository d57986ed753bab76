# SPDX-License-Identifier: GPL-3.0-or-later
# Warnings, sanitizers and source-relative __FILE__ for every target of the suite. A compiler
# cache with a base folder hands the compiler source paths relative to the build folder, so
# that prefix is mapped away as well.
file(RELATIVE_PATH SUITE_SOURCE_FROM_BUILD "${CMAKE_BINARY_DIR}" "${CMAKE_SOURCE_DIR}")
if(NOT SUITE_SOURCE_FROM_BUILD MATCHES "/$")
    string(APPEND SUITE_SOURCE_FROM_BUILD "/")
endif()
add_library(suite_options INTERFACE)
target_compile_options(suite_options INTERFACE -Wall -Wextra
    "-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/="
    "-fmacro-prefix-map=${SUITE_SOURCE_FROM_BUILD}="
    # g++ 12 at -O3 reports -Wrestrict inside std::string's operator+ (GCC bug 105329); the
    # other builds keep the warning.
    $<$<CONFIG:Release>:-Wno-restrict>)
target_compile_definitions(suite_options INTERFACE
    SUITE_VERSION="${PROJECT_VERSION}"
    SUITE_PLUGIN_DIR_FROM_BIN="${SUITE_PLUGIN_DIR_FROM_BIN}"
    SUITE_DATA_DIR_FROM_BIN="${SUITE_DATA_DIR_FROM_BIN}"
    SUITE_DATA_DIR_FROM_PLUGIN="${SUITE_DATA_DIR_FROM_PLUGIN}"
    SUITE_DOC_DIR_FROM_BIN="${SUITE_DOC_DIR_FROM_BIN}")
# SUITE_SANITIZE: OFF, ON (AddressSanitizer and UndefinedBehaviorSanitizer) or thread
# (ThreadSanitizer).
if(SUITE_SANITIZE STREQUAL "thread")
    target_compile_options(suite_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer
        $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized> -Wno-tsan)
    target_link_options(suite_options INTERFACE -fsanitize=thread)
elseif(SUITE_SANITIZE)
    target_compile_options(suite_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
        # g++ 12's flow analysis misreads the sanitizers' instrumentation and reports
        # maybe-uninitialized inside the standard headers (<regex>, std::string members of
        # unions); the plain build keeps the warning. Clang has no such warning.
        $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
    target_link_options(suite_options INTERFACE -fsanitize=address,undefined)
endif()

# Hardening of the optimised builds, as Debian builds its packages: checked buffer functions,
# stack protector, and relocations made read-only after start-up. The sanitizer builds keep
# their own checks instead of _FORTIFY_SOURCE, which works against AddressSanitizer's.
if(NOT SUITE_FUZZ)
    target_compile_options(suite_options INTERFACE -fstack-protector-strong)
    if(NOT SUITE_SANITIZE)
        target_compile_definitions(suite_options INTERFACE
            $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    endif()
    target_link_options(suite_options INTERFACE LINKER:-z,relro,-z,now)
endif()

# SUITE_FUZZ: every unit carries libFuzzer's coverage instrumentation.
if(SUITE_FUZZ)
    target_compile_options(suite_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# suite_library(NAME [STATIC|SHARED|MODULE] SOURCES ... LIBS ...)
function(suite_library name kind)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} ${kind} ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC suite_options ${ARG_LIBS})
endfunction()

# suite_test(NAME SOURCES ... LIBS ... [QT] [BOTH_LOCALES] [C_LOCALE_FILTER PATTERN]) : one test
# program, run by ctest.
# QT tests run on the offscreen platform. Every test runs under the operators' locale,
# LANG=ru_RU.UTF-8 (decimal comma, their dates), and sets the process locale from it at start as
# the programs do; BOTH_LOCALES runs it a second time as NAME.C under C.UTF-8 (decimal point),
# for the code that reads or writes numbers; C_LOCALE_FILTER runs only the tests that
# --gtest_filter=PATTERN names there. The system's error texts (strerror) stay those of
# C, so that the expected texts do not hang on the translations a machine has installed.
set(SUITE_TEST_LOCALE ru_RU.UTF-8)
function(suite_test name)
    cmake_parse_arguments(ARG "QT;BOTH_LOCALES" "TIMEOUT;C_LOCALE_FILTER" "SOURCES;LIBS" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/ProcessLocale.cpp)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests-bin)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE suite_options ${ARG_LIBS} GTest::gtest GTest::gmock
        GTest::gtest_main Threads::Threads)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # The per-user folders point into the build tree: no test writes into the home folder.
    set(environment "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;XDG_STATE_HOME=${CMAKE_BINARY_DIR}/test-home/state;QT_QPA_PLATFORM=offscreen;SUITE_BIN_DIR=${SUITE_OUTPUT_DIR};SUITE_SOURCE_DIR=${CMAKE_SOURCE_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "${environment};LANG=${SUITE_TEST_LOCALE};LC_ALL=;LC_NUMERIC=${SUITE_TEST_LOCALE};LC_TIME=${SUITE_TEST_LOCALE};LC_MESSAGES=C.UTF-8")
    if(ARG_C_LOCALE_FILTER)
        add_test(NAME ${name}.C COMMAND ${name} --gtest_filter=${ARG_C_LOCALE_FILTER})
    elseif(ARG_BOTH_LOCALES)
        add_test(NAME ${name}.C COMMAND ${name})
    endif()
    if(ARG_BOTH_LOCALES OR ARG_C_LOCALE_FILTER)
        set_tests_properties(${name}.C PROPERTIES TIMEOUT ${ARG_TIMEOUT}
            ENVIRONMENT "${environment};LANG=C.UTF-8;LC_ALL=;LC_NUMERIC=C.UTF-8;LC_TIME=C.UTF-8;LC_MESSAGES=C.UTF-8")
    endif()
endfunction()

# suite_benchmark(NAME SOURCES ... LIBS ...)
function(suite_benchmark name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench-bin)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE suite_options ${ARG_LIBS} benchmark::benchmark
        Threads::Threads)
endfunction()
