// Writes the Guitar Pro test tabs beside this script through the tab package's own exporter:
//   node tests/render/tabs/make-gp-fixtures.mjs [FOLDER]
// (after npm ci in tools/tabimport; FOLDER: somewhere else than beside this script). Each tab is written
// as text first, so what it holds is readable here; the files are committed and only need writing again
// when these texts change, and writing them again gives the same bytes.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { guitarPro, guitarPro6, scoreXmlOf } from './guitar-pro-writer.mjs';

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
