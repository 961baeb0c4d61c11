// corvella-tabimport: reads a Guitar Pro (3 to 7) or MusicXML tablature file and writes a Standard MIDI
// File on string channels, as corvella-render plays it with --string-channels: channel 1 is the low E
// string ... channel 6 the high E string; every note sounds at its own string and fret.
//
// What the tab says becomes the instrument's own controls: bends and slides are pitch bend on the
// string's channel (its range set by registered parameter 0), hammer-ons and pull-offs are soft
// re-attacks, let-ring holds the string's channel with the sustain pedal (controller 64), vibrato is the
// string's mod wheel (controller 1), palm muting, tuning and capo are "kalvo: id=value" text events.

import { readFileSync, writeFileSync, renameSync, rmSync, existsSync, statSync } from 'node:fs';
import { basename, dirname, extname, join } from 'node:path';
import * as alphaTab from '@coderline/alphatab';
import { writeSmf } from './smf.mjs';

const PROGRAM = 'corvella-tabimport';
const PPQ = 960; // the score model's own tick resolution
const MAX_FILE_BYTES = 32 * 1024 * 1024;
const NUM_STRINGS = 6;
const STANDARD = [40, 45, 50, 55, 59, 64]; // low E first
const TUNING_IDS = ['tuneLowE', 'tuneA', 'tuneD', 'tuneG', 'tuneB', 'tuneHighE'];
const STRING_NAMES = ['low E', 'A', 'D', 'G', 'B', 'high E'];
const MAX_CAPO = 12;
// Controller and bend events that must take effect before a note go this far ahead of it (4 ms at
// 120 BPM): a host that carries controllers apart from notes cannot then swap them.
const GAP = 8;
const RPN_AHEAD_SECONDS = 0.2; // a bend range's parameter is chosen this long before its value is set
const PALM_AMOUNT = 70; // palm damping (%) for palm-muted notes
const HAMMER_SCALE = 0.55; // a hammer-on or pull-off sounds at this share of the picked velocity
const GHOST_SCALE = 0.6;
const BEND_STEP = 30; // ticks between pitch-bend points along a curve
const SLIDE_GLIDE = 240; // longest glide of a slide, in ticks (an eighth note)
const SLIDE_OUT_SEMITONES = 5; // how far a slide out of a note falls or rises
const SLIDE_IN_SEMITONES = 3; // where a slide into a note starts from
const NAME_PATTERN = /[\u0000-\u001f\u007f]/g;

const FORMATS = [
  { extensions: ['.gp3', '.gp4', '.gp5'], importer: 'Guitar Pro 3-5', label: 'Guitar Pro 3-5' },
  { extensions: ['.gpx'], importer: 'Guitar Pro 6', label: 'Guitar Pro 6' },
  { extensions: ['.gp'], importer: 'Guitar Pro 7-8', label: 'Guitar Pro 7' },
  { extensions: ['.musicxml', '.xml'], importer: 'MusicXML', label: 'MusicXML' },
  { extensions: ['.mxl'], importer: 'MusicXML', label: 'compressed MusicXML', zipped: true },
];

class Failure extends Error {}

function usage() {
  return `Usage: ${PROGRAM} [--track N] [--info FILE.json] -o OUT.mid TAB
Reads a Guitar Pro (.gp3 .gp4 .gp5 .gpx .gp) or MusicXML (.musicxml .xml .mxl) tablature file and writes
a Standard MIDI File that corvella-render plays with --string-channels: channel 1 the low E string
... channel 6 the high E string, each note at its string and fret, with bends, slides, hammer-ons,
pull-offs, let-ring, vibrato, palm muting, tuning and capo.

  -o, --output FILE   the MIDI file to write
  -t, --track N       the track to play, counted from 1 (default: the first with tablature)
      --info FILE     also write what was read (track, tuning, capo, warnings) as JSON
      --list          list the tracks and exit
  -h, --help          this text

A seven- or eight-string tab plays its six highest strings (the instrument has six); the notes on the
strings left out are counted in a warning. Tabs for fewer than six strings are refused.
`;
}

function parseArgs(argv) {
  const o = { track: 0, output: '', info: '', input: '', list: false, help: false };
  for (let i = 0; i < argv.length; ++i) {
    let a = argv[i];
    let value;
    if (a.startsWith('--') && a.includes('=')) {
      value = a.slice(a.indexOf('=') + 1);
      a = a.slice(0, a.indexOf('='));
    }
    const take = () => {
      if (value !== undefined) return value;
      if (i + 1 >= argv.length) throw new Failure(`option ${a} needs a value`);
      return argv[++i];
    };
    if (a === '-h' || a === '--help') o.help = true;
    else if (a === '--list') o.list = true;
    else if (a === '-o' || a === '--output') o.output = take();
    else if (a === '--info') o.info = take();
    else if (a === '-t' || a === '--track') {
      const v = take();
      if (!/^[0-9]{1,4}$/.test(v) || Number(v) < 1) throw new Failure(`invalid track "${v}" (a number from 1)`);
      o.track = Number(v);
    } else if (a.startsWith('-') && a.length > 1) throw new Failure(`unknown option ${a}`);
    else if (o.input) throw new Failure('only one tab file at a time');
    else o.input = a;
  }
  if (!o.help && !o.input) throw new Failure('no tab file given');
  if (!o.help && !o.list && !o.output) throw new Failure('no output given (-o OUT.mid)');
  return o;
}

function formatFor(path) {
  const ext = extname(path).toLowerCase();
  const format = FORMATS.find((f) => f.extensions.includes(ext));
  if (!format)
    throw new Failure(`${path}: not a tab file this tool reads (.gp3 .gp4 .gp5 .gpx .gp .musicxml .xml .mxl)`);
  return format;
}

// The first bytes of each format: a file whose contents do not match its name is refused before the
// importer sees it, so one format is never read as another.
function signatureOf(bytes) {
  const ascii = (from, to) => Buffer.from(bytes.subarray(from, to)).toString('latin1');
  const header = bytes.length > 1 ? ascii(1, 1 + Math.min(bytes[0], 30)) : '';
  if (/^FICHIER GUITARE? PRO/.test(header)) return { importer: 'Guitar Pro 3-5', zipped: false, header };
  if (['BCFS', 'BCFZ'].includes(ascii(0, 4))) return { importer: 'Guitar Pro 6', zipped: false };
  if (ascii(0, 4) === 'PK\u0003\u0004') {
    // Both zipped formats name their first entries in the clear: a compressed score has a container.
    const names = ascii(0, Math.min(bytes.length, 65536));
    const musicXml = names.includes('META-INF/container.xml') && !names.includes('Content/score.gpif');
    return { importer: musicXml ? 'MusicXML' : 'Guitar Pro 7-8', zipped: musicXml };
  }
  const text = Buffer.from(bytes.subarray(0, 256)).toString('utf8').replace(/^\uFEFF/, '').trimStart();
  if (text.startsWith('<')) return { importer: 'MusicXML', zipped: false };
  return { importer: '', zipped: false };
}

function checkSignature(bytes, format, path) {
  const found = signatureOf(bytes);
  if (found.importer !== format.importer || found.zipped !== Boolean(format.zipped)) {
    const other = FORMATS.find((f) => f.importer === found.importer && Boolean(f.zipped) === found.zipped);
    const hint = other ? ` (it looks like a ${other.label} file: name it ${other.extensions[0]})` : '';
    throw new Failure(`${path}: not a ${format.label} file${hint}`);
  }
  if (found.header) {
    // The versions the Guitar Pro 3-5 reader knows; older and unknown ones are refused here.
    const version = /v(\d+)\.(\d+)/.exec(found.header);
    if (!version || !['3', '4', '5'].includes(version[1]) || !found.header.startsWith('FICHIER GUITAR PRO'))
      throw new Failure(`${path}: a Guitar Pro file of version ${version ? version[1] + '.' + version[2] : '(unknown)'}; ` +
                        'Guitar Pro versions 3 to 7 are read');
  }
}

function loadScore(path, format) {
  if (!existsSync(path)) throw new Failure(`tab file not found: ${path}`);
  const stat = statSync(path);
  if (!stat.isFile()) throw new Failure(`not a file: ${path}`);
  if (stat.size > MAX_FILE_BYTES) throw new Failure(`${path}: too large for a tab (over 32 MB)`);
  if (stat.size === 0) throw new Failure(`${path}: the file is empty`);
  const bytes = new Uint8Array(readFileSync(path));
  checkSignature(bytes, format, path);

  const settings = new alphaTab.Settings();
  const importer = alphaTab.Environment.buildImporters().find((i) => i.name === format.importer);
  let score;
  try {
    importer.init(alphaTab.io.ByteBuffer.fromBuffer(bytes), settings);
    score = importer.readScore();
  } catch (e) {
    const reason = e && e.message ? String(e.message).split('\n')[0] : String(e);
    if (format.importer === 'MusicXML')
      throw new Failure(`${path}: not a readable MusicXML file: damaged, truncated or other XML (${reason})`);
    throw new Failure(`${path}: damaged or truncated ${format.label} file (${reason})`);
  }
  if (!score || !score.tracks || score.tracks.length === 0 || score.masterBars.length === 0)
    throw new Failure(`${path}: the file holds no music`);
  return score;
}

function cleanName(text, fallback) {
  const t = String(text || '').replace(NAME_PATTERN, ' ').replace(/\s+/g, ' ').trim();
  return t || fallback;
}

function tablatureStaff(track) {
  if (track.isPercussion) return null;
  return track.staves.find((s) => s.isStringed && !s.isPercussion && s.tuning.length > 0) || null;
}

function describeTracks(score) {
  return score.tracks
    .map((t, i) => {
      const staff = tablatureStaff(t);
      const kind = staff ? `${staff.tuning.length}-string tablature` : 'no tablature';
      return `  ${i + 1}  ${cleanName(t.name, 'Track ' + (i + 1))} (${kind})`;
    })
    .join('\n');
}

function chooseTrack(score, wanted, path) {
  if (wanted > 0) {
    if (wanted > score.tracks.length)
      throw new Failure(`${path}: there is no track ${wanted}; the file has ${score.tracks.length}:\n` +
                        describeTracks(score));
    const track = score.tracks[wanted - 1];
    if (!tablatureStaff(track))
      throw new Failure(`${path}: track ${wanted} (${cleanName(track.name, 'unnamed')}) has no tablature; ` +
                        'the tracks are:\n' + describeTracks(score));
    return track;
  }
  const track = score.tracks.find((t) => tablatureStaff(t));
  if (!track) throw new Failure(`${path}: no track has tablature; the tracks are:\n` + describeTracks(score));
  return track;
}

function midiName(note) {
  const names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
  return names[((note % 12) + 12) % 12] + (Math.floor(note / 12) - 1);
}

// Every note of one staff as the package's own MIDI generator plays it: in play order (repeats and
// alternative endings taken), each at its tick with its length (triplet feel, grace notes, and the
// spread of a brushed or arpeggiated chord applied); with the tempo map and the metre.
function playThrough(score, staff) {
  const tempi = [];
  const meters = [];
  let shift = 0;
  const handler = {
    addTimeSignature: (tick, n, d) => meters.push({ tick, n, d }),
    addRest: () => {},
    addNote: () => {},
    addControlChange: () => {},
    addProgramChange: () => {},
    addTempo: (tick, bpm) => tempi.push({ tick, bpm }),
    addNoteBend: () => {},
    addBend: () => {},
    finishTrack: () => {},
    addTickShift: (s) => {
      shift = s;
    },
  };
  const generator = new alphaTab.midi.MidiFileGenerator(score, new alphaTab.Settings(), handler);
  // The generator hands each note with its place to one method (the package version is pinned): the
  // notes are taken there, as given, and the generator goes on as before.
  const generateNote = generator._generateNote;
  if (typeof generateNote !== 'function')
    throw new Error('this version of the tab package places its notes differently; reinstall from the lock file');
  const played = [];
  generator._generateNote = function (note, beatStart, beatDuration, tempo, brushInfo, rasgueadoInfo) {
    if (note.beat.voice.bar.staff === staff) {
      const brush = rasgueadoInfo == null && note.string <= brushInfo.length ? brushInfo[note.string - 1] : 0;
      played.push({ note, start: beatStart + brush + shift, length: Math.max(1, beatDuration - brush) });
    }
    return generateNote.apply(this, arguments);
  };
  generator.generate();
  const bars = generator.tickLookup.masterBars.map((m) => ({ index: m.masterBar.index, start: m.start + shift,
                                                             end: m.end + shift, masterBar: m.masterBar }));
  return { bars, played, tempi: tempi.map((t) => ({ tick: t.tick + shift, bpm: t.bpm })),
           meters: meters.map((m) => ({ tick: m.tick + shift, n: m.n, d: m.d })) };
}

// A hammer-on, pull-off or left-hand tap; a slur from a note on the same string means the same in a
// tab (MusicXML writes hammer-ons as slurs).
function isLegatoDestination(note) {
  if (note.isHammerPullDestination || note.isLeftHandTapped) return true;
  return note.isSlurDestination && note.slurOrigin !== null && note.slurOrigin.string === note.string &&
         note.slurOrigin.fret !== note.fret;
}

function velocityOf(note) {
  const table = { PPPPPP: 8, PPPPP: 12, PPPP: 16, PPP: 24, PP: 36, P: 50, MP: 64, MF: 78, F: 92, FF: 108, FFF: 118,
                  FFFF: 124, FFFFF: 127, FFFFFF: 127, SF: 110, SFP: 100, SFPP: 96, FP: 96, RF: 108, RFZ: 110, SFZ: 112,
                  SFFZ: 118, FZ: 110, N: 40, PF: 60, SFZP: 104 };
  let v = table[alphaTab.model.DynamicValue[note.dynamics]] ?? 92;
  if (note.accentuated === alphaTab.model.AccentuationType.Normal) v *= 1.15;
  else if (note.accentuated === alphaTab.model.AccentuationType.Heavy) v *= 1.3;
  if (note.isGhost) v *= GHOST_SCALE;
  if (isLegatoDestination(note)) v *= HAMMER_SCALE;
  return Math.max(1, Math.min(127, Math.round(v)));
}

// A note's bend curve as (tick, semitones) points over its span.
function bendCurve(note, start, length) {
  const points = note.bendPoints;
  if (!points || points.length === 0) return [];
  const max = alphaTab.model.BendPoint.MaxPosition || 60;
  return points.map((p) => ({ tick: start + Math.round((p.offset / max) * length), semis: p.value / 2 }));
}

/** The strokes of one note: one, or the repeated picking of a tremolo, or the hammered and pulled
    alternation of a trill with its second fret. */
function strokesOf(note, start, length) {
  const beat = note.beat;
  const end = start + length;
  let step = 0;
  let other = note.fret;
  if (note.isTrill && note.trillSpeed > 0) {
    step = (4 * PPQ) / note.trillSpeed;
    other = note.trillFret;
  } else if (beat.isTremolo && beat.tremoloSpeed > 0) step = (4 * PPQ) / beat.tremoloSpeed;
  if (!(step >= 1) || step >= length) return [{ tick: start, end, fret: note.fret, soft: false }];
  const strokes = [];
  for (let i = 0, t = start; t < end - 1; ++i, t += step) {
    const fret = i % 2 === 1 ? other : note.fret;
    strokes.push({ tick: Math.round(t), end: Math.round(Math.min(end, t + step)), fret, soft: i > 0 && other !== note.fret });
  }
  return strokes;
}

/** Everything one string plays: attacks, each with the notes it sounds through (ties and legato slides). */
function collectStrings(staff, play, report) {
  const strings = Array.from({ length: NUM_STRINGS }, () => []);
  const count = staff.tuning.length;
  const dropped = count - NUM_STRINGS; // the lowest strings of a seven- or eight-string tab
  const last = new Map(); // note id -> the attack it sounds in, for ties and legato slides
  for (const { note, start, length } of play.played) {
    const beat = note.beat;
    const index = note.string - 1 - dropped; // 0 = low E
    if (index < 0) {
      report.droppedNotes[note.string - 1]++;
      continue;
    }
    if (index >= NUM_STRINGS) continue;
    if (note.isDead) {
      report.deadNotes++;
      continue;
    }
    const sounding = note.isStaccato ? Math.max(1, Math.round(length / 2)) : length;
    const origin = note.isTieDestination && note.tieOrigin ? last.get(note.tieOrigin.id)
      : note.slideOrigin && note.slideOrigin.slideOutType === alphaTab.model.SlideOutType.Legato
        ? last.get(note.slideOrigin.id) : undefined;
    if (origin && origin.string === index) {
      // Sounds on in the same attack: a tie, or the goal of a legato slide.
      origin.end = Math.max(origin.end, start + sounding);
      const offset = note.fret - origin.fret;
      origin.segments.push({ note, start, length, offset });
      last.set(note.id, origin);
      continue;
    }
    const velocity = velocityOf(note);
    for (const stroke of strokesOf(note, start, sounding)) {
      const attack = {
        string: index, tick: stroke.tick, end: stroke.end, fret: stroke.fret,
        key: staff.tuning[count - note.string] + staff.capo + stroke.fret,
        velocity: stroke.soft ? Math.max(1, Math.round(velocity * HAMMER_SCALE)) : velocity,
        letRing: note.isLetRing || beat.isLetRing,
        palm: note.isPalmMute || beat.isPalmMute,
        vibrato: note.vibrato || beat.vibrato || 0,
        // Bends and slides belong to the note's first stroke.
        segments: stroke.tick === start ? [{ note, start, length, offset: 0 }] : [],
      };
      strings[index].push(attack);
      last.set(note.id, attack);
      report.notes++;
    }
  }
  for (const list of strings) list.sort((a, b) => a.tick - b.tick);
  return strings;
}

/** The pitch bend points of one attack, in semitones from the attacked key. */
function attackBends(attack, nextTick) {
  const pts = [];
  const S = alphaTab.model.SlideOutType;
  const segs = attack.segments;
  for (let i = 0; i < segs.length; ++i) {
    const seg = segs[i];
    const { note, start, length, offset } = seg;
    const segEnd = i + 1 < segs.length ? segs[i + 1].start : start + length;
    if (i === 0 && note.slideInType !== alphaTab.model.SlideInType.None) {
      const from = note.slideInType === alphaTab.model.SlideInType.IntoFromBelow ? -SLIDE_IN_SEMITONES
        : SLIDE_IN_SEMITONES;
      pts.push({ tick: start, semis: from });
      pts.push({ tick: start + Math.min(SLIDE_GLIDE / 2, Math.round(length / 2)), semis: 0 });
    }
    const curve = bendCurve(note, start, length).map((p) => ({ tick: p.tick, semis: p.semis + offset }));
    // Without a bend of its own a note sounds on where the one before left it; the goal of a legato slide
    // at its own fret.
    if (curve.length > 0) pts.push(...curve);
    else if (i > 0 && offset !== 0) pts.push({ tick: start, semis: offset });
    const held = curve.length > 0 ? curve[curve.length - 1].semis : offset;
    // A slide leaves the note for the next one: a glide over the end of the note.
    const out = note.slideOutType;
    let target = null;
    if ((out === S.Legato || out === S.Shift) && note.slideTarget)
      target = offset + note.slideTarget.fret - note.fret;
    else if (out === S.OutDown || out === S.PickSlideDown) target = held - SLIDE_OUT_SEMITONES;
    else if (out === S.OutUp || out === S.PickSlideUp) target = held + SLIDE_OUT_SEMITONES;
    if (target !== null) {
      const end = out === S.Shift ? Math.min(segEnd, nextTick) - GAP : segEnd;
      const glide = Math.min(SLIDE_GLIDE, Math.round(length / 2));
      pts.push({ tick: Math.max(start, end - glide), semis: held });
      pts.push({ tick: Math.max(start, end), semis: target });
    }
  }
  // Straight lines between the points, a point every BEND_STEP ticks.
  pts.sort((a, b) => a.tick - b.tick);
  const out = [];
  for (let i = 0; i < pts.length; ++i) {
    if (i > 0) {
      const a = pts[i - 1];
      const b = pts[i];
      for (let t = a.tick + BEND_STEP; t < b.tick; t += BEND_STEP)
        out.push({ tick: t, semis: a.semis + ((b.semis - a.semis) * (t - a.tick)) / (b.tick - a.tick) });
    }
    out.push(pts[i]);
  }
  return out;
}

/** One string's channel: its notes, bends, sustain and mod wheel as (tick, bytes) events. */
function channelEvents(list, channel, selectAhead, report) {
  const events = [];
  const ch = channel - 1;
  const bends = list.map((a, i) => attackBends(a, i + 1 < list.length ? list[i + 1].tick : Infinity));
  const widest = Math.max(0, ...bends.flat().map((p) => Math.abs(p.semis)));
  const range = widest <= 2 ? 2 : widest <= 12 ? 12 : 24;
  if (widest > 24) report.warnings.add('bends or slides wider than two octaves are cut to two octaves');
  if (range !== 2) {
    // The bend range (registered parameter 0), ahead of everything. A host that carries controllers apart
    // from notes, as parameter changes, may hand over all of one block's at its start, lowest controller
    // first and each with its last value only: the parameter is chosen (101, 100) a block or more before
    // its value (6) is given, and the value goes no later than the block of the first bend.
    events.push({ tick: -GAP - selectAhead, data: [0xb0 | ch, 101, 0] },
                { tick: -GAP - selectAhead, data: [0xb0 | ch, 100, 0] },
                { tick: -GAP - 1, data: [0xb0 | ch, 6, range] });
  }
  const wheel = (semis) => {
    const v = Math.round(8192 + (Math.max(-range, Math.min(range, semis)) / range) * 8192);
    return Math.max(0, Math.min(16383, v));
  };
  let bend = 8192;
  let sustain = false;
  let mod = 0;
  let previousTick = -Infinity;
  list.forEach((attack, i) => {
    const before = Math.max(previousTick + 1, attack.tick - GAP);
    const curve = bends[i];
    const startBend = curve.length > 0 && curve[0].tick <= attack.tick ? wheel(curve[0].semis) : 8192;
    if (startBend !== bend) {
      events.push({ tick: before, data: [0xe0 | ch, startBend & 0x7f, startBend >> 7] });
      bend = startBend;
    }
    if (attack.letRing !== sustain) {
      events.push({ tick: before, data: [0xb0 | ch, 64, attack.letRing ? 127 : 0] });
      sustain = attack.letRing;
    }
    const wantMod = attack.vibrato === 2 ? 100 : attack.vibrato === 1 ? 50 : 0;
    if (wantMod !== mod) {
      events.push({ tick: before, data: [0xb0 | ch, 1, wantMod] });
      mod = wantMod;
    }
    events.push({ tick: attack.tick, data: [0x90 | ch, attack.key, attack.velocity] });
    const nextTick = i + 1 < list.length ? list[i + 1].tick : Infinity;
    const until = Math.min(attack.end, nextTick - GAP);
    for (const p of curve) {
      if (p.tick <= attack.tick) continue;
      const t = Math.max(p.tick, attack.tick + GAP);
      if (t >= until) break;
      const v = wheel(p.semis);
      if (v !== bend) {
        events.push({ tick: t, data: [0xe0 | ch, v & 0x7f, v >> 7] });
        bend = v;
      }
    }
    const off = Math.min(attack.end, nextTick);
    events.push({ tick: off, data: [0x80 | ch, attack.key, 64] });
    previousTick = attack.tick;
    if (attack.fret + attack.capo > 24) report.warnings.add('notes above the 24th fret sound an octave lower');
  });
  // Nothing is left bent, held or wobbling after the last note.
  const last = list.length > 0 ? list[list.length - 1].end + GAP : 0;
  if (bend !== 8192) events.push({ tick: last, data: [0xe0 | ch, 0, 64] });
  if (mod !== 0) events.push({ tick: last, data: [0xb0 | ch, 1, 0] });
  return events;
}

/** Palm muting is the instrument's palm damping: on while palm-muted notes sound, off between them. */
function palmChanges(strings) {
  const spans = strings.flat().map((a) => ({ from: a.tick, to: a.end, palm: a.palm }));
  if (!spans.some((s) => s.palm)) return [];
  spans.sort((a, b) => a.from - b.from || (a.palm ? 1 : 0) - (b.palm ? 1 : 0));
  const changes = [];
  let current = null;
  let mutedUntil = -Infinity;
  for (const s of spans) {
    let want;
    if (s.palm) {
      want = PALM_AMOUNT;
      mutedUntil = Math.max(mutedUntil, s.to);
    } else want = s.from < mutedUntil ? current : 0;
    if (want !== current) {
      changes.push({ tick: changes.length === 0 ? Math.min(0, s.from) : s.from, value: want });
      current = want;
    }
  }
  if (current !== 0) changes.push({ tick: mutedUntil, value: 0 });
  return changes;
}

function convert(score, track, path) {
  const staff = tablatureStaff(track);
  const count = staff.tuning.length;
  const name = cleanName(track.name, `Track ${track.index + 1}`);
  if (count < NUM_STRINGS)
    throw new Failure(`${path}: track ${track.index + 1} (${name}) is tabbed for ${count} strings; ` +
                      'the instrument plays six-string guitar tabs (seven and eight strings play their six highest)');
  if (staff.capo < 0 || staff.capo > MAX_CAPO)
    throw new Failure(`${path}: track ${track.index + 1} (${name}) has a capo at fret ${staff.capo}; ` +
                      'the instrument takes a capo up to fret 12');
  const lowFirst = staff.tuning.slice().reverse(); // the model lists the highest string first
  const dropped = count - NUM_STRINGS;
  const open = lowFirst.slice(dropped);
  open.forEach((n, s) => {
    if (n < STANDARD[s] - 12 || n > STANDARD[s] + 12)
      throw new Failure(`${path}: track ${track.index + 1} (${name}) tunes the ${STRING_NAMES[s]} string to ` +
                        `${midiName(n)}, more than an octave from ${midiName(STANDARD[s])}; the instrument ` +
                        'cannot tune that far');
  });

  const report = { notes: 0, deadNotes: 0, droppedNotes: new Array(count).fill(0), warnings: new Set() };
  const play = playThrough(score, staff);
  const strings = collectStrings(staff, play, report);
  for (const list of strings) for (const a of list) a.capo = staff.capo;
  if (report.notes === 0) throw new Failure(`${path}: track ${track.index + 1} (${name}) has no notes to play`);

  const droppedStrings = [];
  for (let s = 0; s < dropped; ++s)
    droppedStrings.push({ string: count - s, open: lowFirst[s], name: midiName(lowFirst[s]),
                          notes: report.droppedNotes[s] });
  if (dropped > 0) {
    const which = droppedStrings.map((d) => `string ${d.string} (${d.name}, ${d.notes} notes)`).join(' and ');
    report.warnings.add(`track ${track.index + 1} (${name}) has ${count} strings and the instrument six: ` +
                        `${which} left out`);
  }
  if (report.deadNotes > 0)
    report.warnings.add(`${report.deadNotes} dead (muted) notes are left out: the instrument has no dead-note sound`);

  // The conductor track: title, tempo map, metre, sections, tuning and capo.
  const conductor = [];
  const text = (type, s) => [0xff, type, ...vlq(Buffer.byteLength(s, 'utf8')), ...Buffer.from(s, 'utf8')];
  conductor.push({ tick: 0, data: text(3, cleanName(score.title, basename(path)).slice(0, 120)) });
  const settings = open.map((n, s) => `${TUNING_IDS[s]}=${n}`).join(' ') + ` capo=${staff.capo}`;
  conductor.push({ tick: 0, data: text(1, `kalvo: ${settings}`) });
  const tempoAt = new Map(); // one tempo per tick, the last given
  for (const t of play.tempi) tempoAt.set(t.tick, t.bpm);
  for (const [tick, bpm] of tempoAt) {
    const us = Math.round(60000000 / Math.max(1, bpm));
    conductor.push({ tick, data: [0xff, 0x51, 3, (us >> 16) & 0xff, (us >> 8) & 0xff, us & 0xff] });
  }
  for (const m of play.meters) {
    const d = Math.max(0, Math.round(Math.log2(m.d)));
    conductor.push({ tick: m.tick, data: [0xff, 0x58, 4, m.n & 0xff, d, 24, 8] });
  }
  for (const b of play.bars)
    if (b.masterBar.section && b.masterBar.section.text)
      conductor.push({ tick: b.start, data: text(6, cleanName(b.masterBar.section.text, '').slice(0, 80)) });
  for (const p of palmChanges(strings)) conductor.push({ tick: p.tick, data: text(1, `kalvo: palm=${p.value}`) });

  // A fifth of a second (longer than the largest audio block a host uses) at the first tempo.
  const selectAhead = Math.ceil(RPN_AHEAD_SECONDS * ((play.tempi[0] ? play.tempi[0].bpm : 120) / 60) * PPQ);
  const tracks = [conductor];
  strings.forEach((list, s) => {
    if (list.length === 0) return;
    const events = channelEvents(list, s + 1, selectAhead, report);
    events.unshift({ tick: 0, data: text(3, `String ${NUM_STRINGS - s} (${STRING_NAMES[s]})`) });
    tracks.push(events);
  });

  // Set-up events ahead of the first note may lie before the start: everything moves up together, but what
  // the conductor gives at the start (title, tuning and capo, tempo, metre, palm damping) stays at the start,
  // ahead of every string's set-up: a tuning or capo given later would be a change during the piece.
  const earliest = Math.min(0, ...tracks.flat().map((e) => e.tick));
  const lead = -earliest;
  const atStart = new Set(conductor.filter((e) => e.tick <= 0));
  for (const t of tracks) for (const e of t) e.tick = atStart.has(e) ? 0 : Math.max(0, e.tick + lead);

  const info = {
    file: basename(path),
    title: cleanName(score.title, ''),
    track: track.index + 1,
    track_name: name,
    strings: count,
    tuning: open,
    capo: staff.capo,
    notes: report.notes,
    dropped_strings: droppedStrings,
    dead_notes: report.deadNotes,
    lead_in_seconds: lead > 0 ? (lead / PPQ) * (60 / (play.tempi[0] ? play.tempi[0].bpm : 120)) : 0,
    warnings: [...report.warnings],
  };
  return { bytes: writeSmf(tracks, PPQ), info };
}

function vlq(n) {
  const out = [n & 0x7f];
  while ((n >>= 7) > 0) out.unshift((n & 0x7f) | 0x80);
  return out;
}

/** Writes beside the target and renames, so a failure never leaves a half-written file. */
function writeAtomically(target, data) {
  const temporary = join(dirname(target), `.${basename(target)}.${process.pid}.partial`);
  try {
    writeFileSync(temporary, data);
    renameSync(temporary, target);
  } catch (e) {
    rmSync(temporary, { force: true });
    throw new Failure(`cannot write ${target}: ${e.message}`);
  }
}

function main(argv) {
  let options;
  try {
    options = parseArgs(argv);
  } catch (e) {
    if (!(e instanceof Failure)) throw e;
    process.stderr.write(`${PROGRAM}: ${e.message} (see --help)\n`);
    return 2;
  }
  if (options.help) {
    process.stdout.write(usage());
    return 0;
  }
  try {
    const format = formatFor(options.input);
    const score = loadScore(options.input, format);
    if (options.list) {
      process.stdout.write(describeTracks(score) + '\n');
      return 0;
    }
    const track = chooseTrack(score, options.track, options.input);
    const { bytes, info } = convert(score, track, options.input);
    for (const w of info.warnings) process.stderr.write(`${PROGRAM}: warning: ${w}\n`);
    writeAtomically(options.output, bytes);
    if (options.info) writeAtomically(options.info, JSON.stringify(info, null, 2) + '\n');
    return 0;
  } catch (e) {
    if (e instanceof Failure) {
      process.stderr.write(`${PROGRAM}: ${e.message}\n`);
      return 1;
    }
    process.stderr.write(`${PROGRAM}: ${options.input}: cannot be read (${e && e.message ? e.message : e})\n`);
    return 1;
  }
}

// The package reports through its own logger; only this tool's messages reach the terminal.
alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
process.exitCode = main(process.argv.slice(2));
