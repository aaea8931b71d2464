import { render } from '@testing-library/react';
import { MemoryRouter, Route } from 'react-router-dom';
import App from '../src/App';

// Renders the whole application at `path` and hands back the router's history,
// so a test can see where it ended and how many entries it made.
export function renderApp(path) {
  const router = {};
  const view = render(
    <MemoryRouter initialEntries={[path]}>
      <App />
      <Route
        render={({ history }) => {
          router.history = history;
          return null;
        }}
      />
    </MemoryRouter>,
  );
  return { ...view, router };
}
