'use strict';
// A private session bus with a stand-in for the desktop's notification service
// (tests/e2e/notification_service.c), for what a program that cannot start tells the
// desktop. Its bus is its own: no desktop's service ever sees a test's notice.

const assert = require('node:assert/strict');
const fs = require('node:fs');

const h = require('./harness.js');
const { startSessionBus } = require('./session_bus.js');

const SERVICE = process.env.ZAV_E2E_NOTIFICATION_SERVICE;
const APP_ID = process.env.ZAV_APP_ID;
const NOTIFICATIONS = 'org.freedesktop.Notifications';
const NOTIFICATIONS_PATH = '/org/freedesktop/Notifications';

// Why the stand-in cannot run here, or false when it can.
function noticesMissing() {
  if (!APP_ID) return 'ZAV_APP_ID is not set (run the test through CTest)';
  if (!SERVICE || !fs.existsSync(SERVICE)) return `the stand-in notification service is not built (${SERVICE})`;
  return false;
}

const ESCAPES = { '\\': '\\', t: '\t', n: '\n' };

// One "notify" line of the stand-in as {app, icon, summary, body, desktopEntry, urgency}.
function parseNotice(line) {
  const [app, icon, summary, body, desktopEntry, urgency] = line.split('\t').slice(1)
    .map((field) => field.replace(/\\([\\tn])/g, (_, c) => ESCAPES[c]));
  return { app, icon, summary, body, desktopEntry, urgency: Number(urgency) };
}

// Starts the stand-in on the bus at `address`. `notices()` resolves to every notice it
// has received; `stop()` ends it.
async function startNoticeService(address) {
  const service = h.startProcess(SERVICE, [], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address } });
  const output = h.collectOutput(service);
  try {
    await h.waitForOutput(service, /^ready$/m, 10000, 'the stand-in notification service to own its name');
  } catch (error) {
    await h.stop(service);
    throw new Error(`${error.message}\n${output.stderr}`);
  }
  const lines = () => output.stdout.split('\n');
  const answers = () => lines().filter((line) => line === 'information').length;
  // The stand-in answers in order: once it has printed its answer to a later call, each
  // notice sent before has been read here too.
  const notices = async () => {
    const asked = answers();
    await h.run('dbus-send', [`--bus=${address}`, '--print-reply', `--dest=${NOTIFICATIONS}`, NOTIFICATIONS_PATH,
      `${NOTIFICATIONS}.GetServerInformation`]);
    await h.waitFor(() => answers() > asked, { what: 'the stand-in notification service to answer' });
    return lines().filter((line) => line.startsWith('notify\t')).map(parseNotice);
  };
  return { notices, stop: () => h.stop(service) };
}

// Starts a private bus with the stand-in on it. `address` is the bus for
// DBUS_SESSION_BUS_ADDRESS; `notices()` as above; `stop()` ends both.
async function startNoticeBus() {
  const bus = await startSessionBus();
  try {
    const service = await startNoticeService(bus.address);
    const stop = async () => {
      await service.stop();
      await bus.stop();
    };
    return { address: bus.address, notices: service.notices, stop };
  } catch (error) {
    await bus.stop();
    throw error;
  }
}

// What every notice of a failed start-up carries, whatever the cause: the application's
// name and icon, its desktop entry, the summary, and the urgency that keeps it on screen.
function assertStartupNotice(notice) {
  const { body, ...fixed } = notice;
  assert.deepEqual(fixed, {
    app: 'ZAV Admin', icon: APP_ID, summary: 'ZAV Admin could not start', desktopEntry: APP_ID, urgency: 2,
  });
  assert.ok(body.length > 0, 'the notice says nothing');
}

module.exports = { noticesMissing, startNoticeService, startNoticeBus, assertStartupNotice };
