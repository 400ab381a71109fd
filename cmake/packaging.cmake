# Debian packages of the two install components, built with `cpack` (scripts/package):
# vesk, the program with its manual and documents, enough for batch runs without a display;
# vesk-gui, the window module, the desktop entry and the icons.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "vesk authors <${VESK_MAIL_ADDRESS}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vesk gui)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VESK_WEB_ADDRESS}/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# CPack indents the lines below the summary and marks the empty one as a paragraph break.
set(vesk_about "vesk keeps one line of every group of duplicate lines in a list, in order.
A filter file of a cut marker and search==replacement rules decides what
counts as a duplicate; lines that begin with an ignore prefix pass through;
every decision goes into a time-stamped run log.
")
set(CPACK_DEBIAN_VESK_DESCRIPTION "remove duplicate lines from ban lists and other lists
${vesk_about}
This package holds the program, which cleans lists from the command line or
from cron without a display, its manual page and examples. The dialog is in
the package vesk-gui.")
set(CPACK_DEBIAN_VESK_PACKAGE_NAME vesk)
set(CPACK_DEBIAN_VESK_PACKAGE_SECTION utils)

set(CPACK_DEBIAN_GUI_DESCRIPTION "dialog of the duplicate line remover vesk
${vesk_about}
This package holds the window module that shows the dialog of vesk, its
desktop entry and its icons.")
set(CPACK_DEBIAN_GUI_PACKAGE_NAME vesk-gui)
set(CPACK_DEBIAN_GUI_PACKAGE_SECTION x11)
# dpkg-shlibdeps adds the libraries the module links (Qt among them).
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS "vesk (= ${PROJECT_VERSION})")

include(CPack)
