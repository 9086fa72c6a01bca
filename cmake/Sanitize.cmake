# TARVIK_SANITIZE: every target with ASan and UBSan; the first finding ends the program.
# TARVIK_FUZZ: the same, plus libFuzzer's coverage in the libraries (clang only); the
# harnesses in fuzz/ link libFuzzer's main.
# TARVIK_TSAN: every target with ThreadSanitizer instead (it cannot be mixed with ASan).
set(tarvik_sanitizers address,undefined)
if(TARVIK_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TARVIK_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
    endif()
    set(TARVIK_BUILD_TESTS OFF CACHE BOOL "" FORCE)
    set(TARVIK_BUILD_BENCH OFF CACHE BOOL "" FORCE)
    add_compile_options(-fsanitize=fuzzer-no-link,${tarvik_sanitizers})
elseif(TARVIK_SANITIZE)
    add_compile_options(-fsanitize=${tarvik_sanitizers})
endif()
if(TARVIK_TSAN)
    if(TARVIK_FUZZ OR TARVIK_SANITIZE)
        message(FATAL_ERROR "TARVIK_TSAN goes with neither TARVIK_SANITIZE nor TARVIK_FUZZ")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(TARVIK_FUZZ OR TARVIK_SANITIZE)
    add_compile_options(-fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${tarvik_sanitizers})
    # Libraries loaded at run time stay mapped, so that leaks found at exit can be traced.
    add_compile_definitions(TARVIK_SANITIZE)
endif()
