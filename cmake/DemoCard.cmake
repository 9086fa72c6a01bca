# The demo card that comes with the program: <build>/share/tarvikset/demo-card with its card
# folder "czech", installed as <prefix>/share/tarvikset/demo-card; "tarvikset-cli demo DIR"
# copies it. Its certificates open with TARVIK_DEMO_PASSWORD, which the README states: a
# demo password for demo certificates that no EET server accepts.
add_custom_target(demo-card ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVIK_DEMO_CARD_DIR}/czech
    COMMENT "Demo card in ${TARVIK_DEMO_CARD_DIR}"
    VERBATIM)

# Both taxpayers filled through tarvikset-cli, with certificates made at build time.
find_program(TARVIK_OPENSSL_TOOL openssl REQUIRED)
set(TARVIK_DEMO_CARD_FILLED ${TARVIK_DEMO_CARD_DIR}/czech/p_cust.ini)
add_custom_command(OUTPUT ${TARVIK_DEMO_CARD_FILLED}
    COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:tarvikset-cli> -DDEMO_DIR=${TARVIK_DEMO_CARD_DIR}
            -DOPENSSL=${TARVIK_OPENSSL_TOOL} -DPASSWORD=${TARVIK_DEMO_PASSWORD}
            -P ${PROJECT_SOURCE_DIR}/cmake/DemoCardFill.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/DemoCardFill.cmake
    COMMENT "Filling the demo card"
    VERBATIM)
add_custom_target(demo-card-fill ALL DEPENDS ${TARVIK_DEMO_CARD_FILLED})
add_dependencies(demo-card-fill demo-card tarvikset-cli)
