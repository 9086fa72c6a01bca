# tarvik_module(NAME DEPS <targets...>)
# One static library per module; sources are the module folder's .cpp and .h files, so a new
# file needs no CMake change.
function(tarvik_module name)
    cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(srcs)
        add_library(tarvik_${name} STATIC ${srcs})
        set(scope PUBLIC)
    else()
        add_library(tarvik_${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(tarvik_${name} ${scope} ${PROJECT_SOURCE_DIR}/src
                                                       ${PROJECT_BINARY_DIR}/src)
    target_link_libraries(tarvik_${name} ${scope} ${M_DEPS})
endfunction()

# tarvik_test(NAME DEPS <targets...>): one GoogleTest program per test folder.
function(tarvik_test name)
    cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(NOT srcs)
        return()
    endif()
    add_executable(test_${name} ${srcs})
    target_link_libraries(test_${name} PRIVATE ${T_DEPS} tarvik_testsupport tarvik_testmain
                                               GTest::gmock)
    # The programs set their time zone themselves and the window's tests choose the offscreen
    # platform themselves: ctest adds nothing to the environment.
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${name})
endfunction()
