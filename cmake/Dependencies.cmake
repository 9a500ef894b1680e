find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Sql PrintSupport Network Xml Test DBus)
find_package(qpdf REQUIRED)
find_package(ZXing REQUIRED)
find_package(spdlog REQUIRED)
find_package(muparser REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP      REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
pkg_check_modules(VMIME       REQUIRED IMPORTED_TARGET vmime)
pkg_check_modules(SANE        REQUIRED IMPORTED_TARGET sane-backends)
pkg_check_modules(LEPT        REQUIRED IMPORTED_TARGET lept)
pkg_check_modules(XLSXWRITER  REQUIRED IMPORTED_TARGET xlsxwriter)

# firebird-dev ships neither a .pc file nor a CMake config
find_path(FBCLIENT_INCLUDE_DIR ibase.h REQUIRED)
find_library(FBCLIENT_LIBRARY fbclient REQUIRED)
add_library(fbclient::fbclient UNKNOWN IMPORTED)
set_target_properties(fbclient::fbclient PROPERTIES
  IMPORTED_LOCATION ${FBCLIENT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${FBCLIENT_INCLUDE_DIR})
# The programs open the client library on first use (see firebird/FbDatabase.cpp): its header only.
add_library(fbclient::headers INTERFACE IMPORTED)
set_target_properties(fbclient::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${FBCLIENT_INCLUDE_DIR})

if(NORVIKA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
