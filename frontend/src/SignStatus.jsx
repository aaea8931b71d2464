import { bodyText } from './issuer';
import Notice from './Notice';
import SignResult from './SignResult';

// What the signing page shows under SIGN for the state of its call.
export default function SignStatus({ sign, copied, onCopy }) {
  if (sign.isLoading) {
    return <Notice look="loading">Logging in...</Notice>;
  }
  if (sign.isError) {
    return (
      <Notice look="error" as="div">
        {sign.error.message}
      </Notice>
    );
  }
  if (sign.isSuccess) {
    // The signed text is expected; any other JSON value is shown as JSON.
    const signedText = bodyText(sign.data.data);
    if (signedText !== '') {
      return <SignResult text={signedText} copied={copied} onCopy={onCopy} />;
    }
  }
  return null;
}
