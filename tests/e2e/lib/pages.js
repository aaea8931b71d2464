'use strict';
// The two pages as the tests see them: their elements as page expressions, and the
// status area's notices told apart by how they look.

const h = require('./harness.js');

const EMAIL_FIELD = "document.querySelector('input[name=email]')";
const PASSWORD_FIELD = "document.querySelector('input[name=password]')";
const SIGN_IN = "document.querySelector('input[type=submit]')";
const KEY_AREA = "document.querySelectorAll('textarea')[0]";
const COMMAND_AREA = "document.querySelectorAll('textarea')[1]";
const byText = (text) => `[...document.querySelectorAll('#root *')].find((e) => e.children.length === 0 && e.textContent === ${JSON.stringify(text)})`;
const SIGN = "[...document.querySelectorAll('#root button')].find((e) => e.textContent === 'SIGN')";

// The status area's notices, told apart by how they look (their background colour).
const NOTICES = `(() => {
  const looks = { 'rgb(254, 243, 199)': 'loading', 'rgb(254, 226, 226)': 'error', 'rgb(209, 250, 229)': 'success' };
  return [...document.querySelectorAll('#root *')]
    .map((e) => ({ look: looks[getComputedStyle(e).backgroundColor], text: e.textContent }))
    .filter((n) => n.look);
})()`;

async function waitForNotice(app, look, text, timeout = h.LIMITS.step) {
  const page = await app.page();
  return h.waitFor(async () => {
    const notices = await page.evaluate(NOTICES);
    return notices.length === 1 && notices[0].look === look && notices[0].text === text && notices;
  }, { timeout, what: `the ${look} notice "${text}"` });
}

const storedToken = (page) => page.evaluate("localStorage.getItem('token')");

async function signInPageShown(app) {
  await app.loaded('/signin', `${EMAIL_FIELD} && ${PASSWORD_FIELD} && ${SIGN_IN} && ${SIGN_IN}.value === 'SIGN IN'`);
}

module.exports = {
  EMAIL_FIELD, PASSWORD_FIELD, SIGN_IN, KEY_AREA, COMMAND_AREA, SIGN, byText, NOTICES,
  waitForNotice, storedToken, signInPageShown,
};
