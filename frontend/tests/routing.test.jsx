import { screen, waitFor } from '@testing-library/react';
import ReactDOM from 'react-dom';
import { describe, expect, it, vi } from 'vitest';
import { serve, SIGN_IN_URL, SIGN_URL } from './issuerServer';
import { renderApp } from './renderApp';

const SIGNING_PAGE = 'USER PUBLIC KEY';
const SIGN_IN_PAGE = 'ZAV Admin';

describe('routes', () => {
  // Paths match exactly, with the router's defaults: case ignored, one trailing "/" allowed.
  it.each([
    ['/', 'tok', '/', SIGNING_PAGE],
    ['/', null, '/signin', SIGN_IN_PAGE],
    ['/', '', '/signin', SIGN_IN_PAGE],
    ['/signin', null, '/signin', SIGN_IN_PAGE],
    ['/signin', 'tok', '/signin', SIGN_IN_PAGE],
    ['/SignIn', null, '/SignIn', SIGN_IN_PAGE],
    ['/signin/', null, '/signin/', SIGN_IN_PAGE],
  ])('%s with token %j ends at %s showing "%s"', (path, token, finalPath, pageText) => {
    if (token !== null) {
      window.localStorage.setItem('token', token);
    }
    const { router } = renderApp(path);

    expect(screen.getByText(pageText)).toBeInTheDocument();
    expect(router.history.location.pathname).toBe(finalPath);
    // A redirect replaces the entry it came from.
    expect(router.history.length).toBe(1);
  });

  it.each(['/other', '/signin/extra', '/index.html'])(
    '%s matches no route: only the empty App container',
    (path) => {
      const { container } = renderApp(path);

      expect(container.innerHTML).toBe('<div class="App"></div>');
    },
  );

  it('sends nothing to the issuer while redirecting', async () => {
    const received = [SIGN_IN_URL, SIGN_URL].map((url) => serve(url, () => new Response('')));
    renderApp('/');

    await screen.findByText(SIGN_IN_PAGE);
    await new Promise((resolve) => {
      setTimeout(resolve, 50);
    });
    expect(received.flat()).toEqual([]);
  });
});

describe('entry script', () => {
  it('renders the application into "root" with the browser history, redirecting in place', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    window.history.replaceState(null, '', '/');
    const entriesBefore = window.history.length;
    vi.resetModules();

    await import('../src/index.jsx');

    await waitFor(() => expect(window.location.pathname).toBe('/signin'));
    expect(window.history.length).toBe(entriesBefore);
    const root = document.getElementById('root');
    expect(root.firstElementChild).toHaveClass('App');
    expect(root.querySelector('form > .SignUp')).not.toBeNull();
    ReactDOM.unmountComponentAtNode(root);
  });
});
