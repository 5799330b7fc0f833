import { render } from "preact";
import { AppRoot } from "./app/App";
import "./styles/app.css";

const root = document.getElementById("root");
if (root) render(<AppRoot />, root);
