export function StartingIndicator({ label }: { label: string }) {
  return (
    <div class="agent-starting" role="status" aria-live="polite" style={{ flexDirection: "column" }}>
      <span class="agent-starting-spinner" aria-hidden="true" />
      <span class="agent-starting-label">{label}</span>
    </div>
  );
}
