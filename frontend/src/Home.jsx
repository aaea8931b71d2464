import { useState } from 'react';
import { useMutation } from 'react-query';
import { Redirect } from 'react-router-dom';
import ActionDiv from './ActionDiv';
import Caption from './Caption';
import { requestSignature } from './issuer';
import { ACTION_BOX, DISABLED_ACTION_BOX, FIELD_BOX } from './looks';
import { reloadHome } from './pageLoad';
import SignStatus from './SignStatus';
import { readToken, removeToken } from './token';

export default function Home() {
  // Read on every render, never kept in state: the stored entry is the truth.
  const token = readToken();
  const [signData, setSignData] = useState({ user_pub_key: '', url: '' });
  const [copied, setCopied] = useState(false);
  const sign = useMutation(() => requestSignature({ token, ...signData }));

  if (!token) {
    return <Redirect to="/signin" />;
  }

  const editArea = (event) => {
    const { name, value } = event.target;
    setSignData((current) => ({ ...current, [name]: value }));
    setCopied(false);
  };

  const signOut = () => {
    removeToken();
    reloadHome();
  };

  // A single space is a valid key or command as far as this page is concerned.
  const canSign = signData.user_pub_key !== '' && signData.url !== '';

  return (
    <div className="h-screen px-4 py-8 grid grid-cols-1 auto-rows-content gap-8 items-stretch overflow-y-scroll">
      <Caption>USER PUBLIC KEY</Caption>
      <textarea
        name="user_pub_key"
        aria-label="USER PUBLIC KEY"
        className={`${FIELD_BOX} text-white`}
        value={signData.user_pub_key}
        onChange={editArea}
      />
      <Caption>COMMAND</Caption>
      <textarea
        name="url"
        aria-label="COMMAND"
        className={FIELD_BOX}
        value={signData.url}
        onChange={editArea}
      />
      <button
        type="button"
        className={canSign ? ACTION_BOX : DISABLED_ACTION_BOX}
        disabled={!canSign}
        onClick={() => sign.mutate()}
      >
        SIGN
      </button>
      <SignStatus sign={sign} copied={copied} onCopy={() => setCopied(true)} />
      <ActionDiv className={ACTION_BOX} onClick={signOut}>
        SIGN OUT
      </ActionDiv>
      <div className="pb-4" />
    </div>
  );
}
