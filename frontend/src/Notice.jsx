import { NOTICE_BOX } from './looks';

// One line of the status area; `look` is "loading", "error" or "success". Screen
// readers announce it as it appears: errors at once (an alert), the others as a
// status when the reader is free.
export default function Notice({ look, as: Element = 'label', children }) {
  return (
    <Element role={look === 'error' ? 'alert' : 'status'} className={NOTICE_BOX[look]}>
      {children}
    </Element>
  );
}
