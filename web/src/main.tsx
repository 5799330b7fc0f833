import { render } from "preact";
import { App } from "./app/App";
import "./styles/app.css";

const root = document.getElementById("root");
if (root) render(<App />, root);
