import { useEffect, useState } from "preact/hooks";
import { invoke } from "../shell/native";

// Placeholder until the start-up screen: shows the native side's first answer.
export function App() {
  const [info, setInfo] = useState("");
  useEffect(() => {
    invoke<unknown>("app_info").then(
      (answer) => setInfo(JSON.stringify(answer, null, 2)),
      (error: string) => setInfo(`app_info failed: ${error}`),
    );
  }, []);
  return (
    <main class="placeholder">
      <h1>Zandrel</h1>
      <pre id="app-info">{info}</pre>
    </main>
  );
}
