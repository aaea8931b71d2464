'use strict';
// A private session bus: a dbus-daemon of its own that listens in a temporary directory
// only and starts no service, so that no desktop's services ever see a test's programs.

const fs = require('node:fs');
const path = require('node:path');

const h = require('./harness.js');

function busConfiguration(directory) {
  return `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${directory}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;
}

// Starts the bus. `address` is the bus for DBUS_SESSION_BUS_ADDRESS; `directory`, where
// it listens, is removed with it; `stop()` ends it.
async function startSessionBus() {
  const directory = h.temporaryDirectory('zav-e2e-bus-');
  const configuration = path.join(directory, 'bus.conf');
  fs.writeFileSync(configuration, busConfiguration(directory));
  const daemon = h.startProcess('dbus-daemon', [
    '--config-file',
    configuration,
    '--nofork',
    '--print-address=1',
  ]);
  const stop = async () => {
    await h.stop(daemon);
    h.removeTemporaryDirectory(directory);
  };
  try {
    const [address] = await h.waitForOutput(
      daemon,
      /^unix:\S+$/m,
      10000,
      'the private session bus to start',
    );
    return { address, directory, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

module.exports = { startSessionBus };
