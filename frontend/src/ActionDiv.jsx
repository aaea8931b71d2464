// A div that acts as a button: reached with Tab, announced as a button, and run by
// Enter or Space as well as by a click. COPY and SIGN OUT keep the element and look
// they have; this gives them what a keyboard user needs.
export default function ActionDiv({ className, onClick, children }) {
  const runOnKey = (event) => {
    if (event.key !== 'Enter' && event.key !== ' ') {
      return;
    }
    // Space would otherwise scroll the page; a held key runs the action once.
    event.preventDefault();
    if (!event.repeat) {
      onClick(event);
    }
  };

  return (
    <div role="button" tabIndex={0} className={className} onClick={onClick} onKeyDown={runOnKey}>
      {children}
    </div>
  );
}
