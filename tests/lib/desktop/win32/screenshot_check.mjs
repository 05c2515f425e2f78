// Tells a rendered page from an empty one and text from boxes, with
// ImageMagick: three screenshots of the same page, as it is (`full`), with
// its text made transparent (`textless`) and with all of its content hidden
// (`background`).
import { execFileSync } from 'node:child_process';

// Share of pixels that differ between two pictures of the same size.
function changed(a, b) {
  const out = execFileSync('convert', [a, b, '-compose', 'difference', '-composite', '-colorspace', 'gray',
    '-threshold', '2%', '-format', '%[fx:mean]', 'info:'], { encoding: 'utf8' });
  return Number(out);
}
const colours = (file) => Number(execFileSync('convert', [file, '-format', '%k', 'info:'], { encoding: 'utf8' }));

export function judgeScreenshots({ full, textless, background }) {
  const content = changed(full, background);
  const text = changed(full, textless);
  const extraColours = colours(full) - colours(textless);
  const numbers = `content ${(content * 100).toFixed(2)} %, text ${(text * 100).toFixed(2)} %, ` +
    `${extraColours} more colours with text`;
  if (content < 0.01) return { ok: false, reason: `nothing drawn on the background (${numbers})` };
  // Anti-aliased glyphs: a few per cent of the pixels, in many shades.
  if (text < 0.003 || extraColours < 16) return { ok: false, reason: `no text (${numbers})` };
  return { ok: true, reason: numbers };
}
