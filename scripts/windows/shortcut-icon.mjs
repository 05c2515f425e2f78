// Prints the icon location ("<file>,<index>") a Windows shortcut (.lnk)
// names, read from its header and string data ([MS-SHLLINK]); fails when it
// names none. For scripts/windows/test-installer.sh.
//
//   node scripts/windows/shortcut-icon.mjs <file.lnk>
import { readFileSync } from 'node:fs';

const link = readFileSync(process.argv[2]);
const flags = link.readUInt32LE(20);
const has = (bit) => (flags & bit) !== 0;
const iconIndex = link.readInt32LE(56);
let at = 76;  // after the fixed header
if (has(0x1)) at += 2 + link.readUInt16LE(at);  // LinkTargetIDList
if (has(0x2)) at += link.readUInt32LE(at);  // LinkInfo
const unicode = has(0x80);
let icon;
// NAME, RELATIVE_PATH, WORKING_DIR, COMMAND_LINE_ARGUMENTS, ICON_LOCATION
for (const bit of [0x4, 0x8, 0x10, 0x20, 0x40]) {
  if (!has(bit)) continue;
  const count = link.readUInt16LE(at);
  const bytes = unicode ? count * 2 : count;
  const text = link.toString(unicode ? 'utf16le' : 'latin1', at + 2, at + 2 + bytes);
  at += 2 + bytes;
  // Some writers count the terminating null.
  if (bit === 0x40) icon = text.replace(/\0+$/, '');
}
if (icon === undefined) {
  console.log('no icon location');
  process.exit(1);
}
console.log(`${icon},${iconIndex}`);
