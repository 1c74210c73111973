// Reads the PNGs that WebDriver screenshots answer: 8-bit RGB or RGBA, not
// interlaced, which is all WebKit writes. Anything else is refused rather
// than misread.
'use strict';
const zlib = require('node:zlib');

const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const channelsOf = { 2: 3, 6: 4 };

// The filter of each row undone, as the PNG format defines them.
function unfilter(data, width, height, channels) {
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = data[y * (stride + 1)];
    const row = data.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = y * stride;
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? pixels[out + x - channels] : 0;
      const up = y > 0 ? pixels[out - stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? pixels[out - stride + x - channels] : 0;
      let predicted;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = left; break;
        case 2: predicted = up; break;
        case 3: predicted = (left + up) >> 1; break;
        case 4: {
          const p = left + up - upLeft;
          const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - upLeft)];
          predicted = a <= b && a <= c ? left : b <= c ? up : upLeft;
          break;
        }
        default:
          throw new Error(`row ${y} has filter type ${filter}, which PNG does not have`);
      }
      pixels[out + x] = (row[x] + predicted) & 0xff;
    }
  }
  return pixels;
}

// { width, height, pixel(x, y) → [r, g, b, a] } of a PNG file's bytes.
function decodePng(bytes) {
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error('not a PNG: its signature is wrong');
  let header;
  const compressed = [];
  for (let at = 8; at < bytes.length; ) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (body.length !== length) throw new Error(`the PNG's ${type} chunk is cut short`);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    } else if (type === 'IDAT') {
      compressed.push(body);
    } else if (type === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  if (!header) throw new Error('the PNG has no IHDR chunk');
  const { width, height, depth, colour, interlace } = header;
  const channels = channelsOf[colour];
  if (depth !== 8 || !channels || interlace !== 0) {
    throw new Error(`a PNG of depth ${depth}, colour type ${colour}, interlace ${interlace}: only 8-bit RGB(A), not interlaced, is read`);
  }
  const data = zlib.inflateSync(Buffer.concat(compressed));
  if (data.length !== height * (width * channels + 1)) {
    throw new Error(`the PNG's image data is ${data.length} bytes, not the ${height * (width * channels + 1)} of ${width}×${height}`);
  }
  const pixels = unfilter(data, width, height, channels);
  return {
    width,
    height,
    pixel(x, y) {
      const at = (y * width + x) * channels;
      return [pixels[at], pixels[at + 1], pixels[at + 2], channels === 4 ? pixels[at + 3] : 255];
    },
  };
}

// The share of a picture's pixels for which `test([r, g, b, a])` holds.
function shareOfPixels(picture, test) {
  let count = 0;
  for (let y = 0; y < picture.height; y += 1) {
    for (let x = 0; x < picture.width; x += 1) if (test(picture.pixel(x, y))) count += 1;
  }
  return count / (picture.width * picture.height);
}

module.exports = { decodePng, shareOfPixels };
