import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { reloadHome } from '../src/pageLoad';
import { answers, NEVER, plantCookie, serve, serveHeld, SIGN_URL } from './issuerServer';
import { classesOf, classSet, LOOKS } from './looks';
import { renderApp } from './renderApp';
import { describeStatusCases } from './statusCases';

vi.mock('../src/pageLoad', () => ({ reloadHome: vi.fn() }));

const TOKEN = 'tok-123';

const keyArea = () => screen.getByRole('textbox', { name: 'USER PUBLIC KEY' });
const commandArea = () => screen.getByRole('textbox', { name: 'COMMAND' });
const signButton = () => screen.getByRole('button', { name: 'SIGN' });

function renderSigningPage() {
  window.localStorage.setItem('token', TOKEN);
  const view = renderApp('/');
  const page = view.container.querySelector('.App > div');
  // The status area is what stands between SIGN and SIGN OUT.
  const statusArea = () => {
    const children = [...page.children];
    return children.slice(
      children.indexOf(signButton()) + 1,
      children.indexOf(screen.getByText('SIGN OUT')),
    );
  };
  return { ...view, page, statusArea };
}

async function fillAndSign(user, key = 'ssh-rsa AAAA', command = 'open door') {
  await user.type(keyArea(), key);
  await user.type(commandArea(), command);
  await user.click(signButton());
}

describe('signing page', () => {
  beforeEach(() => {
    vi.mocked(reloadHome).mockClear();
  });

  it('shows the two empty areas, a disabled SIGN and an empty status area', () => {
    const { page, statusArea } = renderSigningPage();

    expect(classesOf(page)).toEqual(
      classSet(
        'h-screen px-4 py-8 grid grid-cols-1 auto-rows-content gap-8 items-stretch overflow-y-scroll',
      ),
    );
    expect([...page.children].map((child) => child.textContent)).toEqual([
      'USER PUBLIC KEY',
      '',
      'COMMAND',
      '',
      'SIGN',
      'SIGN OUT',
      '',
    ]);
    expect(classesOf(keyArea())).toEqual(classSet(`${LOOKS.fieldBox} text-white`));
    expect(classesOf(commandArea())).toEqual(classSet(LOOKS.fieldBox));
    expect(keyArea()).toHaveValue('');
    expect(commandArea()).toHaveValue('');
    expect(signButton()).toBeDisabled();
    expect(classesOf(screen.getByText('SIGN OUT'))).toEqual(classSet(LOOKS.actionBox));
    expect(statusArea()).toEqual([]);
  });

  // SIGN is disabled exactly while either area is the empty string.
  it.each([
    ['', '', false],
    ['key', '', false],
    ['', 'command', false],
    [' ', 'command', true],
    ['key', ' ', true],
    ['\n', '\t', true],
    ['key', 'command', true],
  ])('with key %j and command %j, SIGN enabled is %s', async (key, command, enabled) => {
    const received = serve(SIGN_URL, NEVER);
    renderSigningPage();

    fireEvent.change(keyArea(), { target: { value: key } });
    fireEvent.change(commandArea(), { target: { value: command } });
    fireEvent.click(signButton());

    if (enabled) {
      expect(signButton()).toBeEnabled();
      expect(classesOf(signButton())).toEqual(classSet(LOOKS.actionBox));
      await waitFor(() => expect(received).toHaveLength(1));
    } else {
      expect(signButton()).toBeDisabled();
      expect(classesOf(signButton())).toEqual(
        classSet(
          `${LOOKS.actionBox.replace('bg-yellow-700', 'bg-yellow-900')} text-gray-900 cursor-not-allowed`,
        ),
      );
      // Give a wrongly sent call the time to arrive.
      await new Promise((resolve) => {
        setTimeout(resolve, 50);
      });
      expect(received).toHaveLength(0);
    }
  });

  it('posts the stored token and both areas exactly as typed, members in order, without "credential" or cookies', async () => {
    plantCookie();
    const received = serve(SIGN_URL, () => answers.text('signed'));
    const user = userEvent.setup({ delay: null });
    renderSigningPage();

    await fillAndSign(user, ' ssh-rsa AAAA\nBBBB ', 'run "x" ');

    await waitFor(() => expect(received).toHaveLength(1));
    const [request] = received;
    expect(request.method).toBe('POST');
    expect(request.url).toBe(SIGN_URL);
    expect(request.body).toBe(
      `{"token":"${TOKEN}","user_pub_key":" ssh-rsa AAAA\\nBBBB ","url":"run \\"x\\" "}`,
    );
    // Exactly these: no "credential", no further header, and no Cookie although the
    // page holds one.
    expect(request.headers).toEqual({
      accept: 'application/json, text/plain, */*',
      'content-type': 'application/json',
    });
  });

  describeStatusCases({
    url: SIGN_URL,
    errorTag: 'DIV',
    async send(user) {
      const { statusArea } = renderSigningPage();
      await fillAndSign(user);
      return statusArea;
    },
    sendAgain: (user) => user.click(signButton()),
    expectKept() {
      expect(window.localStorage.getItem('token')).toBe(TOKEN);
      expect(keyArea()).toHaveValue('ssh-rsa AAAA');
      expect(commandArea()).toHaveValue('open door');
      expect(reloadHome).not.toHaveBeenCalled();
    },
  });

  it.each([
    ['a plain text', answers.text('c2lnbmVk.line one'), 'c2lnbmVk.line one'],
    [
      'a JSON string, without its quotes',
      answers.json('signed "quoted" text'),
      'signed "quoted" text',
    ],
    ['a JSON object, as JSON', answers.json({ signed: 'x', n: 1 }), '{"signed":"x","n":1}'],
    ['a JSON array, as JSON', answers.json(['a', 'b']), '["a","b"]'],
    ['JSON null, as JSON', answers.json(null), 'null'],
  ])('shows %s in the result box, followed by COPY', async (_case, response, shown) => {
    serve(SIGN_URL, () => response);
    const user = userEvent.setup({ delay: null });
    const { statusArea } = renderSigningPage();

    await fillAndSign(user);

    await waitFor(() => expect(statusArea()).toHaveLength(2));
    const [result, copy] = statusArea();
    expect(result.textContent).toBe(shown);
    expect(classesOf(result)).toEqual(classSet(LOOKS.fieldBox));
    expect(copy.textContent).toBe('COPY');
    expect(classesOf(copy)).toEqual(classSet(LOOKS.actionBox));
  });

  it('follows only the newest call', async () => {
    const { received, answer } = serveHeld(SIGN_URL);
    const user = userEvent.setup({ delay: null });
    renderSigningPage();

    await fillAndSign(user);
    await user.click(signButton());
    await waitFor(() => expect(received).toHaveLength(2));

    await act(() => answer(1, answers.text('newer')));
    expect(screen.getByText('newer')).toBeInTheDocument();
    await act(() => answer(0, answers.text('older')));
    expect(screen.queryByText('older')).toBeNull();
    expect(screen.getByText('newer')).toBeInTheDocument();
  });

  it('signs out while a call runs: token removed, "/" loaded afresh', async () => {
    serve(SIGN_URL, NEVER);
    const user = userEvent.setup({ delay: null });
    renderSigningPage();
    await fillAndSign(user);
    await screen.findByText('Logging in...');

    await user.click(screen.getByText('SIGN OUT'));

    expect(window.localStorage.getItem('token')).toBeNull();
    expect(reloadHome).toHaveBeenCalledTimes(1);
  });

  describe('copy control', () => {
    let copiedTexts;

    beforeEach(() => {
      copiedTexts = [];
      // jsdom has no copy command; this one records what was selected when it ran.
      document.execCommand = vi.fn((command) => {
        copiedTexts.push([command, document.getSelection().toString()]);
        return true;
      });
      window.prompt = vi.fn();
    });

    async function signedResult(user, body = 'SIGNED-TEXT') {
      serve(SIGN_URL, () => answers.text(body));
      await fillAndSign(user);
      return screen.findByText('COPY');
    }

    it('copies the signed text and reads "COPIED!" until an area is edited, not when SIGN runs again', async () => {
      const user = userEvent.setup({ delay: null });
      renderSigningPage();
      const copy = await signedResult(user, 'line one\nline  two');

      await user.click(copy);
      expect(copiedTexts).toEqual([['copy', 'line one\nline  two']]);
      expect(window.prompt).not.toHaveBeenCalled();
      expect(screen.getByText('COPIED!')).toBeInTheDocument();

      // A new call and its result leave the caption as it is.
      await user.click(signButton());
      await waitFor(() => expect(screen.queryByText('Logging in...')).toBeNull());
      expect(screen.getByText('COPIED!')).toBeInTheDocument();

      await user.type(commandArea(), '!');
      expect(screen.getByText('COPY')).toBeInTheDocument();

      await user.click(screen.getByText('COPY'));
      await user.type(keyArea(), '!');
      expect(screen.getByText('COPY')).toBeInTheDocument();
    });

    it('falls back to a prompt with the text when the copy command fails, and still reads "COPIED!"', async () => {
      document.execCommand = vi.fn(() => false);
      const user = userEvent.setup({ delay: null });
      renderSigningPage();
      const copy = await signedResult(user);

      await user.click(copy);

      expect(window.prompt).toHaveBeenCalledWith('Copy to clipboard: Ctrl+C, Enter', 'SIGNED-TEXT');
      expect(within(copy.parentElement).getByText('COPIED!')).toBeInTheDocument();
    });
  });
});
