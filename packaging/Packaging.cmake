# Installing Тевролан the way desktop programs are installed: the program and
# its atlas in one program folder (the program finds its atlas beside the real
# path of its own file), a `tevrolan` launcher in bin/, the menu entry, the
# icons and the AppStream data. CPack turns the same layout into a Debian
# package and into a portable .tar.gz that runs wherever it is unpacked.
#
# Included from the top-level CMakeLists.txt before the subdirectories: their
# install() rules use the folder and id set here.
include(GNUInstallDirs)

# The id names the desktop entry, the icons and the AppStream component; the
# address is a placeholder until the project has a home page of its own.
set(TEVROLAN_APP_ID "org.example.tevrolan" CACHE STRING "Desktop entry, icon and AppStream id")
set(TEVROLAN_HOMEPAGE "https://tevrolan.example.org/" CACHE STRING "The project's home page")
set(TEVROLAN_SCREENSHOT_URL "${TEVROLAN_HOMEPAGE}screenshot.png" CACHE STRING
    "Where software centres fetch docs/screenshot.png from")
set(TEVROLAN_MAINTAINER "Тевролан developers <maintainers@tevrolan.example.org>" CACHE STRING
    "The package maintainer, as Debian writes it")
# Relative to the prefix, so that the launcher's link and the portable folder stay relative.
set(TEVROLAN_INSTALL_PROGRAM_DIR "lib/tevrolan" CACHE STRING "The program folder, relative to the prefix")
set(TEVROLAN_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/tevrolan")

# Packages install as root with whatever umask the builder had; folders are always 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# --- the menu entry, the AppStream data, the package's documents ---------------
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)
set(TEVROLAN_DESKTOP_FILE ${packaging_out}/${TEVROLAN_APP_ID}.desktop)
# The second entry opens a picture of one's own in the micrograph window alone.
set(TEVROLAN_MICROGRAPH_DESKTOP_FILE ${packaging_out}/${TEVROLAN_APP_ID}.micrograph.desktop)
set(TEVROLAN_METAINFO_FILE ${packaging_out}/${TEVROLAN_APP_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tevrolan.desktop.in ${TEVROLAN_DESKTOP_FILE} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tevrolan-micrograph.desktop.in ${TEVROLAN_MICROGRAPH_DESKTOP_FILE} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tevrolan.metainfo.xml.in ${TEVROLAN_METAINFO_FILE} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${packaging_out}/changelog @ONLY)
# Debian wants these compressed with no name or time stamp inside, so equal sources give equal packages.
foreach(source IN ITEMS ${packaging_out}/changelog ${CMAKE_CURRENT_LIST_DIR}/tevrolan.1)
    get_filename_component(name ${source} NAME)
    execute_process(COMMAND gzip -9 -n -c INPUT_FILE ${source} OUTPUT_FILE ${packaging_out}/${name}.gz
                    RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
endforeach()
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
    CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tevrolan.1)

install(FILES ${TEVROLAN_DESKTOP_FILE} ${TEVROLAN_MICROGRAPH_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${TEVROLAN_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${packaging_out}/changelog.gz DESTINATION ${TEVROLAN_INSTALL_DOC_DIR})
install(FILES ${packaging_out}/tevrolan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# --- CPack: a Debian package and a portable folder ----------------------------
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME tevrolan)
set(CPACK_PACKAGE_VENDOR "Тевролан")
set(CPACK_PACKAGE_CONTACT "${TEVROLAN_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${TEVROLAN_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "учебный атлас по металлографии")
# Lines of at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION
    "Иллюстрированный учебный атлас по металлографии: 11 разделов, 65 рисунков.
Как готовят, травят и фотографируют шлифы и как выглядят под микроскопом
стали, чугуны, инструментальные стали, твёрдые сплавы, цветные и
подшипниковые сплавы. Атлас читают по содержанию, ищут в нём по описаниям
рисунков и печатают текущий документ.")
# A RelWithDebInfo build carries its debugging data; packages ship the program without it.
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 2)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: the browser engine's helper process, the
# SQLite driver Qt SQL loads as a plugin, the TIFF reader among the image
# plugins (a student's own micrographs), Qt's Russian translations, and the
# fonts the pages and the window ask for. libmdb3, libminizip1 and the light
# engine's liblitehtml0 and libgumbo1 are linked, and named for plain sight.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6webenginecore6-bin, libqt6sql6-sqlite, qt6-translations-l10n, libmdb3, libminizip1, liblitehtml0, \
libgumbo1, qt6-image-formats-plugins, fonts-dejavu-core, fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-paratype")

include(CPack)
