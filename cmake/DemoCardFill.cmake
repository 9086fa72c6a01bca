# Fills the demo card at build time: two taxpayers with fresh certificates from a demo CA
# (CN = the taxpayer's DIČ, PKCS#12 with the demo password) and the playground server. Keys
# exist only in the certificates on the card; nothing of it is committed.
#   cmake -DCLI=<tarvikset-cli> -DDEMO_DIR=<card root> -DOPENSSL=<openssl> -DPASSWORD=<demo>
#         -P DemoCardFill.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var CLI DEMO_DIR OPENSSL PASSWORD)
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

# Handed to the children through the environment, as a user would hand a real one.
set(ENV{TARVIK_DEMO_PASSWORD} "${PASSWORD}")

set(work "${DEMO_DIR}/../.demo-certs")
file(REMOVE_RECURSE "${work}" "${DEMO_DIR}/czech")
file(MAKE_DIRECTORY "${work}" "${DEMO_DIR}/czech")
# The saves of the build are no cards the builder prepared: their journal stays here.
set(ENV{XDG_DATA_HOME} "${work}/data")
set(days 3650)
run("${OPENSSL}" req -x509 -newkey rsa:2048 -nodes -days ${days} -utf8
    -subj "/C=CZ/O=Ukázková certifikační autorita s.r.o./CN=Ukázková CA pro EET"
    -addext "keyUsage=critical,keyCertSign,cRLSign"
    -keyout "${work}/ca.key" -out "${work}/ca.crt")
set(n 0)
foreach(taxpayer "CZ1212121218|Pekařství U Mlýna s.r.o." "CZ00000019|Kavárna Na Rohu s.r.o.")
    math(EXPR n "${n} + 1")
    string(REPLACE "|" ";" fields "${taxpayer}")
    list(GET fields 0 dic)
    list(GET fields 1 org)
    run("${OPENSSL}" req -x509 -newkey rsa:2048 -nodes -days ${days} -utf8
        -subj "/C=CZ/O=${org}/CN=${dic}" -CA "${work}/ca.crt" -CAkey "${work}/ca.key"
        -addext "keyUsage=critical,digitalSignature,nonRepudiation"
        -addext "basicConstraints=CA:FALSE"
        -keyout "${work}/taxpayer${n}.key" -out "${work}/taxpayer${n}.crt")
    run("${OPENSSL}" pkcs12 -export -in "${work}/taxpayer${n}.crt"
        -inkey "${work}/taxpayer${n}.key" -certfile "${work}/ca.crt" -name "${dic}"
        -passout env:TARVIK_DEMO_PASSWORD -out "${work}/taxpayer${n}.p12")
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
