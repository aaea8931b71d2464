import { NOTICE_BOX } from './looks';

// One line of the status area; `look` is "loading", "error" or "success".
export default function Notice({ look, as: Element = 'label', children }) {
  return <Element className={NOTICE_BOX[look]}>{children}</Element>;
}
