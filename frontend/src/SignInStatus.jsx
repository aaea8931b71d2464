import { bodyText, tokenOf } from './issuer';
import Notice from './Notice';

// What the sign-in page shows under the form for the state of its call.
export default function SignInStatus({ signIn }) {
  if (signIn.isLoading) {
    return <Notice look="loading">Logging in...</Notice>;
  }
  if (signIn.isError) {
    return <Notice look="error">{signIn.error.message}</Notice>;
  }
  if (signIn.isSuccess) {
    const body = signIn.data.data;
    if (tokenOf(body) !== null) {
      return <Notice look="success">Login successfully.</Notice>;
    }
    // A success without a token is the service turning the credentials down;
    // its body says why (anything that is not text is shown as JSON).
    const refusal = bodyText(body);
    if (refusal !== '') {
      return <Notice look="error">{refusal}</Notice>;
    }
  }
  return null;
}
