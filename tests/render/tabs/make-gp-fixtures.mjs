// Writes the Guitar Pro test tabs beside this script through the tab package's own exporter:
//   node tests/render/tabs/make-gp-fixtures.mjs [FOLDER]
// (after npm ci in tools/tabimport; FOLDER: somewhere else than beside this script). Each tab is written
// as text first, so what it holds is readable here; the files are committed and only need writing again
// when these texts change, and writing them again gives the same bytes.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { inflateRawSync } from 'node:zlib';

const require = createRequire(new URL('../../../tools/tabimport/package.json', import.meta.url));
const alphaTab = require('@coderline/alphatab');

// Strings are numbered 1 (high E) to 6 (low E) in these texts, frets before the dot.
const tabs = {
  // A riff in standard tuning at 100 BPM, in one 4/4 bar and one 3/4 bar: picked notes, a full bend
  // on the G string, a hammer-on and a pull-off on the D string, a legato slide on the B string, two
  // palm-muted low E notes, a let-ring chord; and a piano track, which has no tablature.
  'riff.gp': `\\title "Corvella test riff" \\tempo 100
    \\track "Steel guitar" \\staff {tabs} \\tuning (E4 B3 G3 D3 A2 E2)
      3.5.8 2.4.8 7.3{b (0 4 4)}.4 5.4{h}.8 7.4{h}.8 5.4.8 0.6{pm}.16 0.6{pm}.16 |
      \\ts 3 4 5.2{sl}.4 7.2.4 (0.6{lr} 2.5{lr} 2.4{lr} 1.3{lr}).4
    \\track "Piano" \\instrument acousticgrandpiano \\staff {score}
      C4.4 E4.4 G4.4 C5.4 | C4.2.`,
  // The open A string and the G string at fret 7 bent up a whole tone before it is picked (it sounds
  // E4), together for four seconds: the bend must move the G string alone. Then the B string at fret 5
  // bent two whole tones before it is picked (G#4), wider than the default bend range.
  'prebend.gp': `\\title "Pre-bend" \\tempo 60
    \\track "Bend" \\staff {tabs} \\tuning (E4 B3 G3 D3 A2 E2)
      (0.5 7.3{b (4 4)}).1 | 5.2{b (8 8)}.1`,
  // Timing the player gives: a bar in triplet feel (the second eighth of each pair late, at 2/3 of
  // the beat), a chord brushed down (low E first) and one brushed up (high E first), then a quarter
  // note picked in sixteenths (tremolo) and a quarter-note trill from fret 3 to 5 in sixteenths, then
  // the G string with vibrato and without.
  'feel.gp': `\\title "Feel" \\tempo 120
    \\track "Feel" \\staff {tabs} \\tuning (E4 B3 G3 D3 A2 E2)
      \\tf triplet8th 3.5.8 2.4.8 3.5.8 2.4.8 3.5.2 |
      \\tf none (0.6 2.5 2.4 1.3 0.2 0.1).2{bd} (0.6 2.5 2.4 1.3 0.2 0.1).2{bu} |
      3.5.4{tp 16} 3.5{tr 5 16}.4 r.2 |
      5.3{v}.2 5.3.2`,
  // Slides at 120 BPM: a shift slide on the G string from fret 5 to 7 (both picked), a slide into the B
  // string's fret 5 from below, a slide out of the D string's fret 7 downwards; then a half note on the A
  // string tied to another.
  'slides.gp': `\\title "Slides" \\tempo 120
    \\track "Slides" \\staff {tabs} \\tuning (E4 B3 G3 D3 A2 E2)
      5.3{ss}.4 7.3.4 5.2{sib}.4 7.4{sod}.4 | 3.5.2 -.5.2`,
  // A four-string bass tab, which the instrument does not play.
  'bass.gp': `\\title "Bass" \\tempo 120
    \\track "Bass" \\staff {tabs} \\tuning (G2 D2 A1 E1)
      0.4.4 2.4.4 3.3.4 0.2.4`,
  // Seven strings (low B added): the lowest string has two notes, the other six one each.
  'seven.gp': `\\title "Seven strings" \\tempo 120
    \\track "Seven" \\staff {tabs} \\tuning (E4 B3 G3 D3 A2 E2 B1)
      0.7.8 3.7.8 0.6.8 2.5.8 2.4.8 0.3.8 0.2.8 0.1.8`,
};

// Guitar Pro 3, 4 and 5 files, which the package reads but does not write: written here field by field, in
// the order the package's reader takes them. strings: 1 = high E ... 6 = low E; durations 0 quarter,
// 1 eighth, -1 half; tuning: the open strings, high first; bend in hundredths of a tone.
function guitarPro({ version, title, tempo, capo, tuning = [64, 59, 55, 50, 45, 40], bars }) {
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

const binaryTabs = {
  // A riff at 100 BPM with a capo at fret 3: the A string, a whole-tone bend on the G string, a hammer-on on
  // the D string, then a let-ring chord.
  'capo-three.gp3': {
    version: 3,
    title: 'Capo three',
    tempo: 100,
    capo: 3,
    bars: [[
      { duration: 0, notes: [{ string: 5, fret: 3 }] },
      { duration: 0, notes: [{ string: 3, fret: 7, bend: 100 }] },
      { duration: 1, notes: [{ string: 4, fret: 2, hammer: true }] },
      { duration: 1, notes: [{ string: 4, fret: 4 }] },
      { duration: 0, notes: [{ string: 6, fret: 0, letRing: true }, { string: 5, fret: 2, letRing: true },
                             { string: 4, fret: 2, letRing: true }] },
    ]],
  },
  // Drop D at 100 BPM with a capo at fret 2: two palm-muted notes, a whole-tone bend on the G string, a
  // hammer-on on the D string; a legato slide up the B string (its goal not picked again) and a let-ring chord.
  'drop-d.gp5': {
    version: 5,
    title: 'Drop D',
    tempo: 100,
    capo: 2,
    tuning: [64, 59, 55, 50, 45, 38],
    bars: [
      [
        { duration: 0, notes: [{ string: 5, fret: 3, palmMute: true }] },
        { duration: 0, notes: [{ string: 6, fret: 0, palmMute: true }] },
        { duration: 0, notes: [{ string: 3, fret: 7, bend: 100 }] },
        { duration: 1, notes: [{ string: 4, fret: 2, hammer: true }] },
        { duration: 1, notes: [{ string: 4, fret: 4 }] },
      ],
      [
        { duration: 0, notes: [{ string: 2, fret: 5, slide: 2 }] },
        { duration: 0, notes: [{ string: 2, fret: 7 }] },
        { duration: -1, notes: [{ string: 6, fret: 0, letRing: true }, { string: 5, fret: 2, letRing: true },
                                { string: 4, fret: 2, letRing: true }] },
      ],
    ],
  },
  // Open G at 120 BPM with a capo at fret 1: a let-ring chord, a pull-off on the G string, a half-tone bend on
  // the B string, a shift slide up the D string (both notes picked), then two palm-muted notes.
  'open-g.gp4': {
    version: 4,
    title: 'Open G',
    tempo: 120,
    capo: 1,
    tuning: [62, 59, 55, 50, 43, 38],
    bars: [
      [
        { duration: 0, notes: [{ string: 6, fret: 0, letRing: true }, { string: 4, fret: 0, letRing: true },
                               { string: 3, fret: 0, letRing: true }] },
        { duration: 1, notes: [{ string: 3, fret: 2, hammer: true }] },
        { duration: 1, notes: [{ string: 3, fret: 0 }] },
        { duration: 0, notes: [{ string: 2, fret: 3, bend: 50 }] },
        { duration: 0, notes: [{ string: 4, fret: 5, slide: 1 }] },
      ],
      [
        { duration: 0, notes: [{ string: 4, fret: 7 }] },
        { duration: 0, notes: [{ string: 5, fret: 0, palmMute: true }] },
        { duration: 0, notes: [{ string: 5, fret: 0, palmMute: true }] },
        { duration: 0, notes: [{ string: 1, fret: 0 }] },
      ],
    ],
  },
};

// The score of a newest-format file: that format is a zip archive, whose Content/score.gpif entry is the
// score's XML.
function scoreXmlOf(archive) {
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
function guitarPro6(files) {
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

// DADGAD at 90 BPM with a capo at fret 4, as a Guitar Pro 6 file around the score the exporter writes: two
// palm-muted notes on the low D string, a whole-tone bend on the G string, a hammer-on on the D string, a
// legato slide up the B string, a let-ring chord.
const dadgad = `\\title "DADGAD" \\tempo 90
  \\track "Steel guitar" \\staff {tabs} \\tuning (D4 A3 G3 D3 A2 D2) \\capo 4
    0.6{pm}.8 0.6{pm}.8 7.3{b (0 4 4)}.4 2.4{h}.8 4.4.8 r.4 |
    5.2{sl}.4 7.2.4 (0.6{lr} 0.5{lr} 0.4{lr}).2`;

const folder = process.argv[2] ? pathToFileURL(resolve(process.argv[2]) + '/') : new URL('.', import.meta.url);
const save = (name, bytes) => {
  writeFileSync(new URL(name, folder), bytes);
  console.log(`wrote ${name} (${bytes.length} bytes)`);
};
for (const [name, tab] of Object.entries(binaryTabs)) save(name, guitarPro(tab));
const newest = (tex) =>
  new alphaTab.exporter.Gp7Exporter().export(alphaTab.importer.ScoreLoader.loadAlphaTex(tex), new alphaTab.Settings());
for (const [name, tex] of Object.entries(tabs)) save(name, newest(tex));
save('dadgad.gpx', guitarPro6([['score.gpif', scoreXmlOf(newest(dadgad))]]));
