'use strict';
// Everything a run leaves behind, ended when Node exits however it exits (the end of the
// script, a failed assertion, a signal, the time budget below): registered child
// processes with their whole process trees, the files they would have removed on a clean
// exit, and temporary directories.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { killTree } = require('./process_tree.js');

const live = new Set(); // child processes not yet known to have exited
const directories = new Set(); // temporary directories not yet removed

function registerChild(child) {
  live.add(child);
}

function forgetChild(child) {
  live.delete(child);
}

// A new directory under the system's temporary directory, removed at exit unless
// `removeTemporaryDirectory` already did.
function temporaryDirectory(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  directories.add(dir);
  return dir;
}

function removeTemporaryDirectory(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  directories.delete(dir);
}

// Synchronous, so that it also works from the exit handler.
function endEverything() {
  for (const child of live) {
    killTree(child, 'SIGKILL');
    // Files that the process would have removed on a clean exit (an X server's lock).
    for (const file of child.leftovers || []) fs.rmSync(file, { force: true });
  }
  for (const dir of directories) fs.rmSync(dir, { recursive: true, force: true });
}

process.on('exit', endEverything);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    endEverything();
    process.exit(128 + os.constants.signals[signal]);
  });
}

// CTest's TIMEOUT kills only the Node process; a test started with ZAV_TEST_TIMEOUT_S
// (its CTest timeout) ends everything itself a little earlier.
const budgetSeconds = Number(process.env.ZAV_TEST_TIMEOUT_S || 0);
if (budgetSeconds > 0) {
  setTimeout(() => {
    process.stderr.write(`${path.basename(process.argv[1] || 'node')}: the ${budgetSeconds} s budget is spent; ` +
                         'ending every process it started\n');
    endEverything();
    process.exit(1);
  }, Math.max(10, budgetSeconds - 20) * 1000).unref();
}

module.exports = { registerChild, forgetChild, temporaryDirectory, removeTemporaryDirectory };
