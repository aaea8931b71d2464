'use strict';
// Signs in to the running program's page as a person would with the demonstration's
// credentials, through WebKit's remote inspector on the port given, and waits for the
// signing page. Used by scripts/fresh-machine.sh.

const { Inspector } = require('../../tools/harness/inspector.js');

const EMAIL = 'admin@example.com';
const PASSWORD = 'admin';
const TIMEOUT_MS = 60000;

// React reads what the input event reports, so the value goes in through the element's
// own setter, as typing would.
const FILL_AND_SUBMIT = `(() => {
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  for (const [name, value] of [['email', ${JSON.stringify(EMAIL)}], ['password', ${JSON.stringify(PASSWORD)}]]) {
    const field = document.querySelector('input[name=' + name + ']');
    setValue.call(field, value);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  document.querySelector('input[type=submit]').click();
  return true;
})()`;
const SIGNING_PAGE = "location.pathname === '/' && Boolean(localStorage.getItem('token')) && document.querySelectorAll('textarea').length === 2";

async function until(inspector, expression, what) {
  const deadline = Date.now() + TIMEOUT_MS;
  for (;;) {
    try {
      if (await inspector.evaluate(expression)) return;
    } catch {
      // The page is being replaced; ask the next one.
    }
    if (Date.now() > deadline) throw new Error(`no ${what} within ${TIMEOUT_MS} ms`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

async function main() {
  const port = Number(process.argv[2]);
  const inspector = await Inspector.connect(port, { timeout: TIMEOUT_MS });
  try {
    await until(inspector, "location.pathname === '/signin' && Boolean(document.querySelector('input[name=email]'))",
      'sign-in page');
    await inspector.evaluate(FILL_AND_SUBMIT);
    await until(inspector, SIGNING_PAGE, 'signing page after the sign-in');
    process.stdout.write(`fresh-machine: signed in as ${EMAIL} and reached the signing page\n`);
  } finally {
    inspector.close();
  }
}

main().catch((error) => {
  process.stderr.write(`fresh-machine: ${error.message}\n`);
  process.exit(1);
});
