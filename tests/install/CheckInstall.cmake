# cmake -DBUILD_DIR=<build> -DWORK_DIR=<scratch> -DDEMO_PASSWORD=<the demo certificates'>
#       -DREADME=<README.md> -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
# DESTDIR comes from the environment of "cmake --install".
set(ENV{DESTDIR} "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
set(root "${WORK_DIR}/usr")

set(id cz.tarvik.TarvikSet)
set(expected
    bin/TarvikSet bin/tarvikset-cli bin/eet-simulator
    share/tarvikset/EETXMLSchema.xsd
    share/applications/${id}.desktop
    share/metainfo/${id}.metainfo.xml
    share/icons/hicolor/scalable/apps/${id}.svg
    share/man/man1/TarvikSet.1.gz share/man/man1/tarvikset-cli.1.gz
    share/man/man1/eet-simulator.1.gz
    share/bash-completion/completions/tarvikset-cli
    share/doc/tarvikset/copyright share/doc/tarvikset/changelog.gz
    share/tarvikset/demo-card/czech/p_cust.ini share/tarvikset/demo-card/czech/t_cust.ini
    share/tarvikset/demo-card/czech/p_key.pfx share/tarvikset/demo-card/czech/t_key.pfx
    share/tarvikset/demo-card/eetdata.raw)
foreach(size 16 24 32 48 64 128 256)
    list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${id}.png)
endforeach()
set(missing "")
foreach(f IN LISTS expected)
    if(NOT EXISTS "${root}/${f}")
        list(APPEND missing ${f})
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "not installed: ${missing}")
endif()
foreach(program TarvikSet tarvikset-cli eet-simulator)
    execute_process(COMMAND test -x "${root}/bin/${program}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "bin/${program} is not executable")
    endif()
endforeach()

# Nothing but the programs and their data: no libraries, headers, tests or benchmarks.
file(GLOB_RECURSE installed RELATIVE "${root}" "${root}/*")
foreach(f IN LISTS installed)
    if(NOT f IN_LIST expected)
        message(FATAL_ERROR "installed but not expected: ${f}")
    endif()
endforeach()

# The installed programs run from their installed place.
execute_process(COMMAND "${root}/bin/eet-simulator" --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "^eet-simulator [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "eet-simulator --version: ${rc} ${out}")
endif()

# Install, then try: the demo card copied by the installed tool opens, and its certificate
# opens with the password the README states.
function(cli expected_rc)
    execute_process(COMMAND "${root}/bin/tarvikset-cli" ${ARGN}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL expected_rc)
        message(FATAL_ERROR "tarvikset-cli ${ARGN}: exit ${rc}, expected ${expected_rc}\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
    set(err "${err}" PARENT_SCOPE)
endfunction()
set(try "${WORK_DIR}/try/karta")
cli(0 demo "${try}")
cli(0 "-appdir=${try}" card show)
if(NOT out MATCHES "CZ1212121218" OR NOT out MATCHES "CZ00000019")
    message(FATAL_ERROR "card show on the demo card:\n${out}")
endif()
file(READ "${README}" readme)
string(FIND "${readme}" "`${DEMO_PASSWORD}`" at)
if(at EQUAL -1)
    message(FATAL_ERROR "README.md does not state the demo password")
endif()
set(ENV{TARVIK_TRY_PASSWORD} "${DEMO_PASSWORD}")
foreach(card_file p_key.pfx t_key.pfx)
    cli(0 cert info "${try}/czech/${card_file}" --password-env TARVIK_TRY_PASSWORD)
    if(NOT out MATCHES "\nCN: CZ[0-9]+\n")
        message(FATAL_ERROR "cert info ${card_file}:\n${out}")
    endif()
endforeach()
set(ENV{TARVIK_TRY_PASSWORD} "not-the-demo-password")
cli(1 cert info "${try}/czech/p_key.pfx" --password-env TARVIK_TRY_PASSWORD)
# A second copy into the same folder is refused and leaves the card as it was.
file(READ "${try}/czech/p_cust.ini" before HEX)
cli(1 demo "${try}")
file(READ "${try}/czech/p_cust.ini" after HEX)
if(NOT before STREQUAL after)
    message(FATAL_ERROR "demo changed an existing card")
endif()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} "${root}/share/applications/${id}.desktop"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
        message(FATAL_ERROR "desktop-file-validate: ${out}${err}")
    endif()
else()
    message(STATUS "desktop-file-validate not found: desktop entry not validated")
endif()
find_program(APPSTREAMCLI appstreamcli)
if(APPSTREAMCLI)
    execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                            "${root}/share/metainfo/${id}.metainfo.xml"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "appstreamcli validate: ${out}${err}")
    endif()
else()
    message(STATUS "appstreamcli not found: metainfo not validated")
endif()

# The desktop entry starts the installed program by its name, with the icon that is installed.
file(READ "${root}/share/applications/${id}.desktop" desktop)
if(NOT desktop MATCHES "\nExec=TarvikSet\n" OR NOT desktop MATCHES "\nIcon=${id}\n")
    message(FATAL_ERROR "desktop entry: Exec or Icon wrong")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
