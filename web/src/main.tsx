import { options, render } from "preact";
import { AppRoot } from "./app/App";
import "./styles/app.css";

// Changes are drawn once per frame: an agent streaming thousands of events a second then costs
// one draw per frame instead of one per event, and the window keeps painting. A hidden window
// gets no frames, so a timer draws then.
options.debounceRendering = (draw) => {
  let drawn = false;
  const once = () => {
    if (drawn) return;
    drawn = true;
    draw();
  };
  requestAnimationFrame(once);
  setTimeout(once, 100);
};

const root = document.getElementById("root");
if (root) render(<AppRoot />, root);
