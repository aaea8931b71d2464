'use strict';
// The proportional set size of a process split by what its mappings hold, from
// /proc/PID/smaps: which libraries and which kinds of anonymous memory the figure is made of.

const fs = require('node:fs');

// First match wins; a mapping's name is the path or the bracketed tag at the end of its
// header line (empty for plain anonymous memory).
const CLASSES = [
  ['GL/Mesa', /\/(libLLVM|libgallium|[a-z0-9_]+_dri\.so|libGL|libEGL|libGLX|libglapi|libgbm|libdrm|libepoxy|libvulkan|libSPIRV)/],
  ['WebKit', /\/libwebkit2gtk|\/libwebkitgtk/],
  ['JavaScriptCore library', /\/libjavascriptcoregtk/],
  ['flite voices', /\/libflite/],
  ['GStreamer', /\/libgst|\/gstreamer-1\.0\//],
  ['ICU', /\/libicu/],
  ['GTK/GDK', /\/libgtk-[34]\.|\/libgdk-3\./],
  ['other shared libraries', /\.so(\.[0-9.]+)?( \(deleted\))?$/],
  ['fonts and font caches', /\.(ttf|otf|pfb|pcf(\.gz)?|ttc)$|fontconfig\/.*\.cache-/],
  ['shared memory', /^\/memfd:|^\/dev\/shm\/|^\/SYSV|^\/dev\/dri\//],
  ['heap', /^\[heap\]$/],
  ['stacks', /^\[stack/],
  ['other files', /^\//],
];
const ANONYMOUS = 'anonymous (JavaScriptCore heap, allocators, GL buffers)';
const CLASS_NAMES = [...CLASSES.map(([name]) => name), ANONYMOUS];

const HEADER = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$/;

function classOf(name) {
  if (name === '' || name.startsWith('[anon')) return ANONYMOUS;
  for (const [className, pattern] of CLASSES) if (pattern.test(name)) return className;
  return ANONYMOUS; // [vvar], [vdso] and the like: a few pages
}

// Pss in bytes per class for one process; null when it has ended.
function pssByClass(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return null;
  }
  const totals = Object.fromEntries(CLASS_NAMES.map((n) => [n, 0]));
  let current = ANONYMOUS;
  for (const line of text.split('\n')) {
    const header = HEADER.exec(line);
    if (header) {
      current = classOf(header[1]);
      continue;
    }
    if (line.startsWith('Pss:')) totals[current] += Number(line.split(/\s+/)[1]) * 1024;
  }
  return totals;
}

module.exports = { pssByClass, classOf, CLASS_NAMES };
