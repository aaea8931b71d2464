'use strict';
// Loopback networking: free ports, one bounded HTTP request, a bare connection attempt.

const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');

// Ports handed out are taken from below the kernel's range for outgoing connections: one
// from inside it can become the local port of any connection made before the program
// binds it (seen: the inspector's port taken that way while a second run in the same
// test connected). Each is handed out once per process.
const LOWEST_PORT = 10000;
const handedOut = new Set();

function firstEphemeralPort() {
  try {
    return Number(fs.readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/)[0]);
  } catch {
    return 32768; // Linux's default
  }
}

function canListen(port, host) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, host, () => server.close(() => resolve(true)));
  });
}

// A port nobody listens on at the moment of asking, and that no outgoing connection takes.
async function freePort(host = '127.0.0.1') {
  const end = Math.max(firstEphemeralPort(), LOWEST_PORT + 1000); // a range set unusually low: share it
  for (let attempt = 0; attempt < 1000; attempt += 1) {
    const port = LOWEST_PORT + Math.floor(Math.random() * (end - LOWEST_PORT));
    if (handedOut.has(port) || !(await canListen(port, host))) continue;
    handedOut.add(port);
    return port;
  }
  throw new Error(`no free port on ${host} between ${LOWEST_PORT} and ${end}`);
}

// One HTTP request with a bounded time, on a connection of its own; resolves to
// {status, headers, body (UTF-8 text), bytes (the body as sent)}.
function request(url, { method = 'GET', headers = {}, body, timeout = 10000, agent = false } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, agent, timeout }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => {
        const bytes = Buffer.concat(chunks);
        resolve({ status: res.statusCode, headers: res.headers, body: bytes.toString('utf8'), bytes });
      });
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error(`no answer from ${url} within ${timeout} ms`)));
    req.on('error', reject);
    req.end(body);
  });
}

// Resolves true when a TCP connection to host:port is accepted, false when refused.
function canConnect(host, port, timeout = 5000) {
  return new Promise((resolve) => {
    const socket = net.connect({ host, port });
    const done = (ok) => {
      socket.destroy();
      resolve(ok);
    };
    socket.setTimeout(timeout, () => done(false));
    socket.once('connect', () => done(true));
    socket.once('error', () => done(false));
  });
}

module.exports = { freePort, request, canConnect };
