'use strict';
// Child processes of a benchmark run, and what /proc says about them.
//
// Every process started here runs in its own process group and is registered, so that
// whatever is still alive when the run ends (normally or not) is killed with it.

const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');

const live = new Set();

// Starts `file` in a new process group; the child gets `exited`, a promise of
// {code, signal}.
function start(file, args, options = {}) {
  const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options, detached: true });
  live.add(child);
  child.exited = new Promise((resolve) => {
    child.once('exit', (code, signal) => {
      live.delete(child);
      resolve({ code, signal });
    });
    child.once('error', (error) => {
      live.delete(child);
      resolve({ code: null, signal: null, error });
    });
  });
  return child;
}

function running(child) {
  return child.exitCode === null && child.signalCode === null;
}

// Parent id of every process, read from /proc.
function parents() {
  const parentOf = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      parentOf.set(Number(entry), statFields(Number(entry))[1]);
    } catch {
      // gone meanwhile
    }
  }
  return parentOf;
}

// `pid` and all its descendants.
function tree(pid) {
  const children = new Map();
  for (const [child, parent] of parents()) {
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(child);
  }
  const found = [pid];
  for (let i = 0; i < found.length; i += 1) found.push(...(children.get(found[i]) || []));
  return found;
}

// Fields of /proc/PID/stat after the command name: [state, ppid, ...]; field n of
// proc(5) is at index n - 3.
function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).trim().split(' ').map((v, i) => (i === 0 ? v : Number(v)));
}

const CLOCK_TICKS_PER_SECOND = Number(
  require('node:child_process').execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// User plus system CPU time of the processes, in microseconds (all their threads,
// those that have ended included).
function cpuMicroseconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const fields = statFields(pid);
    ticks += fields[14 - 3] + fields[15 - 3]; // utime, stime
  }
  return (ticks * 1e6) / CLOCK_TICKS_PER_SECOND;
}

// Resident and proportional set sizes, in bytes, summed over the processes that can
// still be read.
function memory(pids) {
  let rss = 0;
  let pss = 0;
  const counted = [];
  const each = [];
  for (const pid of pids) {
    let text;
    try {
      text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    const field = (name) => Number((new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text) || [0, 0])[1]) * 1024;
    rss += field('Rss');
    pss += field('Pss');
    counted.push(pid);
    each.push({ name: commandName(pid), rss: field('Rss'), pss: field('Pss') });
  }
  return { rss, pss, pids: counted, each };
}

function commandName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function killTree(child, signal = 'SIGKILL') {
  if (!child.pid) return;
  const pids = tree(child.pid);
  try {
    process.kill(-child.pid, signal);
  } catch {
    // group already gone
  }
  for (const pid of pids) {
    try {
      process.kill(pid, signal);
    } catch {
      // already gone
    }
  }
}

async function stop(child, { signal = 'SIGTERM', timeout = 5000 } = {}) {
  if (!running(child)) return child.exited;
  try {
    process.kill(child.pid, signal);
  } catch {
    // gone meanwhile
  }
  const timer = setTimeout(() => killTree(child), timeout);
  const result = await child.exited;
  clearTimeout(timer);
  killTree(child); // helpers that outlived it
  return result;
}

function killAll() {
  for (const child of live) killTree(child);
}

process.on('exit', killAll);
for (const name of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(name, () => {
    killAll();
    process.exit(128 + require('node:os').constants.signals[name]);
  });
}

// Runs a command to completion; resolves to its standard output.
function run(file, args, { env, timeout = 600000, cwd } = {}) {
  return new Promise((resolve, reject) => {
    execFile(file, args, { env, cwd, timeout, killSignal: 'SIGKILL', maxBuffer: 64 << 20 }, (error, stdout, stderr) => {
      if (error) {
        error.message = `${file} ${args.join(' ')}: ${error.message}${stderr ? `\n${stderr}` : ''}`;
        reject(error);
      } else {
        resolve(stdout);
      }
    });
  });
}

// Resolves with the first line of the child's standard output that matches `pattern`.
function waitForLine(child, pattern, timeout, what) {
  return new Promise((resolve, reject) => {
    let text = '';
    let stderr = '';
    const timer = setTimeout(() => finish(new Error(`timed out after ${timeout} ms waiting for ${what}\n${stderr}`)), timeout);
    const onData = (chunk) => {
      text += chunk;
      const match = pattern.exec(text);
      if (match) finish(null, match);
    };
    const onErr = (chunk) => { stderr += chunk; };
    const onExit = () => finish(new Error(`${what}: the process ended first\n${stderr}`));
    function finish(error, match) {
      clearTimeout(timer);
      child.stdout.off('data', onData);
      child.stderr.off('data', onErr);
      child.off('exit', onExit);
      if (error) reject(error);
      else resolve(match);
    }
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.stderr.on('data', onErr);
    child.once('exit', onExit);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = { start, stop, running, run, tree, cpuMicroseconds, memory, commandName, killTree, waitForLine, sleep };
