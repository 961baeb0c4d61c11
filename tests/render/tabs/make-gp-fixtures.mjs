// Writes the Guitar Pro test tabs beside this script through the tab package's own exporter:
//   node tests/render/tabs/make-gp-fixtures.mjs
// (after npm ci in tools/tabimport). Each tab is written as text first, so what it holds is readable
// here; the files are committed and only need writing again when these texts change.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';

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

// A Guitar Pro 3 file, which the package reads but does not write: written here field by field.
// strings: 1 = high E ... 6 = low E; durations 0 quarter, 1 eighth, -1 half.
function guitarPro3({ title, tempo, capo, bars }) {
  const bytes = [];
  const int = (v) => bytes.push(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff);
  const byte = (v) => bytes.push(v & 0xff);
  const fixed = (text, size) => {
    byte(text.length);
    for (let i = 0; i < size; ++i) byte(i < text.length ? text.charCodeAt(i) : 0);
  };
  const info = (text) => {
    int(text.length + 1);
    fixed(text, text.length);
  };
  fixed('FICHIER GUITAR PRO v3.00', 30);
  for (const text of [title, '', '', '', '', '', '', '']) info(text); // title ... instructions
  int(0); // notice lines
  byte(0); // no triplet feel
  int(tempo);
  int(0); // key
  for (let i = 0; i < 64; ++i) {
    int(25); // steel-string guitar
    bytes.push(13, 8, 0, 0, 0, 0, 0, 0); // volume, balance, chorus, reverb, phaser, tremolo, 2 unused
  }
  int(bars.length);
  int(1); // tracks
  bars.forEach((bar, i) => {
    if (i === 0) bytes.push(3, 4, 4); // 4/4
    else byte(0);
  });
  byte(0); // track flags
  fixed('Guitar', 40);
  int(6);
  for (const note of [64, 59, 55, 50, 45, 40, 0]) int(note); // high string first
  int(1); // port
  int(1); // channel
  int(2); // effect channel
  int(24); // frets
  int(capo);
  bytes.push(255, 0, 0, 0); // colour
  for (const bar of bars) {
    int(bar.length);
    for (const beat of bar) {
      byte(0);
      byte(beat.duration);
      let mask = 0;
      for (const n of beat.notes) mask |= 1 << (7 - n.string);
      byte(mask);
      for (const n of [...beat.notes].sort((a, b) => a.string - b.string)) {
        const effects = (n.bend ? 1 : 0) | (n.hammer ? 2 : 0) | (n.letRing ? 8 : 0);
        byte(0x20 | (effects ? 0x08 : 0));
        byte(1); // a new note
        byte(n.fret);
        if (effects) {
          byte(effects);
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
        }
      }
    }
  }
  return new Uint8Array(bytes);
}

// A Guitar Pro 3 riff at 100 BPM with a capo at fret 3: the A string, a whole-tone bend on the G string, a
// hammer-on on the D string, then a let-ring chord.
const gp3 = guitarPro3({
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
});
writeFileSync(new URL('capo-three.gp3', import.meta.url), gp3);
console.log(`wrote capo-three.gp3 (${gp3.length} bytes)`);

for (const [name, tex] of Object.entries(tabs)) {
  const score = alphaTab.importer.ScoreLoader.loadAlphaTex(tex);
  const bytes = new alphaTab.exporter.Gp7Exporter().export(score, new alphaTab.Settings());
  writeFileSync(new URL(name, import.meta.url), bytes);
  console.log(`wrote ${name} (${bytes.length} bytes)`);
}
