import { screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { answers, serve, SIGN_IN_URL, SIGN_URL } from './issuerServer';
import { renderApp } from './renderApp';

vi.mock('../src/pageLoad', () => ({ reloadHome: vi.fn() }));

const PASSWORD = 'pw-5ecret-Fk29';
const TOKEN = 'tok-5ecret-Qm71';
const CONSOLE_METHODS = ['log', 'info', 'warn', 'error', 'debug', 'trace'];

// True when `needle` occurs in any string reachable from `value`: nested objects,
// arrays, an error's message and stack, symbol-keyed and non-enumerable members too.
function mentions(value, needle, seen = new Set(), depth = 0) {
  if (typeof value === 'string') {
    return value.includes(needle);
  }
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
    return String(value).includes(needle);
  }
  if (seen.has(value) || depth > 12) {
    return false;
  }
  seen.add(value);
  return Reflect.ownKeys(value).some((key) => {
    let member;
    try {
      member = value[key];
    } catch {
      return false;
    }
    return mentions(member, needle, seen, depth + 1);
  });
}

async function signInFails(user) {
  renderApp('/signin');
  await user.type(screen.getByLabelText('Email'), 'admin@example.com');
  await user.type(screen.getByLabelText('Password'), PASSWORD);
  await user.click(screen.getByRole('button', { name: 'SIGN IN' }));
}

async function signFails(user) {
  window.localStorage.setItem('token', TOKEN);
  renderApp('/');
  await user.type(screen.getByRole('textbox', { name: 'USER PUBLIC KEY' }), 'ssh-rsa AAAA');
  await user.type(screen.getByRole('textbox', { name: 'COMMAND' }), 'open door');
  await user.click(screen.getByRole('button', { name: 'SIGN' }));
}

describe('the console', () => {
  let logged;

  beforeEach(() => {
    logged = CONSOLE_METHODS.map((method) =>
      vi.spyOn(console, method).mockImplementation(() => {}),
    );
  });

  it.each([
    [
      'sign-in',
      'no response',
      SIGN_IN_URL,
      signInFails,
      PASSWORD,
      answers.networkError(),
      'Network Error',
    ],
    [
      'sign-in',
      'status 500',
      SIGN_IN_URL,
      signInFails,
      PASSWORD,
      answers.status(500),
      'Request failed with status code 500',
    ],
    ['sign', 'no response', SIGN_URL, signFails, TOKEN, answers.networkError(), 'Network Error'],
    [
      'sign',
      'status 500',
      SIGN_URL,
      signFails,
      TOKEN,
      answers.status(500),
      'Request failed with status code 500',
    ],
  ])(
    'never receives the secret of a failed %s call (%s)',
    async (_call, _case, url, failingCall, secret, response, message) => {
      serve(url, () => response);
      const user = userEvent.setup({ delay: null });

      await failingCall(user);
      await screen.findByText(message);

      const args = logged.flatMap((spy) => spy.mock.calls.flat());
      expect(args.filter((arg) => mentions(arg, secret))).toEqual([]);
      // The failure itself is still reported, by its message.
      expect(args).toContain(message);
    },
  );
});
