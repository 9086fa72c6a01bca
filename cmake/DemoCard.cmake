# The demo card that "./build.sh run" opens: <build>/demo-card with its card folder "czech".
set(TARVIK_DEMO_CARD_DIR ${PROJECT_BINARY_DIR}/demo-card)
add_custom_target(demo-card ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVIK_DEMO_CARD_DIR}/czech
    COMMENT "Demo card in ${TARVIK_DEMO_CARD_DIR}"
    VERBATIM)
