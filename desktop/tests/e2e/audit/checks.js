// The layout checks, run inside the page. Answers a list of offenders {kind, what, detail}.
// Kept free of imports: run.mjs sends this file's text to the page as it stands.
// eslint-disable-next-line no-unused-vars
function layoutAudit(options) {
  const W = window.innerWidth;
  const H = window.innerHeight;
  const minConversation = options.minConversation;
  const found = [];
  const seen = new Set();

  const INTERACTIVE =
    "button, a[href], input:not([type=hidden]), select, textarea, [role=button], [role=tab], [role=menuitem], " +
    "[role=option], [role=checkbox], [role=radio], [role=switch], summary";
  // Layers that may lie over the page: what they cover is covered on purpose.
  const LAYERS =
    ".overlay, [role=dialog], [role=menu], [role=listbox], .settings-page, .ctx-menu, .image-context-menu, " +
    ".update-banner, [class*=popover], .plus-menu-card, .plus-flyout-card, .model-popover-container, .usage-popover";
  const POPOVERS =
    "[role=menu], [role=listbox], .ctx-menu, .image-context-menu, [class*=popover], .plus-menu-card, " +
    ".plus-flyout-card, .model-popover-container, .usage-popover, .update-banner, .modal";

  function describe(el) {
    const cls = typeof el.className === "string" ? el.className.trim().split(/\s+/).filter(Boolean).slice(0, 2) : [];
    const label =
      el.getAttribute("aria-label") ||
      el.getAttribute("placeholder") ||
      (el.textContent || "").replace(/\s+/g, " ").trim() ||
      el.getAttribute("title") ||
      "";
    const text = label.length > 40 ? `${label.slice(0, 39)}…` : label;
    return `${el.tagName.toLowerCase()}${cls.map((c) => `.${c}`).join("")}${text ? ` "${text}"` : ""}`;
  }

  function report(kind, el, detail) {
    const what = describe(el);
    const key = `${kind}|${what}`;
    if (seen.has(key)) return;
    seen.add(key);
    found.push({ kind, what, detail });
  }

  function shown(el) {
    if (typeof el.checkVisibility === "function" && !el.checkVisibility({ opacityProperty: true, visibilityProperty: true }))
      return false;
    const r = el.getBoundingClientRect();
    return r.width > 2 && r.height > 2;
  }

  const px = (n) => Math.round(n);
  const rectText = (r) => `${px(r.left)},${px(r.top)} ${px(r.width)}×${px(r.height)}`;
  const overflowOf = (cs) => ({ x: cs.overflowX, y: cs.overflowY });
  const scrolls = (v) => v === "auto" || v === "scroll";
  const clips = (v) => v === "hidden" || v === "clip";

  // Whether an ancestor up to `limit` (inclusive) ends its text with an ellipsis.
  function ellipsised(from, limit) {
    for (let el = from; el; el = el.parentElement) {
      if (getComputedStyle(el).textOverflow === "ellipsis") return true;
      if (el === limit) break;
    }
    return false;
  }

  // Walks up from a box and says where it is cut: {scrolled} when a scroller hides it (reachable),
  // {cutBy} when an ancestor that hides overflow cuts it, {outside} when the window does.
  function clipping(el, r, tolerance) {
    for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
      const cs = getComputedStyle(a);
      const o = overflowOf(cs);
      if (o.x === "visible" && o.y === "visible") continue;
      const b = a.getBoundingClientRect();
      const left = b.left + a.clientLeft;
      const top = b.top + a.clientTop;
      const outX = r.left < left - tolerance || r.right > left + a.clientWidth + tolerance;
      const outY = r.top < top - tolerance || r.bottom > top + a.clientHeight + tolerance;
      if ((outX && scrolls(o.x)) || (outY && scrolls(o.y))) return { scrolled: a };
      if ((outX && clips(o.x)) || (outY && clips(o.y))) return { cutBy: a, axis: outX ? "x" : "y" };
    }
    if (r.left < -tolerance || r.top < -tolerance || r.right > W + tolerance || r.bottom > H + tolerance) return { outside: true };
    return {};
  }

  // 1. Text that is cut without an ellipsis, or that spills out of its own box.
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim()) continue;
    const holder = node.parentElement;
    if (!holder || holder.closest("script, style, noscript, [aria-hidden=true], .sr-only-text, .browser-frame")) continue;
    if (!shown(holder)) continue;
    range.selectNodeContents(node);
    const r = range.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    const where = clipping(holder, r, 2);
    if (where.cutBy && !ellipsised(holder, where.cutBy)) {
      report("clipped text", holder, `cut on ${where.axis} by ${describe(where.cutBy)}: text ${rectText(r)}, box ${rectText(where.cutBy.getBoundingClientRect())}`);
    } else if (where.outside) {
      report("clipped text", holder, `outside the window: ${rectText(r)}`);
    }
    // Spilling: text wider than the block that holds it, which shows no scroll bar of its own.
    let block = holder;
    while (block && getComputedStyle(block).display.startsWith("inline") && block.parentElement) block = block.parentElement;
    if (block && !where.scrolled && !where.cutBy) {
      const cs = getComputedStyle(block);
      if (cs.overflowX === "visible") {
        const b = block.getBoundingClientRect();
        if (r.right > b.right + 2 || r.left < b.left - 2)
          report("text spills", block, `text ${rectText(r)} outside its box ${rectText(b)}`);
      }
    }
  }

  // An ellipsis that leaves next to nothing of its text.
  for (const el of document.querySelectorAll("body *")) {
    const cs = getComputedStyle(el);
    if (cs.textOverflow !== "ellipsis" || !el.textContent.trim()) continue;
    if (!(typeof el.checkVisibility !== "function" || el.checkVisibility({ visibilityProperty: true }))) continue;
    if (cs.display === "none") continue;
    if (el.scrollWidth > el.clientWidth + 1 && el.clientWidth < 28)
      report("text squeezed away", el, `${px(el.clientWidth)} px left for a text ${px(el.scrollWidth)} px wide`);
  }

  // Placeholders and chosen options wider than their field.
  const canvas = document.createElement("canvas").getContext("2d");
  function textWidth(text, cs) {
    canvas.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    return canvas.measureText(text).width;
  }
  for (const el of document.querySelectorAll("input, select")) {
    if (!shown(el)) continue;
    const cs = getComputedStyle(el);
    let text = "";
    if (el.tagName === "SELECT") text = el.selectedOptions[0]?.textContent ?? "";
    else if (!el.value && el.placeholder) text = el.placeholder;
    if (!text || (el.tagName === "INPUT" && cs.textOverflow === "ellipsis")) continue;
    const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
    const need = textWidth(text, cs);
    if (need > room + 1) report("clipped text", el, `"${text}" needs ${px(need)} px, the field has ${px(room)} px`);
  }

  // Labels that must stay on one line, and rows whose items must not wrap onto a second row.
  for (const el of document.querySelectorAll(options.singleLine)) {
    if (!shown(el)) continue;
    const lines = [];
    const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let t = texts.nextNode(); t; t = texts.nextNode()) {
      if (!t.data.trim()) continue;
      range.selectNodeContents(t);
      for (const q of range.getClientRects()) if (q.width > 0) lines.push(q);
    }
    if (lines.length < 2) continue;
    const height = Math.max(...lines.map((q) => q.height));
    const span = Math.max(...lines.map((q) => q.bottom)) - Math.min(...lines.map((q) => q.top));
    if (span > height * 1.5) report("label wraps", el, `text ${px(span)} px high, one line is ${px(height)} px`);
  }
  for (const el of document.querySelectorAll(options.oneRow)) {
    if (!shown(el)) continue;
    const boxes = [...el.children].filter(shown).map((c) => c.getBoundingClientRect());
    if (boxes.some((a) => boxes.some((b) => a.top >= b.bottom - 1)))
      report("row wraps", el, boxes.map((b) => `${px(b.left)},${px(b.top)}`).join(" "));
  }

  // 2. Interactive elements: inside the window, not cut, not under another interactive element.
  const layerOf = (el) => el.closest(LAYERS);
  for (const el of document.querySelectorAll(INTERACTIVE)) {
    if (!shown(el) || /sr-only/.test(el.className)) continue;
    if (el.closest("[aria-hidden=true], .browser-frame")) continue;
    const r = el.getBoundingClientRect();
    const where = clipping(el, r, 1);
    if (where.scrolled) continue;
    if (where.outside) {
      report("outside the window", el, rectText(r));
      continue;
    }
    if (where.cutBy) {
      report("control cut", el, `by ${describe(where.cutBy)}: ${rectText(r)}`);
      continue;
    }
    const inset = Math.min(6, r.width / 4);
    const points = [
      [r.left + r.width / 2, r.top + r.height / 2],
      [r.left + inset, r.top + r.height / 2],
      [r.right - inset, r.top + r.height / 2],
    ];
    for (const [x, y] of points) {
      const top = document.elementFromPoint(x, y);
      if (!top || top === el || el.contains(top)) continue;
      const other = top.closest(INTERACTIVE);
      if (!other || other === el || other.contains(el) || el.contains(other)) continue;
      const layer = layerOf(other);
      if (layer && !layer.contains(el)) continue;
      report("under another control", el, `${describe(other)} lies over it at ${px(x)},${px(y)}`);
      break;
    }
  }

  // 3. Open popovers inside the window.
  for (const el of document.querySelectorAll(POPOVERS)) {
    if (!shown(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.left < -1 || r.top < -1 || r.right > W + 1 || r.bottom > H + 1) report("popover outside the window", el, rectText(r));
  }

  // 4. Floating bars over the message list cover no content and stay over the composer.
  for (const el of document.querySelectorAll(options.floating)) {
    if (!shown(el)) continue;
    const r = el.getBoundingClientRect();
    const column = document.querySelector(".composer");
    if (column) {
      const c = column.getBoundingClientRect();
      if (r.left < c.left - 1 || r.right > c.right + 1) report("floating bar off its column", el, `${rectText(r)}, composer ${rectText(c)}`);
    }
    for (const [x, y] of [[r.left + 4, r.top + r.height / 2], [r.left + r.width / 2, r.top + r.height / 2], [r.right - 4, r.top + r.height / 2]]) {
      const under = document.elementsFromPoint(x, y).find((e) => !el.contains(e) && !e.contains(el));
      if (!under) continue;
      const content = under.closest(`${INTERACTIVE}, .question-card, .todo-panel, .msg, .tool, .timeline`);
      if (content && !layerOf(content)) {
        report("floating bar covers content", el, `over ${describe(content)} at ${px(x)},${px(y)}`);
        break;
      }
    }
  }

  // 5. Controls of a fixed size.
  for (const [selector, width, height] of options.sizes) {
    for (const el of document.querySelectorAll(selector)) {
      if (!shown(el)) continue;
      const r = el.getBoundingClientRect();
      if (Math.abs(r.width - width) > 0.5 || Math.abs(r.height - height) > 0.5)
        report("wrong size", el, `${px(r.width)} × ${px(r.height)}, not ${width} × ${height}`);
    }
  }

  // 6. The conversation column keeps its width.
  const main = document.querySelector(".workspace > .main");
  if (main && shown(main) && !document.querySelector(".settings-page")) {
    const width = main.getBoundingClientRect().width;
    if (width < minConversation) report("conversation too narrow", main, `${px(width)} px, at least ${minConversation} px`);
  }

  return found;
}
