# The AppArmor profile, where cmake/AppArmorProfile.cmake decided this tree makes it. The
# package's, for the installed program, is a conffile in <sysconfdir>/apparmor.d, loaded on
# installation and cleaned up after on purge by maintainer scripts shaped like
# dh_apparmor's. A build from source gets <tree>/apparmor/zav-admin, the same profile for
# the program `cmake --install` puts in <prefix>/bin, which the README says to copy into
# /etc/apparmor.d (AppArmor reads no <prefix>/etc/apparmor.d but /etc's). It is made only
# where no one but root may put a program at that path: never for the build tree's own
# program, nor for a prefix its user can write (~/.local), as whatever that user put there
# would get user namespaces. ZAV_APPARMOR_PROFILES lists the package's for the parse check.

set(tree_profile "${CMAKE_BINARY_DIR}/apparmor/zav-admin")
set(ZAV_APPARMOR_PROFILES "")
set(ZAV_PACKAGE_CONTROL_EXTRA "")
if(NOT ZAV_APPARMOR_PROFILE_PACKED)
  # A tree that made one before must not keep offering it.
  file(REMOVE "${tree_profile}")
  return()
endif()

set(apparmor_sysconf_dir "${CMAKE_INSTALL_FULL_SYSCONFDIR}/apparmor.d")
set(apparmor_installed_profile "${apparmor_sysconf_dir}/zav-admin")
set(package_profile "${packaged}/apparmor/zav-admin")
zav_apparmor_profile("${package_profile}" "${CMAKE_INSTALL_FULL_BINDIR}/zav-admin" made)
if(NOT made)
  message(FATAL_ERROR "${CMAKE_INSTALL_FULL_BINDIR}/zav-admin cannot be named in an AppArmor profile: "
                      "choose another CMAKE_INSTALL_PREFIX, or set -DZAV_APPARMOR_PROFILE=OFF")
endif()
install(FILES "${package_profile}" DESTINATION "${apparmor_sysconf_dir}")
list(APPEND ZAV_APPARMOR_PROFILES "${package_profile}")

# dpkg keeps an administrator's changes to a conffile; debhelper would list it, CPack does not.
set(control "${packaged}/control")
configure_file(postinst-apparmor.in "${control}/postinst" @ONLY)
configure_file(postrm-apparmor.in "${control}/postrm" @ONLY)
file(CONFIGURE OUTPUT "${control}/conffiles" CONTENT "${apparmor_installed_profile}\n")
set(ZAV_PACKAGE_CONTROL_EXTRA "${control}/conffiles" "${control}/postinst" "${control}/postrm")

set(installed_program "${CMAKE_INSTALL_FULL_BINDIR}/zav-admin")
zav_apparmor_unsafe_directory("${CMAKE_INSTALL_FULL_BINDIR}" unsafe)
if(unsafe)
  # A tree that made one before must not keep offering it.
  file(REMOVE "${tree_profile}")
  message(STATUS "AppArmor profile: none for the installed program ${installed_program}, "
                 "as someone other than root could put a program there: ${unsafe}")
else()
  # The package's profile names the same program: the tree offers a copy of it, which the
  # parse check of the package's covers.
  configure_file("${package_profile}" "${tree_profile}" COPYONLY)
  message(STATUS "AppArmor profile: ${tree_profile}, for the installed program ${installed_program}")
endif()
