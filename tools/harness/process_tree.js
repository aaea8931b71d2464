'use strict';
// Processes as /proc shows them: a process's descendants, found by parent id so that
// helpers which left its process group are found as well, and ending a whole tree.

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

module.exports = { statFields, commandName, descendants, killTree };
