'use strict';
// The environment of one run of a WebKitGTK program, the same for every program a run
// compares: a fresh HOME (key files, WebKit's local storage and caches all live under
// it), nothing inherited that could point elsewhere, and the remote inspector on when a
// port is given.

const fs = require('node:fs');
const path = require('node:path');

const WAYLAND_SOCKET_NAME = 'wayland-zav';
const INHERITED_SETTINGS = /^XDG_|^WEBKIT_|^GTK_|^GDK_|^DBUS_SESSION|^AT_SPI_|^DISPLAY$|^WAYLAND_/;

// WebKitGTK 2.52 connects its remote inspector while it initialises a GObject class, and
// the connection asks GLib's proxy resolver, which asks the session bus for the network
// monitor; GTK's settings thread (dconf) meanwhile takes the bus and waits for that class:
// the program then hangs before its window shows, in about half the runs on Debian 13.
// GSettings in memory starts no such thread. It takes the inspector to meet this, and only
// the tests' builds open one.
function inspectorSettings(port) {
  return { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`, GSETTINGS_BACKEND: 'memory' };
}

// Makes HOME/.runtime (XDG_RUNTIME_DIR, mode 0700) and returns the environment: DISPLAY
// set to `display`, or none for a Wayland run (whose `extra` names its compositor). GTK's
// and WebKit's accessibility is off (NO_AT_BRIDGE) unless `accessibility` is set, for a
// run whose session bus (in `extra`) has an accessibility bus.
function programEnvironment({ display, home, inspectorPort = null, accessibility = false, extra = {} }) {
  const env = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (!INHERITED_SETTINGS.test(name)) env[name] = value;
  }
  const runtime = path.join(home, '.runtime');
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 }); // a HOME may be used again
  const wayland = extra.WAYLAND_DISPLAY;
  if (wayland && path.isAbsolute(wayland)) {
    // WebKit's web-process sandbox lets in only a compositor socket named relative to
    // XDG_RUNTIME_DIR, as desktops name it: a socket given by its full path is linked
    // into the runtime directory under a name of its own.
    const link = path.join(runtime, WAYLAND_SOCKET_NAME);
    fs.rmSync(link, { force: true });
    fs.symlinkSync(wayland, link);
    extra = { ...extra, WAYLAND_DISPLAY: WAYLAND_SOCKET_NAME };
  }
  return {
    ...env,
    ...(display ? { DISPLAY: display } : {}), // none on Wayland
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    // No accessibility bus to look for: NO_AT_BRIDGE for GTK 3, GTK_A11Y for GTK 4.
    ...(accessibility ? {} : { NO_AT_BRIDGE: '1', GTK_A11Y: 'none' }),
    ...(inspectorPort ? inspectorSettings(inspectorPort) : {}),
    ...extra,
  };
}

module.exports = { programEnvironment };
