import { render, screen } from "@testing-library/preact";
import { describe, expect, it } from "vitest";
import { App } from "./App";

describe("App", () => {
  it("renders into the page", () => {
    render(<App />);
    expect(screen.getByText("Zandrel")).toBeTruthy();
  });
});
