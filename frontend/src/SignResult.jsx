import { CopyToClipboard } from 'react-copy-to-clipboard';
import ActionDiv from './ActionDiv';
import { ACTION_BOX, FIELD_BOX } from './looks';

// The signed text and the control that copies it. When the browser refuses the
// copy command, the library falls back to a prompt showing the text; either way
// the caption turns to "COPIED!". CopyToClipboard hands the control its click
// handler, which Enter and Space run too.
export default function SignResult({ text, copied, onCopy }) {
  return (
    <>
      <div className={FIELD_BOX}>{text}</div>
      <CopyToClipboard text={text} onCopy={onCopy}>
        <ActionDiv className={ACTION_BOX}>{copied ? 'COPIED!' : 'COPY'}</ActionDiv>
      </CopyToClipboard>
    </>
  );
}
