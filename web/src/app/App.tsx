export function App() {
  return <main class="placeholder">Zandrel</main>;
}
