# The Debian package: "cpack -G DEB" in the build folder (or "./build.sh deb").
set(CPACK_PACKAGE_NAME tarvikset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TarvikSet <tarvikset@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nastavení paměťové karty boxu Tarvik pro EET")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Program servisního technika pro kartu boxu Tarvik: poplatníci, certifikáty, test serveru "
    "EET, aktualizace firmware a obnova posledního nastavení. S nástrojem tarvikset-cli a "
    "místní službou EET eet-simulator.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What the programs link comes from dpkg-shlibdeps; the libraries they open by name at run time
# (libcrypto, libxml2, xmlsec with its OpenSSL engine) it cannot see, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, libxml2, libxmlsec1, libxmlsec1-openssl, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_GENERATOR DEB)
include(CPack)
