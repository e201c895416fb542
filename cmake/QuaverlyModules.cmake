# Build helpers shared by every module.
#
# quaverly_module(<name> [DEPS <targets>...] [PUBLIC_DEPS <targets>...])
#   One static library per module folder, named quaverly_<name> with the alias
#   quaverly::<name>. Sources are every .cpp/.c/.S below the calling folder, so
#   adding a file needs no CMake edit. Includes are written from the repository
#   root ("gp/src/Common/GP_Thread.h"), so the root is the public include path.
#
# Per-file instruction sets: a source whose name ends in _SSE2, _SSE41, _AVX or
# _AVX2 (before the extension) is compiled with that instruction set enabled; all
# other code targets baseline x86-64. The kernel tables pick the path at run time.
#
# quaverly_test(<module> [LIBS <targets>...])
#   One GoogleTest executable per module from the .cpp files of the calling test
#   folder; every test case is registered with CTest. All of them reuse the
#   precompiled GoogleTest header of quaverly_test_pch (quaverly_test_pch()).
#
# quaverly_bench(<name> [LIBS <targets>...])
#   One Google Benchmark executable from the calling bench folder.
#
# quaverly_fuzz(<name> SOURCES <files>... LIBS <targets>... [ARGS <flags>...])
#   A libFuzzer target (clang only), registered as a short CTest run over
#   corpus/<name> (seeds) and, when present, the dictionary <name>.dict, with
#   further libFuzzer flags ARGS.

set(QUAVERLY_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(QUAVERLY_ROOT ${QUAVERLY_ROOT} ABSOLUTE)

set(QUAVERLY_WARNINGS -Wall -Wextra)

if(QUAVERLY_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    if(QUAVERLY_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
endif()
if(QUAVERLY_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

function(quaverly_simd_flags)
    foreach(src IN LISTS ARGN)
        get_filename_component(stem ${src} NAME_WE)
        if(stem MATCHES "_AVX2$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-ffp-contract=off" SKIP_PRECOMPILE_HEADERS ON)
        elseif(stem MATCHES "_AVX$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx" SKIP_PRECOMPILE_HEADERS ON)
        elseif(stem MATCHES "_SSE41$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1" SKIP_PRECOMPILE_HEADERS ON)
        elseif(stem MATCHES "_SSE3$")
            set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse3" SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

function(quaverly_module name)
    cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_DEPS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/*.c
        ${CMAKE_CURRENT_SOURCE_DIR}/*.S)
    if(NOT srcs)
        # A module with headers only so far still gets a target others can link.
        add_library(quaverly_${name} INTERFACE)
        target_include_directories(quaverly_${name} INTERFACE ${QUAVERLY_ROOT})
        target_link_libraries(quaverly_${name} INTERFACE ${ARG_DEPS} ${ARG_PUBLIC_DEPS})
    else()
        add_library(quaverly_${name} STATIC ${srcs})
        target_include_directories(quaverly_${name} PUBLIC ${QUAVERLY_ROOT})
        target_compile_options(quaverly_${name} PRIVATE ${QUAVERLY_WARNINGS})
        target_link_libraries(quaverly_${name} PRIVATE ${ARG_DEPS} PUBLIC ${ARG_PUBLIC_DEPS})
        quaverly_simd_flags(${srcs})
    endif()
    add_library(quaverly::${name} ALIAS quaverly_${name})
endfunction()

# The compile options of test code, the same for every test program so that
# they share one precompiled header.
function(quaverly_test_code_options target)
    target_compile_options(${target} PRIVATE ${QUAVERLY_WARNINGS})
    # Test code compiles without optimisation in every tree: it builds
    # several times faster, and the code under test keeps its own level.
    target_compile_options(${target} PRIVATE -O0)
    # GoogleTest's assertion macros end in an if-else of their own, which GCC
    # takes for a dangling else after an unbraced `if (c) EXPECT_...;`.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-dangling-else)
    endif()
    # Test code needs no fuzzing coverage (the libraries under test keep it).
    if(QUAVERLY_SANITIZE AND QUAVERLY_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
    endif()
endfunction()

# The precompiled header every test program reuses, made once per tree.
function(quaverly_test_pch)
    set(anchor ${CMAKE_CURRENT_BINARY_DIR}/test_pch_anchor.cpp)
    file(WRITE ${anchor} "// The precompiled header's own object; nothing else.\n")
    add_library(quaverly_test_pch OBJECT ${anchor})
    # Compiled as the test programs' own code is: position-independent for
    # an executable.
    set_target_properties(quaverly_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(quaverly_test_pch PRIVATE -fPIE)
    quaverly_test_code_options(quaverly_test_pch)
    target_link_libraries(quaverly_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(quaverly_test_pch PRIVATE <gtest/gtest.h> <string> <vector>)
endfunction()

function(quaverly_test module)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    string(REPLACE "/" "_" tname ${module})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(quaverly_${tname}_tests ${srcs})
    quaverly_test_code_options(quaverly_${tname}_tests)
    # GoogleTest's headers, precompiled once for every test program; sources
    # with instruction-set flags of their own compile without them.
    target_precompile_headers(quaverly_${tname}_tests REUSE_FROM quaverly_test_pch)
    target_link_libraries(quaverly_${tname}_tests PRIVATE
        quaverly::${tname} ${ARG_LIBS} quaverly_test_support GTest::gtest GTest::gmock)
    quaverly_simd_flags(${srcs})
    gtest_discover_tests(quaverly_${tname}_tests
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QUAVERLY_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
endfunction()

function(quaverly_bench name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(quaverly_${name}_bench ${srcs})
    target_compile_options(quaverly_${name}_bench PRIVATE ${QUAVERLY_WARNINGS})
    target_link_libraries(quaverly_${name}_bench PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
    quaverly_simd_flags(${srcs})
endfunction()

function(quaverly_fuzz name)
    cmake_parse_arguments(ARG "" "SECONDS" "SOURCES;LIBS;ARGS" ${ARGN})
    if(NOT QUAVERLY_FUZZ OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        return()
    endif()
    if(NOT ARG_SECONDS)
        set(ARG_SECONDS 10)
    endif()
    add_executable(quaverly_fuzz_${name} ${ARG_SOURCES})
    target_compile_options(quaverly_fuzz_${name} PRIVATE ${QUAVERLY_WARNINGS})
    target_link_libraries(quaverly_fuzz_${name} PRIVATE ${ARG_LIBS})
    target_link_options(quaverly_fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    # Seeds checked in beside the target are read as a second corpus folder.
    set(seeds)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
        set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    endif()
    # A dictionary of the reader's keywords, when one lies beside the target.
    set(dict)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
        set(dict -dict=${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict)
    endif()
    add_test(NAME fuzz.${name}
        COMMAND quaverly_fuzz_${name} -max_total_time=${ARG_SECONDS} -rss_limit_mb=2048
                -timeout=10 -print_final_stats=1 ${ARG_ARGS} ${dict} ${corpus} ${seeds})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
include(QuaverlyResources)
