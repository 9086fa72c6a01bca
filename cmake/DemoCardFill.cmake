# Fills the demo card at build time: two taxpayers with fresh self-made certificates
# (CN = CZ + digits, PKCS#12 with a random password) and the playground server. Keys and
# certificates exist only on the card they are made for; nothing of it is committed.
#   cmake -DCLI=<tarvikset-cli> -DDEMO_DIR=<card root> -DOPENSSL=<openssl> -P DemoCardFill.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var CLI DEMO_DIR OPENSSL)
    if(NOT ${var})
        message(FATAL_ERROR "DemoCardFill: ${var} is not set")
    endif()
endforeach()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "DemoCardFill: ${ARGV0} failed: ${err}")
    endif()
endfunction()

execute_process(COMMAND "${OPENSSL}" rand -hex 12 OUTPUT_VARIABLE password
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "DemoCardFill: openssl rand failed")
endif()
# Handed to the children through the environment only, never on a command line.
set(ENV{TARVIK_DEMO_PASSWORD} "${password}")

set(work "${DEMO_DIR}/.demo-certs")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(n 0)
foreach(dic CZ1212121218 CZ00000019)
    math(EXPR n "${n} + 1")
    run("${OPENSSL}" req -x509 -newkey rsa:2048 -nodes -days 730 -subj "/C=CZ/CN=${dic}"
        -keyout "${work}/taxpayer${n}.key" -out "${work}/taxpayer${n}.crt")
    run("${OPENSSL}" pkcs12 -export -in "${work}/taxpayer${n}.crt"
        -inkey "${work}/taxpayer${n}.key" -name "${dic}" -passout env:TARVIK_DEMO_PASSWORD
        -out "${work}/taxpayer${n}.p12")
endforeach()

# The card takes copies of the certificates (p_key.pfx, t_key.pfx); the work folder goes.
run("${CLI}" "-appdir=${DEMO_DIR}" card set
    cash_snr=12345678
    server=https://pg.eet.cz:443/eet/services/EETServiceSOAP/v3
    t1.dic=CZ1212121218 t1.place=273 "t1.cert=${work}/taxpayer1.p12"
    t1.password_env=TARVIK_DEMO_PASSWORD
    t2.dic=CZ00000019 t2.place=1 "t2.cert=${work}/taxpayer2.p12"
    t2.password_env=TARVIK_DEMO_PASSWORD)
file(REMOVE_RECURSE "${work}")
