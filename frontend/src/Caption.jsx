export default function Caption({ children }) {
  return (
    <div>
      <div className="font-bold">{children}</div>
    </div>
  );
}
