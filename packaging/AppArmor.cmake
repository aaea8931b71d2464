# The AppArmor profile, where cmake/AppArmorProfile.cmake decided this tree makes it. The
# package's, for the installed program, is a conffile in <sysconfdir>/apparmor.d, loaded on
# installation and cleaned up after on purge by maintainer scripts shaped like
# dh_apparmor's. This tree's own, for its program, is <tree>/apparmor/zav-admin: the README
# says how to install it. ZAV_APPARMOR_PROFILES lists both for the parse check.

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

get_target_property(program_dir zav-admin RUNTIME_OUTPUT_DIRECTORY)
zav_apparmor_profile("${tree_profile}" "${program_dir}/zav-admin" made)
if(made)
  list(APPEND ZAV_APPARMOR_PROFILES "${tree_profile}")
else()
  file(REMOVE "${tree_profile}")
  message(STATUS "AppArmor profile: none for this tree's program: its path ${program_dir} holds a quote, "
                 "a backslash or \"@{\", which a profile cannot name")
endif()
