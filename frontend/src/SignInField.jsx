// `focusOnOpen` gives the field the keyboard focus when the page opens.
export default function SignInField({ caption, type, name, value, onChange, focusOnOpen = false }) {
  return (
    <div className="border-4 border-yellow-700 rounded-xl p-2">
      <label htmlFor={name} className="block text-left text-xs">
        {caption}
      </label>
      <input
        id={name}
        type={type}
        name={name}
        className="block w-full bg-transparent"
        value={value}
        onChange={onChange}
        // The sign-in page has one thing to do first, and typing should start it.
        // eslint-disable-next-line jsx-a11y/no-autofocus
        autoFocus={focusOnOpen}
      />
    </div>
  );
}
