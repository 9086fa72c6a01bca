# tarvik_module(NAME [PUBLIC <targets...>] [PRIVATE <targets...>])
# One static library per module; sources are the module folder's .cpp and .h files, so a new
# file needs no CMake change. PUBLIC: the modules and libraries the module's headers include;
# PRIVATE: those only its sources use. The include root src/ comes with tarvik_platform, which
# every module uses; which module may include which is checked by the layers test.
function(tarvik_module name)
    cmake_parse_arguments(M "" "" "PUBLIC;PRIVATE" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_library(tarvik_${name} STATIC ${srcs})
    target_link_libraries(tarvik_${name} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
endfunction()

# tarvik_test(NAME DEPS <targets...>): one GoogleTest program per test folder.
function(tarvik_test name)
    cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                     ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    add_executable(test_${name} ${srcs})
    target_link_libraries(test_${name} PRIVATE ${T_DEPS} tarvik_testsupport tarvik_testmain
                                               GTest::gmock)
    # The programs set their time zone themselves and the window's tests choose the offscreen
    # platform themselves: ctest adds nothing to the environment.
    gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS ${name})
endfunction()
