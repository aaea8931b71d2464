export default function SignInField({ caption, type, name, value, onChange }) {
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
      />
    </div>
  );
}
