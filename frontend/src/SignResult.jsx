import { CopyToClipboard } from 'react-copy-to-clipboard';
import { ACTION_BOX, FIELD_BOX } from './looks';

// The signed text and the control that copies it. When the browser refuses the
// copy command, the library falls back to a prompt showing the text; either way
// the caption turns to "COPIED!".
export default function SignResult({ text, copied, onCopy }) {
  return (
    <>
      <div className={FIELD_BOX}>{text}</div>
      <CopyToClipboard text={text} onCopy={onCopy}>
        <div className={ACTION_BOX}>{copied ? 'COPIED!' : 'COPY'}</div>
      </CopyToClipboard>
    </>
  );
}
