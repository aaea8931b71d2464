'use strict';
// A small client of WebKit's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER).
//
// The HTTP listing names the web view's debuggable as /socket/<connection>/<target>/WebPage;
// its WebSocket speaks the Target domain: the page itself is a target, announced by
// Target.targetCreated, and page commands travel inside Target.sendMessageToTarget /
// Target.dispatchMessageFromTarget. A load that swaps the page's web process brings a
// new target (provisional first, committed by Target.didCommitProvisionalTarget); this
// client always talks to the committed one and fails the commands of a target that goes.

const http = require('node:http');
const WebSocket = require('ws');

// How long one connection may take to announce its page before the listing is read again.
const TARGET_WAIT_MS = 5000;

function getListing(port) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/', agent: false, timeout: 3000 }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve(body));
    });
    req.on('timeout', () => req.destroy(new Error('no answer')));
    req.on('error', reject);
  });
}

class Inspector {
  constructor(socket) {
    this.socket = socket;
    this.nextId = 1;
    this.outer = new Map(); // outer id -> {resolve, reject}
    this.inner = new Map(); // inner id -> {resolve, reject, targetId}
    this.targetId = null;
    this.targetWaiters = [];
    this.closed = false;
    socket.on('message', (data) => this.onMessage(JSON.parse(data.toString('utf8'))));
    socket.on('close', () => this.onClose(new Error('the inspector connection closed')));
    socket.on('error', (error) => this.onClose(error));
  }

  // Connects once the web view is listed; `alive()` false stops the wait early.
  static async connect(port, { timeout, alive = () => true }) {
    const deadline = Date.now() + timeout;
    let lastError = null;
    while (Date.now() < deadline) {
      if (!alive()) throw new Error('the program ended before its web view could be inspected');
      try {
        const listing = await getListing(port);
        const match = /\/socket\/\d+\/\d+\/WebPage/.exec(listing);
        if (match) {
          const socket = new WebSocket(`ws://127.0.0.1:${port}${match[0]}`, { perMessageDeflate: false });
          // Listen before the socket opens: the first event may come with the handshake.
          const inspector = new Inspector(socket);
          try {
            await new Promise((resolve, reject) => {
              socket.once('open', resolve);
              socket.once('error', reject);
            });
            // A listing read while the page was being replaced can name a connection that
            // never announces a page: a fresh listing is read after a while.
            await inspector.currentTarget(Math.max(1000, Math.min(TARGET_WAIT_MS, deadline - Date.now())));
          } catch (error) {
            inspector.close();
            throw error;
          }
          return inspector;
        }
      } catch (error) {
        lastError = error;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    throw new Error(`no inspectable web view on port ${port} within ${timeout} ms${lastError ? ` (${lastError.message})` : ''}`);
  }

  onMessage(message) {
    if (message.id !== undefined) {
      const pending = this.outer.get(message.id);
      if (!pending) return;
      this.outer.delete(message.id);
      if (message.error) pending.reject(new Error(`inspector: ${message.error.message}`));
      else pending.resolve(message.result);
      return;
    }
    const { method, params } = message;
    if (method === 'Target.targetCreated') {
      const info = params.targetInfo;
      if (info.type === 'page' && !info.isProvisional) this.setTarget(info.targetId);
    } else if (method === 'Target.didCommitProvisionalTarget') {
      this.dropTarget(params.oldTargetId);
      this.setTarget(params.newTargetId);
    } else if (method === 'Target.targetDestroyed') {
      this.dropTarget(params.targetId);
    } else if (method === 'Target.dispatchMessageFromTarget') {
      const reply = JSON.parse(params.message);
      const pending = reply.id !== undefined && this.inner.get(reply.id);
      if (!pending) return;
      this.inner.delete(reply.id);
      if (reply.error) pending.reject(new Error(`inspector: ${reply.error.message}`));
      else pending.resolve(reply.result);
    }
  }

  setTarget(targetId) {
    this.targetId = targetId;
    for (const waiter of this.targetWaiters.splice(0)) waiter.resolve(targetId);
  }

  dropTarget(targetId) {
    if (this.targetId === targetId) this.targetId = null;
    for (const [id, pending] of this.inner) {
      if (pending.targetId === targetId) {
        this.inner.delete(id);
        pending.reject(new Error('the page went away (a new page was loaded)'));
      }
    }
  }

  onClose(error) {
    if (this.closed) return;
    this.closed = true;
    for (const pending of [...this.outer.values(), ...this.inner.values(), ...this.targetWaiters]) {
      pending.reject(error);
    }
    this.outer.clear();
    this.inner.clear();
    this.targetWaiters = [];
  }

  currentTarget(timeout) {
    if (this.closed) return Promise.reject(new Error('the inspector connection is closed'));
    if (this.targetId) return Promise.resolve(this.targetId);
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject };
      const timer = setTimeout(() => {
        this.targetWaiters = this.targetWaiters.filter((w) => w !== waiter);
        reject(new Error(`no page target within ${timeout} ms`));
      }, timeout);
      waiter.resolve = (value) => { clearTimeout(timer); resolve(value); };
      waiter.reject = (error) => { clearTimeout(timer); reject(error); };
      this.targetWaiters.push(waiter);
    });
  }

  send(method, params) {
    if (this.closed) return Promise.reject(new Error('the inspector connection is closed'));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.outer.set(id, { resolve, reject });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  // Runs a command of the page's own protocol (Runtime, Page, ...) in the current page.
  async command(method, params, { timeout = 10000 } = {}) {
    const targetId = await this.currentTarget(timeout);
    const id = this.nextId++;
    let timer;
    const reply = new Promise((resolve, reject) => {
      this.inner.set(id, { resolve, reject, targetId });
      timer = setTimeout(() => {
        this.inner.delete(id);
        reject(new Error(`no answer to ${method} within ${timeout} ms`));
      }, timeout);
    });
    // A connection that closes before the outer message is answered fails both: the
    // reply's failure is then the one already thrown, not an unhandled one.
    reply.catch(() => {});
    try {
      await this.send('Target.sendMessageToTarget', { targetId, message: JSON.stringify({ id, method, params }) });
      return await reply;
    } finally {
      clearTimeout(timer);
    }
  }

  // Evaluates `expression` in the page and returns its value (JSON-serialisable values
  // only). A thrown exception becomes a rejected promise with its description. With
  // `userGesture`, the page takes it as a user's action (what a click may do, a copy
  // among it, the page may do then), for desktops where no real input can be sent.
  async evaluate(expression, { timeout = 10000, userGesture = false } = {}) {
    const params = { expression, returnByValue: true, ...(userGesture ? { emulateUserGesture: true } : {}) };
    const result = await this.command('Runtime.evaluate', params, { timeout });
    if (result.wasThrown) {
      throw new Error(`page threw: ${result.result.description || JSON.stringify(result.result)}`);
    }
    return result.result.value;
  }

  close() {
    this.onClose(new Error('the inspector connection was closed by the test'));
    this.socket.terminate();
  }
}

module.exports = { Inspector };
