'use strict';
// Processes as /proc shows them: a process's descendants, found by parent id so that
// helpers which left its process group are found as well, ending a whole tree, and what
// processes use: CPU time, memory and descriptors. The benchmarks, the soak and
// scripts/reliability.sh (through the command line at the end) all read them here.
//
//   node tools/harness/process_tree.js PID FIGURE...
//
// prints the named figures of one process (those of processStatus, and cpuMicroseconds)
// on one line, in the order asked, e.g. "rssKiB descriptors threads cpuMicroseconds".

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

// Fields of /proc/PID/stat after the command name: [state, ppid, ...]; field n of
// proc(5) is at index n - 3. The command name itself may hold spaces and parentheses.
function statFields(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).trim().split(' ').map((v, i) => (i === 0 ? v : Number(v)));
}

// The process's name as the kernel keeps it (at most 15 characters), or '?' once gone.
function commandName(pid) {
  try {
    return fs.readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '?';
  }
}

function childrenByParent() {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let parent;
    try {
      parent = statFields(entry)[1];
    } catch {
      continue; // gone meanwhile
    }
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  return children;
}

// Every process below `pid`, nearest first.
function descendants(pid) {
  const children = childrenByParent();
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) || []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

// Sends `signal` to the child's process group and to every descendant of it.
function killTree(child, signal = 'SIGKILL') {
  if (!child.pid || child.exitCode !== null || child.signalCode !== null) return;
  const pids = [child.pid, ...descendants(child.pid)];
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

let clockTicksPerSecond = 0;
function clockTicks() {
  if (!clockTicksPerSecond) {
    clockTicksPerSecond = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
  }
  return clockTicksPerSecond;
}

// User plus system CPU time of the processes, in microseconds (all their threads,
// those that have ended included).
function cpuMicroseconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    const fields = statFields(pid);
    ticks += fields[14 - 3] + fields[15 - 3]; // utime, stime
  }
  return (ticks * 1e6) / clockTicks();
}

// Resident and proportional set sizes (Rss and Pss of /proc/PID/smaps_rollup), in bytes,
// summed over the processes that can still be read, and each of those by itself: `pids`
// holds them in the order of `each`.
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

// The kinds of resident memory that /proc/PID/status tells apart: anonymous, file pages,
// shared memory.
const RSS_KINDS = ['RssAnon', 'RssFile', 'RssShmem'];

// One process as /proc/PID/status and /proc/PID/fd show it: its name, resident memory
// (VmRSS) and that by kind, in KiB, its threads, and its open descriptors and how many
// of them are sockets; null once it has ended.
function processStatus(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
    const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(status)[1]);
    const targets = fs.readdirSync(`/proc/${pid}/fd`).map((fd) => {
      try {
        return fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      } catch {
        return ''; // closed meanwhile
      }
    });
    return {
      name: /^Name:\s+(.*)$/m.exec(status)[1],
      rssKiB: kib('VmRSS'),
      kinds: Object.fromEntries(RSS_KINDS.map((kind) => [kind, kib(kind)])),
      threads: kib('Threads'),
      descriptors: targets.length,
      sockets: targets.filter((t) => t.startsWith('socket:')).length,
    };
  } catch {
    return null; // ended meanwhile
  }
}

module.exports = { statFields, commandName, descendants, killTree, cpuMicroseconds, memory, RSS_KINDS, processStatus };

if (require.main === module) {
  const [pid, ...names] = process.argv.slice(2).map((arg, i) => (i === 0 ? Number(arg) : arg));
  const status = processStatus(pid);
  if (!status) {
    console.error(`process_tree: no process ${pid}`);
    process.exit(1);
  }
  const figures = { ...status, cpuMicroseconds: Math.round(cpuMicroseconds([pid])) };
  const unknown = names.filter((name) => typeof figures[name] !== 'number');
  if (names.length === 0 || unknown.length > 0) {
    console.error(`process_tree: name figures among ${Object.keys(figures).filter((n) => typeof figures[n] === 'number').join(', ')}`);
    process.exit(2);
  }
  console.log(names.map((name) => figures[name]).join(' '));
}
