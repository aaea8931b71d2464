import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reloadHome } from '../src/pageLoad';
import { answers, NEVER, plantCookie, serve, serveHeld, SIGN_IN_URL } from './issuerServer';
import { classesOf, classSet, LOOKS } from './looks';
import { renderApp } from './renderApp';
import { describeStatusCases } from './statusCases';

vi.mock('../src/pageLoad', () => ({ reloadHome: vi.fn() }));

function statusArea(container) {
  // The status area is whatever follows the SIGN IN box inside the layout container.
  const layout = container.querySelector('form > .SignUp');
  return [...layout.children].slice(5);
}

async function submitWith(user, email, password) {
  if (email) await user.type(screen.getByLabelText('Email'), email);
  if (password) await user.type(screen.getByLabelText('Password'), password);
  await user.click(screen.getByRole('button', { name: 'SIGN IN' }));
}

describe('sign-in page', () => {
  beforeEach(() => {
    vi.mocked(reloadHome).mockClear();
  });

  it('shows the form with its captions, fields and logo, each in its look, and nothing in the status area', () => {
    const { container } = renderApp('/signin');

    const layout = container.querySelector('.App > form > .SignUp');
    expect(classesOf(layout)).toEqual(['SignUp']);
    const [titleBlock, logo, emailBox, passwordBox, submitBox] = layout.children;

    expect(classesOf(titleBlock)).toEqual([]);
    const [title, tagline] = titleBlock.children;
    expect(title.textContent).toBe('ZAV Admin');
    expect(classesOf(title)).toEqual(classSet('text-3xl font-black p-4'));
    expect(tagline.textContent).not.toBe('');
    expect(classesOf(tagline)).toEqual(classSet('text-lg font-bold'));

    expect(classesOf(logo)).toEqual(classSet('bg-center bg-contain bg-no-repeat'));
    expect(logo).toBeEmptyDOMElement();
    expect(logo).toHaveStyle({ height: '15vh' });
    expect(logo.style.backgroundImage).toMatch(/^url\("?\/.*logo.*\.svg"?\)$/);

    // Each field box holds its caption above its input, and nothing else.
    for (const [box, caption, type, name] of [
      [emailBox, 'Email', 'email', 'email'],
      [passwordBox, 'Password', 'password', 'password'],
    ]) {
      expect(classesOf(box)).toEqual(classSet('border-4 border-yellow-700 rounded-xl p-2'));
      const [label, input] = box.children;
      expect(box.children).toHaveLength(2);
      expect(label.tagName).toBe('LABEL');
      expect(label.textContent).toBe(caption);
      expect(classesOf(label)).toEqual(classSet('block text-left text-xs'));
      expect(screen.getByLabelText(caption)).toBe(input);
      expect(input).toHaveAttribute('type', type);
      expect(input).toHaveAttribute('name', name);
      expect(input).toHaveValue('');
      expect(input).not.toBeRequired();
      expect(input).not.toHaveAttribute('placeholder');
      expect(classesOf(input)).toEqual(classSet('block w-full bg-transparent'));
    }

    expect(classesOf(submitBox)).toEqual(
      classSet('border-4 border-yellow-700 rounded-xl overflow-hidden'),
    );
    expect(submitBox.children).toHaveLength(1);
    const submit = screen.getByRole('button', { name: 'SIGN IN' });
    expect(submitBox.firstElementChild).toBe(submit);
    expect(submit).toHaveAttribute('type', 'submit');
    expect(submit).toHaveValue('SIGN IN');
    expect(classesOf(submit)).toEqual(classSet('p-4 block w-full bg-yellow-900 text-lg font-bold'));

    expect(statusArea(container)).toEqual([]);
  });

  it('posts the fields exactly as typed, with the "credential" header and without cookies', async () => {
    plantCookie();
    const received = serve(SIGN_IN_URL, () => answers.text(''));
    const user = userEvent.setup({ delay: null });
    renderApp('/signin');

    await submitWith(user, 'Admin@Example.com', ' pa ss"word ');

    await waitFor(() => expect(received).toHaveLength(1));
    const [request] = received;
    expect(request.method).toBe('POST');
    expect(request.url).toBe(SIGN_IN_URL);
    expect(request.body).toBe('{"email":"Admin@Example.com","password":" pa ss\\"word "}');
    // Exactly these: no further header, and no Cookie although the page holds one.
    expect(request.headers).toEqual({
      accept: 'application/json, text/plain, */*',
      'content-type': 'application/json',
      credential: 'same-origin',
    });
  });

  it('submits empty fields as two empty strings', async () => {
    const received = serve(SIGN_IN_URL, () => answers.text(''));
    const user = userEvent.setup({ delay: null });
    renderApp('/signin');

    await submitWith(user, '', '');

    await waitFor(() => expect(received).toHaveLength(1));
    expect(received[0].body).toBe('{"email":"","password":""}');
  });

  describeStatusCases({
    url: SIGN_IN_URL,
    errorTag: 'LABEL',
    async send(user) {
      const { container } = renderApp('/signin');
      await submitWith(user, 'a@b.c', 'pw');
      return () => statusArea(container);
    },
    sendAgain: (user) => user.click(screen.getByRole('button', { name: 'SIGN IN' })),
    expectKept() {
      expect(window.localStorage.getItem('token')).toBeNull();
      expect(screen.getByLabelText('Email')).toHaveValue('a@b.c');
      expect(reloadHome).not.toHaveBeenCalled();
    },
  });

  // Every refusal in a successful answer: what shows, and that no token is stored and
  // "/" is not loaded. The errors of the call itself are in the status cases above.
  it.each([
    [
      'a refusal as text',
      answers.text('Wrong e-mail or password'),
      'error',
      'Wrong e-mail or password',
    ],
    ['a JSON string refusal', answers.json('Account locked'), 'error', 'Account locked'],
    [
      'an object without a token',
      answers.json({ error: 'no such user' }),
      'error',
      '{"error":"no such user"}',
    ],
    ['an empty token', answers.json({ token: '' }), 'error', '{"token":""}'],
    ['a null token', answers.json({ token: null }), 'error', '{"token":null}'],
    ['JSON null', answers.json(null), 'error', 'null'],
  ])('on %s shows it in the error look and stores nothing', async (_case, response, look, text) => {
    serve(SIGN_IN_URL, () => response);
    const user = userEvent.setup({ delay: null });
    const { container } = renderApp('/signin');

    await submitWith(user, 'a@b.c', 'pw');

    const notice = await screen.findByText(text);
    expect(notice.tagName).toBe('LABEL');
    expect(notice).toHaveAttribute('class', LOOKS[look]);
    expect(statusArea(container)).toEqual([notice]);
    expect(window.localStorage.getItem('token')).toBeNull();
    expect(screen.getByLabelText('Email')).toHaveValue('a@b.c');
    expect(reloadHome).not.toHaveBeenCalled();
  });

  describe('with a token in the answer', () => {
    beforeEach(() => {
      // Only the page's own delay is faked; the network path keeps real time.
      vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    async function settle(condition) {
      for (let round = 0; round < 100 && !condition(); round += 1) {
        await act(() => vi.advanceTimersByTimeAsync(0));
      }
      expect(condition()).toBe(true);
    }

    it('stores it, says so, and loads "/" 1500 ms later whatever happens meanwhile', async () => {
      const received = serve(SIGN_IN_URL, (call) =>
        call === 0 ? answers.json({ token: 'tok-1' }) : NEVER(),
      );
      renderApp('/signin');

      fireEvent.click(screen.getByRole('button', { name: 'SIGN IN' }));
      await settle(() => screen.queryByText('Login successfully.') !== null);

      expect(screen.getByText('Login successfully.')).toHaveAttribute('class', LOOKS.success);
      expect(window.localStorage.getItem('token')).toBe('tok-1');

      // Editing and submitting again does not call the reload off.
      fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'other@example.com' } });
      fireEvent.click(screen.getByRole('button', { name: 'SIGN IN' }));
      await settle(() => received.length === 2);

      await act(() => vi.advanceTimersByTimeAsync(1499));
      expect(reloadHome).not.toHaveBeenCalled();
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(reloadHome).toHaveBeenCalledTimes(1);
    });

    // The token is opaque: whatever the service sends is kept as its text.
    it.each([
      ['a number', 4711, '4711'],
      ['zero', 0, '0'],
      ['false', false, 'false'],
    ])('stores a token that is %s as its text and signs in', async (_case, token, stored) => {
      serve(SIGN_IN_URL, () => answers.json({ token }));
      renderApp('/signin');

      fireEvent.click(screen.getByRole('button', { name: 'SIGN IN' }));
      await settle(() => screen.queryByText('Login successfully.') !== null);

      expect(window.localStorage.getItem('token')).toBe(stored);
      await act(() => vi.advanceTimersByTimeAsync(1500));
      expect(reloadHome).toHaveBeenCalledTimes(1);
    });

    it.each([
      ['the older one ends first', [0, 1]],
      ['the newer one ends first', [1, 0]],
    ])('stores the newest token when two calls sign in and %s', async (_case, order) => {
      const { received, answer } = serveHeld(SIGN_IN_URL);
      renderApp('/signin');

      fireEvent.click(screen.getByRole('button', { name: 'SIGN IN' }));
      await settle(() => received.length === 1);
      fireEvent.click(screen.getByRole('button', { name: 'SIGN IN' }));
      await settle(() => received.length === 2);
      const tokens = ['older-token', 'newer-token'];
      for (const index of order) {
        await act(() => answer(index, answers.json({ token: tokens[index] })));
      }

      expect(screen.getByText('Login successfully.')).toBeInTheDocument();
      expect(window.localStorage.getItem('token')).toBe('newer-token');
      await act(() => vi.advanceTimersByTimeAsync(1500));
      expect(reloadHome).toHaveBeenCalledTimes(1);
    });
  });

  it('follows only the newest call: an older answer neither shows nor stores its token', async () => {
    const { received, answer } = serveHeld(SIGN_IN_URL);
    const user = userEvent.setup({ delay: null });
    renderApp('/signin');

    await submitWith(user, 'a@b.c', 'first');
    await user.click(screen.getByRole('button', { name: 'SIGN IN' }));
    await waitFor(() => expect(received).toHaveLength(2));
    expect(screen.getByText('Logging in...')).toBeInTheDocument();

    // The older call ends first, with a token: the page keeps waiting for the newer one.
    await act(() => answer(0, answers.json({ token: 'stale' })));
    expect(screen.getByText('Logging in...')).toBeInTheDocument();
    expect(window.localStorage.getItem('token')).toBeNull();

    answer(1, answers.status(401));
    expect(await screen.findByText('Request failed with status code 401')).toBeInTheDocument();
    expect(screen.queryByText('Login successfully.')).toBeNull();
    expect(window.localStorage.getItem('token')).toBeNull();
    expect(reloadHome).not.toHaveBeenCalled();
  });
});
