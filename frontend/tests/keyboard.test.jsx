import { screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { reloadHome } from '../src/pageLoad';
import { answers, NEVER, serve, SIGN_IN_URL, SIGN_URL } from './issuerServer';
import { renderApp } from './renderApp';

vi.mock('../src/pageLoad', () => ({ reloadHome: vi.fn() }));

// Every control of both pages is usable without a pointer, and what the status area
// says reaches a screen reader.

async function signingPageWithResult(user) {
  window.localStorage.setItem('token', 'tok-1');
  serve(SIGN_URL, () => answers.text('SIGNED'));
  renderApp('/');
  await user.type(screen.getByRole('textbox', { name: 'USER PUBLIC KEY' }), 'key');
  await user.type(screen.getByRole('textbox', { name: 'COMMAND' }), 'command');
  await user.click(screen.getByRole('button', { name: 'SIGN' }));
  return screen.findByRole('button', { name: 'COPY' });
}

describe('keyboard', () => {
  let copied;

  beforeEach(() => {
    vi.mocked(reloadHome).mockClear();
    copied = [];
    // jsdom has no copy command; this one records what was selected when it ran.
    document.execCommand = vi.fn((command) => {
      copied.push([command, document.getSelection().toString()]);
      return true;
    });
  });

  it('opens the sign-in page with the focus in the e-mail field', () => {
    renderApp('/signin');
    expect(screen.getByLabelText('Email')).toHaveFocus();
  });

  it('signs in from the e-mail field with Tab and Enter alone', async () => {
    const received = serve(SIGN_IN_URL, () => answers.text(''));
    const user = userEvent.setup({ delay: null });
    renderApp('/signin');

    await user.keyboard('a@b.c');
    await user.tab();
    expect(screen.getByLabelText('Password')).toHaveFocus();
    await user.keyboard('pw');
    await user.tab();
    expect(screen.getByRole('button', { name: 'SIGN IN' })).toHaveFocus();
    await user.keyboard('{Enter}');

    await vi.waitFor(() => expect(received).toHaveLength(1));
    expect(received[0].body).toBe('{"email":"a@b.c","password":"pw"}');
  });

  it('reaches every control of the signing page with Tab, in the order they show', async () => {
    const user = userEvent.setup({ delay: null });
    await signingPageWithResult(user);
    document.activeElement.blur();

    const reached = [];
    for (let step = 0; step < 5; step += 1) {
      await user.tab();
      const { activeElement } = document;
      reached.push(activeElement.getAttribute('aria-label') || activeElement.textContent);
    }
    expect(reached).toEqual(['USER PUBLIC KEY', 'COMMAND', 'SIGN', 'COPY', 'SIGN OUT']);
  });

  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
  ])('copies the signed text with %s on COPY', async (_key, keys) => {
    const user = userEvent.setup({ delay: null });
    const copy = await signingPageWithResult(user);

    copy.focus();
    await user.keyboard(keys);

    expect(copied).toEqual([['copy', 'SIGNED']]);
    expect(screen.getByRole('button', { name: 'COPIED!' })).toBe(copy);
  });

  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
  ])('signs out with %s on SIGN OUT', async (_key, keys) => {
    window.localStorage.setItem('token', 'tok-1');
    const user = userEvent.setup({ delay: null });
    renderApp('/');

    screen.getByRole('button', { name: 'SIGN OUT' }).focus();
    await user.keyboard(keys);

    expect(window.localStorage.getItem('token')).toBeNull();
    expect(reloadHome).toHaveBeenCalledTimes(1);
  });

  it('runs COPY and SIGN OUT once per key press, and not for other keys', async () => {
    const user = userEvent.setup({ delay: null });
    const copy = await signingPageWithResult(user);

    copy.focus();
    await user.keyboard('a{Tab}');
    expect(copied).toEqual([]);
    expect(screen.getByRole('button', { name: 'SIGN OUT' })).toHaveFocus();
    await user.keyboard('{Escape}x');
    expect(reloadHome).not.toHaveBeenCalled();

    copy.focus();
    // Held down: one press, then the key's repeats.
    await user.keyboard('{Enter>3/}');
    expect(copied).toHaveLength(1);
  });
});

describe('announcements', () => {
  it.each([
    ['loading', 'status', NEVER, 'Logging in...'],
    ['success', 'status', () => answers.json({ token: 't' }), 'Login successfully.'],
    ['error', 'alert', () => answers.status(500), 'Request failed with status code 500'],
    ['refusal', 'alert', () => answers.text('No such user'), 'No such user'],
  ])('sign-in page: a %s notice is announced as %s', async (_case, role, respond, text) => {
    serve(SIGN_IN_URL, respond);
    const user = userEvent.setup({ delay: null });
    renderApp('/signin');

    await user.click(screen.getByRole('button', { name: 'SIGN IN' }));

    expect(await screen.findByRole(role)).toHaveTextContent(text);
  });

  it.each([
    ['loading', 'status', NEVER, 'Logging in...'],
    ['error', 'alert', () => answers.status(401), 'Request failed with status code 401'],
    ['no response', 'alert', () => answers.networkError(), 'Network Error'],
  ])('signing page: a %s notice is announced as %s', async (_case, role, respond, text) => {
    window.localStorage.setItem('token', 'tok-1');
    serve(SIGN_URL, respond);
    const user = userEvent.setup({ delay: null });
    renderApp('/');

    await user.type(screen.getByRole('textbox', { name: 'USER PUBLIC KEY' }), 'k');
    await user.type(screen.getByRole('textbox', { name: 'COMMAND' }), 'c');
    await user.click(screen.getByRole('button', { name: 'SIGN' }));

    expect(await screen.findByRole(role)).toHaveTextContent(text);
  });
});
