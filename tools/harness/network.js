'use strict';
// Loopback networking: free ports, one bounded HTTP request, a bare connection attempt.

const http = require('node:http');
const net = require('node:net');

// A port nobody listens on at the moment of asking.
function freePort(host = '127.0.0.1') {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, host, () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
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
