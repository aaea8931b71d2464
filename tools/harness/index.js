'use strict';
// The harness that the end-to-end tests and the benchmarks share: child processes and
// their trees, bounded waits, loopback networking, an X server and a Wayland compositor of our own, the
// environment of one run, and the client of WebKit's remote inspector.

const { temporaryDirectory, removeTemporaryDirectory } = require('./cleanup.js');

module.exports = {
  temporaryDirectory,
  removeTemporaryDirectory,
  ...require('./process_tree.js'),
  ...require('./processes.js'),
  ...require('./wait.js'),
  ...require('./network.js'),
  ...require('./xvfb.js'),
  ...require('./weston.js'),
  ...require('./environment.js'),
  ...require('./inspector.js'),
};
