// Where text puts its ink in the window, read off WebDriver's screenshots:
// one device pixel per CSS pixel, so a pixel's place is a place of
// getBoundingClientRect(). A text's ink is what changes when that text alone
// is drawn transparent; borders, backgrounds and controls stay as they were.

import zlib from "node:zlib";

// The screenshot as 8-bit RGB or RGBA without interlacing, which is what the
// driver sends; anything else is refused rather than misread.
export function decodePng(buffer) {
  const signature = "89504e470d0a1a0a";
  if (buffer.subarray(0, 8).toString("hex") !== signature) throw new Error("not a PNG");
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  for (let at = 8; at < buffer.length; ) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString("latin1", at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      channels = { 2: 3, 6: 4 }[colour] ?? 0;
      if (depth !== 8 || channels === 0 || interlace !== 0) {
        throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}`);
      }
    } else if (type === "IDAT") {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride;
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? pixels[out + x - channels] : 0;
      const up = y > 0 ? pixels[out - stride + x] : 0;
      const corner = y > 0 && x >= channels ? pixels[out - stride + x - channels] : 0;
      let predicted;
      if (filter === 0) predicted = 0;
      else if (filter === 1) predicted = left;
      else if (filter === 2) predicted = up;
      else if (filter === 3) predicted = (left + up) >> 1;
      else if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      } else throw new Error(`PNG filter ${filter}`);
      pixels[out + x] = (line[x] + predicted) & 0xff;
    }
  }
  return { width, height, channels, pixels };
}

// A pixel is ink where a colour channel differs by this much: the stroke of
// a glyph, not the faint edge of its anti-aliasing.
const INK = 64;

// The pixels where two shots of the same window differ, as a width x height
// map of 0 and 1.
export function inkBetween(drawn, blank) {
  if (drawn.width !== blank.width || drawn.height !== blank.height) {
    throw new Error("shots of different sizes");
  }
  const { width, height, channels } = drawn;
  const ink = new Uint8Array(width * height);
  for (let i = 0; i < width * height; i += 1) {
    for (let c = 0; c < 3; c += 1) {
      const a = drawn.pixels[i * channels + c];
      const b = blank.pixels[i * channels + (c % blank.channels)];
      if (Math.abs(a - b) >= INK) {
        ink[i] = 1;
        break;
      }
    }
  }
  return { width, height, ink };
}

// The places where `a`'s ink touches `b`'s (shares a pixel or lies next to it,
// diagonals included), up to `limit` of them.
export function touching(a, b, limit = 5) {
  const places = [];
  const { width, height } = a;
  for (let y = 0; y < height && places.length < limit; y += 1) {
    for (let x = 0; x < width && places.length < limit; x += 1) {
      if (!a.ink[y * width + x]) continue;
      let near = false;
      for (let dy = -1; dy <= 1 && !near; dy += 1) {
        for (let dx = -1; dx <= 1 && !near; dx += 1) {
          const [nx, ny] = [x + dx, y + dy];
          near = nx >= 0 && ny >= 0 && nx < width && ny < height && b.ink[ny * width + nx] === 1;
        }
      }
      if (near) places.push([x, y]);
    }
  }
  return places;
}

// The x of each ink pixel on the row of pixels `y`, from `from` to `to`.
export function inkOnRow(map, y, from, to) {
  const found = [];
  if (y < 0 || y >= map.height) return found;
  for (let x = Math.max(0, from); x < Math.min(to, map.width); x += 1) {
    if (map.ink[y * map.width + x]) found.push(x);
  }
  return found;
}
