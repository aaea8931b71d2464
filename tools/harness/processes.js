'use strict';
// Starting, watching and ending child processes. Every process started here runs in a
// process group of its own and is registered, so that it is ended with its helpers
// however the run ends (cleanup.js).

const { spawn, execFile } = require('node:child_process');

const { registerChild, forgetChild } = require('./cleanup.js');
const { killTree } = require('./process_tree.js');
const { withTimeout } = require('./wait.js');

// How long an ended process's pipes get to deliver what is left in them.
const PIPE_DRAIN_MS = 5000;

// Starts `file` in a new process group (standard input ignored, output on pipes unless
// `options.stdio` says otherwise). The returned child has `exited`, a promise of
// {code, signal} that resolves once the process has ended and everything it wrote to its
// pipes has been read.
function startProcess(file, args, options = {}) {
  const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options, detached: true });
  registerChild(child);
  child.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      forgetChild(child);
      // Helpers (WebKit's processes, nginx's workers) end with their parent; make sure
      // of it, so that they also let go of its pipes.
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // nothing left in the group
      }
      const streams = [child.stdout, child.stderr].filter((stream) => stream && !stream.destroyed);
      const drained = Promise.all(streams.map((stream) => new Promise((done) => {
        stream.once('close', done);
        stream.once('error', done);
        stream.resume(); // a pipe nobody reads closes only once it is read to its end
      })));
      withTimeout(drained, PIPE_DRAIN_MS, 'the pipes to close').catch(() => {}).then(() => resolve({ code, signal }));
    });
    child.once('error', (error) => {
      forgetChild(child);
      resolve({ code: null, signal: null, error });
    });
  });
  return child;
}

// What the child writes to its pipes, as text: `stdout` and `stderr` of the returned
// object grow as it writes.
function collectOutput(child) {
  const output = { stdout: '', stderr: '' };
  for (const name of ['stdout', 'stderr']) {
    child[name].setEncoding('utf8');
    child[name].on('data', (chunk) => { output[name] += chunk; });
  }
  return output;
}

function running(child) {
  return child.exitCode === null && child.signalCode === null;
}

// Asks the child to end with `signal`, kills its tree when it has not ended within
// `timeout` ms, and resolves to its {code, signal}.
async function stop(child, { signal = 'SIGTERM', timeout = 5000 } = {}) {
  if (running(child)) {
    try {
      process.kill(child.pid, signal);
    } catch {
      // gone meanwhile
    }
    await withTimeout(child.exited, timeout, `${child.spawnfile} to stop`).catch(() => killTree(child));
  }
  return child.exited;
}

// Runs a command to completion; resolves to its standard output, rejects with its
// standard error (and output, as `error.stdout`) on failure.
function run(file, args, { env, cwd, timeout = 10000, input } = {}) {
  return new Promise((resolve, reject) => {
    const child = execFile(file, args, { env, cwd, timeout, killSignal: 'SIGKILL', maxBuffer: 64 << 20 },
      (error, stdout, stderr) => {
        if (error) {
          error.message = `${file} ${args.join(' ')}: ${error.message}${stderr ? `\n${stderr}` : ''}`;
          error.stdout = stdout;
          reject(error);
        } else {
          resolve(stdout);
        }
      });
    if (input !== undefined) child.stdin.end(input);
  });
}

// Resolves with the match of `pattern` in the child's standard output (all of it since
// the call); rejects after `timeout` ms, or when the child ends first, with what it wrote.
function waitForOutput(child, pattern, timeout, what) {
  let stdout = '';
  let stderr = '';
  let onStdout;
  const onStderr = (chunk) => { stderr += chunk; };
  const matched = new Promise((resolve, reject) => {
    onStdout = (chunk) => {
      stdout += chunk;
      const match = pattern.exec(stdout);
      if (match) resolve(match);
    };
    child.exited.then(({ code, signal }) => reject(new Error(
      `${what}: the process ended first (status ${code}, signal ${signal})`)));
  });
  child.stdout.setEncoding('utf8');
  child.stderr.setEncoding('utf8');
  child.stdout.on('data', onStdout);
  child.stderr.on('data', onStderr);
  return withTimeout(matched, timeout, what)
    .catch((error) => {
      error.message += `\n--- its output ---\n${stdout}${stderr}`;
      throw error;
    })
    .finally(() => {
      child.stdout.off('data', onStdout);
      child.stderr.off('data', onStderr);
    });
}

module.exports = { startProcess, collectOutput, running, stop, run, waitForOutput };
