# Installs the programs' desktop integration (menu entry, icons, AppStream metadata,
# manual pages, bash completion, the user unit of the watch without the window, Debian
# copyright and changelog) and describes the Debian
# package that `bash tools/package` makes with CPack.
include(GNUInstallDirs)

set(resources ${PROJECT_SOURCE_DIR}/resources)
set(generated ${PROJECT_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${generated})

# Debian wants manual pages and the changelog compressed, without a time stamp in the gzip
# header so the package is the same from build to build.
function(kestrello_gzip source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()

if(TARGET kestrello)
  install(FILES ${resources}/kestrello.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 22 24 32 48 64 96 128 256)
    install(FILES ${resources}/kestrello-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME kestrello.png)
  endforeach()
  install(FILES ${resources}/kestrello.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

  set(SITE ${PROJECT_HOMEPAGE_URL})
  set(LICENSE ${KESTRELLO_LICENSE})
  configure_file(${resources}/kestrello.metainfo.xml.in
                 ${generated}/org.example.kestrello.metainfo.xml @ONLY)
  install(FILES ${generated}/org.example.kestrello.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  kestrello_gzip(${resources}/kestrello.1 ${generated}/kestrello.1.gz)
  install(FILES ${generated}/kestrello.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET kestrello-convert)
  kestrello_gzip(${resources}/kestrello-convert.1 ${generated}/kestrello-convert.1.gz)
  install(FILES ${generated}/kestrello-convert.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${resources}/kestrello-convert.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
          RENAME kestrello-convert)

  # The watch without the window as a service of the user's session, naming the installed
  # program. Not CMAKE_INSTALL_LIBDIR: systemd looks in <prefix>/lib/systemd/user for /usr
  # and /usr/local alike, whatever the architecture's library folder.
  set(KESTRELLO_CONVERT ${CMAKE_INSTALL_FULL_BINDIR}/kestrello-convert)
  configure_file(${resources}/kestrello-watch.service.in ${generated}/kestrello-watch.service
                 @ONLY)
  install(FILES ${generated}/kestrello-watch.service DESTINATION lib/systemd/user)
endif()

# The portable bundle (tools/package --portable): the programs find the bundle's libraries
# in ../lib and Qt its plugins through qt.conf; install.sh and uninstall.sh put the bundle
# into the home folder and take it out again. The run path is the old kind (DT_RPATH, not
# DT_RUNPATH): the loader applies it to the libraries' and the plugins' own dependencies
# too, and before LD_LIBRARY_PATH, so that a launcher's library path (Steam's runtime, for
# a launch option) cannot slip other versions in.
if(KESTRELLO_PORTABLE)
  foreach(program kestrello kestrello-convert)
    if(TARGET ${program})
      set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
      target_link_options(${program} PRIVATE "LINKER:--disable-new-dtags")
    endif()
  endforeach()
  if(TARGET kestrello)
    install(FILES ${resources}/portable/qt.conf DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
  install(PROGRAMS ${resources}/portable/install.sh ${resources}/portable/uninstall.sh
          DESTINATION .)
  install(FILES ${resources}/portable/README DESTINATION .)
endif()

kestrello_gzip(${resources}/changelog ${generated}/changelog.gz)
install(FILES ${resources}/copyright ${generated}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrello)

# The Debian package: library dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrello)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kestrello developers")
set(CPACK_PACKAGE_CONTACT "Kestrello developers <maintainers@kestrello.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts games' screenshots to the format and folders you want")
set(CPACK_PACKAGE_DESCRIPTION
"Kestrello watches your games in the background and turns the screenshots
they leave behind (BMP, JPEG, TGA, PNG, WebP, AVIF) into pictures of the
format, size and folder layout you want: automatically the moment a game ends, or on demand.
It keeps one profile per game, sorts pictures into folders by date, and
removes a screenshot only after its converted picture is safely on disk.
.
The package holds the tray program kestrello and the command-line converter
kestrello-convert.")
# tools/package configures with this prefix too, so the user unit names /usr/bin's program.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The WebP and AVIF codecs are named as well (Debian 12's packages): dpkg-shlibdeps adds
# the versions, and libavif15 brings the dav1d decoder it reads AV1 with. qt6-wayland is
# the Qt plugin that lets the window run on a Wayland desktop; no library links it, so
# dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libwebp7, libavif15, qt6-wayland")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
