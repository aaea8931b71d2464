import { useEffect, useState } from 'react';
import { useMutation } from 'react-query';
import logo from './assets/logo.svg';
import { requestSignIn, tokenOf } from './issuer';
import { reloadHome } from './pageLoad';
import SignInField from './SignInField';
import SignInStatus from './SignInStatus';
import { storeToken } from './token';

// Long enough for "Login successfully." to be read before "/" loads.
const RELOAD_DELAY_MS = 1500;

export default function SignIn() {
  const [formData, setFormData] = useState({ email: '', password: '' });
  // The mutation only reports its newest call, so an older call that ends
  // later never reaches the token below.
  const signIn = useMutation(requestSignIn);
  const token = signIn.isSuccess ? tokenOf(signIn.data.data) : null;

  useEffect(() => {
    if (token === null) {
      return;
    }
    storeToken(token);
    // Not cancelled on purpose: with a token stored, the signing page takes over.
    setTimeout(reloadHome, RELOAD_DELAY_MS);
  }, [token, signIn.data]);

  const editField = (event) => {
    const { name, value } = event.target;
    setFormData((current) => ({ ...current, [name]: value }));
  };

  const submit = (event) => {
    event.preventDefault();
    signIn.mutate(formData);
  };

  return (
    <form onSubmit={submit}>
      <div className="SignUp">
        <div>
          <div className="text-3xl font-black p-4">ZAV Admin</div>
          <div className="text-lg font-bold">Sign commands for your users&apos; keys.</div>
        </div>
        <div
          className="bg-center bg-contain bg-no-repeat"
          style={{ height: '15vh', backgroundImage: `url(${logo})` }}
        />
        <SignInField
          caption="Email"
          type="email"
          name="email"
          value={formData.email}
          onChange={editField}
          focusOnOpen
        />
        <SignInField
          caption="Password"
          type="password"
          name="password"
          value={formData.password}
          onChange={editField}
        />
        <div className="border-4 border-yellow-700 rounded-xl overflow-hidden">
          <input
            type="submit"
            value="SIGN IN"
            className="p-4 block w-full bg-yellow-900 text-lg font-bold"
          />
        </div>
        <SignInStatus signIn={signIn} />
      </div>
    </form>
  );
}
