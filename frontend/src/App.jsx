import { QueryClient, QueryClientProvider, setLogger } from 'react-query';
import { Route, Switch } from 'react-router-dom';
import { messageOnlyLogger } from './consoleLogger';
import Home from './Home';
import SignIn from './SignIn';

// One client for the whole page: both issuer calls run under it. Its logger is
// react-query's one logger for the page.
setLogger(messageOnlyLogger);
const queryClient = new QueryClient();

export default function App() {
  return (
    <div className="App">
      <QueryClientProvider client={queryClient}>
        <Switch>
          <Route exact path="/" component={Home} />
          <Route exact path="/signin" component={SignIn} />
        </Switch>
      </QueryClientProvider>
    </div>
  );
}
