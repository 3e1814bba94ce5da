# The Debian package, built by `cpack -G DEB` in the build directory. It holds
# everything `cmake --install` installs, under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VENDOR "The Orvane developers")
set(CPACK_PACKAGE_CONTACT "Orvane developers <orvane@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "I-V curve calculator for illuminated solar cells")
if(TARGET orvane)
  set(ORVANE_PACKAGE_PROGRAMS "the desktop program orvane, the command-line tool orvane-cli")
else()
  set(ORVANE_PACKAGE_PROGRAMS "the command-line tool orvane-cli")
endif()
if(TARGET orvane_python)
  set(ORVANE_PACKAGE_PYTHON ", and the Python 3 package orvane\n(import orvane: NumPy arrays of cells)")
endif()
set(CPACK_PACKAGE_DESCRIPTION
  "Orvane computes the current-voltage curve of an illuminated solar cell in
the single-diode model with series and shunt resistance, and its figures of
merit: open-circuit voltage, short-circuit current, maximum power, fill
factor, efficiency and the slope resistances at open and short circuit.
.
The package holds ${ORVANE_PACKAGE_PROGRAMS}
for scripting and batch work, the static C++ library Orvane::core with
its headers and CMake package${ORVANE_PACKAGE_PYTHON}.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Library dependencies (libc, libstdc++, and Qt 6 with the desktop program)
# come from dpkg-shlibdeps; the Japanese fonts the window's texts need are
# added by name.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(ORVANE_PACKAGE_DEPENDS)
if(TARGET orvane)
  list(APPEND ORVANE_PACKAGE_DEPENDS fonts-ipafont-gothic fonts-ipafont-mincho)
  # Qt's own dialogs (the file dialogs) in Japanese; without it they are in
  # English and the program works as before.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
endif()
# The Python package's extension is built for one Python 3 version.
if(TARGET orvane_python)
  set(v ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})
  math(EXPR next "${Python_VERSION_MINOR} + 1")
  list(APPEND ORVANE_PACKAGE_DEPENDS "python3 (>= ${v})"
       "python3 (<< ${Python_VERSION_MAJOR}.${next})" python3-numpy)
endif()
list(JOIN ORVANE_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
include(CPack)
