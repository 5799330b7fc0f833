// Draws the application icon (a white Z on an indigo rounded square) as PNG files of every
// size the desktop asks for. Run with node from this folder; the PNGs are kept in git.

import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const SIZES = [16, 24, 32, 48, 64, 128, 256];
const SAMPLES = 4; // per axis, for smooth edges

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function png(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8); // 8 bits, RGBA
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) rgba.copy(rows, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Shapes in a unit square.
function insideRoundedSquare(x, y) {
  const r = 0.22, m = 0.04;
  const cx = Math.min(Math.max(x, m + r), 1 - m - r);
  const cy = Math.min(Math.max(y, m + r), 1 - m - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

function insideZ(x, y) {
  const left = 0.27, right = 0.73, top = 0.26, bottom = 0.74, bar = 0.11;
  if (x < left || x > right || y < top || y > bottom) return false;
  if (y < top + bar || y > bottom - bar) return true;
  // the diagonal from the top right to the bottom left
  const t = (y - top) / (bottom - top);
  const along = right - t * (right - left);
  return Math.abs(x - along) < bar * 0.75;
}

function draw(size) {
  const rgba = Buffer.alloc(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0, glyph = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const x = (px + (sx + 0.5) / SAMPLES) / size;
          const y = (py + (sy + 0.5) / SAMPLES) / size;
          if (!insideRoundedSquare(x, y)) continue;
          cover++;
          if (insideZ(x, y)) glyph++;
        }
      }
      const n = SAMPLES * SAMPLES;
      const shade = py / size; // top to bottom: lighter to darker indigo
      const base = [99 - 30 * shade, 102 - 40 * shade, 241 - 40 * shade];
      const g = cover ? glyph / cover : 0;
      const at = (py * size + px) * 4;
      rgba[at] = Math.round(base[0] * (1 - g) + 255 * g);
      rgba[at + 1] = Math.round(base[1] * (1 - g) + 255 * g);
      rgba[at + 2] = Math.round(base[2] * (1 - g) + 255 * g);
      rgba[at + 3] = Math.round((255 * cover) / n);
    }
  }
  return png(size, rgba);
}

for (const size of SIZES) writeFileSync(`${size}x${size}.png`, draw(size));
writeFileSync("128x128@2x.png", draw(256));
