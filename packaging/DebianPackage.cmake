# The Debian package, built by `cpack -G DEB` from what `cmake --install` lays out.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zav-admin)
# The release it is built for is part of its version (packaging/CMakeLists.txt).
set(CPACK_PACKAGE_VERSION "${ZAV_PACKAGE_VERSION}")
set(CPACK_PACKAGE_VENDOR "${ZAV_DEVELOPER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the administrator of a ZAV issuer service")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "ZAV Admin signs in to a ZAV issuer service, has it sign a user's public key
together with a command, and copies the signed text to the clipboard. It
shows its pages in one window and serves them itself on the loopback address.
It can also make a fresh RSA key pair, stored under ~/.zav.
.
This build talks to the issuer service at ${ZAV_ISSUER_URL}.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ZAV_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${ZAV_HOMEPAGE_URL}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the program links come from dpkg-shlibdeps (on each WebKit API its own
# libwebkitgtk-6.0 or libwebkit2gtk, and its GTK). What no linker sees is named here: GTK loads the SVG window
# icon through a gdk-pixbuf loader plug-in, and WebKit starts the web process in its
# sandbox through bubblewrap, with xdg-dbus-proxy in front of the session buses.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "librsvg2-common, bubblewrap, xdg-dbus-proxy")
set(CPACK_STRIP_FILES ON)
# The AppArmor profile's conffiles list and maintainer scripts (AppArmor.cmake), where the
# package has the profile; dpkg wants 0644 and 0755 on them, whatever the umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZAV_PACKAGE_CONTROL_EXTRA})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The packages land in <build tree>/package.
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
