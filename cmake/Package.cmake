# The Debian package: "cpack -G DEB" in the build folder (or "./build.sh deb", which also runs
# lintian on it).
set(CPACK_PACKAGE_NAME tarvikset)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "TarvikSet team <tarvikset@tarvik.cz>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "nastavení paměťové karty boxu Tarvik pro EET")
# The lines of the long description as they stand in the package (at most 79 characters).
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Program servisního technika pro kartu boxu Tarvik: poplatníci, certifikáty,\n"
    "test serveru EET, aktualizace firmware a obnova posledního nastavení.\n"
    "S nástrojem tarvikset-cli, místní službou EET eet-simulator a ukázkovou\n"
    "kartou (tarvikset-cli demo SLOŽKA).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# What the programs link comes from dpkg-shlibdeps: also libssl3, libxml2, libxmlsec1 and
# libxmlsec1-openssl, which the product opens by name at run time and eet-simulator links
# (naming them here too would list them twice; "./build.sh deb" checks they are there). Named
# here is what no program links: the C library's Czech messages and the toolkit's Czech texts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc-l10n, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_GENERATOR DEB)
include(CPack)
