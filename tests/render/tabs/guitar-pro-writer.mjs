// Writes tab files in the formats the tab package reads but does not write: Guitar Pro 3, 4 and 5 field by
// field, and Guitar Pro 6 as its compressed container around a score's XML. For the test tabs
// (make-gp-fixtures.mjs) and the import bench.
import { inflateRawSync } from 'node:zlib';

// Guitar Pro 3, 4 and 5 files, which the package reads but does not write: written here field by field, in
// the order the package's reader takes them. strings: 1 = high E ... 6 = low E; durations 0 quarter,
// 1 eighth, -1 half; tuning: the open strings, high first; bend in hundredths of a tone.
export function guitarPro({ version, title, tempo, capo, tuning = [64, 59, 55, 50, 45, 40], bars }) {
  const bytes = [];
  const int = (v) => bytes.push(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff);
  const short = (v) => bytes.push(v & 0xff, (v >> 8) & 0xff);
  const byte = (v) => bytes.push(v & 0xff);
  const zeros = (count) => {
    for (let i = 0; i < count; ++i) byte(0);
  };
  const fixed = (text, size) => {
    byte(text.length);
    for (let i = 0; i < size; ++i) byte(i < text.length ? text.charCodeAt(i) : 0);
  };
  const info = (text) => {
    int(text.length + 1);
    fixed(text, text.length);
  };
  const v4 = version >= 4;
  const v5 = version >= 5;
  fixed(`FICHIER GUITAR PRO v${v5 ? '5.00' : v4 ? '4.06' : '3.00'}`, 30);
  // title, subtitle, artist, album, words, (music,) copyright, tab, instructions
  for (const text of [title, '', '', '', '', ...(v5 ? [''] : []), '', '', '']) info(text);
  int(0); // notice lines
  if (!v5) byte(0); // no triplet feel
  if (v4) {
    int(0); // lyrics: no track
    for (let i = 0; i < 5; ++i) {
      int(0); // first bar
      int(0); // no text
    }
  }
  if (v5) {
    zeros(28); // page size and margins
    short(0); // no header or footer shown
    for (let i = 0; i < 10; ++i) info(''); // their templates
    info(''); // tempo text
  }
  int(tempo);
  int(0); // key
  if (v4) byte(0); // octave
  for (let i = 0; i < 64; ++i) {
    int(25); // steel-string guitar
    bytes.push(13, 8, 0, 0, 0, 0, 0, 0); // volume, balance, chorus, reverb, phaser, tremolo, 2 unused
  }
  if (v5) {
    for (let i = 0; i < 19; ++i) short(0xffff); // no coda, segno or fine
    int(0);
  }
  int(bars.length);
  int(1); // tracks
  bars.forEach((bar, i) => {
    if (i === 0) bytes.push(3, 4, 4); // 4/4
    else byte(0);
    if (v5) {
      if (i === 0) bytes.push(2, 2, 2, 2); // beaming
      bytes.push(0, 0, 0); // no alternative ending, no triplet feel
    }
  });
  byte(0); // track flags
  fixed('Guitar', 40);
  int(6);
  for (const note of [...tuning, 0]) int(note); // high string first
  int(1); // port
  int(1); // channel
  int(2); // effect channel
  int(24); // frets
  int(capo);
  bytes.push(255, 0, 0, 0); // colour
  if (v5) {
    byte(3); // tablature and notation
    zeros(4); // auto let-ring and brush, bank, unused
    int(0); // treble clef
    int(0);
    int(0);
    zeros(12);
    zeros(16); // no sound bank
  }
  for (const bar of bars) {
    if (v5) byte(0);
    int(bar.length);
    for (const beat of bar) {
      byte(0);
      byte(beat.duration);
      let mask = 0;
      for (const n of beat.notes) mask |= 1 << (7 - n.string);
      byte(mask);
      for (const n of [...beat.notes].sort((a, b) => a.string - b.string)) {
        const effects = (n.bend ? 1 : 0) | (n.hammer ? 2 : 0) | (n.letRing ? 8 : 0);
        // palm muting and slides (1 shift, 2 legato) from version 4
        const effects2 = (n.palmMute ? 2 : 0) | (n.slide ? 8 : 0);
        byte(0x20 | (effects || effects2 ? 0x08 : 0));
        byte(1); // a new note
        byte(n.fret);
        if (v5) byte(0);
        if (effects || effects2) {
          byte(effects);
          if (v4) byte(effects2);
          if (n.bend) {
            byte(1); // a bend
            int(100);
            int(2);
            for (const [offset, value] of [[0, 0], [60, n.bend]]) {
              int(offset);
              int(value);
              byte(0);
            }
          }
          if (n.slide) byte(n.slide);
        }
      }
      if (v5) short(0); // no beaming or ottava
    }
    if (v5) int(0); // the second voice is empty
  }
  return new Uint8Array(bytes);
}


// The score of a newest-format file: that format is a zip archive, whose Content/score.gpif entry is the
// score's XML.
export function scoreXmlOf(archive) {
  const data = Buffer.from(archive);
  let end = data.length - 22;
  while (end >= 0 && data.readUInt32LE(end) !== 0x06054b50) --end;
  if (end < 0) throw new Error('no zip directory');
  let at = data.readUInt32LE(end + 16);
  for (let i = 0; i < data.readUInt16LE(end + 10); ++i) {
    const method = data.readUInt16LE(at + 10);
    const stored = data.readUInt32LE(at + 20);
    const nameLength = data.readUInt16LE(at + 28);
    const skip = nameLength + data.readUInt16LE(at + 30) + data.readUInt16LE(at + 32);
    const name = data.toString('latin1', at + 46, at + 46 + nameLength);
    const local = data.readUInt32LE(at + 42);
    if (name === 'Content/score.gpif') {
      const from = local + 30 + data.readUInt16LE(local + 26) + data.readUInt16LE(local + 28);
      const bytes = data.subarray(from, from + stored);
      return method === 0 ? Buffer.from(bytes) : inflateRawSync(bytes);
    }
    at += 46 + skip;
  }
  throw new Error('no score in the archive');
}

// A Guitar Pro 6 file: a file system of 4096-byte sectors ("BCFS"; sector 0 unused, a file's entry in a
// sector of its own naming the sectors of its data), compressed ("BCFZ") as a stream of bits, each chunk
// either up to three bytes as they are or a copy of earlier output (an offset back and a length, no longer
// than the offset).
export function guitarPro6(files) {
  const SECTOR = 4096;
  const sectors = [Buffer.alloc(SECTOR)];
  for (const [name, content] of files) {
    const entry = Buffer.alloc(SECTOR);
    entry.writeUInt32LE(2, 0);
    entry.write(name, 4, 'latin1');
    entry.writeUInt32LE(content.length, 140);
    const count = Math.ceil(content.length / SECTOR);
    for (let i = 0; i < count; ++i) entry.writeUInt32LE(sectors.length + 1 + i, 148 + 4 * i);
    sectors.push(entry);
    for (let i = 0; i < count; ++i) {
      const sector = Buffer.alloc(SECTOR);
      content.copy(sector, 0, i * SECTOR, Math.min(content.length, (i + 1) * SECTOR));
      sectors.push(sector);
    }
  }
  const plain = Buffer.concat([Buffer.from('BCFS', 'latin1'), ...sectors]);

  const out = [];
  let current = 0;
  let used = 0;
  const bit = (b) => {
    current = (current << 1) | b;
    if (++used === 8) {
      out.push(current);
      current = 0;
      used = 0;
    }
  };
  const bits = (value, count) => { // highest bit first
    for (let i = count - 1; i >= 0; --i) bit((value >> i) & 1);
  };
  const reversed = (value, count) => { // lowest bit first
    for (let i = 0; i < count; ++i) bit((value >> i) & 1);
  };
  const WIDEST = 15; // offsets and lengths below 32768
  const LONGEST = (1 << WIDEST) - 1;
  const width = (v) => 32 - Math.clz32(v);
  const latest = new Map(); // three bytes -> the last place they were seen
  const key = (i) => plain[i] | (plain[i + 1] << 8) | (plain[i + 2] << 16);
  let pending = [];
  const flush = () => {
    for (let i = 0; i < pending.length; i += 3) {
      const chunk = pending.slice(i, i + 3);
      bit(0);
      reversed(chunk.length, 2);
      for (const b of chunk) bits(b, 8);
    }
    pending = [];
  };
  let i = 0;
  while (i < plain.length) {
    let length = 0;
    let offset = 0;
    if (i + 3 <= plain.length) {
      const from = latest.get(key(i));
      if (from !== undefined && i - from <= LONGEST) {
        offset = i - from;
        const limit = Math.min(offset, LONGEST, plain.length - i);
        while (length < limit && plain[from + length] === plain[i + length]) ++length;
      }
      latest.set(key(i), i);
    }
    const word = width(Math.max(offset, length));
    if (length >= 3 && 5 + 2 * word < 9 * length) { // a copy when it is shorter than the bytes
      flush();
      bit(1);
      bits(word, 4);
      reversed(offset, word);
      reversed(length, word);
      for (let k = i + 1; k < i + length && k + 3 <= plain.length; ++k) latest.set(key(k), k);
      i += length;
    } else pending.push(plain[i++]);
  }
  flush();
  while (used !== 0) bit(0);
  const length = Buffer.alloc(4);
  length.writeUInt32LE(plain.length, 0);
  return Buffer.concat([Buffer.from('BCFZ', 'latin1'), length, Buffer.from(out)]);
}

