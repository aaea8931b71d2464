// The name the desktop knows the program by. Desktops match a window to its desktop entry
// ("org.dulvin.ZavAdmin.desktop") and its icon by it: on Wayland through the window's app
// id, on X11 through WM_CLASS. GTK takes both from the program name and class.
#pragma once

namespace zav {

// "org.dulvin.ZavAdmin": the build's ZAV_APP_ID.
extern const char* const APPLICATION_ID;

// Makes the application id the program's name. Before GTK is initialised, so that GDK
// takes it up from the start.
void adopt_application_id_as_program_name();

// Makes it the program's window class as well (WM_CLASS "org.dulvin.ZavAdmin" twice, not
// GDK's capitalised "Org.dulvin.ZavAdmin"). After GTK is initialised, before any window
// is realised.
void adopt_application_id_as_window_class();

}  // namespace zav
