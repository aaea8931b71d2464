'use strict';
// What /proc says a benchmark's processes used: CPU time and memory.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

const { statFields, commandName } = require('../../tools/harness');
const { pssByClass } = require('./memory_classes.js');

const CLOCK_TICKS_PER_SECOND = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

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
// still be read; each process's PSS also split by mapping class.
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
    each.push({ name: commandName(pid), rss: field('Rss'), pss: field('Pss'), classes: pssByClass(pid) });
  }
  return { rss, pss, pids: counted, each };
}

module.exports = { cpuMicroseconds, memory };
