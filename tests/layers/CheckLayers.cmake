cmake_minimum_required(VERSION 3.25)
# Fails on an #include in SRC_DIR (the src/ folder) that goes against the layers: a module
# includes only its own headers and those of the modules it may use; Qt only in gui; the
# libcrypto, libxml2 and xmlsec headers only in crypto; libcurl only in eetclient; zlib and PCRE2
# only in platform. Every violation is listed, one a line.
if(NOT SRC_DIR)
    message(FATAL_ERROR "Usage: cmake -DSRC_DIR=<src folder> -P CheckLayers.cmake")
endif()

set(modules platform app crypto container card eetclient update check gui cli)
set(uses_platform)
set(uses_app platform)
set(uses_crypto platform app)
set(uses_container platform app crypto)
set(uses_card platform app container)
set(uses_eetclient platform app crypto)
set(uses_update platform app container card)
set(uses_check platform app crypto container card eetclient)
set(uses_gui platform app crypto container card eetclient update check)
set(uses_cli platform app crypto container card eetclient update check)

# Library headers (a regular expression over the included name) and the one module that may
# include them.
set(libraries "^Q|^Qt|^ui_" "^openssl/|^libxml/|^xmlsec/" "^curl/" "^zlib\\.h$|^pcre2\\.h$")
set(library_owners gui crypto eetclient platform)

set(violations "")
foreach(module IN LISTS modules)
    file(GLOB files ${SRC_DIR}/${module}/*.h ${SRC_DIR}/${module}/*.cpp)
    foreach(file IN LISTS files)
        file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
        file(RELATIVE_PATH shown ${SRC_DIR} ${file})
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" name
                                 "${line}")
            string(REGEX MATCH "^([a-z]+)/" top "${name}")
            set(used "${CMAKE_MATCH_1}")
            if(top AND used IN_LIST modules)
                if(NOT used STREQUAL module AND NOT used IN_LIST uses_${module})
                    string(APPEND violations "${shown}: ${module} may not include ${name}\n")
                endif()
                continue()
            endif()
            foreach(pattern owner IN ZIP_LISTS libraries library_owners)
                if(name MATCHES "${pattern}" AND NOT module STREQUAL owner)
                    string(APPEND violations "${shown}: ${name} belongs in ${owner} only\n")
                endif()
            endforeach()
        endforeach()
    endforeach()
endforeach()

if(violations)
    message(NOTICE "Includes against the layers:\n${violations}")
    message(FATAL_ERROR "The layers are not kept.")
endif()
message(STATUS "Layers kept")
