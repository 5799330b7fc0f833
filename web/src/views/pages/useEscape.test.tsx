import { cleanup, fireEvent, render } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { anyLayerOpen, useEscape } from "./useEscape";

afterEach(cleanup);

function Layer(props: { name: string; onClose: (name: string) => void }) {
  useEscape(() => props.onClose(props.name));
  return <div>{props.name}</div>;
}

function Stack(props: { onClose: (name: string) => void }) {
  const [open, setOpen] = useState(["settings", "search"]);
  const close = (name: string) => {
    props.onClose(name);
    setOpen((list) => list.filter((n) => n !== name));
  };
  return (
    <>
      {open.map((name) => (
        <Layer key={name} name={name} onClose={close} />
      ))}
    </>
  );
}

describe("Escape over layers", () => {
  it("closes one layer per press, the last opened first", async () => {
    const onClose = vi.fn();
    render(<Stack onClose={onClose} />);
    expect(anyLayerOpen()).toBe(true);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose.mock.calls).toEqual([["search"]]);
    await Promise.resolve();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onClose.mock.calls).toEqual([["search"], ["settings"]]);
    await Promise.resolve();
    expect(anyLayerOpen()).toBe(false);
  });
});
